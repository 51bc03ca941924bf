/*
 * Opens the inbox root and a user's folder below it as descriptors, and adds up what waits in such
 * a folder. The root's descriptor is what openUserFolder works from, and the descriptor that one
 * returns is what usageOf lists. Owner and mode are read with fstat from the descriptor already
 * open, so the folder that was checked is the folder the caller goes on to use.
 */
#include "backend/inbox_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/inbox.h"

namespace zr::backend {
namespace {

// mkdir narrows this by the umask (under umask 077 it would give 0700), so openInboxRoot sets it
// again with chmod.
constexpr mode_t kRootMode = 0755;
constexpr mode_t kUserFolderMode = 0700;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error folderError(const std::string& what, const std::string& name, int code) {
    // O_DIRECTORY and O_NOFOLLOW together can refuse a link with either code, so both get the same
    // words.
    if (code == ELOOP || code == ENOTDIR)
        return Error{
            what + " " + name + " is not a folder (a symbolic link or a file); it is not used",
            code};
    return errnoError(name, code);
}

}  // namespace

Result<UniqueFd> openInboxRoot(const std::filesystem::path& root) {
    UniqueFd fd(open(root.c_str(), kFolderFlags));
    if (!fd && errno == ENOENT) {
        // Made by zr-printer-setup and the package; made here too so that no job waits on it.
        if (mkdir(root.c_str(), kRootMode) != 0 && errno != EEXIST)
            return Error{"the inbox folder " + root.string() +
                             " cannot be made: " + errnoMessage(root, errno),
                         errno};
        (void)chmod(root.c_str(), kRootMode);
        // The same flags again: EEXIST from mkdir says only that the name is taken, perhaps by a
        // link or a file.
        fd = UniqueFd(open(root.c_str(), kFolderFlags));
    }
    if (!fd) return folderError("the inbox folder", root.string(), errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return errnoError(root);
    // Whoever can write here could rename or replace users' folders. Mode 0755 & 0022 is 0 and
    // passes; 0775 & 0022 is 0020 and is refused.
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Error{"the inbox folder " + root.string() +
                     " must be root's and writable by no one else (it is uid " +
                     std::to_string(st.st_uid) + "'s, mode " + std::to_string(st.st_mode & 07777) +
                     " decimal); run zr-printer-setup or: chown root: " + root.string() +
                     " && chmod 0755 " + root.string()};
    return fd;
}

Result<UniqueFd> openUserFolder(int rootFd, uid_t uid, gid_t gid) {
    const std::string name = std::to_string(uid);
    bool made = mkdirat(rootFd, name.c_str(), kUserFolderMode) == 0;
    if (!made && errno != EEXIST) return errnoError(name);
    UniqueFd fd(openat(rootFd, name.c_str(), kFolderFlags));
    if (!fd) return folderError("the user's inbox", name, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return errnoError(name);
    // Only a folder this run made is given away: an existing one is never taken from anyone.
    if (made) {
        // The second fstat is needed: st still holds the owner from before fchown, which the check
        // below would refuse.
        if (fchown(fd.get(), uid, gid) != 0 || fchmod(fd.get(), kUserFolderMode) != 0 ||
            fstat(fd.get(), &st) != 0)
            return errnoError(name);
    }
    if (st.st_uid != uid)
        return Error{"the inbox folder " + name + " belongs to uid " + std::to_string(st.st_uid) +
                     ", not to its user; nothing is written there"};
    // 0700 & 0077 is 0 and passes; 0750 & 0077 is 0050 and is refused.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Error{"the inbox folder " + name +
                     " is open to other users; nothing is written there (chmod 0700 it)"};
    return fd;
}

Result<InboxUsage> usageOf(int folderFd) {
    // The listing gets a descriptor of its own; folderFd stays the caller's.
    int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errnoError("the inbox folder");
    DIR* dir = fdopendir(copy);
    // On success the stream owns the copy and closedir closes it; on failure it must be closed
    // here, with errno saved first because close may change it.
    if (!dir) {
        int code = errno;
        close(copy);
        return errnoError("the inbox folder", code);
    }
    rewinddir(dir);  // the offset is shared with folderFd, which another listing may have moved
    InboxUsage usage;
    while (dirent* e = readdir(dir)) {
        if (!inbox::isEntryName(e->d_name)) continue;
        struct stat st {};
        // An entry that vanished since it was listed is skipped, as is a link or a folder.
        if (fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        ++usage.entries;
        usage.bytes += st.st_size;
    }
    closedir(dir);
    return usage;
}

}  // namespace zr::backend
