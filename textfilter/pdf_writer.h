// Laid-out pages as a PDF, drawn with Pango and Cairo. Each character is set in the first font
// fontconfig finds for its script, the monospace family first, in the forms of the settings'
// language; Cairo embeds a subset of every font used with its map back to Unicode, so the text
// stays text that can be searched and copied.
#pragma once

#include <memory>
#include <string_view>

#include "common/result.h"
#include "textfilter/text_layout.h"
#include "textfilter/text_settings.h"

namespace zr::textfilter {

class PdfWriter {
  public:
    // A PDF written to `fd` as it grows, with `title` (UTF-8) in its metadata.
    static Result<std::unique_ptr<PdfWriter>> open(int fd, const TextSettings& settings,
                                                   std::string_view title);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // The width of one grid cell in the font as set: a digit or a Latin letter, or half a Hangul
    // syllable, whichever is widest.
    double cellWidth() const;

    Status addPage(const Page& page);
    // Writes the end of the PDF (its fonts, its cross-reference table); nothing can be added after.
    Status finish();

    // The Cairo and Pango objects behind one writer.
    struct State;

  private:
    explicit PdfWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zr::textfilter
