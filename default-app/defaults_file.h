// The user's defaults file (mimeapps.list) as it stands before a change: what it holds, where a
// change has to land, and whether the user lets it be changed. GIO writes the file by replacing
// whatever stands at its path, so these checks come first and keep what GIO would lose.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"

namespace zr::workspace {

// Far beyond any list of associations a desktop writes; a larger file is refused, not read.
inline constexpr std::size_t kMaxDefaultsBytes = 16 << 20;

struct DefaultsFile {
    std::string path;                 // where the desktop reads it
    std::string target;               // the file a change replaces: `path`, or where its link leads
    std::optional<std::string> link;  // the link's own text when `path` is a symbolic link
    std::optional<std::string> bytes;  // nothing: no file stands there yet
    mode_t mode = 0;                   // the target's permission bits, when it exists
};

// The file at `path` as it stands, looked at without waiting on it: a regular file (or a link to
// one) is read whole, nothing there is no error, and anything else (a folder, a FIFO, a device)
// is refused unopened.
Result<DefaultsFile> inspect(const std::string& path);

// Fails, saying why, when the user's settings must not be overwritten (a file without any write
// permission).
Status allowsWrites(const DefaultsFile& file);

// Moves `bytes` onto the target under a temporary name in its folder, with the target's
// permissions, so a reader sees the old file or the new one and never a part.
Status replaceTarget(const DefaultsFile& file, const std::string& bytes);

// Puts the link back at `file.path` in one step, whatever replaced it meanwhile.
Status restoreLink(const DefaultsFile& file);

}  // namespace zr::workspace
