#include "ocr/latin_words.h"

#include <algorithm>
#include <array>

#include "common/unicode.h"

namespace zr::ocr {
namespace {

// A weak syllable at least this part of whose width lies over the piece before
// it (1/2) is drawn over that piece: "PDF" read as "P" with a "마" on top.
constexpr int kDrawnOverParts = 2;

// The readings aligned for their punctuation are words; beyond this many cells
// of the edit table a run is a long line, and the English reading is kept whole.
constexpr std::size_t kMaxAlignCells = 1 << 16;

bool isSyllable(char32_t code) {
    return code >= 0xAC00 && code <= 0xD7A3;
}

bool isJamo(char32_t code) {
    return (code >= 0x1100 && code <= 0x11FF) || (code >= 0x3130 && code <= 0x318F) ||
           (code >= 0xA960 && code <= 0xA97F) || (code >= 0xD7B0 && code <= 0xD7FF);
}

bool isAsciiLetter(char32_t code) {
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

bool isAsciiAlnum(char32_t code) {
    return isAsciiLetter(code) || (code >= '0' && code <= '9');
}

bool hasLetters(std::string_view text) {
    for (const char32_t code : codePoints(text))
        if (isAsciiLetter(code) || isJamo(code) || isSyllable(code)) return true;
    return false;
}

int syllables(std::string_view text) {
    const std::u32string codes = codePoints(text);
    return int(std::count_if(codes.begin(), codes.end(), isSyllable));
}

// Quotation marks, straight and typographic, and what the English model reads
// instead of a closing one.
constexpr std::array<std::string_view, 8> kQuotes = {"'",      "\"",     "`",      "\u2018",
                                                     "\u2019", "\u201C", "\u201D", "\u00B4"};
constexpr std::array<std::string_view, 9> kCloseMisreads = {",",      ".",      ";", ":", "-",
                                                            "\u2014", "\u00B0", "!", ")"};

template <std::size_t N>
std::size_t markAt(std::string_view text, std::size_t at,
                   const std::array<std::string_view, N>& marks) {
    for (std::string_view mark : marks)
        if (text.substr(at, mark.size()) == mark) return mark.size();
    return 0;
}

template <std::size_t N>
std::size_t markBefore(std::string_view text, std::size_t end,
                       const std::array<std::string_view, N>& marks) {
    for (std::string_view mark : marks)
        if (mark.size() <= end && text.substr(end - mark.size(), mark.size()) == mark)
            return mark.size();
    return 0;
}

// Length of the run of quotation marks that `text` begins with.
std::size_t leadingQuotes(std::string_view text) {
    std::size_t length = 0;
    while (std::size_t mark = markAt(text, length, kQuotes)) length += mark;
    return length;
}

// Where the closing quotation marks of `text` begin, with what follows them
// (", . ; : ) ! ?" only); npos without any.
std::size_t closingQuotes(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && std::string_view(",.;:)!?").find(text[end - 1]) != std::string_view::npos)
        --end;
    std::size_t begin = end;
    while (std::size_t mark = markBefore(text, begin, kQuotes)) begin -= mark;
    return begin == end ? std::string_view::npos : begin;
}

// Where the two models read the same character differently, whose reading
// stands: the Hangul model's for common ASCII marks, which the English model
// read as typographic ones or as letters ("[" as "l", "," as "."). Letters are
// the English model's, their case too: each model had the case of some wrong.
bool hangulReadsBetter(char32_t hangul, char32_t english) {
    const std::u32string_view marks = U"'\"-,.;:()[]{}<>";
    return marks.find(hangul) != std::u32string_view::npos &&
           (!isAsciiAlnum(english) || english == 'l' || english == 'I' || english == '1');
}

// The English reading with the characters that the Hangul reading aligns with
// (by least edits) put back where that reading stands (hangulReadsBetter).
std::string alignedMerge(std::string_view hangulText, const std::string& englishText) {
    const std::u32string h = codePoints(hangulText), e = codePoints(englishText);
    if (h.empty() || e.empty() || (h.size() + 1) * (e.size() + 1) > kMaxAlignCells)
        return englishText;
    const std::size_t width = e.size() + 1;
    std::vector<int> cost((h.size() + 1) * width);
    for (std::size_t i = 0; i <= h.size(); ++i) cost[i * width] = int(i);
    for (std::size_t j = 0; j <= e.size(); ++j) cost[j] = int(j);
    for (std::size_t i = 1; i <= h.size(); ++i)
        for (std::size_t j = 1; j <= e.size(); ++j)
            cost[i * width + j] =
                std::min({cost[(i - 1) * width + j] + 1, cost[i * width + j - 1] + 1,
                          cost[(i - 1) * width + j - 1] + (h[i - 1] != e[j - 1])});
    std::u32string merged = e;
    for (std::size_t i = h.size(), j = e.size(); i > 0 && j > 0;) {
        const int here = cost[i * width + j];
        if (here == cost[(i - 1) * width + j - 1] + (h[i - 1] != e[j - 1])) {
            if (h[i - 1] != e[j - 1] && hangulReadsBetter(h[i - 1], e[j - 1]))
                merged[j - 1] = h[i - 1];
            --i, --j;
        } else if (here == cost[(i - 1) * width + j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return utf8Of(merged);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

bool isLatinWord(std::string_view text) {
    bool readable = false;
    for (const char32_t code : codePoints(text)) {
        if (isSyllable(code)) return false;
        readable = readable || isAsciiAlnum(code) || isJamo(code);
    }
    return readable;
}

double hangulShare(std::string_view text) {
    int syllables = 0, characters = 0;
    for (const char32_t code : codePoints(text)) {
        if (code == ' ' || code == '\n' || code == '\t' || code == '\r') continue;
        ++characters;
        if (isSyllable(code)) ++syllables;
    }
    return characters == 0 ? 0 : double(syllables) / characters;
}

std::vector<std::size_t> piecesAt(std::string_view text, const std::vector<Piece>& pieces) {
    std::vector<std::size_t> at(pieces.size(), std::string_view::npos);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t found = text.find(pieces[i].text, cursor);
        if (found == std::string_view::npos || pieces[i].text.empty()) continue;
        at[i] = found;
        cursor = found + pieces[i].text.size();
    }
    return at;
}

std::vector<LatinRun> latinRuns(std::string_view text, const std::vector<Piece>& pieces) {
    // Where each piece stands in the text, and how many Hangul syllables it holds.
    const std::vector<std::size_t> at = piecesAt(text, pieces);
    std::vector<int> syllableCount(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) syllableCount[i] = syllables(pieces[i].text);
    auto end = [&](std::size_t i) { return at[i] + pieces[i].text.size(); };
    auto joined = [&](std::size_t i) {  // piece i and i + 1 are written without a space
        return at[i] != std::string_view::npos && at[i + 1] != std::string_view::npos &&
               end(i) == at[i + 1];
    };
    auto hangulAt = [&](std::size_t i) { return syllableCount[i] > 0; };
    // A weak syllable between pieces that are not Hangul, or drawn over the
    // one before ("PDF" as "P" with a "마" on top). One beside another syllable
    // is Hangul ("<파일2>"), and one that ends a word is a particle ("time을"),
    // however unsure. One wedged between two Latin words is theirs unless
    // the model is all but sure of it (kWedgedSyllable).
    auto latinAt = [&](std::size_t i) {
        return i < pieces.size() && at[i] != std::string_view::npos && isLatinWord(pieces[i].text);
    };
    auto joins = [&](std::size_t i) {
        const int count = syllableCount[i];
        if (count == 0) return true;
        if (count != 1) return false;
        const bool after = i > 0 && joined(i - 1);
        if (after && latinAt(i - 1) && i + 1 < pieces.size() && joined(i) && latinAt(i + 1) &&
            pieces[i].confidence < kWedgedSyllable)
            return true;
        if (pieces[i].confidence >= kWeakSyllable) return false;
        if (pieces[i].confidence < kMisreadSyllable) return true;
        if (after && hangulAt(i - 1)) return false;
        const int overlap =
            after ? std::min(pieces[i].right, pieces[i - 1].right) - pieces[i].left : 0;
        return kDrawnOverParts * overlap >= pieces[i].right - pieces[i].left ||
               (i + 1 < pieces.size() && joined(i) && !hangulAt(i + 1));
    };
    std::vector<LatinRun> found;
    for (std::size_t i = 0; i < pieces.size();) {
        if (at[i] == std::string_view::npos || !joins(i)) {
            ++i;
            continue;
        }
        std::size_t last = i + 1;
        while (last < pieces.size() && joined(last - 1) && joins(last)) ++last;
        bool latin = false, sure = true;
        for (std::size_t j = i; j < last; ++j) {
            latin = latin || isLatinWord(pieces[j].text) ||
                    (last - i > 1 && hangulAt(j) && pieces[j].confidence < kMisreadSyllable);
            sure = sure && !hasLetters(pieces[j].text) && pieces[j].confidence >= kSureDigits;
        }
        if (latin && !sure) {
            LatinRun run{i,
                         last,
                         at[i],
                         end(last - 1),
                         pieces[i].left,
                         pieces[i].left,
                         i == 0 || !joined(i - 1),
                         last == pieces.size() || !joined(last - 1)};
            for (std::size_t j = i; j < last; ++j) run.right = std::max(run.right, pieces[j].right);
            // The next piece ends the run where it begins: one written after a
            // space may still lie inside the run's box ("Wrap을" as "Wa 을",
            // the particle's box inside the word's).
            if (last < pieces.size() && (joined(last - 1) || pieces[last].left < run.right)) {
                if (!joined(last - 1)) run.spaceAfter = false;
                run.right = std::min(run.right, std::max(pieces[last].left, run.left));
            }
            found.push_back(run);
        }
        i = last;
    }
    return found;
}

std::optional<std::string> fromEnglishLine(std::string_view text, const std::vector<Piece>& pieces,
                                           const std::vector<Piece>& english, int lineHeight,
                                           LatinRun& run) {
    const std::vector<std::size_t> at = piecesAt(text, pieces);
    const int reach = lineHeight / 4;
    // The words whose middles lie in the run, and how far right they reach.
    auto middleIn = [](const Piece& word, int left, int right) {
        const int middle = (word.left + word.right) / 2;
        return middle >= left && middle < right;
    };
    int reachedRight = run.right;
    for (const Piece& word : english)
        if (middleIn(word, run.left, run.right)) reachedRight = std::max(reachedRight, word.right);
    // Unsure lone syllables written on from the run that those words cover.
    std::size_t last = run.last;
    int right = run.right;
    while (last < pieces.size() && at[last] != std::string_view::npos &&
           at[last] == at[last - 1] + pieces[last - 1].text.size() &&
           syllables(pieces[last].text) == 1 && codePoints(pieces[last].text).size() == 1 &&
           pieces[last].confidence < kWeakSyllable &&
           (pieces[last].left + pieces[last].right) / 2 < reachedRight) {
        right = std::max(right, pieces[last].right);
        ++last;
    }
    const int leftBound = run.first > 0 ? pieces[run.first - 1].right - reach : -1;
    const int rightBound = last < pieces.size() ? pieces[last].left + reach : -1;
    std::string read;
    for (const Piece& word : english) {
        const bool inside = middleIn(word, run.left, right);
        const int overlap = std::min(word.right, right) - std::max(word.left, run.left);
        if (!inside) {
            // A word astride the run's edge: the line was cut elsewhere.
            if (overlap > reach) return std::nullopt;
            continue;
        }
        // A mark alone (a bullet, a dash) the Hangul reading has better.
        const std::u32string codes = codePoints(word.text);
        if (word.confidence < kSureContextWord ||
            std::none_of(codes.begin(), codes.end(), isAsciiAlnum))
            return std::nullopt;
        if (leftBound >= 0 && word.left < leftBound) return std::nullopt;
        if (rightBound >= 0 && word.right > rightBound) return std::nullopt;
        if (!read.empty()) read += ' ';
        read += trimWhiteSpace(word.text);
    }
    if (read.empty()) return std::nullopt;
    if (last != run.last) {
        run.last = last;
        run.end = at[last - 1] + pieces[last - 1].text.size();
        run.right = right;
        run.spaceAfter = last == pieces.size() || at[last] != run.end;
    }
    return read;
}

std::string withHangulPunctuation(std::string_view hangul, std::string english) {
    if (const std::size_t lead = leadingQuotes(hangul)) {
        english.erase(0, leadingQuotes(english));
        english.insert(0, hangul.substr(0, lead));
    }
    if (const std::size_t close = closingQuotes(hangul); close != std::string_view::npos) {
        std::size_t end = english.size();
        while (std::size_t mark = std::max(markBefore(english, end, kQuotes),
                                           markBefore(english, end, kCloseMisreads)))
            end -= mark;
        english.erase(std::max(end, std::min(leadingQuotes(english), english.size())));
        english += hangul.substr(close);
    }
    english = alignedMerge(hangul, english);
    const std::pair<std::string_view, std::string_view> plain[] = {
        {"\u2014", "-"}, {"\u2013", "-"}, {"\u00BB", ">"},  {"\u00AB", "<"},
        {"\u2018", "'"}, {"\u2019", "'"}, {"\u201C", "\""}, {"\u201D", "\""}};
    for (const auto& [fancy, ascii] : plain)
        if (hangul.find(ascii) != std::string_view::npos &&
            hangul.find(fancy) == std::string_view::npos)
            replaceAll(english, fancy, ascii);
    return english;
}

std::string_view trimmedToAsciiAlnum(std::string_view text) {
    // ASCII bytes are never part of a longer UTF-8 character.
    auto alnum = [](char c) { return isAsciiAlnum(char32_t(static_cast<unsigned char>(c))); };
    const auto first = std::find_if(text.begin(), text.end(), alnum);
    if (first == text.end()) return {};
    const auto last = std::find_if(text.rbegin(), text.rend(), alnum).base();
    return text.substr(std::size_t(first - text.begin()), std::size_t(last - first));
}

bool putWord(std::string& text, std::vector<Piece>& pieces, std::size_t first, std::size_t last,
             Piece word) {
    if (first > last || last > pieces.size()) return false;
    const std::vector<std::size_t> at = piecesAt(text, pieces);
    if (first < last) {
        if (at[first] == std::string_view::npos || at[last - 1] == std::string_view::npos)
            return false;
        const std::size_t end = at[last - 1] + pieces[last - 1].text.size();
        text.replace(at[first], end - at[first], word.text);
    } else if (first == 0) {
        const std::size_t start = text.find_first_not_of(' ');
        text.insert(start == std::string::npos ? text.size() : start,
                    text.empty() ? word.text : word.text + ' ');
    } else {
        if (at[first - 1] == std::string_view::npos) return false;
        const std::size_t end = at[first - 1] + pieces[first - 1].text.size();
        const bool more = end < text.size();
        text.insert(end, ' ' + word.text + (more && text[end] != ' ' ? " " : ""));
    }
    pieces.erase(pieces.begin() + std::ptrdiff_t(first), pieces.begin() + std::ptrdiff_t(last));
    pieces.insert(pieces.begin() + std::ptrdiff_t(first), std::move(word));
    return true;
}

}  // namespace zr::ocr
