#include "backend/deliver.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <thread>

#include "common/delivery.h"

namespace zr::backend {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kChunkBytes = 65536;
// Between connection attempts: quick at first, so a listener that is merely
// restarting gets the job within moments, then no busier than every few seconds.
constexpr milliseconds kFirstPause{250};
constexpr milliseconds kLongestPause{5000};

// The one owner of the connection's descriptor.
class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Connects to one address without outliving the deadline; -1 on failure.
Socket connectOne(const addrinfo& address, Clock::time_point deadline) {
    Socket s(socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    address.ai_protocol));
    if (s.get() < 0) return Socket();
    if (connect(s.get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return Socket();
        pollfd p{s.get(), POLLOUT, 0};
        int ready;
        do ready = poll(&p, 1, std::max(remainingMs(deadline), 1));
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready <= 0 || getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
            error != 0)
            return Socket();
    }
    int flags = fcntl(s.get(), F_GETFL);
    if (flags < 0 || fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Socket();
    // Should this process end before the job is confirmed (the job is cancelled,
    // the print system stops), the listener sees a reset, never a clean end that
    // would pass a cut-off job as a whole one.
    linger abort{1, 0};
    setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return s;
}

Socket connectOnce(const DeviceUri& uri, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(uri.port);
    if (getaddrinfo(uri.host.c_str(), port.c_str(), &hints, &found) != 0) return Socket();
    Socket s;
    for (addrinfo* a = found; a && s.get() < 0; a = a->ai_next) s = connectOne(*a, deadline);
    freeaddrinfo(found);
    return s;
}

// Keeps trying until something accepts or the connect time-out has passed.
Socket connectWithin(const DeviceUri& uri, const Report& report) {
    const auto deadline = Clock::now() + uri.connectTimeout;
    milliseconds pause = kFirstPause;
    bool told = false;
    for (;;) {
        Socket s = connectOnce(uri, deadline);
        if (s.get() >= 0 || Clock::now() >= deadline) {
            if (told) report("STATE: -connecting-to-device");
            return s;
        }
        if (!told) {
            report("STATE: +connecting-to-device");
            report("INFO: Waiting for the PDF listener at " + uri.host + ":" +
                   std::to_string(uri.port));
            told = true;
        }
        std::this_thread::sleep_for(
            std::min<milliseconds>(pause, milliseconds(remainingMs(deadline))));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool hasReceipt(std::string_view bytes) {
    return bytes.find(zr::kReceiptByte) != std::string_view::npos;
}

// After a failed send: the listener may have refused the job for good, sent its
// receipt and closed without reading the rest, which resets the connection.
bool receiptAlreadyArrived(int fd) {
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (hasReceipt({buffer.data(), static_cast<std::size_t>(n)})) return true;
    }
}

enum class Sent { All, InputFailed, PeerGone };

Sent sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Sent::PeerGone;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Sent::All;
}

Sent streamJob(int inputFd, int fd) {
    std::array<char, kChunkBytes> buffer;
    for (;;) {
        ssize_t n = read(inputFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Sent::InputFailed;
        if (n == 0) return Sent::All;
        if (Sent s = sendAll(fd, {buffer.data(), static_cast<std::size_t>(n)}); s != Sent::All)
            return s;
    }
}

Outcome awaitReceipt(int fd) {
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::Reset;
        if (n == 0) return Outcome::ClosedWithoutReceipt;
        if (hasReceipt({buffer.data(), static_cast<std::size_t>(n)})) return Outcome::Delivered;
    }
}

}  // namespace

Outcome deliver(const DeviceUri& uri, int inputFd, const Report& report) {
    Socket s = connectWithin(uri, report);
    if (s.get() < 0) return Outcome::NoListener;
    report("INFO: Sending the job to the PDF listener");
    switch (streamJob(inputFd, s.get())) {
        case Sent::InputFailed:
            return Outcome::BadInput;
        case Sent::PeerGone:
            return receiptAlreadyArrived(s.get()) ? Outcome::Delivered : Outcome::Reset;
        case Sent::All:
            break;
    }
    if (shutdown(s.get(), SHUT_WR) != 0)
        return receiptAlreadyArrived(s.get()) ? Outcome::Delivered : Outcome::Reset;
    return awaitReceipt(s.get());
}

}  // namespace zr::backend
