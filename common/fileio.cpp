#include "common/fileio.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zr {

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

bool UniqueFd::reset() {
    if (fd_ < 0) return true;
    int fd = release();
    // Linux frees the descriptor even when close reports EINTR: never retry.
    return ::close(fd) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> readAll(int fd, std::size_t maxBytes) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            errno = EFBIG;
            return std::nullopt;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

std::optional<std::string> readFileCapped(const std::filesystem::path& path, std::size_t maxBytes) {
    // The system would cut the name at a NUL byte and read another file.
    if (path.native().find('\0') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    // Opening a device can do something by itself (or wait for the device), so
    // only what looks like a regular file is opened at all; the check after the
    // open covers a file swapped in between, and O_NONBLOCK keeps that open from
    // waiting on a FIFO's writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return std::nullopt;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::nullopt;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    return readAll(fd.get(), maxBytes);
}

bool syncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

bool makeFolders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) return false;
    if (::mkdir(folder.c_str(), mode) == 0) return true;
    if (errno == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (!makeFolders(folder.parent_path(), mode)) return false;
        if (::mkdir(folder.c_str(), mode) == 0) return true;
    }
    if (errno != EEXIST) return false;
    // A folder left by an older version may be open to everyone; a symlink in
    // its place is not followed.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        ::fchmod(fd.get(), mode);
    return true;
}

bool replaceDurably(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::string_view bytes, mode_t mode) {
    // Whatever sits at the temporary name (a leftover, a planted symlink) is ours to remove.
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kCreateFlags, mode));
    if (!fd) return false;
    bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = fd.reset() && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Without the flag, claim the name first: creating it exclusively fails just
    // as surely on an existing file, and the rename then only replaces our own
    // empty placeholder. `from` stays in place on every failure.
    UniqueFd claim(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | kCreateFlags, 0600));
    if (!claim) return false;
    claim.reset();
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    int saved = errno;
    ::unlink(to.c_str());
    errno = saved;
    return false;
}

void startWriteback(int fd, std::int64_t offset, std::int64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)length;
#endif
}

std::string errnoMessage(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::generic_category().message(error);
}

Error errnoError(const std::filesystem::path& path, int error) {
    return Error{errnoMessage(path, error)};
}

}  // namespace zr
