// Child processes of the listener: started directly with an exact argument
// vector (no shell), the environment inherited, no descriptor of the listener
// leaking into them, and default signal dispositions restored.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"
#include "listener/beside.h"

namespace zr::listener {

// Runs argv (argv[0] is the executable's path) with standard output captured
// to its end and standard error sent to the null device, then waits for it.
// `setEnv` holds "NAME=value" entries that replace or add to the inherited
// environment. An error when it cannot start (the code is the start's),
// overruns `limit` (ETIMEDOUT) or writes more than `maxBytes` (EFBIG); such a
// child is killed and reaped. `beside` is served while the child runs.
Result<std::string> captureOutput(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit, size_t maxBytes,
                                  const std::vector<std::string>& setEnv = {},
                                  const Beside& beside = {});

// Starts argv with the listener's standard streams and returns at once; an
// error when it could not be started.
Status startDetached(const std::vector<std::string>& argv);

// Reaps every child that has ended, without blocking: the one place where
// the listener's children from startDetached are reaped.
void reapFinished();

}  // namespace zr::listener
