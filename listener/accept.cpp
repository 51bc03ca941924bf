#include "listener/accept.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "listener/handle.h"
#include "listener/log.h"
#include "listener/process.h"

namespace zr::listener {
namespace {

// Wakes the loop now and then so that ended hand-off children are reaped.
constexpr int kReapIntervalMs = 1000;
// A failing accept is retried after this pause, not at once: retrying at once
// would burn a core and flood the capped log.
constexpr useconds_t kShortagePauseUs = 100000;

bool isResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void serve(const Settings& settings, const Listening& listening, StopSignals* stop) {
    RefusalLog refusals;
    for (;;) {
        reapFinished();
        pollfd p[2] = {{listening.socket.get(), POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        if (poll(p, 2, kReapIntervalMs) <= 0) continue;
        if (p[1].revents != 0) {
            if (int signal = stop->take(); signal != 0) {
                log(settings, "종료 신호(" + std::to_string(signal) + ") — 수신을 멈추고 끝냅니다");
                return;
            }
        }
        if (p[0].revents == 0) continue;
        int fd = accept4(listening.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            handle(settings, refusals, fd);
            continue;
        }
        int error = errno;
        // Nothing to take after all (the peer gave up between poll and accept).
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
        log(settings, "accept 실패 errno=" + std::to_string(error));
        if (isResourceShortage(error)) usleep(kShortagePauseUs);
    }
}

}  // namespace zr::listener
