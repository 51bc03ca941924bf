/*
 * Turns PPD text into a list of sheets with printable boxes and picks the one a job's options ask
 * for. parsePpdPapers takes the text line by line through readLine and numbersIn, then joins boxes
 * to sheets by name. choosePaper looks up the names in the options through findPaper, in that list
 * or, when it is empty, in the built-in one. The views passed between the helpers point into the
 * caller's text; what the list keeps is copied into strings.
 */
#include "textfilter/paper.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zr::textfilter {
namespace {

// Dimensions within a point of each other name the same sheet (PWG names round to millimetres).
constexpr double kSameSheet = 1.5;
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPointsPerInch = 72.0;

std::string_view trim(std::string_view s) {
    // The carriage return is here because lines are cut at the newline alone, so a CRLF file
    // leaves one at the end of each line.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !CaseInsensitiveLess{}(a, b) && !CaseInsensitiveLess{}(b, a);
}

// The numbers of a quoted PPD value: "595 842" or "18 18 577 824".
std::vector<double> numbersIn(std::string_view value) {
    std::vector<double> numbers;
    value = trim(value);
    // The length test stops a lone quote mark, which is both first and last, from passing as a
    // quoted value and making the length below wrap around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return numbers;
    value = value.substr(1, value.size() - 2);
    while (true) {
        value = trim(value);
        if (value.empty()) break;
        double n = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        // One unreadable number drops the whole value, so the callers can judge a line by its
        // count of numbers alone.
        if (error != std::errc() || !std::isfinite(n)) return {};
        numbers.push_back(n);
        value.remove_prefix(static_cast<std::size_t>(end - value.data()));
    }
    return numbers;
}

struct PpdLine {
    std::string_view keyword;  // without the asterisk
    std::string_view option;   // before the slash of "A4/A4"
    std::string_view value;
};

// *PaperDimension A4/A4: "595 842" gives the keyword PaperDimension, the option A4 and the value
// still in its quotes. Comments and lines without a colon give nothing.
std::optional<PpdLine> readLine(std::string_view line) {
    if (line.size() < 2 || line[0] != '*' || line[1] == '%') return std::nullopt;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view head = line.substr(1, colon - 1);
    PpdLine out;
    out.value = trim(line.substr(colon + 1));
    const auto space = head.find_first_of(" \t");
    out.keyword = head.substr(0, space);
    if (space != std::string_view::npos) {
        std::string_view option = trim(head.substr(space));
        out.option = option.substr(0, option.find('/'));
    }
    return out;
}

// The size of a self-describing PWG media name ("iso_a4_210x297mm", "na_letter_8.5x11in").
std::optional<std::pair<double, double>> pwgDimensions(std::string_view name) {
    const auto lastUnderscore = name.rfind('_');
    if (lastUnderscore == std::string_view::npos) return std::nullopt;
    std::string_view size = name.substr(lastUnderscore + 1);
    double unit = 0;
    if (size.ends_with("mm"))
        unit = kPointsPerMm;
    else if (size.ends_with("in"))
        unit = kPointsPerInch;
    else
        return std::nullopt;
    size.remove_suffix(2);
    const auto x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    double w = 0, h = 0;
    const std::string_view ws = size.substr(0, x), hs = size.substr(x + 1);
    const auto a = std::from_chars(ws.data(), ws.data() + ws.size(), w);
    const auto b = std::from_chars(hs.data(), hs.data() + hs.size(), h);
    // Each number must fill its part to the end, so 210x297x5mm is refused rather than read as 210
    // by 297.
    if (a.ec != std::errc() || a.ptr != ws.data() + ws.size() || b.ec != std::errc() ||
        b.ptr != hs.data() + hs.size() || w <= 0 || h <= 0)
        return std::nullopt;
    return std::pair{w * unit, h * unit};
}

const Paper* findPaper(const PaperList& list, std::string_view requested) {
    for (const Paper& paper : list.papers)
        if (sameName(paper.name, requested)) return &paper;
    // Names are tried on the whole list first, so a size of that name wins over one of like
    // dimensions. iso_a4_210x297mm comes to about 595.28 by 841.89 points and finds a sheet of 595
    // by 842. Width and height are not swapped to fit.
    if (const auto size = pwgDimensions(requested)) {
        for (const Paper& paper : list.papers)
            if (std::abs(paper.width - size->first) < kSameSheet &&
                std::abs(paper.height - size->second) < kSameSheet)
                return &paper;
    }
    return nullptr;
}

}  // namespace

