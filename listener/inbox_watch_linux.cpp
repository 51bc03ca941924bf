#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/inbox.h"
#include "listener/inbox_watch.h"

namespace zr::listener {
namespace {

// Whatever makes the folder show (created, renamed in, handed to the user).
constexpr std::uint32_t kRootEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;
// Entries appear whole by rename; one written in place counts once it is closed.
constexpr std::uint32_t kFolderEvents =
    IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

InboxWatch::InboxWatch(UniqueFd notify, std::filesystem::path root, uid_t uid)
    : notify_(std::move(notify)),
      root_(std::move(root)),
      folderPath_(inbox::folderFor(root_, uid)),
      uid_(uid) {}

Result<InboxWatch> InboxWatch::open(std::filesystem::path root, uid_t uid) {
    UniqueFd notify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify) return errnoError("inotify");
    return InboxWatch(std::move(notify), std::move(root), uid);
}

Result<bool> InboxWatch::refresh() {
    if (rootWatch_ < 0) {
        rootWatch_ = inotify_add_watch(notify_.get(), root_.c_str(), kRootEvents);
        if (rootWatch_ < 0) return errnoError(root_);
    }
    if (folderWatch_ >= 0) return false;
    // Watched before it is opened and read, so that no entry falls between the two.
    int watch = inotify_add_watch(notify_.get(), folderPath_.c_str(), kFolderEvents);
    if (watch < 0) return errnoError(folderPath_);
    auto folder = openFile(folderPath_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    struct stat st {};
    std::optional<Error> refused;
    if (!folder)
        refused = folder.failure();
    else if (fstat(folder->get(), &st) != 0)
        refused = errnoError(folderPath_);
    else if (st.st_uid != uid_)
        // Only the user's own folder is the user's inbox; the backend hands it over once made.
        refused = Error{folderPath_.string() + ": not this user's folder", EPERM};
    if (refused) {
        inotify_rm_watch(notify_.get(), watch);
        return *refused;
    }
    folderWatch_ = watch;
    folder_ = std::move(*folder);
    return true;
}

bool InboxWatch::read() {
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    for (;;) {
        ssize_t n = ::read(notify_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return changed;
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            // Lost events: anything may be there.
            if (event->mask & IN_Q_OVERFLOW) changed = true;
            if (event->wd == folderWatch_ && folderWatch_ >= 0) {
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // The folder went away; refresh() watches the next one.
                    inotify_rm_watch(notify_.get(), folderWatch_);
                    folderWatch_ = -1;
                    folder_.reset();
                    continue;
                }
                std::string_view name = event->len ? event->name : "";
                if (inbox::isEntryName(name)) changed = true;
            } else if (event->wd == rootWatch_ && (event->mask & IN_IGNORED)) {
                rootWatch_ = -1;
            }
            // An event on the root is about the folder's creation: refresh() takes it up.
        }
    }
}

}  // namespace zr::listener
