#include "ocr/layout.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>

namespace zr::ocr {
namespace {

// A stretch of lines counts as columns only when at least this many lines in a
// row share the gap: word spaces line up over two lines now and then, and a
// heading beside a short line would otherwise split.
constexpr int kMinColumnLines = 3;

// Ink across under 1/kSpeckRunParts of a gap's least width does not close it.
constexpr int kSpeckRunParts = 8;

// Bands of ink spanning under 1/kTextBandParts of the page's width are no
// measure of its lines' height for the columns (textLineHeightOf).
constexpr int kTextBandParts = 16;
// Of those, bands under 1/kThinBandParts of their median height are rules: on a
// two-column page, where most bands hold lines of both columns, its single
// lines are half the median.
constexpr int kThinBandParts = 4;

// On a page in two columns with a ruled table in one, the table's rules down
// ink every row the table spans, and the other column's lines join its rows in
// bands a table tall: the usual line came out 533 pixels for 48, the gutter
// was narrower than a "line", and the page was read across both columns
// (91 %). Rules down 3/kTableRulePageParts of the page tall at least are taken
// out to measure the lines again, and that measure is kept where it is
// kMergedLines times smaller at least (bands of two lines or more merged).
constexpr int kTableRulePageParts = 48;
constexpr int kMergedLines = 2;

// A column is at least this many line heights wide: narrower "columns" are word
// spaces that line up over a few lines.
constexpr int kMinColumnWidthLines = 4;
// The first column is at least kMinFirstColumnLines wide: a narrower one holds
// the start of each line only (a code block's "pgupgrade:" prompts, an option
// list's names), whose lines go on across the gap; read column by column, the
// prompts came out three in a row before their messages (21 % for 10.5). It
// is judged over the whole stretch: a short title atop the left column, beside
// the right one's first lines, starts real columns.
constexpr int kMinFirstColumnLines = 8;

// Bands lower than this (pixels) are specks and rules, not text lines; the
// usual line height when a page has none taller.
constexpr int kMinLineHeight = 4;

// Line heights in tenths of the page's usual line: a line taller than
// kHeadingTenths is a heading (a block of its own, never a sample line), one
// lower than kSampleMinTenths a fragment or a rule (never a sample line).
constexpr int kHeadingTenths = 14;
constexpr int kSampleMinTenths = 7;

// Blocks reach at most half a line beyond their ink, sample lines a quarter.
constexpr int kBlockPadParts = 2;
constexpr int kSamplePadParts = 4;

// Specks kFarSpeckLines line heights or more beyond a line's text, holding
// under (line height)²/kFarSpeckInkParts of ink, are left out of its block.
constexpr int kFarSpeckLines = 2;
constexpr int kFarSpeckInkParts = 16;

// The direction of the lines: bands and stripes thinner than kMinStripe pixels
// are noise; a page is sideways-looking only with at least kMinStripes stripes
// and more than kStripesPerBand for each band, and plainly sideways when its
// stripes are more than kSidewaysNarrowness times narrower than its bands.
constexpr int kMinStripe = 2;
constexpr std::size_t kMinStripes = 4;
constexpr std::size_t kStripesPerBand = 2;
constexpr int kSidewaysNarrowness = 3;

// What a reading left out: the ink outside its lines' boxes (padded by
// kCoverPadParts of a line) is text-like when its band is kUncoveredMinTenths
// to kUncoveredMaxTenths of a line tall (lower: tails of letters the boxes cut;
// higher: figures), its pieces in a row, split where a gap exceeds
// kUncoveredGapLines heights, span at least kUncoveredMinLengthLines heights in
// at least kUncoveredMinPieces pieces, and ink fills kUncoveredMinFill to
// kUncoveredMaxFill of its box (specks and rules; shaded areas).
constexpr int kCoverPadParts = 8;
constexpr int kUncoveredMinTenths = 6;
constexpr int kUncoveredMaxTenths = 30;
constexpr int kUncoveredGapLines = 2;
constexpr int kUncoveredMinLengthLines = 2;
constexpr std::size_t kUncoveredMinPieces = 3;
constexpr double kUncoveredMinFill = 0.04;
constexpr double kUncoveredMaxFill = 0.6;

// Rules of a table or a box join the text they hold into one tall band: ink
// running straight down for kRuleDownLines line heights or across for
// kRuleAcrossLines is taken out before the bands are found (no letter's stroke
// is that long; a heading's at most twice a line).
// A copier's rules are broken by toner drop-outs and specks, and step from row
// to row where the page was levelled: gaps of up to 1/kRuleGapParts of a line
// are bridged and the rows (or columns) within 1/kRuleReachParts of a line to
// either side seen together, as long as ink fills kRuleMinFill of the run (a
// row through a line of text is far emptier).
constexpr int kRuleDownLines = 3;
constexpr int kRuleAcrossLines = 12;
constexpr int kRuleGapParts = 4;
constexpr int kRuleReachParts = 16;
constexpr double kRuleMinFill = 0.8;
// A rule's ink is at most 1/kRuleThickestParts of a line thick (blurred on a
// scan at 170 dpi, a table's rule was a sixth of a line). Along one side of it
// at least, under kRuleSideMaxFill of its length has ink within its window: a
// shaded box's faint ink gave runs with a quarter to two thirds inked beside
// them, the tune sets' rules a fifth at most.
constexpr int kRuleThickestParts = 4;
constexpr double kRuleSideMaxFill = 0.25;
// Pieces of rules across are at least this many lines long (findRulePieces).
constexpr int kRulePieceLines = 1;
// ... with no ink within 1/kRulePieceQuietParts of a line above or below it.
constexpr int kRulePieceQuietParts = 16;
// A gutter down a table's row is clear but for specks, columns with ink in
// under 1/kGutterSpeckParts of the row's height; kGutterTableRows rows at least
// share it.
constexpr int kGutterSpeckParts = 20;
constexpr std::size_t kGutterTableRows = 2;
// ... and holds a rule's dots, inked down 1/kGutterDotsParts of the rows at least.
constexpr int kGutterDotsParts = 4;
// A table's rules are found in pieces (a copier's drop-outs, a rule across
// that stops short of the table's side) up to this many lines apart.
constexpr int kTableSlackLines = 2;
// A dashed rule across is this many pieces in a row at least (dashedRules).
constexpr std::ptrdiff_t kDashedRulePieces = 3;
// A word's frame is kFrameMinTenths to kFrameMaxTenths of a line tall, its ink
// kept to a border 1/kFrameBorderParts of its height thick (at least
// kFrameMinBorder pixels: a ring's curve cuts the corners inside it) and along
// kFrameSideTenths of each side (a rounded key cap's corners are the rest).
constexpr int kFrameMinTenths = 7;
constexpr int kFrameMaxTenths = 20;
constexpr int kFrameBorderParts = 6;
constexpr int kFrameMinBorder = 2;
constexpr int kFrameSideTenths = 9;
// A bullet is sought from kBulletSearchHalves half lines before its line's
// box, after 1/kBulletClearParts of a line of white; it is over
// 1/kBulletMinParts and at most 1/kBulletMaxParts of its line each way, at
// most kBulletRoundTenths tenths as wide as tall or as tall as wide, its ink
// fills kBulletFillTenths tenths of its box, its middle lies
// kBulletMiddleFromTenths to kBulletMiddleToTenths of the line down, and
// 1/kBulletGapParts of a line of white follows it.
constexpr int kBulletSearchHalves = 3;
constexpr int kBulletClearParts = 2;
constexpr int kBulletMinParts = 8;
constexpr int kBulletMaxParts = 2;
constexpr int kBulletRoundTenths = 13;
constexpr long kBulletFillTenths = 6;
constexpr int kBulletMiddleFromTenths = 3;
constexpr int kBulletMiddleToTenths = 7;
constexpr int kBulletGapParts = 5;
constexpr int kFrameLeanParts = 8;  // a side may lean an eighth of the border, a ring's far more
// A bar beside text (a note's border down its side) is at least kBarMinTenths
// of a line tall, at most 1/kBarWidestParts of a line wide and 1/kBarSlimParts
// as wide as it is tall, and ink fills kBarMinFill of its box.
constexpr int kBarMinTenths = 15;
constexpr int kBarWidestParts = 2;
constexpr int kBarSlimParts = 3;
constexpr double kBarMinFill = 0.8;
// ... with no ink within 1/kBarClearParts of a line to either side of it.
constexpr int kBarClearParts = 2;

// A phantom line: under kPhantomConfidence sure, kPhantomMargin points less
// sure than the line whose rows it lies in, give or take 1/kPhantomSlackParts
// of that line's height.
constexpr float kPhantomConfidence = 50;
constexpr float kPhantomMargin = 30;
constexpr int kPhantomSlackParts = 8;
// A line that lies within a line's box (rows and columns) is a phantom when that
// line is kInsidePhantomMargin points surer, however sure the engine is of it.
constexpr float kInsidePhantomMargin = 5;

// One line read as two halves (halvesOfOneLine): each under kHalfLineTenths of
// the usual line, within 1/kHalfGapParts of a line of each other, together
// kHalvesMinTenths to kHalvesMaxTenths of one.
constexpr int kHalfLineTenths = 7;
constexpr int kHalfGapParts = 8;
constexpr int kHalvesMinTenths = 6;
constexpr int kHalvesMaxTenths = 14;

// A block whose inked rows span at most kOneLineTenths of a line holds one line.
constexpr int kOneLineTenths = 15;

struct Band {
    int top = 0;
    int bottom = 0;                  // exclusive
    std::vector<std::uint32_t> ink;  // the OR of its rows
};

using Mask = std::vector<std::uint32_t>;

const std::uint32_t* row(const Bitmap& page, int y) {
    return page.data + std::size_t(y) * std::size_t(page.wordsPerRow);
}

// Leptonica leaves the padding bits after the last pixel of a row undefined.
std::uint32_t lastWordMask(const Bitmap& page) {
    int used = page.width % 32;
    return used == 0 ? ~0u : ~0u << (32 - used);
}

int wordsOf(const Bitmap& page) {
    return (page.width + 31) / 32;
}

bool rowHasInk(const Bitmap& page, int y) {
    const std::uint32_t* words = row(page, y);
    const int n = wordsOf(page);
    for (int i = 0; i + 1 < n; ++i)
        if (words[i]) return true;
    return n > 0 && (words[n - 1] & lastWordMask(page)) != 0;
}

std::vector<Band> bands(const Bitmap& page) {
    std::vector<Band> found;
    const int n = wordsOf(page);
    for (int y = 0; y < page.height; ++y) {
        if (!rowHasInk(page, y)) continue;
        Band band{y, y, Mask(std::size_t(n), 0)};
        for (; band.bottom < page.height && rowHasInk(page, band.bottom); ++band.bottom) {
            const std::uint32_t* words = row(page, band.bottom);
            for (int i = 0; i < n; ++i) band.ink[std::size_t(i)] |= words[i];
        }
        band.ink.back() &= lastWordMask(page);
        y = band.bottom;
        found.push_back(std::move(band));
    }
    return found;
}

bool rowHasInkIn(const Bitmap& page, int y, int left, int right) {
    const std::uint32_t* words = row(page, y);
    for (int w = left / 32; w <= (right - 1) / 32; ++w) {
        std::uint32_t word = words[w];
        if (w == left / 32) word &= ~0u >> (left % 32);
        if (w == (right - 1) / 32 && right % 32) word &= ~0u << (32 - right % 32);
        if (word) return true;
    }
    return false;
}

bool bit(const Mask& mask, int x) {
    return (mask[std::size_t(x / 32)] >> (31 - x % 32)) & 1u;
}

struct Run {
    int begin = 0;
    int end = 0;  // exclusive
};

// The middle one of `values` (not empty), the upper of the two middle ones of
// an even count.
int medianOf(std::vector<int> values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Runs of set (ink) or clear (no ink) bits of a mask over [0, width).
std::vector<Run> runs(const Mask& mask, int width, bool ink) {
    std::vector<Run> found;
    for (int x = 0; x < width;) {
        const std::uint32_t word = mask[std::size_t(x / 32)];
        if (x % 32 == 0 && word == (ink ? 0u : ~0u) && x + 32 <= width) {
            x += 32;  // a whole word of the other kind
            continue;
        }
        if (bit(mask, x) != ink) {
            ++x;
            continue;
        }
        Run run{x, x};
        while (run.end < width && bit(mask, run.end) == ink) ++run.end;
        found.push_back(run);
        x = run.end;
    }
    return found;
}

// White gaps of at least `minGap` with ink on both sides. Ink narrower than
// an eighth of it inside a gap (a copier's speck that the cleaning left) does
// not close it: seen over a whole column's lines, one speck anywhere in the
// gutter ran the columns of a copy together.
std::vector<Run> innerGaps(const Mask& ink, int width, int minGap) {
    std::vector<Run> gaps;
    std::vector<Run> inked;
    for (const Run& run : runs(ink, width, true))
        if ((run.end - run.begin) * kSpeckRunParts > minGap) inked.push_back(run);
    for (std::size_t i = 1; i < inked.size(); ++i)
        if (inked[i].begin - inked[i - 1].end >= minGap)
            gaps.push_back({inked[i - 1].end, inked[i].begin});
    return gaps;
}

// The height of a usual text line: the lower quartile of the bands, since lines
// of columns that do not line up merge into taller bands.
int lineHeightOf(const std::vector<Band>& found) {
    std::vector<int> heights;
    for (const auto& band : found)
        if (band.bottom - band.top >= kMinLineHeight) heights.push_back(band.bottom - band.top);
    if (heights.empty()) return kMinLineHeight;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 4, heights.end());
    return heights[heights.size() / 4];
}

// The height of a usual text line as the columns are looked for with it: of
// the bands whose ink spans 1/kTextBandParts of the page's width or more, while
// there are some. A copier's specks between the lines are bands of their own;
// counted, they made the usual line a few pixels tall, word spaces gaps and
// columns out of anything, and a two-column copy read across its columns.
// (Elsewhere they still count: the blocks they cut a copy into, read one by
// one, read its lines better than whole blocks did.)
int textLineHeightOf(const std::vector<Band>& found, int width) {
    std::vector<Band> wide;
    std::vector<int> heights;
    for (const auto& band : found) {
        int inked = 0;
        for (const Run& run : runs(band.ink, width, true)) inked += run.end - run.begin;
        if (inked * kTextBandParts >= width) {
            wide.push_back(band);
            heights.push_back(band.bottom - band.top);
        }
    }
    if (wide.empty()) return lineHeightOf(found);
    // A table's rules, where a photo's faint ink leaves them in pieces, are wide
    // bands of their own too, a few pixels tall; one above and below every row
    // made the usual line a rule's height and word spaces columns, and cells
    // read word by word down the page.
    const int median = medianOf(std::move(heights));
    std::erase_if(
        wide, [&](const Band& band) { return (band.bottom - band.top) * kThinBandParts < median; });
    return lineHeightOf(wide);
}

Run inkExtent(const Mask& ink, int width) {
    const std::vector<Run> inked = runs(ink, width, true);
    if (inked.empty()) return {0, 0};
    return {inked.front().begin, inked.back().end};
}

struct Section {
    std::size_t first = 0;
    std::size_t last = 0;   // inclusive
    std::vector<Run> gaps;  // empty: one block
};

// Whether each column of `section` holds ink in bands kMinColumnLines lines tall
// in all at least, specks aside: one long line beside a block of short ones (a
// paragraph's line running on past a code block's and a list's) is no column,
// and its end, read as one, came back after the next heading. (Bands, not
// lines: lines of two columns not level with each other make one band.)
bool eachColumnHoldsLines(const std::vector<Band>& found, const Section& section, int width,
                          int lineHeight) {
    const int speck = std::max(1, lineHeight / kSpeckRunParts);
    for (std::size_t k = 0; k <= section.gaps.size(); ++k) {
        const int from = k == 0 ? 0 : section.gaps[k - 1].end;
        const int to = k == section.gaps.size() ? width : section.gaps[k].begin;
        int tall = 0;
        for (std::size_t j = section.first; j <= section.last; ++j) {
            int inked = 0;
            for (int x = from; x < to && inked < speck; ++x) inked += bit(found[j].ink, x);
            if (inked >= speck) tall += found[j].bottom - found[j].top;
        }
        if (tall < kMinColumnLines * lineHeight) return false;
    }
    return true;
}

// The longest stretch of lines from `first` whose ink leaves a common gap, with
// columns that are more than a few characters wide.
Section columnsFrom(const std::vector<Band>& found, std::size_t first, int width, int lineHeight) {
    Section best{first, first, {}};
    int firstColumn = 0;  // of `best`: it only widens as lines join
    Mask ink = found[first].ink;
    for (std::size_t j = first; j < found.size(); ++j) {
        for (std::size_t i = 0; i < ink.size(); ++i) ink[i] |= found[j].ink[i];
        std::vector<Run> gaps = innerGaps(ink, width, lineHeight);
        const Run extent = inkExtent(ink, width);
        int left = extent.begin;
        bool wide = !gaps.empty();
        for (const auto& gap : gaps) {
            wide = wide && gap.begin - left >= kMinColumnWidthLines * lineHeight;
            left = gap.end;
        }
        wide = wide && extent.end - left >= kMinColumnWidthLines * lineHeight;
        if (!wide) break;
        best = {first, j, std::move(gaps)};
        firstColumn = best.gaps.front().begin - extent.begin;
    }
    if (best.last - best.first + 1 < std::size_t(kMinColumnLines) ||
        firstColumn < kMinFirstColumnLines * lineHeight ||
        !eachColumnHoldsLines(found, best, width, lineHeight))
        best = {first, first, {}};
    return best;
}

// Half the white space to the neighbouring lines, at most half a line, so that
// each block holds its own lines whole and nothing of its neighbours.
int topOf(const std::vector<Band>& found, std::size_t i, int lineHeight) {
    const int above = i == 0 ? 0 : found[i - 1].bottom;
    return std::max(
        {above + (found[i].top - above) / 2, found[i].top - lineHeight / kBlockPadParts, 0});
}

int bottomOf(const std::vector<Band>& found, std::size_t i, int lineHeight, int height) {
    const int below = i + 1 == found.size() ? height : found[i + 1].top;
    return std::min({below - (below - found[i].bottom) / 2,
                     found[i].bottom + lineHeight / kBlockPadParts, height});
}

// The runs of rows of `region` (clipped to the page) with ink within its columns,
// top to bottom: its lines, seen across its own width only.
std::vector<Run> inkedRowsIn(const Bitmap& page, const Rect& region) {
    std::vector<Run> found;
    const int left = std::max(region.left, 0), right = std::min(region.right, page.width);
    const int bottom = std::min(region.bottom, page.height);
    if (left >= right) return found;
    for (int y = std::max(region.top, 0); y < bottom; ++y) {
        if (!rowHasInkIn(page, y, left, right)) continue;
        Run rows{y, y};
        while (rows.end < bottom && rowHasInkIn(page, rows.end, left, right)) ++rows.end;
        found.push_back(rows);
        y = rows.end;
    }
    return found;
}

// A band's ink without the specks at either end of it: clusters of inked
// columns, kFarSpeckLines line heights or more from the rest of the band's ink,
// holding under (line height)²/kFarSpeckInkParts of ink. A copier's specks make
// a block as wide as the page, and the engine read a line with a few specks two
// lines beyond its end as junk, where the same line stopped short read right.
Mask withoutFarSpecks(const Bitmap& page, const Band& band, int lineHeight) {
    std::vector<Run> clusters;
    const int far = kFarSpeckLines * lineHeight;
    for (const Run& run : runs(band.ink, page.width, true)) {
        if (!clusters.empty() && run.begin - clusters.back().end < far)
            clusters.back().end = run.end;
        else
            clusters.push_back(run);
    }
    const long most = long(lineHeight) * lineHeight / kFarSpeckInkParts;
    auto small = [&](const Run& cluster) {
        long ink = 0;
        for (int x = cluster.begin; x < cluster.end; ++x)
            if ((ink += columnInk(page, band.top, band.bottom, x)) >= most) return false;
        return true;
    };
    std::size_t first = 0, last = clusters.size();
    while (last - first > 1 && small(clusters[first])) ++first;
    while (last - first > 1 && small(clusters[last - 1])) --last;
    Mask ink = band.ink;
    auto clear = [&](const Run& cluster) {
        for (int x = cluster.begin; x < cluster.end; ++x)
            ink[std::size_t(x / 32)] &= ~(1u << (31 - x % 32));
    };
    for (std::size_t i = 0; i < first; ++i) clear(clusters[i]);
    for (std::size_t i = last; i < clusters.size(); ++i) clear(clusters[i]);
    return ink;
}

// Lines much taller than the page's usual line (headings) get blocks of their
// own: read in one block with body text, a large heading came back as two
// overlapping lines of garbage; alone, it read correctly.
void splitBySize(const Bitmap& page, const Rect& region, int lineHeight,
                 std::vector<Rect>& blocks) {
    struct Line {
        int top, bottom;
        bool tall;
    };
    std::vector<Line> lines;
    for (const Run& rows : inkedRowsIn(page, region))
        lines.push_back(
            {rows.begin, rows.end, (rows.end - rows.begin) * 10 > lineHeight * kHeadingTenths});
    std::size_t first = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (!last && !lines[i].tall && !lines[i + 1].tall) continue;
        const int top =
            first == 0 ? region.top
                       : lines[first - 1].bottom + (lines[first].top - lines[first - 1].bottom) / 2;
        const int bottom =
            last ? region.bottom : lines[i].bottom + (lines[i + 1].top - lines[i].bottom) / 2;
        blocks.push_back({region.left, top, region.right, bottom});
        first = i + 1;
    }
}

// The box that holds both.
Rect joinedBox(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Whether two boxes share some columns.
bool sharesColumns(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right;
}

// Whether two boxes share some rows.
bool sharesRows(const Rect& a, const Rect& b) {
    return a.top < b.bottom && b.top < a.bottom;
}

// The page's ink as a mask of its own, padding bits clear: what the rule search
// and the uncovered-lines search clear as they go.
Mask inkOf(const Bitmap& page) {
    const int n = wordsOf(page);
    Mask ink(std::size_t(n) * std::size_t(page.height));
    for (int y = 0; y < page.height; ++y)
        std::copy_n(row(page, y), n, ink.begin() + std::ptrdiff_t(y) * n);
    // Bits past a row's last pixel are undefined.
    if (page.width % 32)
        for (int y = 0; y < page.height; ++y)
            ink[std::size_t(y) * std::size_t(n) + std::size_t(n - 1)] &= lastWordMask(page);
    return ink;
}

// Finds the rules in `ink` (a page's mask, `width` by `height`) and clears them
// there: each rule's box, the window it was seen through included, and whether
// it runs down the page. Rules across are `acrossLines` lines long at least.
struct Rule {
    Rect box;
    bool down = false;
    int along = 0;  // the column it runs down, or the row it runs across
};
std::vector<Rule> takeOutRules(Mask& ink, int width, int height, int lineHeight,
                               int acrossLines = kRuleAcrossLines) {
    const int n = (width + 31) / 32;
    auto at = [&](int x, int y) -> std::uint32_t& {
        return ink[std::size_t(y) * std::size_t(n) + std::size_t(x / 32)];
    };
    auto inked = [&](int x, int y) { return (at(x, y) >> (31 - x % 32)) & 1u; };
    auto clear = [&](int x, int y) { at(x, y) &= ~(1u << (31 - x % 32)); };
    std::vector<Rule> rules;
    // The straight run of ink from (x, y) towards (dx, dy), at most `count`
    // pixels, seen through a window `reach` pixels to either side (a rule not
    // quite level steps from row to row) with its gaps bridged: cleared across
    // the window, and noted, when it is long and full enough to be a rule.
    // Returns its length, at least 1.
    const int bridge = std::max(1, lineHeight / kRuleGapParts);
    const int reach = std::max(1, lineHeight / kRuleReachParts);
    // Whether any of columns [x0, x1] of row y of `mask` is inked: word by word,
    // since this is asked of every pixel the scans pass.
    auto anyIn = [&](const Mask& mask, int y, int x0, int x1) {
        x0 = std::max(x0, 0), x1 = std::min(x1, width - 1);
        const std::uint32_t* words = mask.data() + std::size_t(y) * std::size_t(n);
        for (int w = x0 / 32; w <= x1 / 32; ++w) {
            std::uint32_t word = words[w];
            if (w == x0 / 32) word &= ~0u >> (x0 % 32);
            if (w == x1 / 32) word &= ~0u << (31 - x1 % 32);
            if (word) return true;
        }
        return false;
    };
    // Across, a pixel's window is the rows `reach` above and below it: each row
    // of `near` holds the OR of those rows of the ink, kept up to date as rules
    // are cleared.
    Mask nearRows;
    auto refreshNearRows = [&](int from, int to) {
        for (int y = std::max(from, 0); y < std::min(to, height); ++y) {
            std::uint32_t* out = nearRows.data() + std::size_t(y) * std::size_t(n);
            std::fill_n(out, n, 0u);
            for (int k = std::max(y - reach, 0); k <= std::min(y + reach, height - 1); ++k) {
                const std::uint32_t* in = ink.data() + std::size_t(k) * std::size_t(n);
                for (int w = 0; w < n; ++w) out[w] |= in[w];
            }
        }
    };
    auto ruleFrom = [&](int x, int y, int dx, int dy, int count, int minLength) {
        auto inkNear = [&](int i) {
            if (dy) return y + i < height && anyIn(ink, y + i, x - reach, x + reach);
            const int px = x + i;
            return px < width &&
                   ((nearRows[std::size_t(y) * std::size_t(n) + std::size_t(px / 32)] >>
                     (31 - px % 32)) &
                    1u) != 0;
        };
        int length = 0, inkSeen = 0, gap = 0;
        for (int i = 0; i < count; ++i) {
            if (inkNear(i)) {
                inkSeen += 1, length = i + 1, gap = 0;
            } else if (++gap > bridge) {
                break;
            }
        }
        if (length >= minLength && inkSeen >= kRuleMinFill * length) {
            for (int i = 0; i < length; ++i)
                for (int side = -reach; side <= reach; ++side) {
                    const int px = x + i * dx + side * dy, py = y + i * dy + side * dx;
                    if (px >= 0 && px < width && py >= 0 && py < height) clear(px, py);
                }
            const Rect box =
                dy ? Rect{std::max(x - reach, 0), y, std::min(x + reach + 1, width), y + length}
                   : Rect{x, std::max(y - reach, 0), x + length, std::min(y + reach + 1, height)};
            rules.push_back({box, dy != 0, dy ? x : y});
            if (!dy) refreshNearRows(y - 2 * reach, y + 2 * reach + 1);
        }
        return std::max(length, 1);
    };
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height;) {
            if (!inked(x, y)) {
                ++y;
                continue;
            }
            y += ruleFrom(x, y, 0, 1, height - y, kRuleDownLines * lineHeight);
        }
    nearRows.assign(ink.size(), 0u);
    refreshNearRows(0, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width;) {
            if (!inked(x, y)) {
                ++x;
                continue;
            }
            x += ruleFrom(x, y, 1, 0, width - x, acrossLines * lineHeight);
        }
    return rules;
}

}  // namespace

