#include "ocr/formal_endings.h"

#include <cstddef>
#include <optional>

namespace zr::ocr {
namespace {

constexpr char32_t kFirstSyllable = U'\uAC00';
constexpr char32_t kLastSyllable = U'\uD7A3';
constexpr char32_t kFinals = 28;  // a syllable's code steps through its finals first
constexpr char32_t kFinalMieum = 16;
constexpr char32_t kFinalBieup = 17;
constexpr std::size_t kSyllableBytes = 3;  // every syllable is three bytes of UTF-8

std::optional<char32_t> syllableAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return char32_t(static_cast<unsigned char>(text[at + i]));
    };
    if (byte(0) >> 4 != 0xE || byte(1) >> 6 != 2 || byte(2) >> 6 != 2) return std::nullopt;
    const char32_t code = (byte(0) & 0xF) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    if (code < kFirstSyllable || code > kLastSyllable) return std::nullopt;
    return code;
}

void writeSyllable(std::string& text, std::size_t at, char32_t code) {
    text[at] = char(0xE0 | code >> 12);
    text[at + 1] = char(0x80 | (code >> 6 & 0x3F));
    text[at + 2] = char(0x80 | (code & 0x3F));
}

}  // namespace

std::string withFormalEndings(std::string_view text) {
    std::string spelt(text);
    for (std::string_view ending : {std::string_view("니다"), std::string_view("니까")}) {
        for (std::size_t at = spelt.find(ending, kSyllableBytes); at != std::string::npos;
             at = spelt.find(ending, at + ending.size())) {
            const std::size_t before = at - kSyllableBytes;
            const std::optional<char32_t> syllable = syllableAt(spelt, before);
            if (!syllable || (*syllable - kFirstSyllable) % kFinals != kFinalMieum) continue;
            writeSyllable(spelt, before, *syllable + (kFinalBieup - kFinalMieum));
        }
    }
    return spelt;
}

}  // namespace zr::ocr
