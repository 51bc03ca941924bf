#include "backend/outcome.h"

namespace zr::backend {

int exitStatusFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Delivered:
            return kBackendOk;
        // A listener that went away mid-job is being restarted (by its unit, or at
        // the next login): the job goes back to the head of the queue at once and
        // its next attempt waits for the listener in connect. Unlike "retry later",
        // this counts against no retry limit, so the job is never aborted for it.
        case Outcome::Reset:
        case Outcome::ClosedWithoutReceipt:
            return kBackendRetryCurrent;
        // The listener stayed away for the whole connect time-out: the job is held
        // and tried again later, and other queues' work goes on meanwhile.
        case Outcome::NoListener:
            return kBackendRetry;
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