// The usual height of the text lines of `found` (the bands of `page`), measured
// again without the page's rules down where those ran the lines of two columns
// together into bands a table tall (textLineHeightWithoutRules, below).
int textLineHeightWithoutRules(const Bitmap& page, const std::vector<Band>& found);

std::vector<Rect> findBlocks(const Bitmap& page) {
    std::vector<Rect> regions, blocks;
    if (page.width <= 0 || page.height <= 0 || !page.data) return blocks;
    const std::vector<Band> found = bands(page);
    if (found.empty()) return blocks;
    const int lineHeight = lineHeightOf(found);
    const int columnLineHeight = textLineHeightWithoutRules(page, found);
    const int pad = lineHeight / kBlockPadParts;
    std::vector<Mask> inks;  // what of each band's ink its block holds
    for (const Band& band : found) inks.push_back(withoutFarSpecks(page, band, columnLineHeight));

    // Sections of columns one after another whose gaps line up are the same
    // columns, split where a speck in the gutter or a line's ink closed the
    // gap: read column by column across all of them, not section by section.
    std::vector<std::vector<Rect>> columns;  // the run of such sections, column by column
    std::vector<Run> runGaps;
    auto closeColumns = [&]() {
        for (const auto& column : columns)
            regions.insert(regions.end(), column.begin(), column.end());
        columns.clear();
        runGaps.clear();
    };
    auto linesUp = [&](const std::vector<Run>& gaps) {
        if (gaps.size() != runGaps.size()) return false;
        for (std::size_t k = 0; k < gaps.size(); ++k)
            if (gaps[k].begin >= runGaps[k].end || runGaps[k].begin >= gaps[k].end) return false;
        return true;
    };
    std::size_t flowFirst = 0;
    Mask flowInk;
    auto closeFlow = [&](std::size_t end) {  // lines [flowFirst, end) as one block
        if (flowInk.empty()) return;
        const Run extent = inkExtent(flowInk, page.width);
        regions.push_back({std::max(extent.begin - pad, 0), topOf(found, flowFirst, lineHeight),
                           std::min(extent.end + pad, page.width),
                           bottomOf(found, end - 1, lineHeight, page.height)});
        flowInk.clear();
    };
    // The column of the run that a band's ink reaches no other column from
    // (into a gap, at most: a scan's lines lean), if any.
    auto columnHolding = [&](const Run& extent) -> std::optional<std::size_t> {
        if (columns.empty() || extent.end <= extent.begin) return std::nullopt;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int from = k == 0 ? 0 : runGaps[k - 1].begin;
            const int to = k + 1 == columns.size() ? page.width : runGaps[k].end;
            if (extent.begin >= from && extent.end <= to) return k;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < found.size();) {
        Section section = columnsFrom(found, i, page.width, columnLineHeight);
        // A line below the run of columns that lies in one of them alone (the
        // left column going on where the right one ended) is more of that
        // column: read after the columns, it came after the right one.
        if (section.gaps.empty() && flowInk.empty()) {
            const Run extent = inkExtent(inks[i], page.width);
            if (const std::optional<std::size_t> k = columnHolding(extent)) {
                const Rect& above = columns[*k].back();
                // Wider than the column where the line leans out of it, short of the next.
                const int from = *k == 0 ? 0 : columns[*k - 1].back().right;
                const int to = *k + 1 == columns.size() ? page.width : columns[*k + 1].back().left;
                columns[*k].push_back({std::min(above.left, std::max(extent.begin - pad, from)),
                                       topOf(found, i, lineHeight),
                                       std::max(above.right, std::min(extent.end + pad, to)),
                                       bottomOf(found, i, lineHeight, page.height)});
                ++i;
                continue;
            }
        }
        if (section.gaps.empty()) {
            closeColumns();
            if (flowInk.empty()) {
                flowFirst = i;
                flowInk = inks[i];
            }
            for (std::size_t w = 0; w < flowInk.size(); ++w) flowInk[w] |= inks[i][w];
            ++i;
            continue;
        }
        closeFlow(i);
        if (!linesUp(section.gaps)) closeColumns();
        Mask ink = inks[section.first];
        for (std::size_t j = section.first; j <= section.last; ++j)
            for (std::size_t w = 0; w < ink.size(); ++w) ink[w] |= inks[j][w];
        const Run extent = inkExtent(ink, page.width);
        const int top = topOf(found, section.first, lineHeight);
        const int bottom = bottomOf(found, section.last, lineHeight, page.height);
        columns.resize(section.gaps.size() + 1);
        int left = std::max(extent.begin - pad, 0);
        for (std::size_t k = 0; k < section.gaps.size(); ++k) {
            const Run& gap = section.gaps[k];
            const int reach = std::min(pad, (gap.end - gap.begin) / 2);
            columns[k].push_back({left, top, gap.begin + reach, bottom});
            left = gap.end - reach;
        }
        columns.back().push_back({left, top, std::min(extent.end + pad, page.width), bottom});
        runGaps = std::move(section.gaps);
        i = section.last + 1;
    }
    closeColumns();
    closeFlow(found.size());
    for (const Rect& region : regions) splitBySize(page, region, lineHeight, blocks);
    return blocks;
}

