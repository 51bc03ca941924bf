/*
 * Looks up a user's account and reads the port from the file in that user's home. When the process
 * already runs under that uid, readOwnersPort reads the file itself; otherwise it forks a child
 * that gives up its rights, reads the file and answers through a pipe. Both ways yield the same
 * kind of string, a status byte and then text, and the port is parsed in the calling process.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "backend/owner.h"
#include "common/fileio.h"
#include "common/port_file.h"

namespace zr::backend {
namespace {

// What the reading child sends back: a status byte, then the file's bytes or the
// reason it could not read them.
constexpr char kRead = 'r';
constexpr char kFailed = 'f';
constexpr std::size_t kMaxReply = 4096;

// Why a path could not be opened, in the words a user can act on.
std::string openFailure(const std::filesystem::path& path, int error) {
    switch (error) {
        case ENOENT:
            return "no port file " + path.string() + " (the listener is not running)";
        case ELOOP:
        case ENOTDIR:
            return "the way to " + path.string() +
                   " passes through a symbolic link or a non-folder; the port file is not read "
                   "through links";
        case EACCES:
            return "the port file " + path.string() + " cannot be read with its owner's rights";
        default:
            return errnoMessage(path, error);
    }
}

// Opens `path` (absolute) one component at a time, never following a link,
// and reads the regular file at its end; "f" + reason or "r" + bytes.
std::string readWithoutLinks(const std::filesystem::path& path) {
    UniqueFd dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return kFailed + errnoMessage("/", errno);
    // Skips the leading "/": /home/ann/port gives home, ann and port; the loop walks the first two
    // and the last is opened as the file. At least one component must follow the "/".
    std::vector<std::filesystem::path> parts(++path.begin(), path.end());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        UniqueFd next(openat(dir.get(), parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return kFailed + openFailure(path, errno);
        struct stat st {};
        if (fstat(next.get(), &st) != 0) return kFailed + openFailure(path, errno);
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so links are caught
        // here; ELOOP is passed to pick the wording for them.
        if (!S_ISDIR(st.st_mode)) return kFailed + openFailure(path, ELOOP);
        dir = std::move(next);
    }
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open until a writer comes;
    // the S_ISREG check then refuses it.
    UniqueFd file(openat(dir.get(), parts.back().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return kFailed + openFailure(path, errno);
    struct stat st {};
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return kFailed + ("the port file " + path.string() + " is not a regular file");
    auto bytes = readToEnd(file.get(), kMaxPortFileBytes);
    if (!bytes) return kFailed + ("the port file " + path.string() + " is not a port number");
    return kRead + *bytes;
}

// Becomes `account` for good: groups first, while this process may still set them.
bool become(const Account& account) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // On failure count holds the number needed: with 70 groups the first call fails, the list
    // grows from 64 to 70 and the second call fits.
    if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0)
            return false;
    }
    // Cut to the real count, or the unused zeros would be passed to setgroups as gid 0, root's
    // group.
    groups.resize(static_cast<std::size_t>(count));
    // The user id goes last, since the two calls before it need root. Setting the real, effective
    // and saved ids together leaves none to switch back to.
    return setgroups(groups.size(), groups.data()) == 0 &&
           setresgid(account.gid, account.gid, account.gid) == 0 &&
           setresuid(account.uid, account.uid, account.uid) == 0 && geteuid() == account.uid;
}

// The reply of a child that reads as `account`.
Result<std::string> readAsOwner(const Account& account, const std::filesystem::path& path) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errnoError("pipe");
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    pid_t child = fork();
    if (child < 0) return errnoError("fork");
    if (child == 0) {
        readEnd.reset();
        std::string reply =
            become(account) ? readWithoutLinks(path)
                            : kFailed + std::string("cannot take the rights of ") + account.name;
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(writeFull(writeEnd.get(), reply) ? 0 : 1);
    }
    // While the parent holds a write end too, the read below would never see the end of the pipe.
    writeEnd.reset();
    auto reply = readToEnd(readEnd.get(), kMaxReply);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that died before writing leaves an empty reply; refusing it here lets readOwnersPort
    // call front().
    if (!reply || reply->empty()) return Error{"the port file reader ended without an answer"};
    return std::move(*reply);
}

}  // namespace

Result<Account> lookupAccount(const std::string& name) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    // getpwnam_r returns its error code instead of setting errno. ERANGE means the entry did not
    // fit, so the buffer doubles, as from 16384 to 32768.
    while ((error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0) return Error{"the user database cannot be read: " + errnoMessage(name, error)};
    if (!found) return Error{"the job's user \"" + name + "\" is not in the user database"};
    if (!found->pw_dir || found->pw_dir[0] != '/')
        return Error{"the job's user \"" + name + "\" has no home folder"};
    // The strings in found point into buffer, so they are copied out before it goes.
    return Account{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir};
}

bool canActAs(const Account& account) {
    return geteuid() == 0 || geteuid() == account.uid;
}

Result<std::uint16_t> readOwnersPort(const Account& account) {
    std::filesystem::path path = portFileOf(account.home);
    auto reply = geteuid() == account.uid ? Result<std::string>(readWithoutLinks(path))
                                          : readAsOwner(account, path);
    if (!reply) return Error{reply.error()};
    // Failure comes in two forms: no reply at all, above, or a reply that starts with 'f' and
    // carries the reason. A reply of "r5123" passes "5123" on to parsePortFile.
    if (reply->front() == kFailed) return Error{reply->substr(1)};
    auto port = parsePortFile(std::string_view(*reply).substr(1));
    if (!port) return Error{port.error() + " (" + path.string() + ")"};
    return *port;
}

}  // namespace zr::backend
