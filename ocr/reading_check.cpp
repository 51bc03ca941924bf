#include "ocr/reading_check.h"

#include <algorithm>
#include <cstdint>

#include "ocr/latin_words.h"

namespace zr::ocr {
namespace {

// The doubt signal and the choice, tuned offline on the corpus's tune half
// (bench/ocr_reading_features.py over ocr/bench/reading_features; figures in
// docs/korean-reading.md). The first reading is doubtful, and the plain one
// read too, when:
// - its characters' mean confidence is under kDoubtfulConfidence: the plain
//   reading beat it only on pages under 82 (a good reading of a clean page
//   scores 83 to 88, photos read as junk 30 to 50);
// - it was taken for Korean and under kDoubtfulHangulShare of its characters
//   are Hangul syllables (Korean lines read as something else);
// - more than kDoubtfulSparse of its length lies in lines with far too few
//   characters for their size, or more than kDoubtfulOverlap in lines lying
//   over another line (a note box or a heading read apart and interleaved).
constexpr double kDoubtfulConfidence = 82;
constexpr double kDoubtfulHangulShare = 0.3;
constexpr double kDoubtfulSparse = 0.1;
constexpr double kDoubtfulOverlap = 0.2;

// The plain reading is kept only when it is plainly better in a way that the
// job's models cannot fake: kPlainHangulGain more of its characters Hangul; or
// kPlainConfidenceGain points more mean confidence; or, where at least
// kOverlapKept of the first reading's length lay over other lines, lines that
// overlap by kOverlapDrop less; or, where at least kSparseKept of it lay in
// lines with far too few characters (a paragraph read as junk in pieces),
// kSparseDrop less. The plain reading's confidence runs 2 to 7 points above a
// better first reading's (its models write Korean words as confident Latin
// junk), so confident characters alone chose the worse one on 10 pages in 27;
// these gains on 3 in 32. Confidence and sparse lines count only for a plain
// reading with at least kPlainTextShare as many characters: one sure of the
// half of the page it read, or one that read nothing, has neither low
// confidence nor sparse lines. Against a confident first reading so does
// Hangul: a plain one that read a table's Korean lines alone has more.
// Confidence counts only for a plain reading with at least as large a share of
// Hangul, unless the first reading failed (mean confidence under
// kFailedConfidence): the plain one, 10 to 22 points surer, wrote Korean words
// as Latin junk ("HLS" for "파일을") where a table's rows were read whole. The
// plain reading is scored on the stored image, where a photo's lines lean:
// their boxes are taller and overlap, which only makes it look worse; so where
// the first reading's lines lay over each other, a plain reading
// kOverlapConfidenceGain points surer is kept whatever its boxes do.
// A failed first reading with kPlainHangulGain more Hangul than the plain one
// is not outdone by confidence alone, as the plain one is kept for that much
// more: on serif faxes (first readings 39 to 48 sure) the plain reading was 12
// to 16 points surer with a third less Hangul, and worse by 2 to 35 points.
// And confidence counts only for a plain reading with kConfidentTextShare as
// many characters: one that dropped the lines it could not read is surer of
// the rest (a photo: 423 characters against 530, 85 sure against 71, 35.9 %
// against 3.4 %; a scan of a 10 pt serif face: 877 against 950, 10 points
// surer, its Korean words written as Latin junk, 15.3 % against 2.4 %).
// Nor does it for a plain reading with kOverlapGrowth more of its length in
// lines over other lines than the first one: it read a two-column page across
// (a serif fax: 11 points surer, 0.59 of it overlapping against none, 97 %
// against 55 %).
constexpr double kPlainHangulGain = 0.15;
constexpr double kPlainConfidenceGain = 8;
constexpr double kFailedConfidence = 50;
constexpr double kOverlapKept = 0.3;
constexpr double kOverlapDrop = 0.1;
constexpr double kOverlapConfidenceGain = 3;
constexpr double kSparseKept = 0.2;
constexpr double kSparseDrop = 0.1;
constexpr double kPlainTextShare = 0.65;
constexpr double kConfidentTextShare = 0.95;
constexpr double kOverlapGrowth = 0.2;

// A line holds at least this many characters per line height of its length
// (a Hangul syllable is about as wide as its line is tall, a Latin letter half
// that); one with fewer, at least kSparseMinLength heights long, lost most of
// its text or is a stretch of something else read as a few letters.
constexpr double kSparseCharacters = 0.35;
constexpr double kSparseMinLength = 4;

// Lines that lie over one another by more than kOverlapArea of the smaller one
// are pieces of lines read apart and interleaved.
constexpr double kOverlapArea = 0.3;

struct Box {
    double x0, y0, x1, y1;
    double area() const { return std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0); }
};

Box boxOf(const EngineLine& line) {
    Box box{line.corners[0].x, line.corners[0].y, line.corners[0].x, line.corners[0].y};
    for (const Point& p : line.corners) {
        box.x0 = std::min(box.x0, p.x), box.x1 = std::max(box.x1, p.x);
        box.y0 = std::min(box.y0, p.y), box.y1 = std::max(box.y1, p.y);
    }
    return box;
}

bool overlaps(const Box& a, const Box& b) {
    const Box both{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                   std::min(a.y1, b.y1)};
    const double smaller = std::min(a.area(), b.area());
    return smaller > 0 && both.x1 > both.x0 && both.y1 > both.y0 &&
           both.area() > kOverlapArea * smaller;
}

// Confident characters that are not Hangul syllables count this much of one
// that is (kept in the score for the benchmark's figures).
constexpr double kOtherCharacterWeight = 0.6;

int charactersOf(const std::string& text) {
    int count = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte & 0xc0) == 0x80 || c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        ++count;
    }
    return count;
}

