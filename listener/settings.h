// The listener's process-wide values. initSettings() computes them once, in a
// fixed order, before anything else runs; afterwards they are only read.
// lockFd, listenFd, boundPort and tmpPort are filled in by start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zr::listener {

inline const std::string kAppSupportName = "Zerilon PDF";
extern std::string kQueueName;
inline constexpr std::int64_t kPortLow = 9631;
inline constexpr std::int64_t kPortHigh = 9640;
inline constexpr std::int64_t kMaxJobBytes = 536870912;
inline constexpr std::int64_t kMaxLogBytes = 524288;

extern std::filesystem::path home;
extern std::filesystem::path supportDir;
extern std::filesystem::path spoolDir;
extern std::filesystem::path portFile;
extern std::filesystem::path tmpPort;
extern std::filesystem::path lockFile;
extern std::filesystem::path logDir;
extern std::filesystem::path logFile;

extern int lockFd;
extern int listenFd;
extern std::int64_t boundPort;

// How long a connection may stay silent before its job is dropped.
extern std::chrono::milliseconds idleTimeout;
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{120000};

// argv[0] as the process was started; empty when it had none.
extern std::string argv0;

void initSettings(const char* programArgv0);

// A positive millisecond count of at most one day, or nothing.
std::optional<std::chrono::milliseconds> parseIdleTimeout(std::string_view text);

}  // namespace zr::listener
