// Who owns the far end of a loopback TCP connection, as the kernel's socket
// diagnostics report it. The listener uses it to learn which user sent a job,
// the print backend to learn whose listener it reached before it sends a byte.
#pragma once

#include <sys/types.h>

#include "common/result.h"

namespace zr {

// The user whose process holds the socket at the other end of the connected
// TCP socket `fd`. An error when the kernel names no owner (the peer has closed
// its socket: one in TIME_WAIT, or one no process holds any more, reports uid 0,
// which is no one's, not root's) and when the lookup itself fails (no
// descriptor left for the diagnostics socket, no answer). Either way the caller
// cannot tell who is there and must not trust the connection.
Result<uid_t> peerSocketOwner(int fd);

// The user whose listening socket takes connections at the address the
// connected TCP socket `fd` reached. Unlike the peer's socket, which belongs
// to no process until the listener accepts it, the listening socket has an
// owner as long as it listens. An error when no listening socket, or
// listening sockets of two different users, answer for that address, and when
// the lookup fails.
Result<uid_t> listeningSocketOwner(int fd);

}  // namespace zr
