// Start-up: support folder, the per-user instance lock, the first free port
// of the range, the port file and the ready line.
#pragma once

#include <cstdint>
#include <variant>

#include "common/fileio.h"
#include "listener/settings.h"

namespace zr::listener {

// What a started listener holds for the rest of its life.
struct Listening {
    UniqueFd lock;    // the held instance lock
    UniqueFd socket;  // listening on 127.0.0.1:port
    std::int64_t port = 0;
};

// The listener ready to serve, or the exit status when it cannot start
// (0: another instance holds the lock; 1: the lock cannot be taken for any
// other reason, or no port is free). Each outcome logs its one line.
std::variant<Listening, int> startUp(const Settings& settings);

}  // namespace zr::listener
