// One delivery attempt: connect to the listener (waiting for it up to the URI's
// connect time-out), stream the job, half-close, and wait for the receipt byte.
// Only a receipt counts as delivered; a reset or a close without one means the
// job may not have been kept, so the attempt says so and the job is sent again.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "backend/device_uri.h"
#include "backend/outcome.h"

namespace zr::backend {

// Lines for the print system's log and job state ("INFO: ...", "STATE: ...").
using Report = std::function<void(const std::string& line)>;

// Reads the job from `inputFd` (not closed here) and returns how the attempt ended.
Outcome deliver(const DeviceUri& uri, int inputFd, const Report& report);

}  // namespace zr::backend
