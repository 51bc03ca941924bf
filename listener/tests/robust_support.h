// What the robustness tests read about a running listener from /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zr::listener::test {

// Entries of /proc/PID/fd, or -1 when the process is gone.
int openDescriptors(pid_t pid);

// VmRSS of /proc/PID/status in KiB, or -1 when the process is gone.
long residentKiB(pid_t pid);

// How far resident memory may stay above its starting point after jobs of up to
// `largestJob` bytes: the allocator keeps freed blocks for the next job, and an
// AddressSanitizer build quarantines freed memory instead of reusing it.
long residentToleranceKiB(std::size_t largestJob);

}  // namespace zr::listener::test
