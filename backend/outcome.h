// How one run of the backend ended, and the exit status that tells the print
// system what to do with the job.
#pragma once

#include <string_view>

namespace zr::backend {

enum class Outcome {
    Delivered,  // the owner's listener sent its receipt: the job is spooled or refused for good
    GaveUp,     // the owner's listener did not take the job within the URI's connect time-out
    BadInput,   // the job's file could not be read or copied
    TooLarge,   // the job is larger than any listener takes
    BadSetup,   // the queue cannot deliver any job: its URI, or how zr-pdf is installed
};

// The print system's backend exit statuses (man 7 backend).
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendStop = 4;
inline constexpr int kBackendCancel = 5;
inline constexpr int kBackendRetryCurrent = 7;

int exitStatusFor(Outcome outcome);

}  // namespace zr::backend
