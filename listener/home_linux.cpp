/*
 * Prefers an absolute HOME and otherwise takes the home of the real user's account, refusing a
 * relative one.
 */
#include "listener/home.h"

#include <unistd.h>

#include <cstdlib>

#include "common/account.h"

namespace zr::listener {

std::filesystem::path homeFolder() {
    const char* env = std::getenv("HOME");
    if (env && env[0] == '/') return env;
    auto account = accountOf(getuid());
    if (!account || !account->home.is_absolute()) return {};
    return account->home;
}

}  // namespace zr::listener
