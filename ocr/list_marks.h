// The mark that begins a list item, as the Hangul model writes it. Pure
// function over a line's text; no engine here.
#pragma once

#include <string>
#include <vector>

#include "ocr/latin_words.h"

namespace zr::ocr {

// The line's text with a leading "ㆍ" (U+318D, an old vowel no modern word is
// made of alone) followed by a space written as the bullet "•" it is: the
// Hangul model reads a list's round bullet as that vowel. Any other text as it
// is, "ㆍ" between words ("가ㆍ나") too.
std::string withBullet(const std::string& text);

// `text`, a line as the engine wrote it, and its `pieces` (in order) begun
// with "• " for a bullet seen on the page from pixel `bulletLeft` to
// `bulletRight`, on a line `lineHeight` tall: the leading pieces whose middles
// lie before a quarter of a line past the bullet and that hold no Hangul
// syllable and two characters at most (the engine's ".", "ㆍ", "e" for the
// bullet) go, and a piece "•" stands for it. A line already begun with "•"
// stays as it is, and so does one whose pieces are not found in `text`.
void putBullet(std::string& text, std::vector<Piece>& pieces, int bulletLeft, int bulletRight,
               int lineHeight);

}  // namespace zr::ocr
