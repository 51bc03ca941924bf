// Commits one staged document into a user's inbox folder as an entry: written under a hidden
// ".<name>.part" (created exclusively, never through a symbolic link), given to the user with
// mode 0600, the header line then the document, flushed, renamed onto its name without
// replacing anything, and the folder flushed. Until that rename nothing counts; SIGTERM before
// it, or any failure, removes the part file and leaves the inbox as it was.
#pragma once

#include <sys/types.h>

#include <string>

#include "backend/stop_signal.h"
#include "common/inbox.h"
#include "common/result.h"

namespace zr::backend {

struct Committed {
    std::string name;      // the entry's name in the folder
    bool stopped = false;  // SIGTERM came before the rename; nothing was committed
};

Result<Committed> commitEntry(int folderFd, const inbox::Header& header, int documentFd, uid_t uid,
                              gid_t gid, const StopSignal& stop);

// 8 random upper-case hexadecimal digits, the entry name's token.
Result<std::string> newToken();

}  // namespace zr::backend
