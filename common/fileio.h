// The file layer every program uses: one descriptor owner, reads with a cap, writes of every
// byte, and files replaced so that a reader sees the old one or the whole new one. Each call
// retries on EINTR, opens close-on-exec and never throws; a failure comes back as a Result whose
// message names the path and the reason, and errno still holds the cause.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr {

// Flags every open carries: no descriptor is ever inherited by a child.
inline constexpr int kOpenBaseFlags = O_CLOEXEC;

// Flags for every file a program creates: a symlink planted at the name is refused instead of
// followed.
inline constexpr int kCreateFlags = kOpenBaseFlags | O_NOFOLLOW;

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
    // Closes the descriptor now, whatever close says (for a file only read, or on a failure path).
    void reset();
    // Closes the descriptor now and says whether the kernel reported an error, which for a file
    // just written can be the first sign that its data did not reach the disk.
    Status close(const std::filesystem::path& name = {});

  private:
    int fd_ = -1;
};

// Opens `path` with `flags` plus kOpenBaseFlags.
Result<UniqueFd> openFile(const std::filesystem::path& path, int flags, mode_t mode = 0);

// A new file without a name in `folder` (O_TMPFILE), opened with `flags` (O_WRONLY or O_RDWR)
// plus kOpenBaseFlags and `mode`: nothing of it is visible until it is linked in, and it vanishes
// with its last descriptor. Where the file system has no unnamed files the error code is one of
// EOPNOTSUPP, EISDIR or EINVAL (see lacksUnnamedFiles).
Result<UniqueFd> openUnnamed(const std::filesystem::path& folder, int flags, mode_t mode = 0600);
// The same in the folder open as `folderFd`, for a folder held open against a swap; `name` only
// labels the error.
Result<UniqueFd> openUnnamedAt(int folderFd, int flags, mode_t mode = 0600,
                               const std::filesystem::path& name = {});

// Whether an openUnnamed error code means only that the file system has no unnamed files.
bool lacksUnnamedFiles(int errorCode);

// Writes every byte of `bytes` to `fd`; `name` only labels the error.
Status writeFull(int fd, std::string_view bytes, const std::filesystem::path& name = {});

// Reads `fd` from its current offset to the end; an error (EFBIG) when there is more than
// `maxBytes`, with nothing returned.
Result<std::string> readToEnd(int fd, std::size_t maxBytes, const std::filesystem::path& name = {});

// The whole regular file at `path`. Refused: a file larger than `maxBytes`, anything but a regular
// file (a FIFO or a device would block or never end; it is not even opened) and a name holding a
// NUL byte (the system would read another file).
Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Flushes a folder's entries (a rename, a new link) to disk.
Status flushFolder(const std::filesystem::path& folder);

// Creates `folder` and its missing parents with `mode`. An existing folder is no error; the folder
// itself is narrowed to `mode` when this user owns it.
Status createFolders(const std::filesystem::path& folder, mode_t mode);

// How replaceDurably writes the new file.
struct ReplaceOptions {
    // Permission bits of the new file, set exactly (a temporary is made 0600 first) unless
    // `lessUmask`, which narrows them by the process umask as open(2) would.
    mode_t mode = 0600;
    bool lessUmask = false;
    // Where the bytes are written before the rename, in the target's folder so the rename stays on
    // one file system. Empty: a fresh hidden name beside the target (".name.XXXXXX"). A name ending
    // in "XXXXXX" is made unique the same way. Any other name is used as is: whatever stands there
    // (a leftover, a planted symlink) is removed first, never followed.
    std::filesystem::path temporary{};
    // Refuse, leaving it alone, a target that exists and is neither a regular file nor a symlink
    // to one (a folder, a FIFO, a device, or a link to one). A symlink is replaced, not followed.
    bool onlyOverRegular = false;
};

// Replaces `target` with `bytes` so that readers see the old file or the whole new one: written
// to the temporary, flushed, renamed onto `target`, folder flushed. On failure nothing is left at
// the temporary name and `target` is unchanged.
Status replaceDurably(const std::filesystem::path& target, std::string_view bytes,
                      const ReplaceOptions& options = {});

// Moves `from` onto `to` in one step (an existing file there is replaced), then flushes the
// folder. With `onlyOverRegular`, a `to` that is neither a regular file nor a symlink to one is
// refused and left alone, as in ReplaceOptions. On failure `from` stays where it was.
Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                  bool onlyOverRegular = false);

// Asks the kernel to start writing this range to disk now, so that a later fsync has less left to
// wait for. Only a hint: nothing happens where unsupported.
void startWriteback(int fd, std::int64_t offset, std::int64_t length);

// "path: reason" for an errno value.
std::string errnoMessage(const std::filesystem::path& path, int error);

}  // namespace zr
