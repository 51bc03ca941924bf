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
Result<UniqueFd> takeLock(const Settings& settings) {
    auto fd = openFile(settings.lockFile, O_RDWR | O_CREAT | kCreateFlags, 0600);
    if (!fd) {
        log(settings, "잠금 파일을 잡지 못했습니다 — 종료(" + fd.error() + ")");
        return fd.failure();
    }
    while (flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
        Error failed = errnoError(settings.lockFile);
        if (failed.code == EINTR) continue;
        if (failed.code == EWOULDBLOCK) {
            log(settings, "이미 다른 수신기가 돌고 있습니다 — 종료");
        } else {
            log(settings, "잠금 파일을 잡지 못했습니다 — 종료(" + failed.message + ")");
        }
        return failed;
    }
    // A lock file left by an older version may be open to everyone.
    fchmod(fd->get(), 0600);
    return std::move(*fd);
}

}  // namespace

int exitStatusFor(int errorCode) {
    return errorCode == EWOULDBLOCK ? 0 : 1;
}

Result<Listening> startUp(const Settings& settings) {
    // A folder that cannot be made shows as the lock file that cannot be opened, with its reason.
    (void)createFolders(settings.supportDir, 0700);

    auto lock = takeLock(settings);
    if (!lock) return lock.failure();

    Listening listening;
    listening.lock = std::move(*lock);
    // Older versions kept ledgers of delivered jobs and of receipts not yet sent under these
    // names, for a backend that sent its jobs again; nothing sends again or reads them now.
    // Removed only with the lock held, and left if they cannot be: they are merely dead weight.
    for (const char* old : {"delivered-jobs", "pending-receipts", "pending-receipts.tmp"}) {
        std::error_code ignored;
        std::filesystem::remove(settings.supportDir / old, ignored);
    }
    listening.socket = bindFirstFreePort(listening.port);
    if (!listening.socket) {
        // The printer's documents come through the inbox, which needs no port: ten users
        // of one machine, or a program squatting the range, must not cost anyone their
        // documents. Only stock socket queues go without. A port file left by an earlier
        // run may name a port someone else holds now, so it goes.
        listening.port = 0;
        std::error_code ignored;
        std::filesystem::remove(settings.portFile, ignored);
        log(settings,
            "포트 " + std::to_string(kPortLow) + "~" + std::to_string(kPortHigh) +
                " 를 모두 못 열었습니다 — 받은 문서함만 받습니다 · 큐=" + settings.queueName);
        signal(SIGPIPE, SIG_IGN);
        return listening;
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
