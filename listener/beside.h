// What the listener keeps doing while it waits on something else (a slow sender, the print
// system, a pause between lookups): a descriptor to watch beside the wait, and the work to do
// each time it is readable. Taking new connections the moment they arrive depends on it.
#pragma once

#include <chrono>
#include <functional>

namespace zr::listener {

struct Beside {
    // The descriptor to watch now; -1 (or no function) for nothing, such as while the work
    // beside has no room for more.
    std::function<int()> watch = {};
    std::function<void()> serve = {};

    int fd() const { return watch ? watch() : -1; }

    // Serves once, without waiting, when `fd` is readable now.
    void serveIfReady() const;

    // Waits `limit`, serving whenever `fd` becomes readable meanwhile.
    void pause(std::chrono::milliseconds limit) const;
};

}  // namespace zr::listener
