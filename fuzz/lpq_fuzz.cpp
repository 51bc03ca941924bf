// Any bytes as the listing lpq printed. Besides crashes, it checks what holds for
// every name the parser returns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "listener/jobname.h"

namespace {

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view listing(reinterpret_cast<const char*>(data), size);
    auto job = zr::listener::parseLpq(listing);
    if (!job) return 0;
    // Columns are joined by single spaces and the ends trimmed, so a name is never
    // empty, holds no tab, line feed or double space, and is UTF-8 even where the
    // listing holds characters cut short.
    const std::string& n = job->name;
    if (job->id < 0) std::abort();
    if (n.empty() || n.front() == ' ' || n.back() == ' ') std::abort();
    if (n.find('\t') != std::string::npos || n.find('\n') != std::string::npos) std::abort();
    if (n.find("  ") != std::string::npos) std::abort();
    if (!validUtf8(n)) std::abort();
    if (listing.find("active") == std::string_view::npos) std::abort();
    return 0;
}
