// The mark that begins a list item, as the Hangul model writes it. Pure
// function over a line's text; no engine here.
#pragma once

#include <string>

namespace zr::ocr {

// The line's text with a leading "ㆍ" (U+318D, an old vowel no modern word is
// made of alone) followed by a space written as the bullet "•" it is: the
// Hangul model reads a list's round bullet as that vowel. Any other text as it
// is, "ㆍ" between words ("가ㆍ나") too.
std::string withBullet(const std::string& text);

}  // namespace zr::ocr
