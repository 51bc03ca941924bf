#include "backend/backoff.h"

#include <algorithm>

namespace zr::backend {

std::chrono::seconds pauseAfter(int failedTries) {
    // Doubling from the first pause; the shift stays small enough never to overflow.
    int doublings = std::clamp(failedTries - 1, 0, 16);
    return std::min<std::chrono::seconds>(kFirstPause * (1 << doublings), kLongestPause);
}

}  // namespace zr::backend
