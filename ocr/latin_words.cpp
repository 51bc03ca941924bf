#include "ocr/latin_words.h"

namespace zr::ocr {
namespace {

// Code point at `i` of well-formed UTF-8 (as the engine writes it), advancing
// `i`; a malformed byte is returned as itself and skipped.
char32_t next(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t code = more == 3   ? lead & 0x07
                    : more == 2 ? lead & 0x0F
                    : more == 1 ? lead & 0x1F
                                : lead;
    for (; more > 0 && i < text.size(); --more) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) break;
        code = (code << 6) | (byte & 0x3F);
        ++i;
    }
    return code;
}

bool isSyllable(char32_t code) {
    return code >= 0xAC00 && code <= 0xD7A3;
}

bool isJamo(char32_t code) {
    return (code >= 0x1100 && code <= 0x11FF) || (code >= 0x3130 && code <= 0x318F) ||
           (code >= 0xA960 && code <= 0xA97F) || (code >= 0xD7B0 && code <= 0xD7FF);
}

}  // namespace

bool isLatinWord(std::string_view text) {
    bool readable = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = next(text, i);
        if (isSyllable(code)) return false;
        readable = readable || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
                   (code >= '0' && code <= '9') || isJamo(code);
    }
    return readable;
}

double hangulShare(std::string_view text) {
    int syllables = 0, characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = next(text, i);
        if (code == ' ' || code == '\n' || code == '\t' || code == '\r') continue;
        ++characters;
        if (isSyllable(code)) ++syllables;
    }
    return characters == 0 ? 0 : double(syllables) / characters;
}

}  // namespace zr::ocr