int usualLineHeight(const Bitmap& page, const std::vector<Rect>& blocks) {
    if (page.width <= 0 || page.height <= 0 || !page.data) return 0;
    std::vector<int> heights;
    for (const Rect& block : blocks)
        for (const Run& rows : inkedRowsIn(page, block))
            if (rows.end - rows.begin >= kMinLineHeight) heights.push_back(rows.end - rows.begin);
    if (heights.empty()) return 0;
    return medianOf(std::move(heights));
}

namespace {

// The boxes of `rules` that are thin and have paper along one side at least
// (`ink`, `width` by `height`, the page's ink before any was taken out): runs
// found on top of one another that make something thicker are a bar or a solid
// area (a heading set white on black), and runs with ink along both sides lie
// in a shaded box whose faint ink noise left in columns; neither is taken out.
// A copier's dark band is a run down each of its columns: each grows by a
// column a pass, so the search stops once a run is too thick.
std::vector<Rule> thinRules(const std::vector<Rule>& rules, int lineHeight, const Mask& ink,
                            int width, int height) {
    std::vector<Rule> found;
    const int reach = std::max(1, lineHeight / kRuleReachParts);
    // The boxes take in the window the runs were seen through: `reach` beyond
    // the ink on the side the search came from, up to that on the other.
    const int thickest = std::max(1, lineHeight / kRuleThickestParts) + reach + 1;
    const int n = (width + 31) / 32;
    auto inked = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               ((ink[std::size_t(y) * std::size_t(n) + std::size_t(x / 32)] >> (31 - x % 32)) &
                1u) != 0;
    };
    // The share of the rule's length with ink beside it, seen as the rule was
    // (`reach` pixels) from `at` outwards (`step`).
    auto inkBeside = [&](const Rule& rule, int at, int step) {
        const int from = rule.down ? rule.box.top : rule.box.left;
        const int to = rule.down ? rule.box.bottom : rule.box.right;
        int count = 0;
        for (int i = from; i < to; ++i) {
            bool any = false;
            for (int k = 0; k <= reach && !any; ++k)
                any = rule.down ? inked(at + k * step, i) : inked(i, at + k * step);
            count += any ? 1 : 0;
        }
        return double(count) / std::max(1, to - from);
    };
    for (const Rule& rule : rules) {
        int from = rule.down ? rule.box.left : rule.box.top;
        int to = rule.down ? rule.box.right : rule.box.bottom;
        for (bool grew = true; grew && to - from <= thickest;) {
            grew = false;
            for (const Rule& other : rules) {
                if (other.down != rule.down) continue;
                const Rect& a = rule.box;
                const Rect& b = other.box;
                const bool alongside = rule.down ? sharesRows(a, b) : sharesColumns(a, b);
                const int otherFrom = rule.down ? b.left : b.top;
                const int otherTo = rule.down ? b.right : b.bottom;
                if (alongside && otherFrom <= to && from <= otherTo &&
                    (otherFrom < from || otherTo > to)) {
                    from = std::min(from, otherFrom), to = std::max(to, otherTo);
                    grew = true;
                }
            }
        }
        if (to - from > thickest) continue;
        if (inkBeside(rule, from - 1, -1) >= kRuleSideMaxFill &&
            inkBeside(rule, to, 1) >= kRuleSideMaxFill)
            continue;
        found.push_back(rule);
    }
    return found;
}

}  // namespace

