#include "ocr/list_marks.h"

#include <string_view>

namespace zr::ocr {

std::string withBullet(const std::string& text) {
    constexpr std::string_view kAraeA = "\u318D";
    constexpr std::string_view kBullet = "\u2022";
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return text;
    const std::string_view rest = std::string_view(text).substr(start);
    if (!rest.starts_with(kAraeA) || rest.size() == kAraeA.size() || rest[kAraeA.size()] != ' ')
        return text;
    return text.substr(0, start) + std::string(kBullet) + std::string(rest.substr(kAraeA.size()));
}

}  // namespace zr::ocr
