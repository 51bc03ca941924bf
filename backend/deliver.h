// One try to hand a job to its owner's listener: read the port the owner's
// listener publishes, connect to 127.0.0.1 there, make sure through the kernel
// that the socket reached is the owner's, and only then stream the job,
// half-close and wait (bounded) for the receipt byte. Only a receipt counts as
// delivered; anything before the first byte sends nothing at all.
#pragma once

#include <chrono>
#include <string>

#include "backend/owner.h"
#include "backend/staged_job.h"

namespace zr::backend {

// A listener spools a whole job and fsyncs it before its receipt; past this the
// connection is given up and the job sent again.
inline constexpr std::chrono::minutes kReceiptWait{10};
// Connecting on loopback answers at once; this only bounds a full listen backlog.
inline constexpr std::chrono::seconds kConnectWait{10};

enum class TryEnd {
    Delivered,  // the listener sent its receipt
    NotSent,    // no byte left this process: no listener, someone else's, no port file
    NoReceipt,  // the job went out (wholly or in part) but no receipt came
};

struct Try {
    TryEnd end;
    std::string why;  // for the job's state; empty when delivered
};

Try deliverOnce(const Account& owner, const StagedJob& job);

}  // namespace zr::backend
