// The few Unicode facts the programs need, from the platform's Unicode tables
// rather than tables of our own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zr {

bool isValidUtf8(std::string_view text);

// The length in bytes of the UTF-8 character that starts `text` (not empty): its length when
// it is whole; 0 when `text` ends inside a character that would be valid (one cut short);
// nothing when the bytes there are no UTF-8.
std::optional<std::size_t> leadingCharLength(std::string_view text);

// Whether the first character of valid UTF-8 `text` is a decimal digit (category Nd).
bool startsWithDecimalDigit(std::string_view text);

// Whether valid UTF-8 `text` holds a letter or a digit (categories L and N) anywhere;
// bytes that are no UTF-8 hold none.
bool hasLetterOrDigit(std::string_view text);

// Valid UTF-8 `text` without leading and trailing space separators (category Zs) and tabs.
std::string_view trimSpaceSeparators(std::string_view text);

// `text` without leading and trailing white space and line breaks: every
// separator (categories Zs, Zl, Zp), tab, line feed, vertical tab, form feed,
// carriage return and next line (U+0085). Trimming stops at a byte sequence
// that is not UTF-8, which is kept.
std::string_view trimWhiteSpace(std::string_view text);

// The code points of UTF-8 `text`; each byte that starts no whole character
// (NUL too) as U+FFFD.
std::u32string codePoints(std::string_view text);

// UTF-8 for code points; those that are no characters are left out.
std::string utf8Of(std::u32string_view codes);

}  // namespace zr
