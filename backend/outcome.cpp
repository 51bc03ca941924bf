#include "backend/outcome.h"

#include <cups/backend.h>

namespace zr::backend {

int exitStatusFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Committed:
            return CUPS_BACKEND_OK;
        // Kept, and waits for someone to act (release it once the cause is gone), where a
        // retry would fail the same way again and again; other users' jobs go on meanwhile.
        case Outcome::Held:
            return CUPS_BACKEND_HOLD;
        case Outcome::Cancelled:
            return CUPS_BACKEND_CANCEL;
        // A failure, never success: CUPS cancels the job if that is why it sent SIGTERM, and
        // otherwise applies the queue's error policy (retry-current-job: it runs again).
        case Outcome::Stopped:
            return CUPS_BACKEND_FAILED;
        // Every job would fail the same way: stop the queue, keep its jobs until it is mended.
        case Outcome::BadSetup:
            return CUPS_BACKEND_STOP;
    }
    return CUPS_BACKEND_FAILED;
}

}  // namespace zr::backend
