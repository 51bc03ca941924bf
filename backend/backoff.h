// How long the backend pauses before its next try when a job could not be
// delivered: seconds at first, so a listener that is merely restarting gets the
// job at once, then longer, up to a couple of minutes, so that a listener that
// stays away (a user who logged out) costs next to nothing.
#pragma once

#include <chrono>

namespace zr::backend {

inline constexpr std::chrono::seconds kFirstPause{1};
inline constexpr std::chrono::seconds kLongestPause{120};

// The pause after `failedTries` failed tries in a row (1 for the first failure).
std::chrono::seconds pauseAfter(int failedTries);

}  // namespace zr::backend
