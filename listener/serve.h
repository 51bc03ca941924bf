// The listener's one loop: jobs from this user's inbox and from TCP connections, one at a time,
// until a stop signal.
#pragma once

#include "listener/settings.h"
#include "listener/startup.h"
#include "listener/stop_signals.h"

namespace zr::listener {

// Polls the listening socket, the stop signal and the inbox together. The inbox is collected at
// start and whenever an entry appears; every connection is taken and its sender named the
// moment it arrives, also while a job is in hand, and served in order. Ended children are
// reaped between jobs. Returns once `stop` (when there is one) reports a stop signal: the job in
// hand is finished first, and so are held connections whose senders have sent them whole.
void serve(const Settings& settings, const Listening& listening, StopSignals* stop);

}  // namespace zr::listener
