// The job's owner as the system knows them, and the port their listener
// publishes. The port file lives in the owner's home, which the backend (run as
// root by the print system) reads only with the owner's own rights and without
// following any symbolic link, so a user can make it read nothing that user
// could not read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace zr::backend {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::filesystem::path home;
};

// The user database's entry for `name`; an error when there is none or it has
// no absolute home folder.
Result<Account> lookupAccount(const std::string& name);

// Whether this process can read files with `account`'s rights: it is that user,
// or it is root and can become that user for a moment.
bool canActAs(const Account& account);

// The port in the owner's port file, read in a child process that has become
// the owner (user, group and supplementary groups) when this process is root.
// An error says why in words for the job's state: no port file, a link on the
// way, no permission, not a port.
Result<std::uint16_t> readOwnersPort(const Account& account);

}  // namespace zr::backend
