// Accounts as the user database knows them: the one way every program looks one up.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "common/result.h"

namespace zr {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::filesystem::path home;  // as the database has it; may be empty or relative
};

// The entry for login `name`, or for `uid`; an error when there is none or the database
// cannot be read (ENOENT for a missing entry).
Result<Account> accountNamed(const std::string& name);
Result<Account> accountOf(uid_t uid);

}  // namespace zr
