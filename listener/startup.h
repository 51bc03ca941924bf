// Start-up: support folder, the per-user instance lock, the first free port
// of the range, the port file and the ready line.
#pragma once

#include <cstdint>

#include "common/fileio.h"
#include "listener/settings.h"

namespace zr::listener {

// What a started listener holds for the rest of its life.
struct Listening {
    UniqueFd lock;    // the held instance lock
    UniqueFd socket;  // listening on 127.0.0.1:port; none when every port was taken
    std::int64_t port = 0;
};

// The listener ready to serve, or why it cannot start: the error code
// EWOULDBLOCK when another instance holds the lock, another code when the lock
// cannot be taken for any other reason. When no port of the range is free it
// still starts, with no socket and port 0, to collect its inbox alone. Each
// outcome logs its one line.
Result<Listening> startUp(const Settings& settings);

// The exit status for a start-up that failed with `errorCode`: 0 when another
// instance serves this user, 1 otherwise.
int exitStatusFor(int errorCode);

}  // namespace zr::listener
