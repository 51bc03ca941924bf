// The one way every program reads a decimal number from outside text: the whole text, digits
// only (a leading '-' only where T is signed), in range; anything else is nothing.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace zr {

template <class T>
std::optional<T> parseDecimal(std::string_view text) {
    // from_chars accepts a leading '-' for signed types only; a '+' or white space never.
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace zr
