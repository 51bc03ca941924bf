#include "common/fileio.h"

#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace zr {
namespace {

// How many fresh temporary names to try before giving up; each clash is a file someone else made.
constexpr int kTemporaryAttempts = 100;
constexpr std::string_view kUniqueMark = "XXXXXX";

// The system would cut such a name at the NUL byte and work on another file.
Status refuseNul(const std::filesystem::path& path) {
    if (path.native().find('\0') == std::string::npos) return {};
    return errnoError(path, EINVAL);
}

// `pattern` with its trailing XXXXXX replaced by letters no other call is likely to pick.
std::string uniqueName(std::string pattern) {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char random[kUniqueMark.size()];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Early in boot there may be no entropy yet; O_EXCL still keeps clashes harmless.
        auto seed = static_cast<unsigned long long>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<unsigned long long>(::getpid()) << 20) ^ counter++;
        for (auto& byte : random) {
            byte = static_cast<unsigned char>(seed);
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::size_t at = pattern.size() - kUniqueMark.size();
    for (auto byte : random) pattern[at++] = kLetters[byte % kLetters.size()];
    return pattern;
}

struct Temporary {
    std::filesystem::path name;
    UniqueFd fd;
};

Result<Temporary> createTemporary(const std::filesystem::path& target, const ReplaceOptions& o) {
    std::filesystem::path name = o.temporary;
    if (name.empty()) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + string + string.
        std::string base = ".";
        base += target.filename().string();
        base += kUniqueMark;
        name = target.parent_path() / base;
    }
    if (auto refused = refuseNul(name); !refused) return refused.failure();
    const int flags = O_WRONLY | O_CREAT | O_EXCL | kCreateFlags;
    // An exact mode is set once the file is ours; until then no one else may open it.
    const mode_t mode = o.lessUmask ? o.mode : 0600;
    if (!name.native().ends_with(kUniqueMark)) {
        // Whatever sits at a fixed temporary name (a leftover, a planted symlink) is ours to
        // remove.
        ::unlink(name.c_str());
        auto fd = openFile(name, flags, mode);
        if (!fd) return fd.failure();
        return Temporary{name, std::move(*fd)};
    }
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::filesystem::path fresh = uniqueName(name.native());
        auto fd = openFile(fresh, flags, mode);
        if (fd) return Temporary{fresh, std::move(*fd)};
        if (fd.errorCode() != EEXIST) return fd.failure();
    }
    return errnoError(name, EEXIST);
}

// Whether `target` may be replaced when only a regular file (or a link to one) may: a missing
// target, or a link that leads nowhere yet, is simply created.
Status replaceableTarget(const std::filesystem::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? Status{} : errnoError(target);
    if (S_ISLNK(st.st_mode) && ::stat(target.c_str(), &st) != 0)
        return errno == ENOENT ? Status{} : errnoError(target);
    if (S_ISREG(st.st_mode)) return {};
    errno = EINVAL;
    return Error{target.string() + ": not a regular file; left alone"};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(release());
}

Status UniqueFd::close(const std::filesystem::path& name) {
    if (fd_ < 0) return {};
    // Linux frees the descriptor even when close reports EINTR: never retry.
    if (::close(release()) != 0) return errnoError(name);
    return {};
}

