// The accept loop: serves connections one after another until a stop signal.
#pragma once

#include "listener/settings.h"
#include "listener/startup.h"
#include "listener/stop_signals.h"

namespace zr::listener {

// Hands each accepted connection to handle() and waits for it. It polls, so
// that ended children are reaped between connections. Returns once `stop`
// (when there is one) reports a stop signal; the job in hand is finished first.
void serve(const Settings& settings, const Listening& listening, StopSignals* stop);

}  // namespace zr::listener
