/*
 * Gathers the environment, the user database and the print system's configuration into one
 * Settings value. readSettings builds the paths outward from the home folder, then fills in the
 * uids through the helpers above it. A lookup that fails in those helpers leaves a default, an
 * empty name or no uid, so start-up goes on without it.
 */
#include "listener/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "common/account.h"
#include "common/decimal.h"
#include "common/fileio.h"
#include "common/inbox.h"
#include "listener/home.h"

namespace zr::listener {
namespace {

// A configuration file is a few kilobytes; anything past this is not one.
constexpr size_t kMaxConfBytes = size_t{1} << 20;

std::vector<uid_t> allowedPeers() {
    // For root both entries are 0; sorting brings equal uids together, as unique needs, and one
    // remains.
    std::vector<uid_t> uids{geteuid(), 0};
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

std::optional<uid_t> printSystemUid() {
    // A missing or unreadable file leaves the print system's own default, "lp".
    auto conf = readRegularFile(kCupsFilesConf, kMaxConfBytes);
    auto account = accountNamed(cupsBackendUser(conf ? *conf : std::string()));
    if (!account) return std::nullopt;
    return account->uid;
}

std::string nameOf(uid_t uid) {
    auto account = accountOf(uid);
    return account ? account->name : std::string();
}

}  // namespace

std::optional<std::chrono::milliseconds> parseIdleTimeout(std::string_view text) {
    auto ms = parseDecimal<long long>(text);
    // 1 to 86400000 pass; 0, negatives and 86400001 give nothing, and readSettings then keeps its
    // default.
    if (!ms || *ms <= 0 || *ms > 86400000) return std::nullopt;
    return std::chrono::milliseconds(*ms);
}

std::string cupsBackendUser(std::string_view confText) {
    std::string user = "lp";
    constexpr std::string_view kBlanks = " \t\r";
    while (!confText.empty()) {
        size_t eol = confText.find('\n');
        std::string_view line = confText.substr(0, eol);
        // A last line without a newline leaves confText empty, which ends the loop.
        confText = eol == std::string_view::npos ? std::string_view() : confText.substr(eol + 1);
        size_t start = line.find_first_not_of(kBlanks);
        if (start == std::string_view::npos) continue;
        line = line.substr(start, line.find_last_not_of(kBlanks) - start + 1);
        size_t gap = line.find_first_of(kBlanks);
        // The name must match exactly, case included, with a blank after it: "User print" sets
        // "print", while "Users print", "#User print" and a bare "User" are passed over.
        if (gap == std::string_view::npos || line.substr(0, gap) != "User") continue;
        // The line's end is already trimmed, so something other than a blank follows the gap and
        // the search cannot give npos, on which substr would throw.
        std::string_view value = line.substr(line.find_first_not_of(kBlanks, gap));
        if (!value.empty()) user = std::string(value);
    }
    return user;
}

Settings readSettings(const char* programArgv0) {
    Settings s;
    const char* queue = std::getenv("ZR_PRINT_QUEUE");
    s.queueName = queue ? queue : "Zerilon_PDF";
    s.home = homeFolder();
    s.supportDir = supportFolderOf(s.home);
    s.spoolDir = s.supportDir / "PrintSpool";
    s.portFile = portFileOf(s.home);
    // The temporary file sits beside the port file because a rename replaces one with the other,
    // which works only within one file system.
    s.tmpPort = s.portFile;
    s.tmpPort += ".tmp";
    s.lockFile = s.supportDir / "printer-listener.lock";
    s.logDir = s.home / ("Library/Logs/" + kAppSupportName);
    s.logFile = s.logDir / "printer.log";
    if (const char* t = std::getenv("ZR_IDLE_TIMEOUT_MS"))
        if (auto parsed = parseIdleTimeout(t)) s.idleTimeout = *parsed;
    s.argv0 = programArgv0 ? programArgv0 : "";
    s.allowedPeers = allowedPeers();
    s.printSystemUid = printSystemUid();
    s.uid = geteuid();
    s.userName = nameOf(s.uid);
    s.inboxRoot = inbox::rootFromEnvironment();
    return s;
}

}  // namespace zr::listener
