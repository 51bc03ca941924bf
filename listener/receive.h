// Receiving one connection's bytes into a pending spool file, as they arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "listener/beside.h"
#include "listener/spool.h"

namespace zr::listener {

enum class ReceiveEnd {
    complete,     // the peer closed after at most the cap
    overSize,     // more than the cap: read to its end, nothing kept
    silent,       // the peer stopped delivering
    readFailed,   // the connection broke
    writeFailed,  // the spool file refused the bytes
};

struct Received {
    ReceiveEnd end = ReceiveEnd::complete;
    std::int64_t length = 0;  // bytes read from the connection
    std::string head;         // the first (up to) four of them
    int error = 0;            // the error code of readFailed and writeFailed
};

// A connection must keep delivering at least this much within every stretch
// of the idle bound once its first byte has come.
inline constexpr std::int64_t kMinBytesPerIdleStretch = 65536;

// Reads `fd` to its end into `job`. Before the first byte the peer may stay
// silent for `idle`; afterwards each stretch of `idle` must bring at least
// kMinBytesPerIdleStretch bytes or end the job. A job over `cap` bytes is
// discarded at once and the rest read and thrown away, so that the sender
// counts it delivered and does not send it again. `beside` is served
// whenever it is ready, so that waiting on one sender holds up no other.
Received receive(int fd, PendingJob& job, std::chrono::milliseconds idle, std::int64_t cap,
                 const Beside& beside = {});

}  // namespace zr::listener