int textLineHeightWithoutRules(const Bitmap& page, const std::vector<Band>& found) {
    const int measured = textLineHeightOf(found, page.width);
    Mask ink = inkOf(page);
    Mask kept = ink;
    // Rules down as tall as a table of a few rows: a 48th of the page, three times.
    const int unit = std::max(kMinLineHeight, page.height / kTableRulePageParts);
    const std::vector<Rule> rules = thinRules(takeOutRules(ink, page.width, page.height, unit, 0),
                                              unit, kept, page.width, page.height);
    if (rules.empty()) return measured;
    const int n = wordsOf(page);
    for (const Rule& rule : rules)
        for (int y = rule.box.top; y < rule.box.bottom; ++y)
            for (int x = rule.box.left; x < rule.box.right; ++x)
                kept[std::size_t(y) * std::size_t(n) + std::size_t(x / 32)] &=
                    ~(1u << (31 - x % 32));
    const std::vector<Band> without = bands(Bitmap{page.width, page.height, n, kept.data()});
    const int lines = without.empty() ? measured : textLineHeightOf(without, page.width);
    return lines * kMergedLines <= measured ? lines : measured;
}

std::vector<Rect> findRules(const Bitmap& page, int lineHeight) {
    std::vector<Rect> found;
    if (page.width <= 0 || page.height <= 0 || !page.data || lineHeight <= 0) return found;
    Mask ink = inkOf(page);
    const Mask all = ink;
    for (const Rule& rule : thinRules(takeOutRules(ink, page.width, page.height, lineHeight),
                                      lineHeight, all, page.width, page.height))
        found.push_back(rule.box);
    return found;
}

bool holdsRulesOnly(const Bitmap& page, const Rect& block, const std::vector<Rect>& rules,
                    int reach) {
    const int left = std::max(block.left, 0), right = std::min(block.right, page.width);
    const int top = std::max(block.top, 0), bottom = std::min(block.bottom, page.height);
    std::vector<Rect> near;
    for (const Rect& rule : rules) {
        if (rule.left - reach >= right || left >= rule.right + reach ||
            rule.top - reach >= bottom || top >= rule.bottom + reach)
            continue;
        // Where the light falls off a rule across is found short of its end,
        // and what the page holds beyond it is dashes in its rows.
        const bool across = rule.right - rule.left > rule.bottom - rule.top;
        near.push_back({across ? left : rule.left - reach, rule.top - reach,
                        across ? right : rule.right + reach, rule.bottom + reach});
    }
    bool inked = false;
    for (int y = top; y < bottom; ++y) {
        if (!rowHasInkIn(page, y, left, right)) continue;
        const std::uint32_t* words = row(page, y);
        for (int x = left; x < right; ++x) {
            if (!((words[x / 32] >> (31 - x % 32)) & 1u)) continue;
            inked = true;
            if (std::none_of(near.begin(), near.end(), [&](const Rect& rule) {
                    return rule.left <= x && x < rule.right && rule.top <= y && y < rule.bottom;
                }))
                return false;
        }
    }
    return inked;
}

std::vector<Rect> findRulePieces(const Bitmap& page, int lineHeight) {
    std::vector<Rect> found;
    if (page.width <= 0 || page.height <= 0 || !page.data || lineHeight <= 0) return found;
    Mask ink = inkOf(page);
    const Mask all = ink;
    const std::vector<Rule> rules =
        takeOutRules(ink, page.width, page.height, lineHeight, kRulePieceLines);
    // A rule lies between lines, white just above and below it; a letter's
    // stroke that long has the rest of its letter there.
    const int quiet = std::max(2, lineHeight / kRulePieceQuietParts);
    auto quietAround = [&](const Rect& box) {
        for (int y = box.top - quiet; y < box.bottom + quiet; ++y) {
            if (y == box.top) y = box.bottom;
            if (y < 0 || y >= page.height) continue;
            if (rowHasInkIn(page, y, box.left, box.right)) return false;
        }
        return true;
    };
    for (const Rule& rule : thinRules(rules, lineHeight, all, page.width, page.height))
        if (!rule.down && rule.box.right - rule.box.left < kRuleAcrossLines * lineHeight &&
            quietAround(rule.box))
            found.push_back(rule.box);
    return found;
}

namespace {

// `pieces` sorted by their middles (across: their rows; else their columns) and
// cut where one piece's middle is more than `tolerance` from the next one's:
// each group's [first, last), pieces that lie in line.
std::vector<std::pair<std::size_t, std::size_t>> inLine(std::vector<Rect>& pieces, bool across,
                                                        int tolerance) {
    auto middle = [&](const Rect& r) { return across ? r.top + r.bottom : r.left + r.right; };
    std::sort(pieces.begin(), pieces.end(),
              [&](const Rect& a, const Rect& b) { return middle(a) < middle(b); });
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    for (std::size_t first = 0; first < pieces.size();) {
        std::size_t last = first + 1;
        while (last < pieces.size() &&
               middle(pieces[last]) - middle(pieces[last - 1]) <= 2 * tolerance)
            ++last;
        groups.push_back({first, last});
        first = last;
    }
    return groups;
}

// The rules running across the page (`across`) or down it, pieces that lie in
// line (each piece's middle within `tolerance` of the next one's) and end within
// `bridge` of each other joined: a copier's rule is found in pieces where it
// steps or drops out. Sorted, not compared pair by pair: a page of hatching
// holds thousands of rules.
std::vector<Rect> joinedRules(const std::vector<Rect>& rules, bool across, int tolerance,
                              int bridge) {
    auto from = [&](const Rect& r) { return across ? r.left : r.top; };
    auto to = [&](const Rect& r) { return across ? r.right : r.bottom; };
    std::vector<Rect> pieces, joined;
    for (const Rect& rule : rules)
        if ((rule.right - rule.left >= rule.bottom - rule.top) == across) pieces.push_back(rule);
    for (const auto& [first, last] : inLine(pieces, across, tolerance)) {
        const auto begin = pieces.begin() + std::ptrdiff_t(first);
        const auto end = pieces.begin() + std::ptrdiff_t(last);
        std::sort(begin, end, [&](const Rect& a, const Rect& b) { return from(a) < from(b); });
        Rect run = *begin;
        for (auto piece = begin + 1; piece != end; ++piece) {
            if (from(*piece) > to(run) + bridge) {
                joined.push_back(run);
                run = *piece;
                continue;
            }
            run = joinedBox(run, *piece);
        }
        joined.push_back(run);
    }
    return joined;
}

// Rules across that a fax at 98 dpi keeps only in pieces, from those pieces
// (findRulePieces) and the rules `down`: pieces in line (middles within
// `tolerance`) whose row crosses three rules down or more, a piece in one of the
// columns between them at least, make one rule across from the first of those
// rules down to the last. The fax keeps its rules down whole, which say where
// the table is, and often nothing of a rule across in a narrow column.
std::vector<Rect> acrossFromPieces(std::vector<Rect> pieces, const std::vector<Rect>& down,
                                   int tolerance, int lineHeight) {
    std::vector<Rect> found;
    for (const auto& group : inLine(pieces, true, tolerance)) {
        // Named, not bound: a lambda below uses them.
        const std::size_t first = group.first, last = group.second;
        Rect row = pieces[first];
        for (std::size_t i = first; i < last; ++i)
            row.top = std::min(row.top, pieces[i].top),
            row.bottom = std::max(row.bottom, pieces[i].bottom);
        const int y = (row.top + row.bottom) / 2;
        std::vector<Rect> crossed;
        for (const Rect& rule : down)
            if (rule.top - tolerance <= y && y <= rule.bottom + tolerance) crossed.push_back(rule);
        std::sort(crossed.begin(), crossed.end(),
                  [](const Rect& a, const Rect& b) { return a.left < b.left; });
        auto pieceIn = [&](int left, int right) {
            for (std::size_t i = first; i < last; ++i)
                if (pieces[i].left < right && left < pieces[i].right) return true;
            return false;
        };
        // Runs of rules down with columns between them, a piece in one of them.
        for (std::size_t from = 0; from < crossed.size();) {
            std::size_t to = from;
            bool piece = false;
            while (to + 1 < crossed.size() &&
                   crossed[to + 1].left - crossed[to].right >= lineHeight) {
                piece = piece || pieceIn(crossed[to].right, crossed[to + 1].left);
                ++to;
            }
            if (to - from >= 2 && piece)
                found.push_back({crossed[from].left, row.top, crossed[to].right, row.bottom});
            from = to + 1;
        }
    }
    return found;
}

}  // namespace

