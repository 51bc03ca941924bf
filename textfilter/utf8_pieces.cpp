#include "textfilter/utf8_pieces.h"

#include "common/unicode.h"

namespace zr::textfilter {
namespace {

// The length of the character a lead byte starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::size_t decodableLength(std::string_view bytes) {
    // A character is at most four bytes, so only the last three can be the start of one cut off.
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = sequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

std::u32string Utf8Pieces::decode(std::string_view piece) {
    held_.append(piece);
    const std::size_t length = decodableLength(held_);
    std::u32string codes = zr::codePoints(std::string_view(held_).substr(0, length));
    held_.erase(0, length);
    return codes;
}

std::u32string Utf8Pieces::finish() {
    std::u32string codes = zr::codePoints(held_);
    held_.clear();
    return codes;
}

}  // namespace zr::textfilter
