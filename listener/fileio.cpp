/*
 * Turns raw POSIX calls on descriptors and paths into small helpers that share no state, looping
 * where the kernel may do only part of the work.
 */
#include "listener/fileio.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zr::listener {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered: of 10 bytes with 4 taken, the next pass
        // offers the last 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void startWriteback(int fd, std::int64_t offset, std::int64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)length;
#endif
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        // Zero is end of file, so an empty file gives an empty string, not nullopt.
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Some file systems lack the flag; a hard link fails just as surely on an existing name.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Linking before unlinking keeps the file under at least one name throughout, and a taken
    // target leaves the source untouched.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

std::string describeError(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::generic_category().message(error);
}

}  // namespace zr::listener