std::vector<Rect> dashedRules(std::vector<Rect> pieces, int lineHeight) {
    std::vector<Rect> found;
    if (lineHeight <= 0) return found;
    const int tolerance = std::max(2, lineHeight / kRuleGapParts);
    const int slack = kTableSlackLines * lineHeight;
    for (const auto& [first, last] : inLine(pieces, true, tolerance)) {
        const auto begin = pieces.begin() + std::ptrdiff_t(first);
        const auto end = pieces.begin() + std::ptrdiff_t(last);
        std::sort(begin, end, [](const Rect& a, const Rect& b) { return a.left < b.left; });
        for (auto run = begin; run != end;) {
            auto next = run + 1;
            while (next != end && next->left - (next - 1)->right <= slack) ++next;
            if (next - run >= kDashedRulePieces) found.insert(found.end(), run, next);
            run = next;
        }
    }
    return found;
}

std::vector<Rect> piecesInLine(const std::vector<Rect>& pieces, const std::vector<Rect>& rules,
                               int lineHeight) {
    std::vector<Rect> found;
    if (lineHeight <= 0) return found;
    const int tolerance = std::max(2, lineHeight / kRuleGapParts);
    const int slack = kTableSlackLines * lineHeight;
    for (const Rect& piece : pieces) {
        const bool inLine = std::any_of(rules.begin(), rules.end(), [&](const Rect& rule) {
            if (rule.bottom - rule.top >= rule.right - rule.left) return false;
            return std::abs((piece.top + piece.bottom) - (rule.top + rule.bottom)) <=
                       2 * tolerance &&
                   piece.left <= rule.right + slack && rule.left - slack <= piece.right &&
                   (piece.left < rule.left || piece.right > rule.right);
        });
        if (inLine) found.push_back(piece);
    }
    return found;
}

namespace {

// A table's row, between two rules across, as gutterRules sees it.
struct GutterRow {
    Rect box;                  // inside its rules
    std::size_t above, below;  // its rules across
    std::vector<int> ink;      // each column's inked pixels
    std::vector<Run> gutters;  // a thin run of inked columns, clear ones either side
};

// The gutters of the row of `page` in `box`: one thin run of inked columns (at
// most `thin` wide: a rule's dots) with columns clear but for specks either
// side, half a line (`lineHeight`) wide in all, touching neither end.
GutterRow gutterRow(const Bitmap& page, const Rect& box, int lineHeight, int thin) {
    GutterRow found{box, 0, 0, std::vector<int>(std::size_t(box.right - box.left), 0), {}};
    for (int x = box.left; x < box.right; ++x)
        found.ink[std::size_t(x - box.left)] = columnInk(page, box.top, box.bottom, x);
    const int speck = std::max(1, (box.bottom - box.top) / kGutterSpeckParts);
    std::vector<Run> clear;
    for (std::size_t x = 0; x < found.ink.size();) {
        std::size_t end = x;
        while (end < found.ink.size() && found.ink[end] <= speck) ++end;
        if (end > x) clear.push_back({box.left + int(x), box.left + int(end)});
        x = std::max(end, x + 1);
    }
    for (std::size_t k = 0; k + 1 < clear.size(); ++k) {
        const Run& left = clear[k];
        const Run& right = clear[k + 1];
        if (left.begin > box.left && right.end < box.right && right.begin - left.end <= thin &&
            right.end - left.begin >= lineHeight / 2)
            found.gutters.push_back({left.begin, right.end});
    }
    return found;
}

// The gutters that `rows` all have, at least `thin` wide, each once.
std::vector<Run> sharedGutters(std::span<const GutterRow> rows, int thin) {
    std::vector<Run> shared = rows.front().gutters;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::vector<Run> next;
        for (const Run& a : shared)
            for (const Run& b : rows[r].gutters) {
                const int from = std::max(a.begin, b.begin), to = std::min(a.end, b.end);
                if (to - from >= thin) next.push_back({from, to});
            }
        std::sort(next.begin(), next.end(), [](const Run& a, const Run& b) {
            return std::pair(a.begin, a.end) < std::pair(b.begin, b.end);
        });
        next.erase(std::unique(next.begin(), next.end(),
                               [](const Run& a, const Run& b) {
                                   return a.begin == b.begin && a.end == b.end;
                               }),
                   next.end());
        shared = std::move(next);
    }
    return shared;
}

// Whether the ink in `gutter` of `rows` of `page` runs on as a rule does,
// between the rows' lines and above and below them, where a letter's stroke
// does not: of the rows of pixels with no ink but in the gutter, it has ink in
// 1/kGutterDotsParts at least.
bool runsOnBetweenLines(const Bitmap& page, std::span<const GutterRow> rows, const Run& gutter) {
    int white = 0, dotted = 0;
    for (const GutterRow& r : rows)
        for (int y = std::max(r.box.top, 0); y < std::min(r.box.bottom, page.height); ++y) {
            const std::uint32_t* words = row(page, y);
            int in = 0, out = 0;
            for (int x = std::max(r.box.left, 0); x < std::min(r.box.right, page.width); ++x)
                if ((words[x / 32] >> (31 - x % 32)) & 1u)
                    ++(x >= gutter.begin && x < gutter.end ? in : out);
            if (out == 0) ++white, dotted += in > 0 ? 1 : 0;
        }
    return white > 0 && dotted * kGutterDotsParts >= white;
}

}  // namespace

std::vector<Rect> gutterRules(const Bitmap& page, const std::vector<Rect>& rules, int lineHeight) {
    std::vector<Rect> found;
    if (lineHeight <= 0 || !page.data) return found;
    const int tolerance = std::max(2, lineHeight / kRuleGapParts);
    const int slack = kTableSlackLines * lineHeight;
    const int thin = 2 * std::max(1, lineHeight / kRuleReachParts) + 1;
    // Rules in pieces joined, as the cells are found.
    std::vector<Rect> across = joinedRules(rules, true, tolerance, slack);
    const std::vector<Rect> down = joinedRules(rules, false, tolerance, slack);
    std::sort(across.begin(), across.end(),
              [](const Rect& a, const Rect& b) { return a.top < b.top; });
    std::vector<GutterRow> rows;
    for (std::size_t i = 0; i < across.size(); ++i) {
        const Rect& above = across[i];
        std::size_t below = across.size();
        for (std::size_t j = i + 1; j < across.size() && below == across.size(); ++j) {
            const Rect& r = across[j];
            const int shared = std::min(r.right, above.right) - std::max(r.left, above.left);
            if (r.top - above.bottom >= lineHeight / 2 &&
                2 * shared >= std::min(r.right - r.left, above.right - above.left))
                below = j;
        }
        if (below == across.size()) continue;
        const Rect box{std::max(above.left, across[below].left), above.bottom + tolerance,
                       std::min(above.right, across[below].right), across[below].top - tolerance};
        if (box.right - box.left < kMinColumnWidthLines * lineHeight || box.bottom <= box.top)
            continue;
        // A ruled table: some rule down crosses the row.
        if (std::none_of(down.begin(), down.end(), [&](const Rect& rule) {
                return rule.top <= box.top + tolerance && rule.bottom >= box.bottom - tolerance &&
                       rule.right >= box.left - slack && rule.left <= box.right + slack;
            }))
            continue;
        GutterRow row = gutterRow(page, box, lineHeight, thin);
        row.above = i, row.below = below;
        rows.push_back(std::move(row));
    }
    // A table: rows one below the other, each row's lower rule the next one's upper.
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first + 1;
        while (last < rows.size() && rows[last].above == rows[last - 1].below) ++last;
        const std::span<const GutterRow> table(rows.data() + first, last - first);
        first = last;
        if (table.size() < kGutterTableRows) continue;
        const int top = table.front().box.top, bottom = table.back().box.bottom;
        for (const Run& gutter : sharedGutters(table, thin)) {
            if (std::any_of(down.begin(), down.end(), [&](const Rect& rule) {
                    return rule.left < gutter.end && gutter.begin < rule.right &&
                           rule.top < bottom && top < rule.bottom;
                }))
                continue;
            // The rule's dots: the gutter's ink, and the columns it lies in.
            int dots = 0, from = gutter.end, to = gutter.begin;
            for (const GutterRow& row : table)
                for (int x = std::max(gutter.begin, row.box.left);
                     x < std::min(gutter.end, row.box.right); ++x)
                    if (const int ink = row.ink[std::size_t(x - row.box.left)]; ink > 0)
                        dots += ink, from = std::min(from, x), to = std::max(to, x + 1);
            if (dots * kGutterDotsParts < bottom - top || !runsOnBetweenLines(page, table, gutter))
                continue;
            found.push_back(
                {from, across[table.front().above].top, to, across[table.back().below].bottom});
        }
    }
    return found;
}

// A row whose cells' lines stand kMergedRowGap of their usual height clear of
// one another, and kMergedRowWider times the page's other gaps between a
// cell's lines, is two rows whose rule was lost (rowsSplitAtGaps). Wrapped
// cells' lines stood 0.3 to 0.7 of a line apart, rows run together 0.8 to 0.9;
// a fax's rounding made a few wraps as wide, but no wider than the page's
// other wraps. Ink under 1/kSpeckLineParts of a line tall stands in no line
// (a speck, what is left of the rule); gaps under 1/kInLineGapParts of a line
// lie inside a line broken into pieces.
constexpr double kMergedRowGap = 0.75;
constexpr double kMergedRowWider = 1.4;
constexpr int kSpeckLineParts = 2;
constexpr int kInLineGapParts = 4;

