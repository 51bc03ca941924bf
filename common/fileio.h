// File helpers every program needs. They retry on EINTR, never throw, and
// report a failure through errno (or a false / empty result with errno set).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr {

// Flags for every file a program creates: never inherited by children, and a
// symlink planted at the name is refused instead of followed.
inline constexpr int kCreateFlags = O_CLOEXEC | O_NOFOLLOW;

// Owns one descriptor and closes it when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes the descriptor now; false with errno set when close reports an error.
    bool reset();

  private:
    int fd_ = -1;
};

// Writes every byte; false with errno set on failure.
bool writeAll(int fd, std::string_view bytes);

// Reads `fd` from its current offset to the end; nothing when reading fails
// or there is more than `maxBytes`.
std::optional<std::string> readAll(int fd, std::size_t maxBytes);

// The whole regular file at `path`; nothing when it cannot be read, is larger
// than `maxBytes`, is anything but a regular file (a FIFO or a device would block
// or never end; it is not even opened) or its name holds a NUL byte.
std::optional<std::string> readFileCapped(const std::filesystem::path& path, std::size_t maxBytes);

// Flushes a folder's entries (a rename, a new link) to disk.
bool syncFolder(const std::filesystem::path& folder);

// Creates `folder` and its missing parents with `mode`. An existing folder is
// no error; the folder itself is narrowed to `mode` when this user owns it.
bool makeFolders(const std::filesystem::path& folder, mode_t mode);

// Replaces `target` with `bytes` so that readers see the old file or the whole
// new one: written to `temporary` (a symlink there is removed, never followed),
// flushed, renamed onto `target`, folder flushed. On failure nothing is left at
// `temporary` and `target` is unchanged.
bool replaceDurably(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::string_view bytes, mode_t mode);

// Moves `from` to `to` only if no file of that name exists; false with errno
// set. Also where the file system has no such rename: `from` is never lost.
bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Asks the kernel to start writing this range to disk now, so that a later
// fsync has less left to wait for. Only a hint: nothing happens where unsupported.
void startWriteback(int fd, std::int64_t offset, std::int64_t length);

// "path: reason" for an errno value.
std::string errnoMessage(const std::filesystem::path& path, int error);

}  // namespace zr
