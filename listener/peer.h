// Who is on the other end of an accepted loopback connection.
#pragma once

#include <sys/types.h>

#include <optional>

namespace zr::listener {

// The user that owns the peer's socket of the accepted TCP connection `fd`,
// as the kernel's socket diagnostics report it; nothing when it cannot tell
// (the peer's socket is gone, or the kernel does not answer).
std::optional<uid_t> peerOwner(int fd);

}  // namespace zr::listener
