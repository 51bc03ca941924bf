/*
 * Turns a job's options and locale into print settings, and those settings into a grid of whole
 * character cells. An option value that can't be used doesn't stop the job: a fallback stands in
 * and a warning names the value. gridOf runs later, once the font's cell width is known, and
 * relies on the paper having been turned already.
 */
#include "textfilter/text_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace zr::textfilter {
namespace {

constexpr double kPointsPerInch = 72;

// The whole value must be a number, so "12cpi" and an empty value give nothing. The isfinite test
// is needed because from_chars accepts "nan", which would pass both range comparisons.
std::optional<double> perInch(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < kMinPerInch || value > kMaxPerInch)
        return std::nullopt;
    return value;
}

}  // namespace

ReadSettings readTextSettings(const JobOptions& options, const PaperList& papers,
                              std::string_view locale) {
    ReadSettings read;
    std::optional<std::string> unknown;
    read.settings.paper = choosePaper(papers, options, &unknown);
    if (unknown)
        read.warnings.push_back("unknown page size \"" + *unknown + "\", using " +
                                read.settings.paper.name);
    if (wantsLandscape(options)) read.settings.paper = turned(read.settings.paper);
    if (const auto cpi = options.find("cpi"); cpi != options.end()) {
        // A rejected cpi leaves this empty, which gridOf takes as a request for the font's own
        // width; linesPerInch has no empty state, so below it is overwritten only by a good value.
        read.settings.charactersPerInch = perInch(cpi->second);
        if (!read.settings.charactersPerInch)
            read.warnings.push_back("cpi=" + cpi->second +
                                    " is not a number from 1 to 100, using the font's width");
    }
    if (const auto lpi = options.find("lpi"); lpi != options.end()) {
        if (const auto value = perInch(lpi->second))
            read.settings.linesPerInch = *value;
        else
            read.warnings.push_back("lpi=" + lpi->second +
                                    " is not a number from 1 to 100, using 6");
    }
    read.settings.language = hanLanguage(locale);
    return read;
}

Grid gridOf(const TextSettings& settings, double fontCellWidth) {
    const Paper& p = settings.paper;
    const double cell =
        settings.charactersPerInch ? kPointsPerInch / *settings.charactersPerInch : fontCellWidth;
    // At 10 cpi a cell is 7.2 points, so a box 576 points wide gives 80 columns. A font width of
    // zero or less gives one column instead of a division by zero.
    const double columns = cell > 0 ? (p.right - p.left) / cell : 1;
    const double lines = (p.top - p.bottom) * settings.linesPerInch / kPointsPerInch;
    // A hair of tolerance, so that a box exactly 80 cells wide holds 80, not 79.
    return Grid{std::max(1, int(std::floor(columns + 1e-6))),
                std::max(1, int(std::floor(lines + 1e-6)))};
}

std::string hanLanguage(std::string_view locale) {
    // Cuts off the encoding and modifier, since the territories below are compared whole:
    // "zh_TW.UTF-8" has to become "zh_TW" to match.
    const std::string_view lang = locale.substr(0, locale.find_first_of(".@"));
    if (lang.starts_with("ja")) return "ja";
    if (lang.starts_with("zh")) {
        if (lang == "zh_HK") return "zh-hk";
        if (lang == "zh_TW" || lang == "zh_MO") return "zh-tw";
        return "zh-cn";
    }
    return "ko";
}

}  // namespace zr::textfilter
