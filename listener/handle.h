// One connection, start to end: who sent it, its name, its bytes, the checks,
// the spool, the receipt and the hand-off.
#pragma once

#include "listener/refusals.h"
#include "listener/settings.h"

namespace zr::listener {

// What became of a connection's job.
enum class Outcome {
    spooled,     // committed to the spool folder; its receipt has been sent
    refused,     // refused for good (not a PDF, too large): sending it again would not help
    failed,      // lost here (connection broke, spool full): the sender may try again
    turnedAway,  // not read: its sender is not one who may deliver to this user, or
                 // cannot be named; it gets no receipt and keeps its job
};

// Serves one accepted connection. Owns `fd` and closes it on every path,
// in one place; reports nothing back: everything shows in the log.
// `refusals` keeps refused senders from flooding the log.
void handle(const Settings& settings, RefusalLog& refusals, int fd);

// The same without closing `fd`. A kept job's receipt is sent here, at once;
// a refused job's is left to the caller.
Outcome receiveJob(const Settings& settings, RefusalLog& refusals, int fd);

}  // namespace zr::listener
