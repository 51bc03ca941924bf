// SIGTERM, which CUPS sends to cancel or stop a job, blocked from the first line of main and
// read from a descriptor: the backend notices it where it looks (while it waits for input,
// between pieces, just before the commit), so a stop never lands between the commit and the
// exit, and the backend always removes what it had begun.
#pragma once

#include "common/fileio.h"
#include "common/result.h"

namespace zr::backend {

class StopSignal {
  public:
    // Blocks SIGTERM for the process and opens the descriptor that reports it.
    static Result<StopSignal> block();
    // Readable once SIGTERM has arrived.
    int fd() const { return fd_.get(); }
    // Whether SIGTERM has arrived, without waiting.
    bool arrived() const;

  private:
    UniqueFd fd_;
};

}  // namespace zr::backend
