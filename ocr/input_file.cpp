#include "ocr/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr::ocr {
namespace {

bool isRegularFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> readInputFile(const std::string& path, std::size_t maxBytes) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // Opening a device can do something by itself (or wait for the device), so
    // only what looks like a regular file is opened at all; the check after the
    // open covers a file swapped in between, and O_NONBLOCK keeps that open from
    // waiting on a FIFO's writer.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (std::size_t(st.st_size) > maxBytes) return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    if (isRegularFile(fd)) {
        bytes.emplace();
        bytes->reserve(std::size_t(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes->size() + std::size_t(n) > maxBytes) {
                bytes.reset();
                break;
            }
            if (n == 0) break;
            bytes->append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace zr::ocr
