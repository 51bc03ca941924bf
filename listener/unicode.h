// The few Unicode facts the lpq parser needs, from the platform's Unicode tables.
#pragma once

#include <string_view>

namespace zr::listener {

bool isValidUtf8(std::string_view text);

// Whether the first character of valid UTF-8 `text` is a decimal digit (category Nd).
bool startsWithDecimalDigit(std::string_view text);

// Valid UTF-8 `text` without leading and trailing space separators (category Zs) and tabs.
std::string_view trimSpaceSeparators(std::string_view text);

}  // namespace zr::listener
