/*
 * Works on a copy of the text: finds each ending by its bytes, then rewrites the syllable before
 * it in place by arithmetic on its code point.
 */
#include "ocr/formal_endings.h"

#include <cstddef>
#include <optional>
#include <string>

#include "common/unicode.h"

namespace zr::ocr {
namespace {

constexpr char32_t kFirstSyllable = U'\uAC00';
constexpr char32_t kLastSyllable = U'\uD7A3';
constexpr char32_t kFinals = 28;  // a syllable's code steps through its finals first
constexpr char32_t kFinalMieum = 16;
constexpr char32_t kFinalBieup = 17;
constexpr std::size_t kSyllableBytes = 3;  // every syllable is three bytes of UTF-8

// The three bytes need not be one character: "ab " is three code points, so it gives nullopt.
std::optional<char32_t> syllableAt(std::string_view text, std::size_t at) {
    const std::u32string codes = codePoints(text.substr(at, kSyllableBytes));
    if (codes.size() != 1 || codes[0] < kFirstSyllable || codes[0] > kLastSyllable)
        return std::nullopt;
    return codes[0];
}

}  // namespace

std::string withFormalEndings(std::string_view text) {
    std::string spelt(text);
    for (std::string_view ending : {std::string_view("니다"), std::string_view("니까")}) {
        // Starting three bytes in keeps `at - kSyllableBytes` from wrapping below zero.
        for (std::size_t at = spelt.find(ending, kSyllableBytes); at != std::string::npos;
             at = spelt.find(ending, at + ending.size())) {
            const std::size_t before = at - kSyllableBytes;
            const std::optional<char32_t> syllable = syllableAt(spelt, before);
            // 큼 (U+D07C) lies 9340 past the first syllable, and 9340 % 28 is 16, so it goes on;
            // one code further is 큽.
            if (!syllable || (*syllable - kFirstSyllable) % kFinals != kFinalMieum) continue;
            // Old and new syllable both take three bytes, so `at` still points at the ending.
            spelt.replace(before, kSyllableBytes,
                          utf8Of(std::u32string(1, *syllable + (kFinalBieup - kFinalMieum))));
        }
    }
    return spelt;
}

}  // namespace zr::ocr
