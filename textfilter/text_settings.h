// What a text job is printed with, read once from its options, the queue's paper sizes and the
// job's language: the sheet and its printable box, the lines per inch (CUPS's lpi option, 6 by
// default as for CUPS's own text filters), the characters per inch when the job sets them (cpi;
// otherwise the font's own width decides), and the language whose forms Han characters take.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textfilter/job_options.h"
#include "textfilter/paper.h"
#include "textfilter/text_layout.h"

namespace zr::textfilter {

struct TextSettings {
    Paper paper;                              // turned already for a landscape job
    std::optional<double> charactersPerInch;  // nothing: as wide as the font's characters
    double linesPerInch = 6;
    std::string language = "ko";
};

struct ReadSettings {
    TextSettings settings;
    // One line per option that was not understood and left at its default.
    std::vector<std::string> warnings;
};

// The cpi and lpi accepted: from 1 to 100.
inline constexpr double kMinPerInch = 1;
inline constexpr double kMaxPerInch = 100;

ReadSettings readTextSettings(const JobOptions& options, const PaperList& papers,
                              std::string_view locale);

// The cells that fit the printable box: whole columns and lines, at least one of each. A cell is
// 1/cpi inch wide, or `fontCellWidth` points when the job sets no cpi.
Grid gridOf(const TextSettings& settings, double fontCellWidth);

// The language for Han characters from a locale name such as "ja_JP.UTF-8": Japanese and Chinese
// readers get their own forms, everyone else the Korean ones (the printer's users are Korean).
std::string hanLanguage(std::string_view locale);

}  // namespace zr::textfilter
