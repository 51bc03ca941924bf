// The listener's start-up and accept loop. Returns the exit status when it
// cannot start (0: another instance holds the lock, 1: no port free);
// otherwise it serves until SIGTERM, SIGINT or SIGHUP, finishes the job in
// hand and returns 0.
#pragma once

namespace zr::listener {

int runListener(const char* programArgv0);

}  // namespace zr::listener
