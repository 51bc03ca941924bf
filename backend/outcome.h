// How one delivery attempt ended, and the exit status that tells the print
// system what to do with the job.
#pragma once

#include <string_view>

namespace zr::backend {

enum class Outcome {
    Delivered,             // the listener sent its receipt: the job is spooled or refused for good
    NoListener,            // nothing accepted the connection within the connect time-out
    Reset,                 // the connection was reset before the receipt
    ClosedWithoutReceipt,  // the listener closed the connection without a receipt
    BadInput,              // the job's file could not be read
    BadUri,                // the queue's device URI cannot be used
};

// The print system's backend exit statuses (man 7 backend).
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendStop = 4;
inline constexpr int kBackendRetryCurrent = 7;

int exitStatusFor(Outcome outcome);

std::string_view describe(Outcome outcome);

}  // namespace zr::backend
