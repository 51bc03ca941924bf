#include "backend/outcome.h"

namespace zr::backend {

int exitStatusFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Delivered:
            return kBackendOk;
        // "Retry later" would count against the print system's job-retry limit
        // and abort the job after a few tries (5 by default, 30 s apart): a lost
        // job. "Retry the current job" counts against nothing; the next run
        // waits again.
        case Outcome::GaveUp:
            return kBackendRetryCurrent;
        // Nothing sent can be trusted; the queue's error policy decides.
        case Outcome::BadInput:
            return kBackendFailed;
        // No listener would keep it, however often it is sent.
        case Outcome::TooLarge:
            return kBackendCancel;
        // Every job of this queue would fail the same way: stop the queue and keep
        // its jobs until the setup is mended.
        case Outcome::BadSetup:
            return kBackendStop;
    }
    return kBackendFailed;
}

}  // namespace zr::backend
