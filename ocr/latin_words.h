// Which words of a Hangul reading the English model should read again.
#pragma once

#include <string_view>

namespace zr::ocr {

// True for a word of the Hangul model's reading (UTF-8) that holds no Hangul
// syllable but some Latin letter, digit or lone jamo: the model reads Latin
// words as other Latin ("KiB"), as digits ("unlink" as "11") or as jamo ("c" as
// "ㄷ"), which printed Korean, written in syllables, hardly ever holds alone.
// Words of punctuation alone are left as read.
bool isLatinWord(std::string_view text);

// The share of Hangul syllables among the characters of UTF-8 text that are
// not white space; 0 for text without any.
double hangulShare(std::string_view text);

}  // namespace zr::ocr
