// The document, read from CUPS to its end into an unnamed file in the user's inbox folder
// (nobody can open it, and it vanishes with the process), with its bytes counted and checked
// on the way. The inbox entry's header names the document's length, so the whole document is
// in hand before the entry is begun. Memory stays at one buffer whatever the size.
#pragma once

#include <cstdint>

#include "backend/document_check.h"
#include "backend/stop_signal.h"
#include "common/fileio.h"
#include "common/result.h"

namespace zr::backend {

enum class StageEnd {
    Complete,  // the input ended; `check` says whether the document is whole
    OverSize,  // the input passed `maxBytes`
    OverRoom,  // the input passed `room`, what the user's inbox may still take
    Stopped,   // SIGTERM arrived
};

struct StagedDocument {
    UniqueFd fd;  // read with pread from offset 0
    StageEnd end = StageEnd::Complete;
    DocumentCheck check;
};

struct StageLimits {
    std::int64_t maxBytes = 0;
    std::int64_t room = 0;
};

// An error when the file cannot be made or written, or the input cannot be read.
Result<StagedDocument> stageDocument(int inputFd, int folderFd, const StopSignal& stop,
                                     StageLimits limits);

}  // namespace zr::backend
