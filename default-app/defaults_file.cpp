#include "default-app/defaults_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/fileio.h"

namespace zr::workspace {
namespace {

namespace fs = std::filesystem;

// A new file gets what the desktop itself would give it.
constexpr mode_t kNewFileMode = 0644;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string why(int error) {
    return std::strerror(error);
}

Error notRegular(const std::string& target) {
    return Error{inQuotes(target) + " is not a regular file; nothing was changed"};
}

// A hidden name in the folder of `path`, so a rename onto `path` stays on one file system.
std::string hiddenBeside(const fs::path& path, const std::string& suffix) {
    std::string name(".");
    name.append(path.filename().string()).append(suffix);
    return (path.parent_path() / name).string();
}

}  // namespace

Result<DefaultsFile> inspect(const std::string& path) {
    DefaultsFile file{path, path, std::nullopt, std::nullopt, 0};
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno == ENOENT) return file;
        return Error{"cannot look at " + inQuotes(path) + ": " + why(errno)};
    }
    if (S_ISLNK(own.st_mode)) {
        std::error_code ec;
        file.link = fs::read_symlink(path, ec).string();
        // A link that leads nowhere yet still decides where the file is to be made.
        if (!ec) file.target = fs::weakly_canonical(path, ec).string();
        if (ec) return Error{"cannot follow the link " + inQuotes(path) + ": " + ec.message()};
    }
    struct stat st {};
    if (::stat(file.target.c_str(), &st) != 0) {
        if (errno == ENOENT && file.link) return file;
        return Error{"cannot look at " + inQuotes(file.target) + ": " + why(errno)};
    }
    // Opening a FIFO would wait for a writer, and a device may never end.
    if (!S_ISREG(st.st_mode)) return notRegular(file.target);
    file.mode = st.st_mode & 07777;
    // Non-blocking and checked again once open, in case the path changed in between.
    auto fd = openFile(file.target, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return Error{"cannot open " + fd.error()};
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return notRegular(file.target);
    auto bytes = readToEnd(fd->get(), kMaxDefaultsBytes, file.target);
    if (!bytes) return Error{"cannot read " + bytes.error()};
    file.bytes = std::move(*bytes);
    return file;
}

Status allowsWrites(const DefaultsFile& file) {
    if (!file.bytes) return {};
    // Root may write anything; the missing write bits are the user's word all the same.
    bool noWriteBit = (file.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBit || ::access(file.target.c_str(), W_OK) != 0)
        return Error{inQuotes(file.target) + " is read-only; nothing was changed"};
    return {};
}

Status replaceTarget(const DefaultsFile& file, const std::string& bytes) {
    // The link was resolved before GIO replaced it with a plain file, so the target is named
    // here rather than found by following `file.path` now.
    ReplaceOptions options;
    options.mode = file.bytes ? file.mode : kNewFileMode;
    options.onlyOverRegular = true;
    Status replaced = replaceDurably(file.target, bytes, options);
    if (!replaced) return Error{"cannot write " + inQuotes(file.target) + ": " + replaced.error()};
    return {};
}

Status restoreLink(const DefaultsFile& file) {
    if (!file.link) return {};
    fs::path path(file.path);
    // A fresh name beside it, then one rename over whatever stands there now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = hiddenBeside(
            path, ".link" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
        if (::symlink(file.link->c_str(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return Error{"cannot put back the link " + inQuotes(file.path) + ": " + why(errno)};
        }
        if (::rename(temp.c_str(), file.path.c_str()) != 0) {
            int error = errno;
            ::unlink(temp.c_str());
            return Error{"cannot put back the link " + inQuotes(file.path) + ": " + why(error)};
        }
        return {};
    }
    return Error{"cannot put back the link " + inQuotes(file.path) + ": no free temporary name"};
}

}  // namespace zr::workspace
