#include "common/unicode.h"

#include <glib.h>

namespace zr {
namespace {

bool isSpaceSeparatorOrTab(gunichar c) {
    return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

// GLib's notion of space leaves out the vertical tab and U+0085, which are white
// space in Unicode's sense too.
bool isWhiteSpace(gunichar c) {
    return g_unichar_isspace(c) || c == '\v' || c == 0x85;
}

// The character that starts at `at`, when it is whole UTF-8 ending no later than `end`.
bool charAt(const char* at, const char* end, gunichar& c, const char*& next) {
    c = g_utf8_get_char_validated(at, static_cast<gssize>(end - at));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    next = g_utf8_next_char(at);
    return next <= end;
}

template <typename Trimmed>
std::string_view trimWhere(std::string_view text, Trimmed trimmed) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    gunichar c = 0;
    const char* next = nullptr;
    while (begin < end && charAt(begin, end, c, next) && trimmed(c)) begin = next;
    while (end > begin) {
        const char* prev = g_utf8_find_prev_char(begin, end);
        if (!prev || !charAt(prev, end, c, next) || next != end || !trimmed(c)) break;
        end = prev;
    }
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

std::optional<std::size_t> leadingCharLength(std::string_view text) {
    if (text.empty()) return 0;
    gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c == static_cast<gunichar>(-2)) {
        // GLib calls any lead byte with continuation bytes after it a partial character; it is
        // one only if some ending makes it whole (not overlong, no surrogate, at most U+10FFFF).
        // Only the second byte is constrained, and it is either there already or one of these.
        auto whole = static_cast<std::size_t>(g_utf8_skip[static_cast<guchar>(text[0])]);
        if (whole <= text.size() || whole > 4) return std::nullopt;
        for (char fill : {'\x80', '\xBF'}) {
            std::string completed(text);
            completed.append(whole - text.size(), fill);
            if (g_utf8_validate(completed.data(), static_cast<gssize>(whole), nullptr)) return 0;
        }
        return std::nullopt;
    }
    if (c == static_cast<gunichar>(-1)) return std::nullopt;
    return static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data());
}

bool isValidUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

bool startsWithDecimalDigit(std::string_view text) {
    if (text.empty()) return false;
    gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    return g_unichar_type(c) == G_UNICODE_DECIMAL_NUMBER;
}

bool hasLetterOrDigit(std::string_view text) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    gunichar c = 0;
    const char* next = nullptr;
    while (at < end && charAt(at, end, c, next)) {
        if (g_unichar_isalnum(c)) return true;
        at = next;
    }
    return false;
}

std::string_view trimSpaceSeparators(std::string_view text) {
    return trimWhere(text, isSpaceSeparatorOrTab);
}

std::string_view trimWhiteSpace(std::string_view text) {
    return trimWhere(text, isWhiteSpace);
}

std::u32string codePoints(std::string_view text) {
    std::u32string codes;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    gunichar c = 0;
    const char* next = nullptr;
    while (at < end) {
        const bool whole = charAt(at, end, c, next);
        codes += whole ? char32_t(c) : char32_t(0xFFFD);
        at = whole ? next : at + 1;
    }
    return codes;
}

std::string utf8Of(std::u32string_view codes) {
    std::string text;
    for (const char32_t code : codes) {
        gchar bytes[6];
        if (g_unichar_validate(code))
            text.append(bytes, std::size_t(g_unichar_to_utf8(code, bytes)));
    }
    return text;
}

}  // namespace zr
