#include "default-app/defaults_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zr::workspace {
namespace {

namespace fs = std::filesystem;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string why(int error) {
    return std::strerror(error);
}

// Owns one descriptor and closes it on every path.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool readAll(int fd, std::string& out) {
    std::array<char, 65536> chunk;
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(chunk.data(), static_cast<size_t>(n));
    }
}

bool writeAll(int fd, const std::string& bytes) {
    const char* next = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A hidden name in the folder of `path`, so a rename onto `path` stays on one file system.
std::string hiddenBeside(const fs::path& path, const std::string& suffix) {
    std::string name(".");
    name.append(path.filename().string()).append(suffix);
    return (path.parent_path() / name).string();
}

}  // namespace

Inspection inspect(const std::string& path) {
    DefaultsFile file{path, path, std::nullopt, std::nullopt, 0};
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno == ENOENT) return {file, ""};
        return {std::nullopt, "cannot look at " + inQuotes(path) + ": " + why(errno)};
    }
    if (S_ISLNK(own.st_mode)) {
        std::error_code ec;
        file.link = fs::read_symlink(path, ec).string();
        // A link that leads nowhere yet still decides where the file is to be made.
        if (!ec) file.target = fs::weakly_canonical(path, ec).string();
        if (ec)
            return {std::nullopt, "cannot follow the link " + inQuotes(path) + ": " + ec.message()};
    }
    struct stat st {};
    if (::stat(file.target.c_str(), &st) != 0) {
        if (errno == ENOENT && file.link) return {file, ""};
        return {std::nullopt, "cannot look at " + inQuotes(file.target) + ": " + why(errno)};
    }
    // Opening a FIFO would wait for a writer, and a device may never end.
    if (!S_ISREG(st.st_mode))
        return {std::nullopt,
                inQuotes(file.target) + " is not a regular file; nothing was changed"};
    file.mode = st.st_mode & 07777;
    // Non-blocking and checked again once open, in case the path changed in between.
    Fd fd(::open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0)
        return {std::nullopt, "cannot open " + inQuotes(file.target) + ": " + why(errno)};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {std::nullopt,
                inQuotes(file.target) + " is not a regular file; nothing was changed"};
    std::string bytes;
    if (!readAll(fd.fd, bytes))
        return {std::nullopt, "cannot read " + inQuotes(file.target) + ": " + why(errno)};
    file.bytes = std::move(bytes);
    return {file, ""};
}

std::optional<std::string> refusesWrites(const DefaultsFile& file) {
    if (!file.bytes) return std::nullopt;
    // Root may write anything; the missing write bits are the user's word all the same.
    bool noWriteBit = (file.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBit || ::access(file.target.c_str(), W_OK) != 0)
        return inQuotes(file.target) + " is read-only; nothing was changed";
    return std::nullopt;
}

std::optional<std::string> replaceTarget(const DefaultsFile& file, const std::string& bytes) {
    fs::path target(file.target);
    std::string temp = hiddenBeside(target, ".XXXXXX");
    Fd fd(::mkstemp(temp.data()));
    if (fd.fd < 0) return "cannot write beside " + inQuotes(file.target) + ": " + why(errno);
    mode_t mode = file.bytes ? file.mode : 0644;
    if (::fchmod(fd.fd, mode) != 0 || !writeAll(fd.fd, bytes) || ::fsync(fd.fd) != 0 ||
        ::rename(temp.c_str(), file.target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return "cannot write " + inQuotes(file.target) + ": " + why(error);
    }
    return std::nullopt;
}

std::optional<std::string> restoreLink(const DefaultsFile& file) {
    if (!file.link) return std::nullopt;
    fs::path path(file.path);
    // A fresh name beside it, then one rename over whatever stands there now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = hiddenBeside(
            path, ".link" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
        if (::symlink(file.link->c_str(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return "cannot put back the link " + inQuotes(file.path) + ": " + why(errno);
        }
        if (::rename(temp.c_str(), file.path.c_str()) != 0) {
            int error = errno;
            ::unlink(temp.c_str());
            return "cannot put back the link " + inQuotes(file.path) + ": " + why(error);
        }
        return std::nullopt;
    }
    return "cannot put back the link " + inQuotes(file.path) + ": no free temporary name";
}

}  // namespace zr::workspace
