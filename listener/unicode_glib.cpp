/*
 * Decodes UTF-8 through GLib one code point at a time; trimSpaceSeparators does not check the
 * encoding, so its text must already be valid.
 */
#include "listener/unicode.h"

#include <glib.h>

namespace zr::listener {
namespace {

bool isTrimmed(gunichar c) {
    return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

bool startsWithDecimalDigit(std::string_view text) {
    if (text.empty()) return false;
    gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    // GLib returns -1 for a malformed sequence and -2 for one cut short; neither is a character to
    // classify.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    return g_unichar_type(c) == G_UNICODE_DECIMAL_NUMBER;
}

std::string_view trimSpaceSeparators(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end) {
        const char* next = g_utf8_next_char(begin);
        if (!isTrimmed(g_utf8_get_char(begin))) break;
        begin = next;
    }
    // All-blank text leaves begin equal to end, so this loop is skipped and the view is empty.
    while (end > begin) {
        const char* prev = g_utf8_prev_char(end);
        if (!isTrimmed(g_utf8_get_char(prev))) break;
        end = prev;
    }
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace zr::listener
