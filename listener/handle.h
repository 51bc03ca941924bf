// One identified connection, start to end: the print system's admission, the job's name, its
// bytes, the checks, the spool, the receipt and the hand-off.
#pragma once

#include <cstdint>

#include "listener/arrivals.h"
#include "listener/beside.h"
#include "listener/refusals.h"
#include "listener/settings.h"

namespace zr::listener {

// What became of a connection's job.
enum class Outcome {
    spooled,     // committed to the spool folder; its receipt has been sent
    refused,     // refused for good (not a PDF, too large): sending it again would not help
    failed,      // lost here (connection broke, spool full): the sender may try again
    turnedAway,  // not read: the print system could not show that the job is this user's;
                 // it gets no receipt and keeps its job
};

// Serves one connection that arrived on the listener at `port`. Owns it and closes it on every
// path, in one place; reports nothing back: everything shows in the log. `refusals` keeps
// refused senders from flooding the log; `beside` is served while the job waits.
void handle(const Settings& settings, RefusalLog& refusals, Arrival connection, std::int64_t port,
            const Beside& beside = {});

// The same without closing. A kept job's receipt is sent here, at once; a refused job's is left
// to the caller.
Outcome receiveJob(const Settings& settings, RefusalLog& refusals, const Arrival& connection,
                   std::int64_t port, const Beside& beside = {});

}  // namespace zr::listener