PaperList parsePpdPapers(std::string_view ppd) {
    PaperList list;
    // Boxes wait here until all sheets are known, since an ImageableArea line may come before its
    // PaperDimension.
    std::vector<std::pair<std::string, std::vector<double>>> areas;
    while (!ppd.empty()) {
        const auto newline = ppd.find('\n');
        const std::string_view line = ppd.substr(0, newline);
        ppd.remove_prefix(newline == std::string_view::npos ? ppd.size() : newline + 1);
        const auto read = readLine(line);
        if (!read) continue;
        if (read->keyword == "DefaultPageSize") {
            list.defaultName = std::string(read->value);
        } else if (read->keyword == "PaperDimension" && !read->option.empty()) {
            const auto n = numbersIn(read->value);
            if (n.size() == 2 && n[0] > 0 && n[1] > 0)
                list.papers.push_back(
                    Paper{std::string(read->option), n[0], n[1], 0, 0, n[0], n[1]});
        } else if (read->keyword == "ImageableArea" && !read->option.empty()) {
            areas.emplace_back(std::string(read->option), numbersIn(read->value));
        }
    }
    for (Paper& paper : list.papers) {
        for (const auto& [name, n] : areas) {
            // A box that does not lie inside its sheet is a broken line: the sheet stays whole.
            if (name != paper.name || n.size() != 4) continue;
            if (n[0] < 0 || n[1] < 0 || n[2] > paper.width || n[3] > paper.height || n[0] >= n[2] ||
                n[1] >= n[3])
                continue;
            paper.left = n[0];
            paper.bottom = n[1];
            paper.right = n[2];
            paper.top = n[3];
        }
    }
    return list;
}

const PaperList& builtInPapers() {
    // Built on the first call and kept until the program ends, so choosePaper can hold a reference
    // to it.
    static const PaperList list = [] {
        PaperList l;
        l.defaultName = "A4";
        const double m = 18;
        for (const auto& [name, w, h] :
             {std::tuple{"A4", 595.0, 842.0}, std::tuple{"Letter", 612.0, 792.0},
              std::tuple{"Legal", 612.0, 1008.0}, std::tuple{"A5", 420.0, 595.0},
              std::tuple{"A3", 842.0, 1191.0}})
            l.papers.push_back(Paper{name, w, h, m, m, w - m, h - m});
        return l;
    }();
    return list;
}

Paper choosePaper(const PaperList& list, const JobOptions& options,
                  std::optional<std::string>* unknown) {
    const PaperList& from = list.papers.empty() ? builtInPapers() : list;
    std::optional<std::string> firstUnknown;
    for (const char* name : {"PageSize", "PageRegion", "media"}) {
        const auto option = options.find(name);
        if (option == options.end()) continue;
        std::string_view values = option->second;
        // media lists the size beside the type and the tray ("A4,Plain,Auto").
        while (true) {
            const auto comma = values.find(',');
            const std::string_view value = trim(values.substr(0, comma));
            // A match ends the search at once and leaves `unknown` untouched. Where no size is
            // called Tray1, "Tray1,A4" fails on the first part and returns A4 on the second.
            if (const Paper* paper = findPaper(from, value)) return *paper;
            if (comma == std::string_view::npos) break;
            values.remove_prefix(comma + 1);
        }
        // Keeps the whole option text, not just one part of it, and only for the first option that
        // matched nothing.
        if (!firstUnknown) firstUnknown = option->second;
    }
    if (unknown) *unknown = firstUnknown;
    if (const Paper* paper = findPaper(from, from.defaultName)) return *paper;
    // There is a first size: an empty list was replaced by the built-in one above.
    return from.papers.front();
}

// The sheet turns clockwise: a point x, y goes to y, width - x, so the left margin becomes the top
// one. A 600 by 800 sheet with its box from 10, 20 to 570, 760 becomes 800 by 600 with the box
// from 20, 30 to 760, 590.
Paper turned(const Paper& paper) {
    return Paper{paper.name,
                 paper.height,
                 paper.width,
                 paper.bottom,
                 paper.width - paper.right,
                 paper.top,
                 paper.width - paper.left};
}

bool wantsLandscape(const JobOptions& options) {
    // When present this option decides alone: with a value of 3 the answer is no, even if
    // landscape is set too.
    if (const auto o = options.find("orientation-requested"); o != options.end())
        return o->second == "4" || o->second == "5";
    if (const auto o = options.find("landscape"); o != options.end())
        return o->second != "false" && o->second != "no" && o->second != "off";
    return false;
}

}  // namespace zr::textfilter
