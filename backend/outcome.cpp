#include "backend/outcome.h"

namespace zr::backend {

int exitStatusFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Delivered:
            return kBackendOk;
        // The listener went away mid-job (stopped, crashed, being restarted), or stayed
        // away for the whole connect time-out. "Retry later" would count against the
        // print system's job-retry limit and abort the job after a few tries (5 by
        // default, 30 s apart): a lost job. "Retry the current job" counts against
        // nothing; the waiting happens in the next attempt's connect instead.
        case Outcome::NoListener:
        case Outcome::Reset:
        case Outcome::ClosedWithoutReceipt:
            return kBackendRetryCurrent;
        // Nothing sent can be trusted; the queue's error policy decides.
        case Outcome::BadInput:
            return kBackendFailed;
        // Every job of this queue would fail the same way: stop the queue and keep
        // its jobs until the URI is mended.
        case Outcome::BadUri:
            return kBackendStop;
    }
    return kBackendFailed;
}

std::string_view describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::Delivered:
            return "the listener confirmed the job";
        case Outcome::NoListener:
            return "no listener answered within the connect time-out; the job will be retried";
        case Outcome::Reset:
            return "the listener reset the connection before confirming the job; retrying";
        case Outcome::ClosedWithoutReceipt:
            return "the listener closed the connection without confirming the job; retrying";
        case Outcome::BadInput:
            return "the print file could not be read";
        case Outcome::BadUri:
            return "the device URI cannot be used";
    }
    return "unknown outcome";
}

}  // namespace zr::backend
