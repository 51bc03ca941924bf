#include "ocr/revision.h"

#include <charconv>

namespace zr::ocr {
namespace {

// Large enough for any real major version, small enough that the result fits an int.
constexpr int kMaxMajor = 9999;
constexpr int kMaxMinorOrPatch = 99;

}  // namespace

int parseRevision(std::string_view version) {
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const char* end = version.data() + version.size();
        auto [stop, ec] = std::from_chars(version.data(), end, parts[i]);
        if (ec != std::errc()) {
            if (i == 0 || ec == std::errc::result_out_of_range) return 0;
            break;
        }
        if (parts[i] < 0 || parts[i] > (i == 0 ? kMaxMajor : kMaxMinorOrPatch)) return 0;
        version.remove_prefix(size_t(stop - version.data()));
        if (version.empty() || version.front() != '.') break;
        version.remove_prefix(1);
    }
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

}  // namespace zr::ocr