std::vector<Rect> rowsSplitAtGaps(const Bitmap& page, const std::vector<Rect>& cells,
                                  int lineHeight) {
    if (lineHeight <= 0) return cells;
    const int minLine = std::max(1, lineHeight / kSpeckLineParts);
    struct Gap {
        int top, bottom;
        bool across;  // lines of two cells or more above and below it
    };
    struct Row {
        std::size_t first, end;                               // its cells
        std::vector<std::vector<std::pair<int, int>>> lines;  // each cell's
        std::vector<Gap> gaps;  // between lines, crossed by no cell's line
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < cells.size();) {
        Row row{i, i + 1, {}, {}};
        while (row.end < cells.size() && cells[row.end].top == cells[i].top &&
               cells[row.end].bottom == cells[i].bottom)
            ++row.end;
        const int top = cells[i].top, bottom = cells[i].bottom;
        std::vector<bool> inLine(std::size_t(std::max(0, bottom - top)), false);
        int first = bottom, last = top;
        for (std::size_t c = row.first; c < row.end; ++c) {
            auto& lines = row.lines.emplace_back();
            for (const Run& rows : inkedRowsIn(page, cells[c])) {
                if (rows.end - rows.begin < minLine) continue;
                lines.push_back({rows.begin, rows.end});
                std::fill(inLine.begin() + (rows.begin - top), inLine.begin() + (rows.end - top),
                          true);
                first = std::min(first, rows.begin), last = std::max(last, rows.end);
            }
        }
        for (int y = first; y < last;) {
            int y1 = y;
            while (y1 < last && !inLine[std::size_t(y1 - top)]) ++y1;
            if (y1 > y) {
                const auto both =
                    std::count_if(row.lines.begin(), row.lines.end(), [&](const auto& lines) {
                        return !lines.empty() && lines.front().first < y &&
                               lines.back().second > y1;
                    });
                row.gaps.push_back({y, y1, both >= 2});
            }
            y = std::max(y1, y + 1);
            while (y < last && inLine[std::size_t(y - top)]) ++y;
        }
        rows.push_back(std::move(row));
        i = rows.back().end;
    }
    // The cells' own lines measure the gaps where the page's usual line came
    // out short (a fax's thin serif face in pieces).
    std::vector<int> lineHeights, heights;
    for (const Row& row : rows)
        for (const auto& lines : row.lines)
            for (const auto& line : lines) lineHeights.push_back(line.second - line.first);
    const int usual =
        lineHeights.empty() ? lineHeight : std::max(lineHeight, medianOf(std::move(lineHeights)));
    for (const Row& row : rows)
        for (const Gap& gap : row.gaps)
            if (gap.bottom - gap.top >= usual / kInLineGapParts)
                heights.push_back(gap.bottom - gap.top);
    std::vector<int> wraps;
    std::copy_if(heights.begin(), heights.end(), std::back_inserter(wraps),
                 [&](int height) { return height < kMergedRowGap * usual; });
    std::vector<Rect> out;
    for (const Row& row : rows) {
        std::vector<int> cuts;
        for (const Gap& gap : row.gaps) {
            const int height = gap.bottom - gap.top;
            if (!gap.across || height < kMergedRowGap * usual) continue;
            // Wider than the page's other gaps between a cell's lines: its
            // wraps, where it has gaps narrower than a row's too (a fax's table
            // whose rules across came out in pieces, found as one row, had gaps
            // between rows more often than wraps).
            std::vector<int> others = wraps.empty() ? heights : wraps;
            if (const auto self = std::find(others.begin(), others.end(), height);
                self != others.end())
                others.erase(self);
            if (!others.empty() && height < kMergedRowWider * medianOf(std::move(others))) continue;
            cuts.push_back((gap.top + gap.bottom) / 2);
        }
        if (cuts.empty()) {
            out.insert(out.end(), cells.begin() + row.first, cells.begin() + row.end);
            continue;
        }
        cuts.push_back(cells[row.first].bottom);
        int from = cells[row.first].top;
        for (const int cut : cuts) {
            for (std::size_t c = row.first; c < row.end; ++c) {
                const auto& lines = row.lines[c - row.first];
                if (std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
                        return line.first >= from && line.second <= cut;
                    }))
                    out.push_back({cells[c].left, from, cells[c].right, cut});
            }
            from = cut;
        }
    }
    return out;
}

std::vector<Rect> tableCells(const Bitmap& page, const std::vector<Rect>& rules,
                             const std::vector<Rect>& pieces, int lineHeight) {
    std::vector<Rect> cells;
    if (lineHeight <= 0) return cells;
    const int tolerance = std::max(2, lineHeight / kRuleGapParts);
    const int slack = kTableSlackLines * lineHeight;
    const std::vector<Rect> down = joinedRules(rules, false, tolerance, slack);
    std::vector<Rect> across = rules;
    const std::vector<Rect> madeFromPieces = acrossFromPieces(pieces, down, tolerance, lineHeight);
    for (const Rect& rule : madeFromPieces) across.push_back(rule);
    across = joinedRules(across, true, tolerance, slack);
    std::sort(across.begin(), across.end(),
              [](const Rect& a, const Rect& b) { return a.top < b.top; });
    // The rows found so far, across the width of their rules: two tables side
    // by side have their rows in turn down the page.
    std::vector<Rect> rows;
    for (std::size_t i = 0; i < across.size(); ++i) {
        const Rect& above = across[i];
        // The row's lower rule: the next one down that runs under most of it,
        // half a line or more below (not the other half of a double rule).
        const Rect* below = nullptr;
        for (std::size_t j = i + 1; j < across.size() && !below; ++j) {
            const Rect& r = across[j];
            const int shared = std::min(r.right, above.right) - std::max(r.left, above.left);
            if (r.top - above.bottom >= lineHeight / 2 &&
                2 * shared >= std::min(r.right - r.left, above.right - above.left))
                below = &r;
        }
        // A row that begins inside one found already lies under a rule that
        // was found in two pieces.
        if (!below) continue;
        if (std::any_of(rows.begin(), rows.end(), [&](const Rect& row) {
                const int shared =
                    std::min(row.right, above.right) - std::max(row.left, above.left);
                return 2 * shared >= std::min(row.right - row.left, above.right - above.left) &&
                       above.bottom < row.bottom - tolerance;
            }))
            continue;
        // A copier's rule across may start short of the rule down the table's side.
        const int left = std::min(above.left, below->left) - slack;
        const int right = std::max(above.right, below->right) + slack;
        auto spansRow = [&](const Rect& rule) {
            return rule.top <= above.bottom + tolerance && rule.bottom >= below->top - tolerance;
        };
        std::vector<Rect> sides;
        for (const Rect& rule : down)
            if (spansRow(rule) && rule.left >= left && rule.right <= right) sides.push_back(rule);
        // Where the row's text goes on beyond a side made up below, the side
        // lies past the text, at the first stretch a line wide clear of ink but
        // for specks (none: no side): a fax keeps its rules across in pieces
        // that end anywhere, and with the table's side lost too, a side made up
        // where two pieces ended cut every cell of a column in two, read as two
        // columns of halves (28.0 %; 2.4 % past the text, with its rows split
        // apart).
        auto pastText = [&](int x, int outwards) -> std::optional<int> {
            const int speck = std::max(1, (below->top - above.bottom) / kGutterSpeckParts);
            const int from = x + outwards * tolerance;
            int clear = 0;
            for (int c = from; c >= 0 && c < page.width; c += outwards) {
                if (columnInk(page, above.bottom, below->top, c) > speck) {
                    clear = 0;
                } else if (++clear >= lineHeight) {
                    const int start = c - outwards * (lineHeight - 1);
                    return start == from ? x : start + outwards * tolerance;
                }
            }
            return std::nullopt;
        };
        // A side too faint to be found (a photo's light falls off towards the
        // page's edge) is where the row's rules across both end, unless a rule
        // down the row lies beyond that end (a copier's rules across stopping
        // short of it).
        auto sideAt = [&](int end, int x, int outwards) {
            const bool found = std::any_of(down.begin(), down.end(), [&](const Rect& rule) {
                const int middle = (rule.left + rule.right) / 2;
                return spansRow(rule) &&
                       (std::abs(middle - x) <= slack || (middle - x) * outwards > 0);
            });
            if (found || std::abs(end - x) > tolerance) return;
            if (const std::optional<int> side = pastText(x, outwards))
                sides.push_back({*side - tolerance, above.bottom, *side + tolerance, below->top});
        };
        if (sides.size() >= 2 && madeFromPieces.empty()) {
            // Between two sides found, a row of a table: a missing outer side is
            // at the farther end of its rules across, where a copier's drop-out
            // cut the other one short. Not where rules across were made from a
            // fax's pieces: those end at rules down, and on a fax in two columns
            // a far end made up cells across both.
            const int farLeft = std::min(below->left, above.left);
            const int farRight = std::max(below->right, above.right);
            sideAt(farLeft, farLeft, -1);
            sideAt(farRight, farRight, 1);
        } else if (!sides.empty()) {
            sideAt(below->left, above.left, -1);
            sideAt(below->right, above.right, 1);
        }
        // Two cells at least: a box around a paragraph is no table.
        if (sides.size() < 3) continue;
        std::sort(sides.begin(), sides.end(),
                  [](const Rect& a, const Rect& b) { return a.left < b.left; });
        for (std::size_t k = 0; k + 1 < sides.size(); ++k)
            if (sides[k + 1].left - sides[k].right >= lineHeight)
                cells.push_back({sides[k].right, above.bottom, sides[k + 1].left, below->top});
        rows.push_back({std::min(above.left, below->left), above.bottom,
                        std::max(above.right, below->right), below->top});
    }
    return cells;
}

