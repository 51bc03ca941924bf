/*
 * Builds the path of the port file from a home folder and turns that file's text into a port
 * number, with one accepted spelling for each port.
 */
#include "common/port_file.h"

#include <charconv>

#include "common/delivery.h"

namespace zr {

std::filesystem::path supportFolderOf(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / kAppSupportName;
}

std::filesystem::path portFileOf(const std::filesystem::path& home) {
    return supportFolderOf(home) / kPortFileName;
}

Result<std::uint16_t> parsePortFile(std::string_view text) {
    auto refuse = [&] {
        return Error{"the port file does not hold a port from " + std::to_string(kPortLow) +
                     " to " + std::to_string(kPortHigh)};
    };
    // Five digits reach at most 99999, which cannot overflow the unsigned below. Refusing a
    // leading '0' also refuses "0" itself.
    if (text.empty() || text.size() > 5 || text[0] == '0') return refuse();
    for (char c : text)
        if (c < '0' || c > '9') return refuse();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < kPortLow ||
        value > kPortHigh)
        return refuse();
    return static_cast<std::uint16_t>(value);
}

}  // namespace zr
