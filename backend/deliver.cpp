#include "backend/deliver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "common/delivery.h"
#include "common/socket_owner.h"

namespace zr::backend {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kChunkBytes = 65536;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// Why 127.0.0.1:port took no connection, in words for the job's state.
Error noConnection(const std::string& where, int error) {
    if (error == ECONNREFUSED) return Error{"nothing listens on " + where};
    return errnoError(where, error);
}

// A blocking connection to 127.0.0.1:port.
Result<UniqueFd> connectLoopback(std::uint16_t port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return errnoError("socket");
    // Should this process end before the job is confirmed (the job is cancelled,
    // the print system stops), the listener sees a reset, never a clean end that
    // would pass a cut-off job as a whole one; and a connection given up before
    // the first byte leaves nothing half-open behind.
    linger abort{1, 0};
    setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS) return noConnection(where, errno);
        if (!waitFor(s.get(), POLLOUT, Clock::now() + kConnectWait))
            return noConnection(where, ETIMEDOUT);
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) return noConnection(where, error);
    }
    int flags = fcntl(s.get(), F_GETFL);
    if (flags < 0 || fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return noConnection(where, errno);
    return s;
}

// The owner of the socket the connection `fd` reached. Once the far side has
// accepted it, the accepted socket's owner; before that, the owner of the
// listening socket whose queue holds it, which must still listen (closing it
// would have reset the connection). Asked again after that, in case the
// connection was accepted in between.
Result<uid_t> farEndOwner(int fd) {
    if (auto accepted = zr::peerSocketOwner(fd)) return accepted;
    auto listening = zr::listeningSocketOwner(fd);
    if (!listening) return listening;
    if (auto accepted = zr::peerSocketOwner(fd)) return accepted;
    return listening;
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

Sent streamJob(const StagedJob& job, int fd) {
    std::array<char, kChunkBytes> buffer;
    for (off_t offset = 0; offset < job.bytes;) {
        ssize_t n = pread(job.fd.get(), buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Sent::InputFailed;
        if (Sent s = sendAll(fd, {buffer.data(), static_cast<std::size_t>(n)}); s != Sent::All)
            return s;
        offset += n;
    }
    return Sent::All;
}

Try awaitReceipt(int fd) {
    const auto deadline = Clock::now() + kReceiptWait;
    std::array<char, 4096> buffer;
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline))
            return {TryEnd::NoReceipt, "the listener did not confirm the job within " +
                                           std::to_string(kReceiptWait.count()) + " minutes"};
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return {TryEnd::NoReceipt,
                    "the listener reset the connection before confirming the job"};
        if (n == 0)
            return {TryEnd::NoReceipt,
                    "the listener closed the connection without confirming the job"};
        if (hasReceipt({buffer.data(), static_cast<std::size_t>(n)}))
            return {TryEnd::Delivered, ""};
    }
}

}  // namespace

Try deliverOnce(const Account& owner, const StagedJob& job) {
    const std::string whose = owner.name + "'s PDF listener";
    auto port = readOwnersPort(owner);
    if (!port) return {TryEnd::NotSent, "waiting for " + whose + ": " + port.error()};
    const std::string where = "127.0.0.1:" + std::to_string(*port);

    auto connected = connectLoopback(*port);
    if (!connected) return {TryEnd::NotSent, "waiting for " + whose + ": " + connected.error()};
    int fd = connected->get();

    // Whoever holds the port gets nothing unless it is the owner's.
    auto holder = farEndOwner(fd);
    if (!holder)
        return {TryEnd::NotSent, "waiting for " + whose + ": the owner of " + where +
                                     " cannot be confirmed (" + holder.error() +
                                     "); nothing was sent"};
    if (*holder != owner.uid)
        return {TryEnd::NotSent, "waiting for " + whose + ": " + where +
                                     " is held by another user (uid " + std::to_string(*holder) +
                                     "); nothing was sent"};

    switch (streamJob(job, fd)) {
        case Sent::InputFailed:
            return {TryEnd::NoReceipt, "the temporary copy of the job could not be read"};
        case Sent::PeerGone:
            if (receiptAlreadyArrived(fd)) return {TryEnd::Delivered, ""};
            return {TryEnd::NoReceipt,
                    "the listener reset the connection before confirming the job"};
        case Sent::All:
            break;
    }
    if (shutdown(fd, SHUT_WR) != 0) {
        if (receiptAlreadyArrived(fd)) return {TryEnd::Delivered, ""};
        return {TryEnd::NoReceipt, "the listener reset the connection before confirming the job"};
    }
    return awaitReceipt(fd);
}

}  // namespace zr::backend