// Characters a reading of a Korean or English page is made of; anything else
// (box drawing, accented letters, stray symbols) the engine wrote for ink it
// could not read.
bool isCommonCharacter(char32_t c) {
    if (c >= 0xac00 && c <= 0xd7a3) return true;
    if (c < 0x80) return c > ' ';
    switch (c) {
        case U'‘':
        case U'’':
        case U'“':
        case U'”':
        case U'…':
        case U'·':
        case U'–':
        case U'—':
            return true;
        default:
            return false;
    }
}

// Characters not common, among the text's characters (not white space).
int uncommonCharacters(const std::string& text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        const int length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        char32_t c = length == 1 ? byte : byte & (0x3f >> (length - 1));
        for (int k = 1; k < length && i + std::size_t(k) < text.size(); ++k)
            c = (c << 6) | (static_cast<std::uint8_t>(text[i + std::size_t(k)]) & 0x3f);
        if (!(c == ' ' || c == '\n' || c == '\t' || c == '\r') && !isCommonCharacter(c)) ++count;
        i += std::size_t(length);
    }
    return count;
}

}  // namespace

ReadingScore scoreReading(const std::vector<EngineLine>& lines) {
    ReadingScore score;
    double weighed = 0, syllables = 0, length = 0, sparse = 0, overlapping = 0, heights = 0,
           lengthInHeights = 0;
    int uncommon = 0;
    std::vector<Box> boxes;
    for (const EngineLine& line : lines) boxes.push_back(boxOf(line));
    for (const EngineLine& line : lines) {
        const int characters = charactersOf(line.text);
        uncommon += uncommonCharacters(line.text);
        const double confidence = line.confidencePercent;
        score.characters += characters;
        weighed += characters * confidence;
        const double lineSyllables = hangulShare(line.text) * characters;
        syllables += lineSyllables;
        score.confident += (lineSyllables + kOtherCharacterWeight * (characters - lineSyllables)) *
                           (confidence / 100) * (confidence / 100);
        const std::size_t i = std::size_t(&line - lines.data());
        const auto [x0, y0, x1, y1] = boxes[i];
        for (std::size_t j = 0; j < boxes.size(); ++j)
            if (j != i && overlaps(boxes[i], boxes[j])) {
                overlapping += x1 - x0;
                break;
            }
        const double inHeights = y1 > y0 ? (x1 - x0) / (y1 - y0) : 0;
        length += x1 - x0;
        heights += y1 - y0;
        lengthInHeights += inHeights;
        if (inHeights >= kSparseMinLength && characters < kSparseCharacters * inHeights)
            sparse += x1 - x0;
    }
    score.lines = int(lines.size());
    if (!lines.empty()) score.meanLineHeight = heights / double(lines.size());
    if (lengthInHeights > 0) score.perHeight = score.characters / lengthInHeights;
    if (length > 0) score.sparseShare = sparse / length, score.overlapShare = overlapping / length;
    if (score.characters > 0) {
        score.meanConfidence = weighed / score.characters;
        score.hangulShare = syllables / score.characters;
        score.symbolShare = double(uncommon) / score.characters;
    }
    return score;
}

bool looksDoubtful(const ReadingScore& score, bool korean) {
    if (score.characters == 0) return true;
    return score.meanConfidence < kDoubtfulConfidence || score.sparseShare > kDoubtfulSparse ||
           score.overlapShare > kDoubtfulOverlap ||
           (korean && score.hangulShare < kDoubtfulHangulShare);
}

bool plainIsBetter(const ReadingScore& first, const ReadingScore& plain, bool korean) {
    // An English page read the English way is not judged by its Hangul.
    if (!korean && plain.hangulShare == 0) return false;
    const bool asMuchText = plain.characters >= kPlainTextShare * first.characters;
    const bool asMuchHangul = plain.hangulShare >= first.hangulShare ||
                              (first.meanConfidence < kFailedConfidence &&
                               first.hangulShare < plain.hangulShare + kPlainHangulGain);
    const bool nearlyAsMuchText = plain.characters >= kConfidentTextShare * first.characters;
    const bool asWellLaidOut = plain.overlapShare <= first.overlapShare + kOverlapGrowth;
    // A confident first reading is doubtful for its layout alone (a table's
    // header read as one sparse line), where less text with more Hangul is a
    // plain reading of its Korean lines alone; an unsure one is often junk,
    // more characters than the page holds.
    const bool enoughText = asMuchText || first.meanConfidence < kDoubtfulConfidence;
    return (enoughText && plain.hangulShare >= first.hangulShare + kPlainHangulGain) ||
           (nearlyAsMuchText && asMuchHangul && asWellLaidOut &&
            plain.meanConfidence >= first.meanConfidence + kPlainConfidenceGain) ||
           (first.overlapShare >= kOverlapKept &&
            (plain.overlapShare <= first.overlapShare - kOverlapDrop ||
             (asMuchText &&
              plain.meanConfidence >= first.meanConfidence + kOverlapConfidenceGain))) ||
           (asMuchText && first.sparseShare >= kSparseKept &&
            plain.sparseShare <= first.sparseShare - kSparseDrop);
}

}  // namespace zr::ocr
