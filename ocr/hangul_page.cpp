#include "ocr/hangul_page.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ocr/formal_endings.h"
#include "ocr/image.h"
#include "ocr/list_marks.h"
#include "ocr/reading_check.h"
#include "ocr/stray_marks.h"

namespace zr::ocr {
namespace {

// Orientation confidence below which a page that looks sideways is read as it
// lies; sideways English pages scored 20 and more, sideways Korean ones 3.7 to 5.7.
constexpr float kMinOrientationConfidence = 2.0f;

// Sample lines read to tell a Korean page from another: an English page read by
// the Hangul model gives next to no syllables, so a sample line whose share of
// Hangul reaches kHangulSample makes the page Korean. A Korean page stops at its
// first Korean line; only a page that goes English pays for them all, and more
// lines make sure that one Korean paragraph among English ones is seen.
constexpr int kSampleLines = 8;
constexpr double kHangulSample = 0.3;

// No body text is set in lines under 1/kSmallestLinesPerInch of an inch, at the
// image's resolution (kAssumedPpi when it names none): a lower band of ink is a
// rule's or a speck's. The sample once read eight pieces of a photo's faint
// rules, each a strip as wide as the table (1.1 CPU seconds for nothing).
constexpr int kSmallestLinesPerInch = 10;

// Specks of ink up to this size (pixels, either way) are noise: a copier's toner
// and a scan's grain thresholded. On copied pages they filled every pixel row, so
// the page showed no white between its lines; a full stop at 9 pt and 300 dpi is
// 4 pixels wide.
constexpr int kSpeckleSize = 2;
// On a fax made square the noise of its transmission is larger: on the tune
// half's faxes specks up to 2 pixels left them at 38.8 % character error, up to
// 3 at 24.1 %, 4 at 18.3 %, 5 at 19.1 %, 6 at 20.9 % (without any, 55.3 %).
constexpr int kFaxSpeckleSize = 4;
// But on a fax those specks are also its full stops and the pieces of its thin
// strokes: those that lie within 1/kFaxKeptReachPerInch of an inch across of a
// letter (ink under 1/kFaxLetterPerInch of an inch either way, not a rule)
// stay. The tune half's faxes 14.5 % to 12.9 %; specks kept beside any ink
// joined a table's rules and its cells were lost (`make-7-fax` of `tune3` 4.6 %
// to 13.4 %), and kept within that reach up and down too, 17.8 %.
constexpr int kFaxKeptReachPerInch = 17;
constexpr int kFaxLetterPerInch = 2;

// A skew is undone when the engine is at least this sure of it and it is at
// least this large: scanned and copied pages turned 0.6 to 2 degrees read at
// 1 to 2 % once levelled, against up to 90 % as they lay (their lines overlap in
// every pixel row, so the page had no white to lay out). Clean renders measured
// 0.02 to 0.06 degrees, and small labels up to 0.23 at confidence 2.4.
constexpr double kMinSkewConfidence = 2.0;
constexpr double kMinSkewDegrees = 0.3;

// A Latin word's box, before it is read again, is fitted in parts of its line's
// height: an edge moves to a word space of at least a sixth found up to half a
// line outside the word, else to the quietest column from a quarter outside to
// an eighth inside it, and then takes in up to an eighth of white beside it.
constexpr int kEdgeReachParts = 4;
constexpr int kWhiteMarginParts = 8;
constexpr int kWordSpaceParts = 6;
constexpr int kSpaceSearchParts = 2;

// A photo's page is looked for in a copy of it this many times smaller: its
// edges are long straight steps that show as well there, at a sixteenth of the
// cost.
constexpr int kOutlineReduction = 4;

// A page whose vertical resolution is under this share of its horizontal one
// (a fax's 98 by 204 dpi) is scaled square before it is read: its lines are
// half as tall as the models expect of their letters' width.
constexpr double kSquareAspect = 0.75;

// Ink touching the page's edge in pieces at least this share of the page's
// shorter side is not the page: a copier's dark band, a photo's surround or
// shadow. Each of them made the page read sideways or as English; a letter
// at the edge is far smaller. "At the edge" is within 1/kEdgeInkReachParts of
// the shorter side: a copy turned after its band was made (or set in a margin)
// leaves a white sliver between the band and the edge; the band stayed, and
// redrawn copies of a tune page with a band at its side read at 85 to 96 %.
constexpr int kEdgeInkParts = 8;
constexpr int kEdgeInkReachParts = 64;

// A page whose sample lines hold no Hangul is read whole by the Hangul model
// still, and goes the English way only when under this share of that reading's
// characters are Hangul syllables: the sample once missed every Korean line of
// a page with a dark edge.
constexpr double kNoHangulShare = 0.02;

// A line read where the reading left ink that looks like text is added only
// when the engine is at least this sure of it: what it writes for a figure or
// a smudge it is far less sure of.
constexpr float kMinAddedConfidence = 50;

// A reading that left more lines than this unread failed as a whole; reading
// them one by one would cost more than the plain reading that replaces it.
constexpr std::size_t kMaxLeftLines = 24;

// A table's and a box's rules are painted out of the page before its blocks
// are read, this many pixels beyond their ink (a grey page's soft edge): read
// with the text, they came back as lines of dashes and bars ("———— nnn",
// "| -d,-- |"), and a row through a rule as junk. The layout still sees them.
constexpr int kRulePad = 1;
// A block whose ink all lies within 1/kRuleReachParts of a line of the rules is
// a band of rules alone, not read: the blurred edges of its rules, painted
// out, read as junk ("| 1 ee", ": 길").
constexpr int kRuleReachParts = 8;
// A line read as two halves is read again whole in their box taken
// 1/kHalvesPadParts of a line wider every way.
constexpr int kHalvesPadParts = 8;
// A page with this many rules down may hold a table, whose rules across are
// looked for in pieces too.
constexpr int kRulesDownOfATable = 2;
// On a grey page, a block the engine is under kThresholdedBelow sure of is read
// again from the page thresholded whole, and that kept where it is
// kThresholdedGain surer: the models read the grey page's grain and blur too,
// and on a photo "-t, --text" in a cell came back as "As" (14 sure); the same
// pixels thresholded read right. Asked of every block under 90, the scans read
// better still but cost a quarter more CPU; the clean renders, whose grey
// edges the models read well, read worse.
constexpr double kThresholdedBelow = 80;
constexpr double kThresholdedGain = 5;
// ... unless its paper lies at one grey level in kRenderedPaperShare of its
// pixels at least: a page rendered, with no grain to read, where reading again
// changed nothing and cost a tenth more CPU (the tune sets' renders have 0.72
// to 0.99 of their pixels at the paper's level, their scans 0.02 to 0.32, their
// photos under 0.05).
constexpr double kRenderedPaperShare = 0.5;
// On a 1-bit page, a block the engine is under kLineByLineBelow sure of is read
// again line by line, and that kept where it is kLineByLineGain surer: a fax's
// cell of four clean lines, its syllables broken into pieces, came back as
// columns of syllables read down the cell (49 sure; line by line, 89 and right).
// Kept where 5 surer, the tune sets' faxes read as well on the whole and the
// one made worse, worse by more.
constexpr double kLineByLineBelow = 80;
constexpr double kLineByLineGain = 10;
// ... and so is one on any page read as more than kFragmentsPerLine lines for
// each line it holds (readInFragments).
constexpr std::size_t kFragmentsPerLine = 2;
// A bar beside text is painted out with 1/kBarPadParts of a line to either side.
constexpr int kBarPadParts = 8;
// A bar beside text is at least 1/kThinnestBarsPerInch of an inch (1.5 pt) wide:
// a table's rules, a point or less, are thinner.
constexpr int kThinnestBarsPerInch = 48;

using Model = PageEngine::Model;
using Mode = PageEngine::Mode;

// A point of the upright page (turned `turns` quarters clockwise from the stored
// one, which is `width` by `height`) in the stored image's pixels.
Point storedPoint(Point upright, int turns, int width, int height) {
    switch (turns) {
        case 1:
            return {upright.y, height - upright.x};
        case 3:
            return {width - upright.y, upright.x};
        default:
            return upright;
    }
}

// A point of the page turned `degrees` clockwise about its centre (the page is
// `width` by `height` before and after) where it was before the turn.
Point unturned(Point turned, double degrees, int width, int height) {
    const double radians = degrees * std::numbers::pi / 180, c = std::cos(radians),
                 s = std::sin(radians), cx = width / 2.0, cy = height / 2.0;
    const double dx = turned.x - cx, dy = turned.y - cy;
    return {cx + dx * c + dy * s, cy - dx * s + dy * c};
}

// The engine's text of a word or a line: line breaks and tabs as spaces, none at
// the ends.
std::string trimmed(const std::string& text) {
    std::string out;
    for (const char c : text) out += (c == '\n' || c == '\t') ? ' ' : c;
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The Hangul model reads Latin letters poorly (a product name as digits, an
// abbreviation as other capitals); the English model reads the same pixels well.
// The word's box is stretched to its line's height so that ascenders,
// descenders and the line's baseline are all in view. The engine's word edges
// are estimates: a word's first letter can lie before its box ("time" read as
// "ime") and its last one reaches into the next letter (a stroke of the syllable
// before "2>" read as ")"). So an edge beside a word space moves to that space,
// any other edge to the quietest column near it, and the box then takes in the
// white beside it.
std::string rereadLatin(PageEngine& engine, const Bitmap& page, const LatinRun& run, int top,
                        int bottom, std::string word) {
    const int height = bottom - top, reach = height / kEdgeReachParts,
              margin = height / kWhiteMarginParts, space = height / kWordSpaceParts,
              search = height / kSpaceSearchParts;
    int left = -1, right = -1;
    if (run.spaceBefore)
        left = spaceEdge(page, top, bottom, run.left, run.left - search, run.left + reach / 2,
                         space, Side::start);
    if (left < 0)
        left = quietestColumn(page, top, bottom, run.left, run.left - reach, run.left + reach / 2);
    if (run.spaceAfter)
        right = spaceEdge(page, top, bottom, run.right, run.right - reach, run.right + search,
                          space, Side::end);
    if (right < 0)
        right =
            quietestColumn(page, top, bottom, run.right, run.right - reach, run.right + reach / 2) +
            1;
    for (int i = 0; i < margin && left > 0 && columnInk(page, top, bottom, left - 1) == 0; ++i)
        --left;
    for (int i = 0; i < margin && right < page.width && columnInk(page, top, bottom, right) == 0;
         ++i)
        ++right;
    if (right <= left) return word;
    const std::optional<std::string> text =
        engine.readText(Model::latin, Mode::singleWord, Rect{left, top, right, bottom});
    if (!text) return word;
    std::string read = trimmed(*text);
    return read.empty() ? word : read;
}

// The line's box with a margin of a quarter of its height, inside the page.
Rect paddedLine(const PageEngine& engine, const WordLine& line) {
    const auto& corners = line.line.corners;
    const int pad = (line.bottom - line.top) / 4;
    return Rect{std::max(int(corners[0].x) - pad, 0), std::max(line.top - pad, 0),
                std::min(int(corners[2].x) + pad, engine.pageWidth()),
                std::min(line.bottom + pad, engine.pageHeight())};
}

// Line heights of the line on each side of its runs that the English model
// reads with them: a word or two of context, for less than the whole line.
constexpr int kContextHeights = 2;

// The English model's words for the stretch of the line around its runs.
std::vector<Piece> englishWords(PageEngine& engine, const WordLine& line,
                                const std::vector<LatinRun>& runs) {
    Rect area = paddedLine(engine, line);
    const int context = kContextHeights * (line.bottom - line.top);
    int left = area.right, right = area.left;
    for (const LatinRun& run : runs)
        left = std::min(left, run.left - context), right = std::max(right, run.right + context);
    area.left = std::max(area.left, left), area.right = std::min(area.right, right);
    std::vector<Piece> words;
    if (area.right <= area.left || area.bottom <= area.top) return words;
    Result<std::vector<WordLine>> read =
        engine.readLines(Model::latin, Mode::singleLine, area, true);
    if (!read) return words;
    for (WordLine& part : *read)
        for (Piece& word : part.words) words.push_back(std::move(word));
    return words;
}

// Replaces in the line's text (the engine's, which keeps its word spacing: a
// Hangul word is several "words" to it) the runs of Latin words that the
// English model reads again (latin_words.h): as it read them in the line
// around them where those words fit, else each alone.
// A word the English model read in its frame alone (`framed`, its edges) stays:
// read again in the line, the frame's white ran it into the letter beside it
// ("F" and "를" as "FS").
void rereadLatinWords(PageEngine& engine, const Bitmap& page, WordLine& line,
                      const std::vector<std::pair<int, int>>& framed) {
    std::string& text = line.line.text;
    std::string read;
    std::size_t copied = 0;  // bytes of `text` before this are in `read`
    std::size_t taken = 0;   // pieces before this are read
    std::optional<std::vector<Piece>> english;
    std::vector<LatinRun> runs = latinRuns(text, line.words);
    std::erase_if(runs, [&](const LatinRun& run) {
        const Piece& word = line.words[run.first];
        return run.last == run.first + 1 &&
               std::find(framed.begin(), framed.end(), std::pair(word.left, word.right)) !=
                   framed.end();
    });
    for (LatinRun run : runs) {
        if (run.first < taken) continue;
        if (!english) english = englishWords(engine, line, runs);
        std::optional<std::string> inLine =
            fromEnglishLine(text, line.words, *english, line.bottom - line.top, run);
        const std::string hangul = text.substr(run.at, run.end - run.at);
        read.append(text, copied, run.at - copied);
        read += withHangulPunctuation(
            hangul, inLine ? std::move(*inLine)
                           : rereadLatin(engine, page, run, line.top, line.bottom, hangul));
        copied = run.end;
        taken = run.last;
    }
    if (copied == 0) return;
    text = read + text.substr(copied);
}

// The page's pixels to an inch across: its own resolution, or kAssumedPpi.
int pagePpi(const PageEngine& engine) {
    return engine.resolutionX() > 0 ? engine.resolutionX() : kAssumedPpi;
}

// The height of the smallest text line a page holds, in its pixels.
int smallestLine(const PageEngine& engine) {
    return pagePpi(engine) / kSmallestLinesPerInch;
}

// The width of the thinnest bar beside text, in the page's pixels.
int thinnestBar(const PageEngine& engine) {
    return std::max(2, pagePpi(engine) / kThinnestBarsPerInch);
}

bool sampleHasHangul(PageEngine& engine, const Bitmap& page) {
    for (const Rect& line : sampleLines(page, kSampleLines, smallestLine(engine))) {
        const std::optional<std::string> text =
            engine.readText(Model::page, Mode::singleLine, line);
        if (text && hangulShare(*text) >= kHangulSample) return true;
    }
    return false;
}

// A line of the Hangul reading without a single syllable but with Latin letters
// is an English sentence: the Hangul model read its letters as look-alikes ("If"
// as "It", "is" as "IS", "of" as "ot"), so the English model reads the whole
// line again, with a margin of a quarter of its height.
bool isEnglishLine(const std::string& text) {
    return hangulShare(text) == 0 && std::any_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// Whether a reading the engine is `confidence` sure of is worth reading again
// from the page thresholded whole: on a grey page that is not a render, under
// kThresholdedBelow.
bool worthThresholding(PageEngine& engine, double confidence) {
    return !engine.storedInOneBit() && confidence < kThresholdedBelow &&
           engine.paperLevelShare() < kRenderedPaperShare;
}

void rereadEnglishLine(PageEngine& engine, WordLine& line) {
    const Rect area = paddedLine(engine, line);
    if (area.right <= area.left || area.bottom <= area.top) return;
    Result<std::vector<WordLine>> read =
        engine.readLines(Model::latin, Mode::singleLine, area, false);
    if (!read || read->empty()) return;
    auto joined = [](const std::vector<WordLine>& parts, float& confidence) {
        std::string text;
        confidence = 0;
        for (const WordLine& part : parts) {
            if (!text.empty()) text += ' ';
            text += trimmed(part.line.text);
            confidence += part.line.confidencePercent / float(parts.size());
        }
        return text;
    };
    float confidence = 0;
    std::string text = joined(*read, confidence);
    // Read again thresholded where the engine is unsure of it, as blocks are:
    // "-t, --text" in a photo's cell came back from the grey page as
    // "aU, a-TLeXE".
    if (worthThresholding(engine, confidence)) {
        Result<std::vector<WordLine>> again =
            engine.readThresholdedLines(Model::latin, Mode::singleLine, area, false);
        float surer = 0;
        if (again && !again->empty()) {
            std::string other = joined(*again, surer);
            if (!trimmed(other).empty() && surer >= confidence + kThresholdedGain)
                text = std::move(other), confidence = surer;
        }
    }
    if (trimmed(text).empty()) return;
    line.line.text = withHangulPunctuation(line.line.text, text);
    line.line.confidencePercent = confidence;
}

// Reads the page as a job without Hangul would: the engine's automatic layout.
Result<std::vector<EngineLine>> readAutomatic(PageEngine& engine, Model model) {
    Result<std::vector<WordLine>> read =
        engine.readLines(model, Mode::automatic, std::nullopt, false);
    if (!read) return Error{read.error()};
    std::vector<EngineLine> lines;
    for (WordLine& line : *read) lines.push_back(std::move(line.line));
    return lines;
}

Rect boxOf(const WordLine& line) {
    return {int(line.line.corners[0].x), line.top, int(line.line.corners[2].x), line.bottom};
}

// One block of the page's layout and its lines: the engine's reading of the
// block, in its order, then the lines read on their own.
struct BlockLines {
    Rect block;
    std::vector<WordLine> lines;
    std::size_t read = 0;  // of them, the engine's
};

// The engine's confidence in lines, weighed by the length of their text.
double meanConfidence(const std::vector<WordLine>& lines) {
    double weighed = 0, total = 0;
    for (const WordLine& line : lines) {
        const double length = double(trimmed(line.line.text).size());
        weighed += length * line.line.confidencePercent;
        total += length;
    }
    return total > 0 ? weighed / total : 0;
}

// Whether the engine read a block as more than kFragmentsPerLine lines for each
// of the lines its ink holds (`held`, linesOf): a table cell of two lines on a
// clean page came back as thirteen, its syllables read down in columns, as on a
// fax.
bool readInFragments(const std::vector<Rect>& held, const std::vector<WordLine>& lines) {
    return !held.empty() && lines.size() > kFragmentsPerLine * held.size();
}

// A block's lines (`held`, linesOf) read one by one, each as a block of its own;
// none where it holds one line only.
Result<std::vector<WordLine>> readLineByLine(PageEngine& engine, const std::vector<Rect>& held) {
    std::vector<WordLine> lines;
    if (held.size() < 2) return lines;
    for (const Rect& line : held) {
        Result<std::vector<WordLine>> read =
            engine.readLines(Model::page, Mode::singleBlock, line, true);
        if (!read) return Error{read.error()};
        for (WordLine& one : *read) lines.push_back(std::move(one));
    }
    return lines;
}

// The lines of a block that the engine read as the upper and lower halves of
// one line (halvesOfOneLine) read again as one line, kept where the engine is
// surer of it than of either half.
void readHalvesWhole(PageEngine& engine, const Rect& block, int lineHeight,
                     std::vector<WordLine>& lines) {
    std::vector<Rect> boxes;
    for (const WordLine& line : lines) boxes.push_back(boxOf(line));
    const std::vector<std::size_t> halves = halvesOfOneLine(boxes, lineHeight);
    const int pad = lineHeight / kHalvesPadParts;
    for (auto upper = halves.rbegin(); upper != halves.rend(); ++upper) {
        const Rect& a = boxes[*upper];
        const Rect& b = boxes[*upper + 1];
        const Rect whole{std::max(std::min(a.left, b.left) - pad, block.left),
                         std::max(a.top - pad, block.top),
                         std::min(std::max(a.right, b.right) + pad, block.right),
                         std::min(b.bottom + pad, block.bottom)};
        Result<std::vector<WordLine>> read =
            engine.readLines(Model::page, Mode::singleLine, whole, true);
        if (!read || read->size() != 1 || trimmed(read->front().line.text).empty()) continue;
        if (read->front().line.confidencePercent <=
            std::max(lines[*upper].line.confidencePercent,
                     lines[*upper + 1].line.confidencePercent))
            continue;
        lines[*upper] = std::move(read->front());
        lines.erase(lines.begin() + std::ptrdiff_t(*upper) + 1);
    }
}

// Every block read as one uniform block by the page model, in order. `fax`: the
// page is a fax made square.
Result<std::vector<BlockLines>> readBlockLines(PageEngine& engine, bool fax,
                                               std::vector<Rect>& frames) {
    const Bitmap bitmap = engine.thresholdedPage();
    // Without a thresholded page to lay out, the whole page is one block.
    std::vector<Rect> blocks =
        bitmap.data ? findBlocks(bitmap)
                    : std::vector<Rect>{{0, 0, engine.pageWidth(), engine.pageHeight()}};
    int lineHeight = 0;
    if (bitmap.data) {
        // Speckles a copier left in bands of their own can make the usual band a
        // few pixels tall, and letters' strokes rules.
        lineHeight = std::max(usualLineHeight(bitmap, blocks), smallestLine(engine));
        // A note's bar down its side joined its lines into one band, a heading to
        // the blocks: they are found again without it. Its blurred edges, left on
        // a grey page, read as marks before the note's lines.
        std::vector<Rect> bars;
        const int thinnest = thinnestBar(engine);
        engine.clearPieces(shortestBar(lineHeight), engine.pageHeight(),
                           [&](const Bitmap& piece, Rect at) -> std::optional<Rect> {
                               if (!isBar(bitmap, piece, at, lineHeight, thinnest))
                                   return std::nullopt;
                               const int pad = std::max(kRulePad, lineHeight / kBarPadParts);
                               bars.push_back({std::max(at.left - pad, 0), at.top,
                                               std::min(at.right + pad, bitmap.width), at.bottom});
                               return at;
                           });
        if (!bars.empty()) {
            engine.paintWhite(bars);
            blocks = findBlocks(bitmap);
        }
        const auto [shortest, tallest] = wordFrameHeights(lineHeight);
        engine.clearPieces(shortest, tallest, [&](const Bitmap& piece, Rect at) {
            const std::optional<Rect> frame = wordFrameIn(bitmap, piece, at, lineHeight);
            if (frame) frames.push_back(*frame);
            return frame;
        });
        const Bitmap faint = engine.faintInkPage();
        std::vector<Rect> rules = findRules(faint, lineHeight);
        // A fax at 98 dpi keeps only pieces of a table's thin rules across; its
        // rules down, whole, say where a table is. Elsewhere a dash a line long
        // (the usual line of a copy can be a few pixels) made rows of its own.
        const auto down = std::count_if(rules.begin(), rules.end(), [](const Rect& rule) {
            return rule.bottom - rule.top > rule.right - rule.left;
        });
        const bool table = fax && down >= 3;
        // Where a copier's drop-out broke a rule across, what is left beyond it
        // is too short to be a rule; in line with the rest, it is one. Not on a
        // fax, whose pieces make rules across of their own: there they made up
        // rows through the text (a fax 5.7 % to 11.9 %).
        const bool copy = !fax && down >= kRulesDownOfATable;
        std::vector<Rect> pieces =
            fax || copy ? findRulePieces(faint, lineHeight) : std::vector<Rect>{};
        if (copy)
            for (const Rect& piece : piecesInLine(pieces, rules, lineHeight))
                rules.push_back(piece);
        // A fax's thin rules across left in dashes, where they make no table's
        // rows (its rules down lost, or only two of them), were read as lines
        // of dots and dashes and ran into the text beside them.
        const std::vector<Rect> dashes =
            fax ? dashedRules(pieces, lineHeight) : std::vector<Rect>{};
        if (!table) pieces.clear();
        // A copier leaves a thin rule down in dots, too broken to be found.
        for (const Rect& rule : gutterRules(bitmap, rules, lineHeight)) rules.push_back(rule);
        blocks = withTableCells(
            blocks,
            rowsSplitAtGaps(bitmap, tableCells(bitmap, rules, pieces, lineHeight), lineHeight),
            lineHeight);
        rules.insert(rules.end(), dashes.begin(), dashes.end());
        const int reach = std::max(kRulePad, lineHeight / kRuleReachParts);
        std::erase_if(
            blocks, [&](const Rect& block) { return holdsRulesOnly(bitmap, block, rules, reach); });
        for (Rect& rule : rules)
            rule = {std::max(rule.left - kRulePad, 0), std::max(rule.top - kRulePad, 0),
                    std::min(rule.right + kRulePad, bitmap.width),
                    std::min(rule.bottom + kRulePad, bitmap.height)};
        engine.paintWhite(rules);
    }
    std::vector<BlockLines> read;
    for (const Rect& block : blocks) {
        const Rect area = bitmap.data ? readingArea(bitmap, block, lineHeight) : block;
        Result<std::vector<WordLine>> lines =
            engine.readLines(Model::page, Mode::singleBlock, area, true);
        if (!lines) return Error{lines.error()};
        if (!lines->empty() && worthThresholding(engine, meanConfidence(*lines))) {
            Result<std::vector<WordLine>> thresholded =
                engine.readThresholdedLines(Model::page, Mode::singleBlock, area, true);
            if (thresholded && !thresholded->empty() &&
                meanConfidence(*thresholded) >= meanConfidence(*lines) + kThresholdedGain)
                lines = std::move(thresholded);
        }
        if (!lines->empty() && meanConfidence(*lines) < kLineByLineBelow) {
            const std::vector<Rect> held = linesOf(bitmap, area, lineHeight);
            if (engine.storedInOneBit() || readInFragments(held, *lines)) {
                Result<std::vector<WordLine>> each = readLineByLine(engine, held);
                if (!each) return Error{each.error()};
                if (!each->empty() &&
                    meanConfidence(*each) >= meanConfidence(*lines) + kLineByLineGain)
                    lines = std::move(each);
            }
        }
        std::vector<Rect> boxes;
        for (const WordLine& line : *lines) boxes.push_back(boxOf(line));
        const bool pieces = readInPiecesOverOneAnother(boxes);
        if (pieces || (lines->size() > 1 && holdsOneLine(bitmap, block, lineHeight))) {
            // One line, which the engine reads whole when told it is one. Lines
            // apart on one band of ink (a table's header read cell by cell) are
            // read whole only where the engine is surer of that.
            Result<std::vector<WordLine>> whole =
                engine.readLines(Model::page, Mode::singleLine, area, true);
            if (whole &&
                std::any_of(
                    whole->begin(), whole->end(),
                    [](const WordLine& line) { return !trimmed(line.line.text).empty(); }) &&
                (pieces || meanConfidence(*whole) > meanConfidence(*lines)))
                lines = std::move(whole);
        }
        // Lines the engine made up over the ones it read.
        boxes.clear();
        std::vector<float> confidence;
        for (const WordLine& line : *lines) {
            boxes.push_back(boxOf(line));
            confidence.push_back(line.line.confidencePercent);
        }
        const std::vector<bool> phantom = phantomLines(boxes, confidence);
        std::vector<WordLine> kept;
        for (std::size_t i = 0; i < lines->size(); ++i)
            if (!phantom[i]) kept.push_back(std::move((*lines)[i]));
        readHalvesWhole(engine, area, lineHeight, kept);
        const std::size_t count = kept.size();
        read.push_back({block, std::move(kept), count});
    }
    return read;
}

// The page's lines in reading order: block by block, and in each block row by
// row, so that a table's cells read on their own, or by the engine column by
// column, come back as the table's rows.
std::vector<WordLine> inReadingOrder(std::vector<BlockLines> read) {
    std::vector<WordLine> lines;
    for (BlockLines& block : read) {
        std::vector<Rect> boxes;
        for (const WordLine& line : block.lines) boxes.push_back(boxOf(line));
        for (std::size_t i : rowOrder(boxes, block.read))
            lines.push_back(std::move(block.lines[i]));
    }
    return lines;
}

long long overlapArea(const Rect& a, const Rect& b) {
    const long long width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// The block a line read on its own belongs to: the one it overlaps most, else
// the one nearest above or below it.
BlockLines& blockOf(std::vector<BlockLines>& read, const Rect& box) {
    auto distance = [&](const BlockLines& block) {
        const long long overlap = overlapArea(block.block, box);
        if (overlap > 0) return -overlap;
        return (long long)std::max(block.block.top - box.bottom, box.top - block.block.bottom);
    };
    return *std::min_element(
        read.begin(), read.end(),
        [&](const BlockLines& a, const BlockLines& b) { return distance(a) < distance(b); });
}

// Ink that looks like text but lies in no line of the reading (a paragraph
// after a large heading, rows of a table) is read line by line and added: a
// block's reading can drop whole lines that a line's reading does not.
void readWhatWasLeft(PageEngine& engine, std::vector<BlockLines>& blocks) {
    const Bitmap bitmap = engine.thresholdedPage();
    std::vector<Rect> read;
    std::vector<int> heights;
    for (const BlockLines& block : blocks)
        for (const WordLine& line : block.lines) {
            read.push_back(boxOf(line));
            heights.push_back(line.bottom - line.top);
        }
    if (!bitmap.data || read.empty()) return;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2),
                     heights.end());
    const std::vector<Rect> left = uncoveredLines(bitmap, read, heights[heights.size() / 2]);
    if (left.size() > kMaxLeftLines) return;
    for (const Rect& area : left) {
        Result<std::vector<WordLine>> found =
            engine.readLines(Model::page, Mode::singleLine, area, true);
        if (!found) continue;
        for (WordLine& line : *found)
            if (!trimmed(line.line.text).empty() &&
                line.line.confidencePercent >= kMinAddedConfidence)
                blockOf(blocks, boxOf(line)).lines.push_back(std::move(line));
    }
}

// The words in frames (key caps) on a line read again by the English model,
// which is surer of them: the Hangul model read "Ctrl" in its cap as "(니",
// "띠" and "|", or left it out, and no Latin run reaches a syllable or a word
// not read. A cap with a Hangul key ("한/영") the English model reads far less
// surely. The pieces in a frame become one; a frame that a piece reaches
// across (the Hangul model's "+P" for "+" and a cap's "P") is left as read:
// read as one with the pieces and frames beside it, the English model lost
// the "+". Gives the edges of the words put in that it was sure of.
std::vector<std::pair<int, int>> rereadFramedWords(PageEngine& engine, WordLine& line,
                                                   const std::vector<Rect>& frames) {
    const int height = line.bottom - line.top;
    const int slack = height / 4;  // the engine's word boxes are estimates
    std::vector<std::pair<int, int>> framed;
    for (const Rect& frame : frames) {
        const int middle = (frame.top + frame.bottom) / 2;
        if (middle < line.top || middle >= line.bottom ||
            frame.left > line.line.corners[2].x + height ||
            frame.right < line.line.corners[0].x - height)
            continue;
        // Pieces [first, last) lie in the frame; none read there go in before `first`.
        std::size_t first = 0, last = 0;
        float hangulSure = kSureContextWord;
        bool across = false;
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            const Piece& word = line.words[i];
            if (word.right <= frame.left + slack) first = last = i + 1;
            if (word.right <= frame.left + slack || word.left >= frame.right - slack) continue;
            across = across || word.left < frame.left - slack || word.right > frame.right + slack;
            hangulSure = last == first ? word.confidence : std::min(hangulSure, word.confidence);
            last = i + 1;
        }
        if (across) continue;
        Result<std::vector<WordLine>> read =
            engine.readLines(Model::latin, Mode::singleLine, frame, true);
        if (!read) continue;
        Piece word{{}, frame.left, frame.right, 100};
        for (const WordLine& part : *read)
            for (const Piece& piece : part.words) {
                if (!word.text.empty()) word.text += ' ';
                word.text += piece.text;
                word.confidence = std::min(word.confidence, piece.confidence);
            }
        if (word.confidence <= hangulSure) continue;
        // The frame's own sides, which the English model can read as marks.
        const std::string_view core = trimmedToAsciiAlnum(word.text);
        if (core.empty()) continue;
        word.text = std::string(core);
        // A word read unsurely is left for the Latin runs to read again.
        const bool sure = word.confidence >= kSureContextWord;
        const std::pair<int, int> edges(word.left, word.right);
        if (putWord(line.line.text, line.words, first, last, std::move(word)) && sure)
            framed.push_back(edges);
    }
    return framed;
}

// The line without the specks read as marks far along it from its text; false
// when nothing is left of it.
bool withoutStrayMarks(WordLine& line) {
    const std::vector<bool> stray = strayMarks(line.words, line.bottom - line.top);
    if (std::find(stray.begin(), stray.end(), true) == stray.end()) return true;
    line.line.text = withoutWords(line.line.text, line.words, stray);
    std::vector<Piece> kept;
    for (std::size_t i = 0; i < line.words.size(); ++i)
        if (!stray[i]) kept.push_back(std::move(line.words[i]));
    line.words = std::move(kept);
    // The box as long as what is left: a line as wide as its specks, with fewer
    // characters, looked sparse to the reading check.
    if (!line.words.empty()) {
        int left = line.words.front().left, right = line.words.front().right;
        for (const Piece& word : line.words)
            left = std::min(left, word.left), right = std::max(right, word.right);
        auto& corners = line.line.corners;
        corners[0].x = corners[3].x = left;
        corners[1].x = corners[2].x = right;
    }
    return !line.line.text.empty();
}

// Each line of the page model's reading finished: a bullet seen before it put
// in, the words in its key caps read again, specks far along it left out; and
// the model chosen per line, a line without Hangul read again by the English
// model, Latin runs in the others.
std::vector<EngineLine> finishLines(PageEngine& engine, std::vector<WordLine> read,
                                    const std::vector<Rect>& frames) {
    const Bitmap bitmap = engine.thresholdedPage();
    std::vector<EngineLine> lines;
    for (WordLine& line : read) {
        if (const std::optional<Rect> bullet = leadingBullet(bitmap, boxOf(line))) {
            putBullet(line.line.text, line.words, bullet->left, bullet->right,
                      line.bottom - line.top);
            // The box takes in a bullet the engine left out.
            auto& corners = line.line.corners;
            corners[0].x = corners[3].x = std::min(corners[0].x, double(bullet->left));
        }
        const std::vector<std::pair<int, int>> framed =
            engine.hasLatin() ? rereadFramedWords(engine, line, frames)
                              : std::vector<std::pair<int, int>>{};
        if (!withoutStrayMarks(line)) continue;
        if (engine.hasLatin() && isEnglishLine(line.line.text))
            rereadEnglishLine(engine, line);
        else if (engine.hasLatin())
            rereadLatinWords(engine, bitmap, line, framed);
        line.line.text = withBullet(line.line.text);
        lines.push_back(std::move(line.line));
    }
    return lines;
}

double hangulShareOf(const std::vector<BlockLines>& blocks) {
    std::vector<EngineLine> plain;
    for (const BlockLines& block : blocks)
        for (const WordLine& line : block.lines) plain.push_back(line.line);
    return scoreReading(plain).hangulShare;
}

// A photo's page found in what lies around it and mapped onto a rectangle, its
// edges as long as the outline's longer sides: the camera's angle leaves lines
// that lean and converge, which the layout cannot follow.
bool flattenPhoto(PageEngine& engine, std::vector<PageTurn>& turns) {
    const std::optional<GreyImage> grey = engine.greyPage(kOutlineReduction);
    if (!grey) return false;
    const std::optional<Quad> found = findPageOutline(*grey);
    if (!found) return false;
    Quad outline = *found;
    for (Point& corner : outline)
        corner = {corner.x * kOutlineReduction, corner.y * kOutlineReduction};
    auto length = [](Point p, Point q) { return std::hypot(q.x - p.x, q.y - p.y); };
    const int width = engine.pageWidth(), height = engine.pageHeight();
    const int flatWidth = std::min(
        width, int(std::max(length(outline[0], outline[1]), length(outline[3], outline[2]))));
    const int flatHeight = std::min(
        height, int(std::max(length(outline[0], outline[3]), length(outline[1], outline[2]))));
    if (std::optional<Projective> back = engine.flatten(outline, flatWidth, flatHeight)) {
        PageTurn turn{0, 0, width, height};
        turn.flattened = back;
        turns.push_back(turn);
        return true;
    }
    return false;
}

// Makes the page as its maker left it fit to be laid out: a fax made square, a
// photo's page found in its surround and flattened, ink at its edge that is not
// the page left out, and the light levelled where there was some (a photo's
// surround and shadow thresholded black). True when it made a fax square.
bool prepare(PageEngine& engine, std::vector<PageTurn>& turns) {
    const int x = engine.resolutionX(), y = engine.resolutionY();
    bool squared = false;
    if (x > 0 && y > 0 && y < x * kSquareAspect) {
        const int width = engine.pageWidth(), height = engine.pageHeight();
        const double scale = double(x) / y;
        squared = engine.scalePage(1, scale);
        if (squared) turns.push_back({0, 0, width, height, 1, scale});
    }
    // A flattened photo has nothing around it any more, but its light still falls
    // off: thresholded as it is, its darker side is one piece of ink at the edge,
    // text and all.
    const bool flattened = flattenPhoto(engine, turns);
    const int shorter = std::min(engine.pageWidth(), engine.pageHeight());
    const int minSize = shorter / kEdgeInkParts, reach = shorter / kEdgeInkReachParts;
    if (flattened) {
        engine.levelLight();
        engine.clearEdgeInk(minSize, reach);
        return squared;
    }
    if (engine.clearEdgeInk(minSize, reach) && engine.levelLight())
        engine.clearEdgeInk(minSize, reach);
    return squared;
}

}  // namespace

bool isHangulModel(const std::string& lang) {
    return lang == "kor" || lang == "kor_vert" || lang == "Hangul" || lang == "Hangul_vert" ||
           lang == "script/Hangul" || lang == "script/Hangul_vert";
}

// With "kor+eng" as one model set the engine picked the English model for some
// Korean words, and "kor" alone reads Latin words as Hangul; the Hangul script
// model reads Hangul as well as "kor" (docs/korean-reading.md).
ModelPlan planModels(const std::vector<std::string>& langs) {
    bool hangul = false, english = false;
    for (const auto& lang : langs) {
        hangul = hangul || isHangulModel(lang);
        english = english || lang == "eng";
    }
    if (!hangul || !english) return {langs, false};
    ModelPlan plan{{}, true};
    for (const auto& lang : langs) {
        if (lang == "eng") continue;
        const std::string model = lang == "kor" ? "Hangul" : lang;
        if (std::find(plan.page.begin(), plan.page.end(), model) == plan.page.end())
            plan.page.push_back(model);
    }
    return plan;
}

int uprightTurns(const Orientation& orientation) {
    if (orientation.confidence < kMinOrientationConfidence) return 0;
    // `degrees` is how far the text is turned counter-clockwise.
    if (orientation.degrees == 90) return 3;
    if (orientation.degrees == 270) return 1;
    return 0;
}

double levellingTurn(const std::optional<Skew>& skew) {
    if (!skew || skew->confidence < kMinSkewConfidence) return 0;
    return std::abs(skew->degrees) < kMinSkewDegrees ? 0 : skew->degrees;
}

void toStored(EngineLine& line, const std::vector<PageTurn>& turns) {
    bool quarter = false;
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        quarter = quarter || turn->quarterTurns != 0;
        for (Point& corner : line.corners)
            corner = turn->quarterTurns != 0
                         ? storedPoint(corner, turn->quarterTurns, turn->width, turn->height)
                     : turn->degrees != 0
                         ? unturned(corner, turn->degrees, turn->width, turn->height)
                     : turn->flattened ? projected(*turn->flattened, corner)
                                       : Point{corner.x / turn->scaleX, corner.y / turn->scaleY};
    }
    // A line at the edge of a levelled page turns back partly off the stored
    // image; its corners stay on the image, where the application draws them.
    if (!turns.empty()) {
        const double width = turns.front().width, height = turns.front().height;
        for (Point& corner : line.corners)
            corner = {std::clamp(corner.x, 0.0, width), std::clamp(corner.y, 0.0, height)};
    }
    if (!quarter) return;
    double x0 = line.corners[0].x, y0 = line.corners[0].y, x1 = x0, y1 = y0;
    for (const Point& p : line.corners) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    line.corners = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
}

// The engine's automatic layout takes printed Hangul for columns of vertical
// text and diacritics: on clean pages it dropped or scrambled up to three
// quarters of the text, while one uniform block read them well; but one block
// runs the columns of a page together. So the page's blocks come from its white
// space (layout.h), and each is read as one uniform block, in reading order. A
// page whose lines seem to run down the page (and whose sample lines read as no
// Hangul, where that is in doubt) is turned upright first when the orientation
// model agrees; a plainly sideways page it cannot turn is read with the
// automatic layout. When the job also has English, a page whose sample lines
// hold no Hangul is read by the English model alone, as an English job reads it.
// Before any of this the page is cleaned as scanners and copiers leave it: its
// speckles taken out and its skew undone, and again after a quarter turn; the
// boxes go back through every turn onto the stored image.
Result<FirstReading> readHangulFirst(PageEngine& engine) {
    std::vector<PageTurn> turns;
    const bool fax = prepare(engine, turns);
    const int speckleSize = fax ? kFaxSpeckleSize : kSpeckleSize;
    const PageEngine::KeptBeside kept =
        fax ? PageEngine::KeptBeside{pagePpi(engine) / kFaxKeptReachPerInch,
                                     pagePpi(engine) / kFaxLetterPerInch}
            : PageEngine::KeptBeside{};
    // Speckles first: they hide the white between lines that every later
    // look at the page relies on; then the page levelled, for the same reason.
    auto clean = [&]() {
        engine.removeSpeckles(speckleSize, kept);
        const double degrees = levellingTurn(engine.skew());
        const int width = engine.pageWidth(), height = engine.pageHeight();
        if (degrees != 0 && engine.straighten(degrees))
            turns.push_back({0, degrees, width, height});
    };
    clean();
    const Direction direction = lineDirection(engine.thresholdedPage());
    // On a page that is plainly sideways the sample "lines" are not lines.
    bool hangul =
        direction != Direction::sideways && sampleHasHangul(engine, engine.thresholdedPage());
    int quarters = 0;
    Result<std::vector<EngineLine>> lines = std::vector<EngineLine>{};
    bool korean = true;
    if (direction == Direction::sideways || (direction == Direction::maybeSideways && !hangul)) {
        const std::optional<Orientation> orientation = engine.orientation();
        quarters = orientation ? uprightTurns(*orientation) : 0;
        if (quarters == 0 && direction == Direction::sideways) {
            lines = readAutomatic(engine, engine.hasLatin() ? Model::latin : Model::page);
            korean = false;
        }
    }
    if (quarters != 0) {
        const int width = engine.pageWidth(), height = engine.pageHeight();
        if (!engine.turnPage(quarters)) return Error{"the page could not be turned"};
        turns.push_back({quarters, 0, width, height});
        clean();
        hangul = sampleHasHangul(engine, engine.thresholdedPage());
    }
    if (korean) {
        std::vector<Rect> frames;
        Result<std::vector<BlockLines>> read = readBlockLines(engine, fax, frames);
        if (!read) return Error{read.error()};
        if (engine.hasLatin() && !hangul && hangulShareOf(*read) < kNoHangulShare) {
            lines = readAutomatic(engine, Model::latin);
            korean = false;
        } else {
            readWhatWasLeft(engine, *read);
            lines = finishLines(engine, inReadingOrder(std::move(*read)), frames);
        }
    }
    if (!lines) return Error{lines.error()};
    // Scored on the page as read, where its lines lie level and apart.
    FirstReading first{std::move(*lines), korean, {}, turns};
    first.score = scoreReading(first.lines);
    for (EngineLine& line : first.lines) toStored(line, turns);
    return first;
}

Result<std::vector<EngineLine>> readPlainLines(PageEngine& engine, PageEngine::Source source,
                                               const std::vector<PageTurn>& turns) {
    Result<std::vector<WordLine>> plain = engine.readPlain(source);
    if (!plain) return Error{plain.error()};
    std::vector<EngineLine> lines;
    for (WordLine& line : *plain) {
        if (source == PageEngine::Source::current) toStored(line.line, turns);
        lines.push_back(std::move(line.line));
    }
    return lines;
}

// The safety net: a reading that looks failed is set against the plain one.
// That reads the stored image, as the tool would, unless it is 1-bit: a copy's
// or a fax's page as the first reading left it differs from it only by what is
// not text (specks, an edge band, rules, skew, a fax's half height), and on
// each of the tune half's 40 copies and faxes read 1.4 to 57 points better.
// A grey page's levelled light is a thresholding of its own, which read two
// photos far worse.
Result<std::vector<EngineLine>> readHangulPage(PageEngine& engine) {
    auto spelled = [](std::vector<EngineLine>& lines) {
        for (EngineLine& line : lines) line.text = withFormalEndings(line.text);
        return std::move(lines);
    };
    Result<FirstReading> first = readHangulFirst(engine);
    if (!first) return Error{first.error()};
    if (!looksDoubtful(first->score, first->korean)) return spelled(first->lines);
    Result<std::vector<EngineLine>> plain = readPlainLines(
        engine, engine.storedInOneBit() ? PageEngine::Source::current : PageEngine::Source::stored,
        first->turns);
    if (!plain) return spelled(first->lines);
    if (plainIsBetter(first->score, scoreReading(*plain), first->korean)) return spelled(*plain);
    return spelled(first->lines);
}

}  // namespace zr::ocr
