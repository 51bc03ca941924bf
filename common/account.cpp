/*
 * Looks up an account by login or by uid: each public function wraps its getpw*_r call in a
 * lambda, and one shared template owns the buffer, the retries and the error texts.
 */
#include "common/account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/fileio.h"

namespace zr {

namespace {

// Runs `lookup` (a getpw*_r call) with a buffer that grows until the entry fits.
template <class Lookup>
Result<Account> find(Lookup lookup, const std::string& what) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    // ERANGE means the buffer was too small; from 16384 bytes it doubles at most ten times, to 16
    // MiB, after which ERANGE is reported as an error.
    while ((error = lookup(&entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t{1} << 24))
        buffer.resize(buffer.size() * 2);
    if (error != 0)
        return Error{"the user database cannot be read: " + errnoMessage(what, error), error};
    if (!found) return Error{what + " is not in the user database", ENOENT};
    // The entry's strings point into `buffer`, so they are copied out before it goes.
    return Account{found->pw_name, found->pw_uid, found->pw_gid,
                   found->pw_dir ? found->pw_dir : ""};
}

}  // namespace

Result<Account> accountNamed(const std::string& name) {
    return find([&](passwd* e, char* b, std::size_t n,
                    passwd** f) { return getpwnam_r(name.c_str(), e, b, n, f); },
                "the user \"" + name + "\"");
}

Result<Account> accountOf(uid_t uid) {
    return find(
        [&](passwd* e, char* b, std::size_t n, passwd** f) { return getpwuid_r(uid, e, b, n, f); },
        "uid " + std::to_string(uid));
}

}  // namespace zr
