// The listener's settings and paths, read once at start into one value that
// main passes down; nothing here changes afterwards.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/delivery.h"
#include "common/port_file.h"

namespace zr::listener {

inline constexpr std::int64_t kMaxLogBytes = 524288;
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{120000};
// Where the print system names the user its backends run as.
inline const std::filesystem::path kCupsFilesConf = "/etc/cups/cups-files.conf";

struct Settings {
    std::string queueName;
    std::filesystem::path home;
    std::filesystem::path supportDir;
    std::filesystem::path spoolDir;
    std::filesystem::path portFile;
    std::filesystem::path tmpPort;
    std::filesystem::path lockFile;
    std::filesystem::path logDir;
    std::filesystem::path logFile;
    // How long a connection may go without delivering before its job is dropped.
    std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
    // argv[0] as the process was started; empty when it had none.
    std::string argv0;
    // Who may deliver jobs over TCP as such: this user, and root.
    std::vector<uid_t> allowedPeers;
    // The user the print system runs other backends as (a stock socket queue):
    // its job is taken only while every job the print system is printing to
    // this listener's address is `userName`'s.
    std::optional<uid_t> printSystemUid;
    // This user's login name, as the print system names a job's owner.
    std::string userName;
    // Whom this listener serves, and the system spool folder that holds every user's inbox
    // (ZR_INBOX_ROOT, else /var/spool/zr-pdf).
    uid_t uid = 0;
    std::filesystem::path inboxRoot;
};

// Reads the environment (ZR_PRINT_QUEUE, ZR_IDLE_TIMEOUT_MS, ZR_INBOX_ROOT, HOME), the user
// database and the print system's configuration. Never fails.
Settings readSettings(const char* programArgv0);

// A positive millisecond count of at most one day, or nothing.
std::optional<std::chrono::milliseconds> parseIdleTimeout(std::string_view text);

// The user the print system runs its backends as: the last "User" line of a
// cups-files.conf text, else "lp".
std::string cupsBackendUser(std::string_view confText);

}  // namespace zr::listener
