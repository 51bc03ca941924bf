// Where a user's listener names the port it accepts jobs on, and how that file
// reads. The listener writes it; the backend, running for that user's job, reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr {

inline const std::string kAppSupportName = "Zerilon PDF";
inline const std::string kPortFileName = "printer-port";
// The port file holds at most five digits; anything longer is not one.
inline constexpr std::size_t kMaxPortFileBytes = 16;

// The user's support folder under `home`: "Library/Application Support/Zerilon PDF".
std::filesystem::path supportFolderOf(const std::filesystem::path& home);

// The port file inside that folder.
std::filesystem::path portFileOf(const std::filesystem::path& home);

// The port a port file's text names: plain decimal digits, no sign, blank,
// leading zero or line end, within kPortLow..kPortHigh (the only ports a
// listener binds, so the file cannot point a reader at any other service).
Result<std::uint16_t> parsePortFile(std::string_view text);

}  // namespace zr
