// How one run of the backend ended, and the exit status that tells CUPS what to do with the
// job (<cups/backend.h>). The backend never waits on anyone, so nothing here retries.
#pragma once

namespace zr::backend {

enum class Outcome {
    Committed,  // the document is in its owner's inbox: the job (this document) is done
    Held,       // this job cannot be committed now (not whole, the user's inbox full or
                // unusable): it is held, and the queue goes on with other jobs
    Cancelled,  // no inbox will ever take it (larger than any listener keeps, no such user)
    Stopped,    // SIGTERM before the commit: nothing was committed
    BadSetup,   // no job of this queue can be committed (its URI, the inbox root, not root)
};

int exitStatusFor(Outcome outcome);

}  // namespace zr::backend
