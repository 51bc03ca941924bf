/*
 * Gives the test process a mount namespace of its own and detaches what a test mounted.
 */
#include "testing/mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zr::testing {

std::string enterPrivateMounts() {
    if (geteuid() != 0) return "mounting needs root";
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
    // This must follow unshare: the copied mounts can still pass changes back to the host, and
    // before unshare this call would alter the host's own.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + strerror(errno);
    return {};
}

Mounted::~Mounted() {
    // MNT_DETACH works even while files there are open.
    if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
}

}  // namespace zr::testing
