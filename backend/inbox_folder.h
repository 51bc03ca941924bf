// The inbox folders, opened the one safe way: the root by its path, and each user's folder only
// through the root's descriptor, never following a symbolic link. The root must be root's and
// writable by no one else; a user's folder must be a folder of that user's, private (no access
// for group or others). A folder that is missing is made: the root 0755 (a listener watches it
// for its own folder to appear), a user's folder 0700 and given to that user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "common/fileio.h"
#include "common/result.h"

namespace zr::backend {

Result<UniqueFd> openInboxRoot(const std::filesystem::path& root);

Result<UniqueFd> openUserFolder(int rootFd, uid_t uid, gid_t gid);

// What waits in a user's inbox: its entries and their sizes together.
struct InboxUsage {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
};

Result<InboxUsage> usageOf(int folderFd);

}  // namespace zr::backend
