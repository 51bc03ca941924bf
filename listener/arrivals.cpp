#include "listener/arrivals.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "common/socket_owner.h"
#include "listener/log.h"

namespace zr::listener {
namespace {

// A failing accept is retried after this pause, not at once: retrying at once
// would burn a core and flood the capped log.
constexpr std::chrono::milliseconds kShortagePause{100};

bool isResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void logRefusal(const Settings& settings, RefusalLog& refusals, const std::string& sender,
                const std::string& message) {
    if (auto line = refusals.note(sender, message, RefusalLog::Clock::now())) log(settings, *line);
}

Arrivals::Arrivals(const Settings& settings, int listenFd, RefusalLog& refusals)
    : settings_(settings), listenFd_(listenFd), refusals_(refusals) {}

int Arrivals::watchFd() const {
    if (stopped_ || held_.size() >= kMaxHeldConnections) return -1;
    if (std::chrono::steady_clock::now() < pausedUntil_) return -1;
    return listenFd_;
}

Beside Arrivals::beside() {
    return Beside{[this] { return watchFd(); }, [this] { take(); }};
}

void Arrivals::take() {
    while (watchFd() >= 0) {
        UniqueFd fd(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) {
            int error = errno;
            // Nothing more to take (or the peer gave up between poll and accept).
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
                return;
            log(settings_, "accept 실패 errno=" + std::to_string(error));
            if (isResourceShortage(error))
                pausedUntil_ = std::chrono::steady_clock::now() + kShortagePause;
            return;
        }
        // Named now, before anything else: a sender that sends its job and closes at once
        // belongs to no one a moment later. One the kernel cannot name is never taken for
        // anyone: it gets no receipt and may send again.
        auto owner = peerSocketOwner(fd.get());
        if (!owner) {
            logRefusal(settings_, refusals_, "unknown",
                       "보낸 사용자를 알 수 없는 연결 — 받지 않고 닫습니다(" + owner.error() + ")");
            continue;
        }
        SenderKind kind = senderKind(settings_, *owner);
        if (kind == SenderKind::refused) {
            std::string sender = "uid=" + std::to_string(*owner);
            logRefusal(settings_, refusals_, sender,
                       "허용되지 않은 사용자(" + sender + ")의 연결 — 닫습니다");
            continue;
        }
        held_.push_back(Arrival{std::move(fd), *owner, kind});
    }
}

std::optional<Arrival> Arrivals::next() {
    if (held_.empty()) return std::nullopt;
    Arrival first = std::move(held_.front());
    held_.pop_front();
    return first;
}

void Arrivals::keepOnlyFinished() {
    stopped_ = true;
    std::deque<Arrival> finished;
    for (auto& arrival : held_) {
        // POLLRDHUP: the sender has shut its side, whatever it sent is here already.
        pollfd p{arrival.fd.get(), POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)))
            finished.push_back(std::move(arrival));
    }
    held_ = std::move(finished);
}

}  // namespace zr::listener
