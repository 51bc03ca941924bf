/*
 * Polls the watched descriptor, once without waiting or repeatedly until a deadline, and runs the
 * serve callback when poll reports it.
 */
#include "listener/beside.h"

#include <poll.h>

#include <cerrno>

namespace zr::listener {

void Beside::serveIfReady() const {
    int watched = fd();
    if (watched < 0 || !serve) return;
    pollfd p{watched, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) serve();
}

void Beside::pause(std::chrono::milliseconds limit) const {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + limit;
    for (;;) {
        // Rounded up: 0.4 ms left waits 1 ms, where rounding down would end the pause early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd(), POLLIN, 0};
        // poll ignores a negative descriptor and simply waits out the time.
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0 && serve) serve();
        if (r < 0 && errno != EINTR) return;
    }
}

}  // namespace zr::listener
