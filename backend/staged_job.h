// The job's bytes, copied before the first connection to a private file that
// nobody else can open: every try then sends the same whole job without running
// the print system's filters again, and a slow filter never keeps a listener
// waiting for its first byte.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/delivery.h"
#include "common/fileio.h"
#include "common/result.h"

namespace zr::backend {

struct StagedJob {
    UniqueFd fd;  // an unnamed file in `folder`, read with pread from offset 0
    std::int64_t bytes = 0;
    bool overSize = false;  // the input passed `maxBytes`; the copy stopped there
};

// Copies `inputFd` to its end into an unnamed file in `folder` (an error when
// that file cannot be made or written, or the input cannot be read).
Result<StagedJob> stageJob(int inputFd, const std::filesystem::path& folder,
                           std::int64_t maxBytes = zr::kMaxJobBytes);

}  // namespace zr::backend
