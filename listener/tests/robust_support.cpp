/*
 * Measures a process's open descriptors and resident memory through Linux's /proc, and computes
 * how much memory growth a test should tolerate.
 */
#include "listener/tests/robust_support.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "testing/run_program.h"

namespace zr::listener::test {

int openDescriptors(pid_t pid) {
    std::error_code ec;
    int count = 0;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) return -1;
    // On an error increment(ec) makes the iterator the end one, so a process exiting midway ends
    // the loop without an exception.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) ++count;
    return count;
}

long residentKiB(pid_t pid) {
    std::istringstream status(zr::testing::readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("VmRSS:")) continue;
        std::istringstream fields(line.substr(6));
        long kib = -1;
        fields >> kib;
        return kib;
    }
    // Also reached for a zombie, whose status has no VmRSS line.
    return -1;
}

long residentToleranceKiB(std::size_t largestJob) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
    constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
    constexpr bool kAddressSanitizer = false;
#endif
    // In KiB: a 10 MiB job gives 10240, so 20480 is tolerated in a plain build and 282624 under
    // ASan.
    long job = static_cast<long>(largestJob / 1024);
    // ASan's quarantine holds up to 256 MiB of freed blocks by default.
    return kAddressSanitizer ? 256 * 1024 + 2 * job : 2 * job;
}

}  // namespace zr::listener::test
