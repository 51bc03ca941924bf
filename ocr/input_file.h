// The files a run reads: the job file and the images it names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zr::ocr {

// The whole content of the regular file at `path`, or nothing when the path
// holds a NUL byte (the system would read another file, named by the part before
// it), cannot be opened, is anything but a regular file (a FIFO or a device would
// block or never end; a folder has no content), is larger than `maxBytes`, or a
// read fails. A non-regular file is refused before it is opened.
std::optional<std::string> readInputFile(const std::string& path, std::size_t maxBytes);

}  // namespace zr::ocr
