// The listener's log: one "[yyyy-MM-dd HH:mm:ss] message" line per call in
// the settings' logFile, trimmed to its last kMaxLogBytes / 2 bytes once it has
// grown past kMaxLogBytes. Calls are serialised, return when the line is in the
// file, and never report a failure. The log is private to the user (folder
// 0700, file 0600), and anything in its place that is not a regular file (a
// FIFO, a device, a symlink) is left alone: the line is then dropped.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zr::listener {

struct Settings;

void log(const Settings& settings, std::string_view message);

// Local time formatted with a strftime pattern.
std::string localTime(const char* pattern, std::time_t when);

// The last `keep` bytes (or fewer, in a smaller file) of the file `fd` of
// `size` bytes, read from where they start: a log of hundreds of megabytes is
// never read whole. Nothing when reading fails.
std::optional<std::string> logTail(int fd, std::int64_t size, std::int64_t keep);

// What stays of a log of `contents` before the next entry: all of it while it
// is at most `cap` bytes, otherwise its last cap / 2 bytes, cut at a byte.
std::string_view trimmedLog(std::string_view contents, std::int64_t cap);

}  // namespace zr::listener
