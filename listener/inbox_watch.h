// Tells when this user's inbox in the system spool may hold entries not yet collected: an entry
// renamed or written into the user's folder, and the folder's own creation under the root (the
// print backend makes it with the user's first job, so it may come after the listener started).
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "common/fileio.h"
#include "common/result.h"

namespace zr::listener {

class InboxWatch {
  public:
    // Starts watching; the root and the folder need not exist yet (see refresh).
    static Result<InboxWatch> open(std::filesystem::path root, uid_t uid);

    // Readable when changes wait; read() takes them.
    int fd() const { return notify_.get(); }

    // Takes the waiting changes; true when the folder may hold new entries.
    bool read();

    // Adds whichever watch is still missing (the root or the folder did not exist yet, or the
    // folder was not the user's yet). True when the folder has just been opened, so that what
    // it holds already is due for collection. An error says why the root or the folder cannot
    // be watched; it is tried again at the next call.
    Result<bool> refresh();

    // The user's folder, open, while it is watched; -1 otherwise.
    int folder() const { return folder_.get(); }
    const std::filesystem::path& folderPath() const { return folderPath_; }

  private:
    InboxWatch(UniqueFd notify, std::filesystem::path root, uid_t uid);
    UniqueFd notify_;
    std::filesystem::path root_;
    std::filesystem::path folderPath_;
    uid_t uid_;
    int rootWatch_ = -1;
    int folderWatch_ = -1;
    UniqueFd folder_;
};

}  // namespace zr::listener
