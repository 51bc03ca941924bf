// Child processes of the listener: started directly with an exact argument
// vector (no shell), the environment inherited, no descriptor of the listener
// leaking into them, and default signal dispositions restored.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zr::listener {

// Runs argv (argv[0] is the executable's path) with standard output captured
// to its end and standard error sent to the null device, then waits for it.
// `setEnv` holds "NAME=value" entries that replace or add to the inherited
// environment. Nothing when it cannot start, overruns `limit` or writes more
// than `maxBytes`; such a child is killed and reaped.
std::optional<std::string> captureOutput(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit, size_t maxBytes,
                                         const std::vector<std::string>& setEnv = {});

// Starts argv with the listener's standard streams and returns at once.
// False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

// Reaps every child that has ended, without blocking: the one place where
// the listener's children from startDetached are reaped.
void reapFinished();

}  // namespace zr::listener
