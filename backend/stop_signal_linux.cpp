/*
 * Blocks SIGTERM and opens a signalfd for it, so its arrival shows as a readable descriptor.
 */
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include "backend/stop_signal.h"

namespace zr::backend {

Result<StopSignal> StopSignal::block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Blocking comes first: an unblocked SIGTERM would still end the process by its default
    // action.
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return errnoError("sigprocmask");
    StopSignal stop;
    stop.fd_ = UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!stop.fd_) return errnoError("signalfd");
    return stop;
}

bool StopSignal::arrived() const {
    pollfd p{fd_.get(), POLLIN, 0};
    // Nothing is read here, so the answer stays true once SIGTERM has arrived.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace zr::backend