Result<UniqueFd> openFile(const std::filesystem::path& path, int flags, mode_t mode) {
    if (auto refused = refuseNul(path); !refused) return refused.failure();
    for (;;) {
        int fd = ::open(path.c_str(), flags | kOpenBaseFlags, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return errnoError(path);
    }
}

Result<UniqueFd> openUnnamed(const std::filesystem::path& folder, int flags, mode_t mode) {
    return openFile(folder, flags | O_TMPFILE, mode);
}

Result<UniqueFd> openUnnamedAt(int folderFd, int flags, mode_t mode,
                               const std::filesystem::path& name) {
    for (;;) {
        int fd = ::openat(folderFd, ".", flags | O_TMPFILE | kOpenBaseFlags, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return errnoError(name);
    }
}

bool lacksUnnamedFiles(int errorCode) {
    return errorCode == EOPNOTSUPP || errorCode == EISDIR || errorCode == EINVAL;
}

Status writeFull(int fd, std::string_view bytes, const std::filesystem::path& name) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError(name);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<std::string> readToEnd(int fd, std::size_t maxBytes, const std::filesystem::path& name) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError(name);
        if (n == 0) return out;
        if (out.size() + static_cast<size_t>(n) > maxBytes) return errnoError(name, EFBIG);
        out.append(buf, static_cast<size_t>(n));
    }
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    if (auto refused = refuseNul(path); !refused) return refused.failure();
    // Opening a device can do something by itself (or wait for the device), so only what looks
    // like a regular file is opened at all; the check after the open covers a file swapped in
    // between, and O_NONBLOCK keeps that open from waiting on a FIFO's writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errnoError(path);
    if (!S_ISREG(st.st_mode)) return errnoError(path, EINVAL);
    if (static_cast<std::size_t>(st.st_size) > maxBytes) return errnoError(path, EFBIG);
    auto fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return fd.failure();
    if (::fstat(fd->get(), &st) != 0) return errnoError(path);
    if (!S_ISREG(st.st_mode)) return errnoError(path, EINVAL);
    return readToEnd(fd->get(), maxBytes, path);
}

Status flushFolder(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.empty() ? "." : folder;
    auto fd = openFile(name, O_RDONLY | O_DIRECTORY);
    if (!fd) return fd.failure();
    if (::fsync(fd->get()) != 0) return errnoError(name);
    return {};
}

Status createFolders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) return errnoError(folder, ENOENT);
    if (::mkdir(folder.c_str(), mode) == 0) return {};
    if (errno == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (auto parent = createFolders(folder.parent_path(), mode); !parent) return parent;
        if (::mkdir(folder.c_str(), mode) == 0) return {};
    }
    if (errno != EEXIST) return errnoError(folder);
    // A folder left by an older version may be open to everyone; a symlink in its place is not
    // followed.
    auto fd = openFile(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) return fd.failure();
    struct stat st {};
    if (::fstat(fd->get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        ::fchmod(fd->get(), mode);
    return {};
}

Status replaceDurably(const std::filesystem::path& target, std::string_view bytes,
                      const ReplaceOptions& options) {
    if (auto refused = refuseNul(target); !refused) return refused;
    if (options.onlyOverRegular) {
        if (auto refused = replaceableTarget(target); !refused) return refused;
    }
    auto temporary = createTemporary(target, options);
    if (!temporary) return temporary.failure();
    const std::filesystem::path& name = temporary->name;
    Status written;
    if (!options.lessUmask && ::fchmod(temporary->fd.get(), options.mode) != 0)
        written = errnoError(name);
    if (written) written = writeFull(temporary->fd.get(), bytes, name);
    if (written && ::fsync(temporary->fd.get()) != 0) written = errnoError(name);
    Status closed = temporary->fd.close(name);
    if (written) written = std::move(closed);
    if (written) written = renameOver(name, target, options.onlyOverRegular);
    if (!written) {
        int saved = errno;
        ::unlink(name.c_str());
        errno = saved;
    }
    return written;
}

Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                  bool onlyOverRegular) {
    if (auto refused = refuseNul(to); !refused) return refused;
    if (onlyOverRegular) {
        if (auto refused = replaceableTarget(to); !refused) return refused;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoError(to);
    // The file is in place either way; a folder that cannot be flushed only makes the rename less
    // certain to survive a crash, which is no reason to report the move as failed.
    (void)flushFolder(to.parent_path());
    return {};
}

void startWriteback(int fd, std::int64_t offset, std::int64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)length;
#endif
}

std::string errnoMessage(const std::filesystem::path& path, int error) {
    std::string reason = std::generic_category().message(error);
    return path.empty() ? reason : path.string() + ": " + reason;
}

Error errnoError(const std::filesystem::path& path, int error) {
    Error made{errnoMessage(path, error), error};
    // Older callers still read the number from errno; new ones take `code`.
    errno = error;
    return made;
}

}  // namespace zr