std::vector<Rect> withTableCells(const std::vector<Rect>& blocks, const std::vector<Rect>& cells,
                                 int lineHeight) {
    // What lies above and below a table stops short of its outer rules: painted
    // out, a blurred rule still leaves a faint edge, which read alone as a line
    // of junk; so does a strip too low to hold a line.
    const int margin = std::max(1, lineHeight / kRuleGapParts);
    const int lowest = std::max(1, lineHeight);
    // The tables: cells that come within a line of one another.
    std::vector<std::size_t> table(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) table[i] = i;
    auto tableOf = [&](std::size_t i) {
        while (table[i] != i) i = table[i] = table[table[i]];
        return i;
    };
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = i + 1; j < cells.size(); ++j) {
            const Rect& a = cells[i];
            const Rect& b = cells[j];
            if (a.left - lineHeight <= b.right && b.left - lineHeight <= a.right &&
                a.top - lineHeight <= b.bottom && b.top - lineHeight <= a.bottom)
                table[tableOf(i)] = tableOf(j);
        }
    // Each table's box, and how many cells it has.
    std::vector<Rect> box(cells.size());
    std::vector<std::size_t> count(cells.size(), 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::size_t t = tableOf(i);
        box[t] = count[t]++ == 0 ? cells[i] : joinedBox(box[t], cells[i]);
    }
    auto middleIn = [](const Rect& block, const Rect& box) {
        const int x = (block.left + block.right) / 2, y = (block.top + block.bottom) / 2;
        return box.left <= x && x < box.right && box.top <= y && y < box.bottom;
    };
    // Where the page was cut into a block a line (a photo's rules in pieces make
    // every line of it taller than the usual band), or into columns across a
    // table, its cells are split over blocks that hold one cell's middle or
    // none, and a block joined from some of them lay over the others, read
    // twice. All the blocks whose middles lie in one table are one block for
    // it, where the first of them was, and so are those whose middles lie in
    // that block (what lies above and below the table beside a column of it).
    std::vector<std::optional<std::size_t>> in(blocks.size());
    std::vector<std::optional<Rect>> whole(cells.size());
    auto join = [&](std::size_t i, std::size_t t) {
        in[i] = t;
        whole[t] = whole[t] ? joinedBox(*whole[t], blocks[i]) : blocks[i];
    };
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t t = 0; t < cells.size() && !in[i]; ++t)
            if (count[t] >= 2 && middleIn(blocks[i], box[t])) join(i, t);
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (std::size_t t = 0; t < cells.size() && !in[i]; ++t)
                if (whole[t] && middleIn(blocks[i], *whole[t])) join(i, t), grew = true;
    }
    std::vector<Rect> joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!in[i]) {
            joined.push_back(blocks[i]);
        } else if (whole[*in[i]]) {
            joined.push_back(*whole[*in[i]]);
            whole[*in[i]].reset();
        }
    }
    std::vector<Rect> pieces;
    for (const Rect& block : joined) {
        std::vector<Rect> inside;
        for (const Rect& cell : cells) {
            const int x = (cell.left + cell.right) / 2, y = (cell.top + cell.bottom) / 2;
            if (block.left <= x && x < block.right && block.top <= y && y < block.bottom)
                inside.push_back(cell);
        }
        if (inside.size() < 2) {
            pieces.push_back(block);
            continue;
        }
        // Above the table, between its rows (a row whose cells were not found,
        // a header on a dark shade, is read across as before), below it: each
        // strip where it can hold a line.
        auto strip = [&](int from, int to) {
            if (to - from - 2 * margin >= lowest)
                pieces.push_back({block.left, from + margin, block.right, to - margin});
        };
        int above = block.top - margin;
        for (const Rect& cell : inside) {
            if (cell.top >= above) strip(above, cell.top);
            pieces.push_back({std::max(cell.left, block.left), std::max(cell.top, block.top),
                              std::min(cell.right, block.right),
                              std::min(cell.bottom, block.bottom)});
            above = std::max(above, cell.bottom);
        }
        strip(above, block.bottom + margin);
    }
    return pieces;
}

std::vector<Rect> uncoveredLines(const Bitmap& page, const std::vector<Rect>& read,
                                 int lineHeight) {
    std::vector<Rect> found;
    if (page.width <= 0 || page.height <= 0 || !page.data || lineHeight <= 0) return found;
    const int n = wordsOf(page);
    Mask left = inkOf(page);
    auto at = [&](int x, int y) -> std::uint32_t& {
        return left[std::size_t(y) * std::size_t(n) + std::size_t(x / 32)];
    };
    auto inked = [&](int x, int y) { return (at(x, y) >> (31 - x % 32)) & 1u; };
    auto clear = [&](int x, int y) { at(x, y) &= ~(1u << (31 - x % 32)); };
    const std::vector<Rule> rules = takeOutRules(left, page.width, page.height, lineHeight);
    // The lines read are taken out after the rules, which they would cut short.
    for (const Rect& box : read) {
        const int pad = std::max(1, (box.bottom - box.top) / kCoverPadParts);
        const int x0 = std::max(box.left - pad, 0), x1 = std::min(box.right + pad, page.width);
        for (int y = std::max(box.top - pad, 0); y < std::min(box.bottom + pad, page.height); ++y)
            for (int x = x0; x < x1; ++x) clear(x, y);
    }
    // Cells side by side are read apart: read as one line, the rule between
    // them came back as a letter and took the line's confidence down with it.
    auto ruleBetween = [&](int from, int to, int top, int bottom) {
        return std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) {
            return rule.down && from <= rule.along && rule.along < to && rule.box.top < bottom &&
                   top < rule.box.bottom;
        });
    };
    const Bitmap rest{page.width, page.height, n, left.data()};
    for (const Band& band : bands(rest)) {
        const int height = band.bottom - band.top;
        if (height * 10 < lineHeight * kUncoveredMinTenths ||
            height * 10 > lineHeight * kUncoveredMaxTenths)
            continue;
        const std::vector<Run> pieces = runs(band.ink, page.width, true);
        for (std::size_t first = 0; first < pieces.size();) {
            std::size_t last = first;
            while (last + 1 < pieces.size() &&
                   pieces[last + 1].begin - pieces[last].end <= kUncoveredGapLines * height &&
                   !ruleBetween(pieces[last].end, pieces[last + 1].begin, band.top, band.bottom))
                ++last;
            const Rect box{pieces[first].begin, band.top, pieces[last].end, band.bottom};
            const std::size_t count = last - first + 1;
            first = last + 1;
            if (box.right - box.left < kUncoveredMinLengthLines * height ||
                count < kUncoveredMinPieces)
                continue;
            long ink = 0;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x) ink += inked(x, y);
            const double fill = double(ink) / (double(box.right - box.left) * height);
            if (fill < kUncoveredMinFill || fill > kUncoveredMaxFill) continue;
            const int pad = height / 4;
            found.push_back({std::max(box.left - pad, 0), std::max(box.top - pad, 0),
                             std::min(box.right + pad, page.width),
                             std::min(box.bottom + pad, page.height)});
        }
    }
    return found;
}

std::vector<Rect> sampleLines(const Bitmap& page, int count, int minHeight) {
    std::vector<Rect> lines;
    if (page.width <= 0 || page.height <= 0 || !page.data || count <= 0) return lines;
    std::vector<Band> found = bands(page);
    std::erase_if(found, [&](const Band& band) { return band.bottom - band.top < minHeight; });
    const int lineHeight = lineHeightOf(found);
    std::vector<Rect> usual;
    for (const auto& band : found) {
        const int height = band.bottom - band.top;
        if (height * 10 < lineHeight * kSampleMinTenths ||
            height * 10 > lineHeight * kHeadingTenths)
            continue;
        const Run extent = inkExtent(band.ink, page.width);
        const int pad = lineHeight / kSamplePadParts;
        usual.push_back({std::max(extent.begin - pad, 0), std::max(band.top - pad, 0),
                         std::min(extent.end + pad, page.width),
                         std::min(band.bottom + pad, page.height)});
    }
    const std::size_t n = usual.size(), wanted = std::min(n, std::size_t(count));
    for (std::size_t i = 0; i < wanted; ++i) lines.push_back(usual[(2 * i + 1) * n / (2 * wanted)]);
    return lines;
}

int columnInk(const Bitmap& page, int top, int bottom, int x) {
    if (!page.data || x < 0 || x >= page.width) return 0;
    const std::uint32_t mask = 1u << (31 - x % 32);
    int ink = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, page.height); ++y)
        ink += (row(page, y)[x / 32] & mask) ? 1 : 0;
    return ink;
}

int quietestColumn(const Bitmap& page, int top, int bottom, int x, int from, int to) {
    from = std::max(from, 0), to = std::min(to, page.width);
    if (!page.data || from >= to) return x;
    int best = x, bestInk = -1;
    for (int c = from; c < to; ++c) {
        const int ink = columnInk(page, top, bottom, c);
        if (bestInk < 0 || ink < bestInk ||
            (ink == bestInk && std::abs(c - x) < std::abs(best - x)))
            best = c, bestInk = ink;
    }
    return best;
}

int spaceEdge(const Bitmap& page, int top, int bottom, int x, int from, int to, int minSpace,
              Side side) {
    from = std::max(from, 0), to = std::min(to, page.width);
    int best = -1;
    for (int c = from; c < to;) {
        if (columnInk(page, top, bottom, c) > 0) {
            ++c;
            continue;
        }
        int end = c;
        while (end < to && columnInk(page, top, bottom, end) == 0) ++end;
        const int edge = side == Side::start ? end : c;
        if (end - c >= minSpace && (best < 0 || std::abs(edge - x) < std::abs(best - x)))
            best = edge;
        c = end;
    }
    return best;
}

Direction lineDirection(const Bitmap& page) {
    if (page.width <= 0 || page.height <= 0 || !page.data) return Direction::upright;
    const std::vector<Band> found = bands(page);
    std::vector<int> heights;
    Mask ink(std::size_t(wordsOf(page)), 0);
    for (const auto& band : found) {
        if (band.bottom - band.top >= kMinStripe) heights.push_back(band.bottom - band.top);
        for (std::size_t w = 0; w < ink.size(); ++w) ink[w] |= band.ink[w];
    }
    std::vector<int> widths;
    for (const auto& run : runs(ink, page.width, true))
        if (run.end - run.begin >= kMinStripe) widths.push_back(run.end - run.begin);
    // Upright text makes many short bands and few wide stripes. A few upright
    // lines can also leave many stripes where their word spaces line up, but
    // those are not much narrower than a line is tall; sideways lines, on the
    // other hand, can break into several bands where their letter gaps line up.
    if (widths.size() < kMinStripes || widths.size() <= kStripesPerBand * heights.size())
        return Direction::upright;
    return kSidewaysNarrowness * medianOf(std::move(widths)) < medianOf(std::move(heights))
               ? Direction::sideways
               : Direction::maybeSideways;
}

std::vector<std::size_t> rowOrder(const std::vector<Rect>& lines, std::size_t read) {
    // A line joins the first row whose first line and it each hold the other's
    // middle, when it overlaps no line already in that row; otherwise it starts
    // a row: after the others when the engine read it, since lines that overlap
    // (a heading read in two pieces) are in the order the engine found; before
    // the first row at or below it when it was read on its own.
    struct Row {
        Rect head;
        std::vector<std::size_t> lines;
    };
    std::vector<Row> rows;
    auto holds = [](const Rect& a, int y) { return a.top <= y && y < a.bottom; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Rect& line = lines[i];
        const auto joined = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
            return holds(row.head, (line.top + line.bottom) / 2) &&
                   holds(line, (row.head.top + row.head.bottom) / 2) &&
                   std::none_of(row.lines.begin(), row.lines.end(),
                                [&](std::size_t in) { return sharesColumns(lines[in], line); });
        });
        if (joined != rows.end()) {
            joined->lines.push_back(i);
            continue;
        }
        const auto at =
            i < read ? rows.end() : std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
                return row.head.top >= line.top;
            });
        rows.insert(at, Row{line, {i}});
    }
    std::vector<std::size_t> order;
    for (Row& row : rows) {
        std::stable_sort(row.lines.begin(), row.lines.end(), [&](std::size_t a, std::size_t b) {
            return lines[a].left < lines[b].left;
        });
        order.insert(order.end(), row.lines.begin(), row.lines.end());
    }
    return order;
}

