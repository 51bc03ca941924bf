// Who holds the far end of a loopback TCP connection this process made, as the
// kernel's socket diagnostics report it, before a byte is sent on it.
#pragma once

#include <sys/types.h>

#include "common/result.h"

namespace zr::backend {

// The owner of the socket that `fd`'s connection reached. Once the far side has
// accepted the connection, the accepted socket's owner; before that, the owner
// of the listening socket whose queue holds it (every socket listening on that
// address and port must have the same owner, else it cannot be told). An error
// when the kernel does not answer or the connection is gone.
Result<uid_t> farEndOwner(int fd);

}  // namespace zr::backend
