/*
 * Moves one job from a connection into a PendingJob until the stream ends, the sender is too slow,
 * or a read or write fails. Time is measured in stretches of `idle`, and only enough bytes start a
 * new one, so a trickle of data cannot hold the listener forever.
 */
#include "listener/receive.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zr::listener {
namespace {

constexpr size_t kReadSize = 65536;

using Clock = std::chrono::steady_clock;

}  // namespace

Received receive(int fd, PendingJob& job, std::chrono::milliseconds idle, std::int64_t cap,
                 const Beside& beside) {
    Received got;
    std::vector<char> buf(kReadSize);
    bool started = false;
    // The current stretch: when it began and what it has brought so far.
    auto stretchStart = Clock::now();
    std::int64_t stretchBytes = 0;
    for (;;) {
        // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as expired.
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(stretchStart + idle - Clock::now());
        if (left.count() <= 0) {
            got.end = ReceiveEnd::silent;
            return got;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {beside.fd(), POLLIN, 0}};
        int r = poll(p, 2, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) {
            got.end = ReceiveEnd::readFailed;
            got.error = errno;
            return got;
        }
        if (r <= 0) continue;
        if (p[1].revents != 0 && beside.serve) beside.serve();
        if (p[0].revents == 0) continue;

        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            got.end = ReceiveEnd::readFailed;
            got.error = errno;
            return got;
        }
        if (n == 0) return got;

        auto now = Clock::now();
        // The first bytes restart the clock, so the wait before them is not charged to the
        // transfer.
        if (!started) {
            started = true;
            stretchStart = now;
        }
        stretchBytes += n;
        if (stretchBytes >= kMinBytesPerIdleStretch) {
            stretchStart = now;
            stretchBytes = 0;
        }

        std::string_view chunk(buf.data(), static_cast<size_t>(n));
        // The first four bytes may come in pieces: after a read of 1 byte, the next adds at most
        // 3.
        if (got.head.size() < 4) got.head += chunk.substr(0, 4 - got.head.size());
        got.length += n;
        if (got.length > cap) {
            // Discarded once, at the first chunk that passes the cap; a job of exactly `cap` bytes
            // is kept. Reading goes on, storing nothing, while length keeps counting.
            if (got.end != ReceiveEnd::overSize) job.discard();
            got.end = ReceiveEnd::overSize;
            continue;
        }
        if (auto appended = appendToJob(job, chunk); !appended) {
            got.end = ReceiveEnd::writeFailed;
            got.error = appended.errorCode();
            return got;
        }
    }
}

}  // namespace zr::listener
