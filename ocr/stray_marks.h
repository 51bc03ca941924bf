// Specks beside a line of a copy or a scan, which the engine reads as marks
// ("." "|" ":" "'") far along the line from its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ocr/latin_words.h"

namespace zr::ocr {

// Which of a line's words (in the line's order; the line `lineHeight` pixels
// tall) are stray marks: words without a letter or a digit, and specks read as
// letters before or past the line's text (three characters at most, no
// syllable or digit, read less than 90 sure: "oo", "Ce" far past a copy's
// line), that have no word of text (with a letter or a digit, not such specks)
// within two line heights. A line of marks alone keeps them.
std::vector<bool> strayMarks(const std::vector<Piece>& words, int lineHeight);

// `text`, the engine's line as it wrote it (its words in order, spaced as they
// lie), without the words marked in `drop` and the spaces before each, nor
// white space at its ends. A word not found in `text` leaves it as it is there.
std::string withoutWords(std::string_view text, const std::vector<Piece>& words,
                         const std::vector<bool>& drop);

}  // namespace zr::ocr
