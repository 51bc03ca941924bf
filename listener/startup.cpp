#include "listener/startup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "listener/fileio.h"
#include "listener/log.h"
#include "listener/process.h"
#include "listener/settings.h"
#include "listener/spool.h"
#include "listener/stop_signals.h"

namespace zr::listener {
namespace {

// Wakes the loop now and then so that ended hand-off children are reaped.
constexpr int kReapIntervalMs = 1000;

int bindFirstFreePort() {
    for (std::int64_t p = kPortLow; p <= kPortHigh; ++p) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(p));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 8) == 0) {
            boundPort = p;
            return fd;
        }
        close(fd);
    }
    return -1;
}

void publishPort() {
    tmpPort = portFile;
    tmpPort += ".tmp";
    int fd = open(tmpPort.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = writeAll(fd, std::to_string(boundPort));
    close(fd);
    // rename replaces the old file in one step, so readers never find none.
    if (ok) std::rename(tmpPort.c_str(), portFile.c_str());
}

bool isResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Serves until a stop signal arrives; the job in hand is always finished first.
void serve(StopSignals* stop) {
    for (;;) {
        reapFinished();
        pollfd p[2] = {{listenFd, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        if (poll(p, 2, kReapIntervalMs) <= 0) continue;
        if (p[1].revents != 0) {
            if (int signal = stop->take(); signal != 0) {
                log("종료 신호(" + std::to_string(signal) + ") — 수신을 멈추고 끝냅니다");
                return;
            }
        }
        if (p[0].revents == 0) continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            handle(fd);
            continue;
        }
        int error = errno;
        // Nothing to take after all (the peer gave up between poll and accept).
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
        log("accept 실패 errno=" + std::to_string(error));
        // Retrying at once would burn a core and flood the capped log.
        if (isResourceShortage(error)) usleep(100000);
    }
}

}  // namespace

int runListener(const char* programArgv0) {
    initSettings(programArgv0);

    std::error_code ec;
    std::filesystem::create_directories(supportDir, ec);

    lockFd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        log("이미 다른 수신기가 돌고 있습니다 — 종료");
        return 0;
    }

    listenFd = -1;
    boundPort = 0;
    listenFd = bindFirstFreePort();
    if (listenFd < 0) {
        log("포트 " + std::to_string(kPortLow) + "~" + std::to_string(kPortHigh) +
            " 를 모두 못 열었습니다 — 종료");
        return 1;
    }

    publishPort();
    // Blocked before the ready line, so that a stop sent as soon as the listener
    // says it is ready is never lost to the default action.
    auto stop = StopSignals::install();
    log("수신 시작 127.0.0.1:" + std::to_string(boundPort) + " · 큐=" + kQueueName);
    signal(SIGPIPE, SIG_IGN);
    serve(stop ? &*stop : nullptr);
    // Connections still waiting in the backlog are reset as the socket closes;
    // their senders keep the jobs and send them to the next listener.
    close(listenFd);
    listenFd = -1;
    reapFinished();
    return 0;
}

}  // namespace zr::listener
