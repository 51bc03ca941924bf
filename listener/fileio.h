// Small POSIX file helpers shared by the listener's parts. They retry on EINTR
// and report failure through errno; nothing here throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zr::listener {

// Writes every byte; false with errno set on failure.
bool writeAll(int fd, std::string_view bytes);

// Asks the kernel to start writing this range to disk now, so that a later
// fsync has less left to wait for. Only a hint: nothing happens where unsupported.
void startWriteback(int fd, std::int64_t offset, std::int64_t length);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Moves `from` onto `to` only if no file of that name exists; false with errno set.
bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// "path: reason" for the current errno.
std::string describeError(const std::filesystem::path& path, int error);

}  // namespace zr::listener
