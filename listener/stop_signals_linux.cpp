/*
 * Turns stop signals into records read from a descriptor, with one signal set used both for
 * blocking and for reading.
 */
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "listener/stop_signals.h"

namespace zr::listener {
namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

std::optional<StopSignals> StopSignals::install() {
    sigset_t set = stopSet();
    sigset_t old;
    // Blocking comes first: a signal arriving before the descriptor opens then stays pending and
    // can still be read, instead of ending the process.
    if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0) return std::nullopt;
    int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return std::nullopt;
    }
    return StopSignals(fd);
}

StopSignals::StopSignals(StopSignals&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) close(fd_);
}

int StopSignals::take() {
    signalfd_siginfo info;
    for (;;) {
        ssize_t n = read(fd_, &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        // With nothing pending the non-blocking read fails at once, so the caller gets 0 and never
        // waits here.
        if (n != static_cast<ssize_t>(sizeof info)) return 0;
        return static_cast<int>(info.ssi_signo);
    }
}

}  // namespace zr::listener
