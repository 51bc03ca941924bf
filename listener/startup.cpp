#include "listener/startup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "listener/log.h"

namespace zr::listener {
namespace {

constexpr int kBacklog = 8;

UniqueFd bindFirstFreePort(std::int64_t& port) {
    for (std::int64_t p = kPortLow; p <= kPortHigh; ++p) {
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) continue;
        int one = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(p));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(fd.get(), kBacklog) == 0) {
            port = p;
            return fd;
        }
    }
    return UniqueFd();
}

// Only a lock that another process holds means another listener runs; a lock
// file that cannot be opened or locked is a fault the service manager should see.
std::variant<UniqueFd, int> takeLock(const Settings& settings) {
    UniqueFd fd(open(settings.lockFile.c_str(), O_RDWR | O_CREAT | kCreateFlags, 0600));
    int error = errno;
    if (fd) {
        while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            if (error == EINTR) continue;
            if (error == EWOULDBLOCK) {
                log(settings, "이미 다른 수신기가 돌고 있습니다 — 종료");
                return 0;
            }
            fd.reset();
            break;
        }
    }
    if (fd) {
        // A lock file left by an older version may be open to everyone.
        fchmod(fd.get(), 0600);
        return fd;
    }
    log(settings,
        "잠금 파일을 잡지 못했습니다 — 종료(" + errnoMessage(settings.lockFile, error) + ")");
    return 1;
}

}  // namespace

std::variant<Listening, int> startUp(const Settings& settings) {
    // A folder that cannot be made shows as the lock file that cannot be opened, with its reason.
    (void)createFolders(settings.supportDir, 0700);

    auto lock = takeLock(settings);
    if (auto* status = std::get_if<int>(&lock)) return *status;

    Listening listening;
    listening.lock = std::move(std::get<UniqueFd>(lock));
    // Older versions kept a ledger of delivered jobs under this name; nothing reads it now.
    // Removed only with the lock held, and left if it cannot be: it is merely dead weight.
    std::error_code ignored;
    std::filesystem::remove(settings.supportDir / "delivered-jobs", ignored);
    listening.socket = bindFirstFreePort(listening.port);
    if (!listening.socket) {
        log(settings, "포트 " + std::to_string(kPortLow) + "~" + std::to_string(kPortHigh) +
                          " 를 모두 못 열었습니다 — 종료");
        return 1;
    }

    // rename replaces the old port file in one step, so readers never find none. A port file
    // that cannot be written leaves the old one, or none: the listener serves all the same, and
    // whoever reads it finds this one by trying the range.
    ReplaceOptions portFile;
    portFile.temporary = settings.tmpPort;
    (void)replaceDurably(settings.portFile, std::to_string(listening.port), portFile);
    log(settings,
        "수신 시작 127.0.0.1:" + std::to_string(listening.port) + " · 큐=" + settings.queueName);
    signal(SIGPIPE, SIG_IGN);
    return listening;
}

}  // namespace zr::listener
