/*
 * Appends each string's bytes to one shared buffer and records its end offset: "ab", "", "c" give
 * "abc" and 2, 2, 3.
 */
#include "ocr/string_list.h"

#include <limits>

namespace zr::ocr {

StringList::StringList(std::initializer_list<std::string_view> items) {
    for (std::string_view item : items) push_back(item);
}

StringList::StringList(const std::vector<std::string>& items) {
    for (const std::string& item : items) push_back(item);
}

bool StringList::push_back(std::string_view item) {
    // Subtracting cannot wrap, since this check keeps the buffer within 32 bits.
    if (item.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) return false;
    bytes_ += item;
    ends_.push_back(std::uint32_t(bytes_.size()));
    return true;
}

void StringList::clear() {
    // Swapping with a temporary frees the capacity, which clear() may keep.
    std::string().swap(bytes_);
    std::vector<std::uint32_t>().swap(ends_);
}

}  // namespace zr::ocr
