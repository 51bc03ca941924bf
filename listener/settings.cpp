#include "listener/settings.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "listener/home.h"

namespace zr::listener {

std::string kQueueName;
std::filesystem::path home;
std::filesystem::path supportDir;
std::filesystem::path spoolDir;
std::filesystem::path portFile;
std::filesystem::path tmpPort;
std::filesystem::path lockFile;
std::filesystem::path logDir;
std::filesystem::path logFile;
int lockFd = -1;
int listenFd = -1;
std::int64_t boundPort = 0;
std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
std::string argv0;

std::optional<std::chrono::milliseconds> parseIdleTimeout(std::string_view text) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms <= 0 || ms > 86400000)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

void initSettings(const char* programArgv0) {
    const char* queue = std::getenv("ZR_PRINT_QUEUE");
    kQueueName = queue ? queue : "Zerilon_PDF";
    home = homeFolder();
    supportDir = home / ("Library/Application Support/" + kAppSupportName);
    spoolDir = supportDir / "PrintSpool";
    portFile = supportDir / "printer-port";
    lockFile = supportDir / "printer-listener.lock";
    logDir = home / ("Library/Logs/" + kAppSupportName);
    logFile = logDir / "printer.log";
    lockFd = -1;
    listenFd = -1;
    boundPort = 0;
    idleTimeout = kDefaultIdleTimeout;
    if (const char* t = std::getenv("ZR_IDLE_TIMEOUT_MS"))
        if (auto parsed = parseIdleTimeout(t)) idleTimeout = *parsed;
    argv0 = programArgv0 ? programArgv0 : "";
}

}  // namespace zr::listener
