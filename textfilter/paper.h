// The paper sizes a queue offers and the printable box of each, read from its PPD, and the one a
// job asks for. All lengths are PostScript points (1/72 inch), the box measured from the lower
// left corner as the PPD gives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textfilter/job_options.h"

namespace zr::textfilter {

struct Paper {
    std::string name;
    double width = 0;
    double height = 0;
    // The printable box (the PPD's ImageableArea): lower left and upper right corners.
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;

    bool operator==(const Paper&) const = default;
};

struct PaperList {
    std::string defaultName;
    std::vector<Paper> papers;
};

// The sizes of a PPD: every *PaperDimension with its *ImageableArea (the whole sheet when it has
// none), and *DefaultPageSize. Lines that cannot be read are left out; a PPD without a usable size
// gives an empty list.
PaperList parsePpdPapers(std::string_view ppd);

// The sizes used when no PPD is named (the filter run by hand): A4, Letter, Legal, A5 and A3 with
// quarter-inch margins, A4 first.
const PaperList& builtInPapers();

// The paper a job asks for: its PageSize, PageRegion or media option (each of media's
// comma-separated values: a size name, or a self-describing PWG name such as
// "iso_a4_210x297mm" matched by its dimensions), in that order; the list's default otherwise,
// and its first size when the default names none. `unknown` gets a requested name no size
// matched.
Paper choosePaper(const PaperList& list, const JobOptions& options,
                  std::optional<std::string>* unknown = nullptr);

// The paper turned a quarter turn for a landscape job (orientation-requested 4 or 5, or the
// landscape option): width and height swap, and so do the margins, with the box kept inside.
Paper turned(const Paper& paper);

// Whether the job asks for landscape.
bool wantsLandscape(const JobOptions& options);

}  // namespace zr::textfilter
