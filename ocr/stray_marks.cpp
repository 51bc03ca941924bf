#include "ocr/stray_marks.h"

#include <algorithm>
#include <cstddef>

#include "common/unicode.h"

namespace zr::ocr {
namespace {

// A mark this many line heights or more from any word with a letter or digit is
// a speck: the engine spaces a line's words well under a line height apart, so a
// mark that far is no punctuation of theirs.
constexpr int kStrayGapLines = 2;

// Specks read as letters: a word of this many characters at most, with no
// syllable or digit, that the engine is less sure of than kSureSpeckLetters
// ("oo", "Ce", "sO" far past a copy's lines, at 82 to 90).
constexpr std::size_t kSpeckLetters = 3;
constexpr float kSureSpeckLetters = 90;

bool isSpeckLetters(const Piece& word) {
    const std::u32string codes = codePoints(word.text);
    return codes.size() <= kSpeckLetters && word.confidence < kSureSpeckLetters &&
           hangulShare(word.text) == 0 && std::none_of(codes.begin(), codes.end(), [](char32_t c) {
               return c >= U'0' && c <= U'9';
           });
}

// A word that says a line's text is there: one with a letter or a digit, not
// specks read as letters.
bool isText(const Piece& word) {
    return hasLetterOrDigit(word.text) && !isSpeckLetters(word);
}

}  // namespace

std::vector<bool> strayMarks(const std::vector<Piece>& words, int lineHeight) {
    std::vector<bool> stray(words.size(), false);
    // A line of marks alone ("/]", the end of a wrapped cell) says nothing of specks.
    if (std::none_of(words.begin(), words.end(), isText)) return stray;
    const long far = long(kStrayGapLines) * std::max(lineHeight, 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (isText(words[i])) continue;
        bool near = false, before = false, after = false;
        for (std::size_t j = 0; j < words.size() && !near; ++j) {
            if (j == i || !isText(words[j])) continue;
            const bool right = words[j].left >= words[i].right;
            (right ? after : before) = true;
            const long gap =
                right ? long(words[j].left) - words[i].right : long(words[i].left) - words[j].right;
            near = gap < far;
        }
        // Letters between words of text are a word misread ("K|B" for "KiB"),
        // for the Latin runs to read again.
        stray[i] = !near && (!hasLetterOrDigit(words[i].text) || !before || !after);
    }
    return stray;
}

std::string withoutWords(std::string_view text, const std::vector<Piece>& words,
                         const std::vector<bool>& drop) {
    std::string kept;
    std::size_t copied = 0;  // bytes of `text` before this are in `kept` or dropped
    const std::vector<std::size_t> at = piecesAt(text, words);
    for (std::size_t i = 0; i < words.size() && i < drop.size(); ++i) {
        if (!drop[i] || at[i] == std::string_view::npos) continue;
        std::size_t from = at[i];
        while (from > copied && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
        kept.append(text, copied, from - copied);
        copied = at[i] + words[i].text.size();
    }
    kept.append(text, copied, std::string_view::npos);
    return std::string(trimWhiteSpace(kept));
}

}  // namespace zr::ocr