std::vector<std::size_t> halvesOfOneLine(const std::vector<Rect>& lines, int lineHeight) {
    std::vector<std::size_t> found;
    if (lineHeight <= 0) return found;
    auto tenths = [&](int height) { return 10 * height / lineHeight; };
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const Rect &a = lines[i], &b = lines[i + 1];
        const int gap = b.top - a.bottom;
        if (tenths(a.bottom - a.top) < kHalfLineTenths &&
            tenths(b.bottom - b.top) < kHalfLineTenths && gap * kHalfGapParts >= -lineHeight &&
            gap * kHalfGapParts <= lineHeight && sharesColumns(a, b) &&
            tenths(b.bottom - a.top) >= kHalvesMinTenths &&
            tenths(b.bottom - a.top) <= kHalvesMaxTenths) {
            found.push_back(i);
            ++i;
        }
    }
    return found;
}

std::optional<Rect> leadingBullet(const Bitmap& page, const Rect& line) {
    const int height = line.bottom - line.top;
    if (!page.data || height <= 0 || line.top < 0 || line.bottom > page.height) return std::nullopt;
    const int from = std::max(0, line.left - height * kBulletSearchHalves / 2);
    const int to = std::min(page.width, line.left + height);
    int left = from;
    while (left < to && columnInk(page, line.top, line.bottom, left) == 0) ++left;
    if (left >= to) return std::nullopt;
    for (int x = std::max(0, left - height / kBulletClearParts); x < left; ++x)
        if (columnInk(page, line.top, line.bottom, x) > 0) return std::nullopt;
    int right = left;
    long ink = 0;
    while (right < page.width) {
        const int column = columnInk(page, line.top, line.bottom, right);
        if (column == 0) break;
        ink += column;
        ++right;
    }
    const std::vector<Run> rows = inkedRowsIn(page, {left, line.top, right, line.bottom});
    if (rows.size() != 1) return std::nullopt;
    const int top = rows.front().begin, bottom = rows.front().end;
    const int width = right - left, tall = bottom - top;
    const int middle = (top + bottom) / 2 - line.top;
    if (tall * kBulletMinParts < height || tall * kBulletMaxParts > height ||
        width * kBulletMinParts < height || width * kBulletMaxParts > height ||
        10 * std::max(width, tall) > kBulletRoundTenths * std::min(width, tall) ||
        ink * 10 < kBulletFillTenths * width * tall ||
        middle * 10 < height * kBulletMiddleFromTenths ||
        middle * 10 > height * kBulletMiddleToTenths)
        return std::nullopt;
    for (int x = right; x < std::min(page.width, right + height / kBulletGapParts); ++x)
        if (columnInk(page, line.top, line.bottom, x) > 0) return std::nullopt;
    return Rect{left, top, right, bottom};
}

Rect readingArea(const Bitmap& page, const Rect& block, int lineHeight) {
    const std::vector<Run> rows = inkedRowsIn(page, block);
    if (rows.empty()) return block;
    const int top = rows.front().begin, bottom = rows.back().end;
    int left = std::min(block.right, page.width), right = std::max(block.left, 0);
    for (int x = std::max(block.left, 0); x < std::min(block.right, page.width); ++x)
        if (columnInk(page, top, bottom, x) > 0) left = std::min(left, x), right = x + 1;
    if (2 * (right - left) >= block.right - block.left &&
        2 * (bottom - top) >= block.bottom - block.top)
        return block;
    const int pad = std::max(1, lineHeight / 2);
    return Rect{std::max(block.left, left - pad), std::max(block.top, top - pad),
                std::min(block.right, right + pad), std::min(block.bottom, bottom + pad)};
}

std::vector<Rect> linesOf(const Bitmap& page, const Rect& area, int lineHeight) {
    std::vector<Rect> lines;
    if (!page.data || lineHeight <= 0) return lines;
    // Runs of ink close together are pieces of one line (a fax's broken
    // strokes), and a speck goes with the line next to it.
    const int inLineGap = lineHeight / kInLineGapParts, speck = lineHeight / kSpeckLineParts;
    std::vector<Run> rows;
    for (const Run& run : inkedRowsIn(page, area)) {
        if (!rows.empty() &&
            (run.begin - rows.back().end < inLineGap || run.end - run.begin < speck ||
             rows.back().end - rows.back().begin < speck))
            rows.back().end = run.end;
        else
            rows.push_back(run);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back(
            {area.left, i == 0 ? area.top : (rows[i - 1].end + rows[i].begin) / 2, area.right,
             i + 1 == rows.size() ? area.bottom : (rows[i].end + rows[i + 1].begin) / 2});
    return lines;
}

bool holdsOneLine(const Bitmap& page, const Rect& block, int lineHeight) {
    if (!page.data || lineHeight <= 0) return false;
    const std::vector<Run> rows = inkedRowsIn(page, block);
    if (rows.empty()) return false;
    return 10 * (rows.back().end - rows.front().begin) <= kOneLineTenths * lineHeight;
}

bool readInPiecesOverOneAnother(const std::vector<Rect>& lines) {
    bool across = false;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const Rect &a = lines[i], &b = lines[j];
            const int shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            if (2 * shared <= std::min(a.bottom - a.top, b.bottom - b.top)) return false;
            across = across || sharesColumns(a, b);
        }
    return across;
}

std::vector<bool> phantomLines(const std::vector<Rect>& lines,
                               const std::vector<float>& confidence) {
    std::vector<bool> phantom(lines.size(), false);
    if (confidence.size() != lines.size()) return phantom;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Rect& line = lines[i];
        for (std::size_t j = 0; j < lines.size() && !phantom[i]; ++j) {
            const Rect& surer = lines[j];
            const int slack = (surer.bottom - surer.top) / kPhantomSlackParts;
            if (j == i || !sharesColumns(line, surer) || line.top < surer.top - slack ||
                line.bottom > surer.bottom + slack)
                continue;
            // Within its columns too, the same ink read twice: the surer reading holds.
            const bool inside =
                line.left >= surer.left - slack && line.right <= surer.right + slack;
            phantom[i] = (confidence[i] < kPhantomConfidence &&
                          confidence[j] >= confidence[i] + kPhantomMargin) ||
                         (inside && confidence[j] >= confidence[i] + kInsidePhantomMargin);
        }
    }
    return phantom;
}

std::pair<int, int> wordFrameHeights(int lineHeight) {
    return {(lineHeight * kFrameMinTenths + 9) / 10, lineHeight * kFrameMaxTenths / 10};
}

std::optional<Rect> wordFrameIn(const Bitmap& page, const Bitmap& piece, Rect at, int lineHeight) {
    const int width = piece.width, height = piece.height;
    const auto [shortest, tallest] = wordFrameHeights(lineHeight);
    if (!page.data || !piece.data || lineHeight <= 0 || height < shortest || height > tallest ||
        2 * width < height || at.right - at.left != width || at.bottom - at.top != height ||
        at.left < 0 || at.top < 0 || at.right > page.width || at.bottom > page.height)
        return std::nullopt;
    const int border = std::max(kFrameMinBorder, height / kFrameBorderParts);
    if (width <= 2 * border || height <= 2 * border) return std::nullopt;
    auto enough = [](int count, int along) { return count * 10 >= along * kFrameSideTenths; };
    // The inked columns a side runs down (seen a few pixels either way, for a
    // side that leans), in runs: a letter touching the frame from outside has
    // none as tall.
    const int lean = std::max(1, border / kFrameLeanParts);
    std::vector<std::pair<int, int>> sides;  // [first, last] columns
    for (int x = 0; x < width; ++x) {
        if (columnInk(piece, border, height - border, x) == 0) continue;
        int rows = 0;
        for (int y = border; y < height - border; ++y)
            rows +=
                int(rowHasInkIn(piece, y, std::max(x - lean, 0), std::min(x + lean + 1, width)));
        if (!enough(rows, height - 2 * border)) continue;
        if (!sides.empty() && sides.back().second == x - 1)
            sides.back().second = x;
        else
            sides.push_back({x, x});
    }
    for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
        const int left = sides[i].first, right = sides[i + 1].second + 1;
        const int across = right - left;
        if (2 * across < height || across <= 2 * border) continue;
        bool empty = true;  // of the piece's own ink, inside its border
        for (int y = border; y < height - border && empty; ++y)
            empty = !rowHasInkIn(piece, y, left + border, right - border);
        if (!empty) continue;
        int top = 0, bottom = 0;
        for (int x = left + border; x < right - border; ++x) {
            top += int(columnInk(piece, 0, border, x) > 0);
            bottom += int(columnInk(piece, height - border, height, x) > 0);
        }
        if (!enough(top, across - 2 * border) || !enough(bottom, across - 2 * border)) continue;
        for (int y = at.top + border; y < at.bottom - border; ++y)
            if (rowHasInkIn(page, y, at.left + left + border, at.left + right - border))
                return Rect{at.left + left, at.top, at.left + right, at.bottom};
    }
    return std::nullopt;
}

int shortestBar(int lineHeight) {
    return (lineHeight * kBarMinTenths + 9) / 10;
}

bool isBar(const Bitmap& page, const Bitmap& piece, Rect at, int lineHeight, int thinnest) {
    const int width = piece.width, height = piece.height;
    if (!page.data || !piece.data || lineHeight <= 0 || width < std::max(thinnest, 1) ||
        height < shortestBar(lineHeight) || width * kBarWidestParts > lineHeight ||
        width * kBarSlimParts > height || at.right - at.left != width ||
        at.bottom - at.top != height)
        return false;
    long ink = 0;
    for (int x = 0; x < width; ++x) ink += columnInk(piece, 0, height, x);
    if (double(ink) < kBarMinFill * double(width) * double(height)) return false;
    // A large heading's vowel stroke ("ㅣ") has its consonant just beside it.
    const int clear = std::max(1, lineHeight / kBarClearParts);
    for (int i = 1; i <= clear; ++i)
        if (columnInk(page, at.top, at.bottom, at.left - i) > 0 ||
            columnInk(page, at.top, at.bottom, at.right - 1 + i) > 0)
            return false;
    return true;
}

}  // namespace zr::ocr
