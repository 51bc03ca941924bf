// SIGTERM, SIGINT and SIGHUP ask the listener to stop. They are blocked and
// read from a descriptor that the accept loop polls, so a stop never lands in
// the middle of a job: the job in hand is finished first. Children started
// later get an empty signal mask (see process.h), so they still die by them.
#pragma once

#include <optional>

namespace zr::listener {

class StopSignals {
  public:
    // Blocks the stop signals for this thread and opens the descriptor; nothing
    // (and nothing changed) when that fails.
    static std::optional<StopSignals> install();

    StopSignals(StopSignals&& other) noexcept;
    StopSignals& operator=(StopSignals&&) = delete;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable once a stop signal is pending.
    int fd() const { return fd_; }

    // The pending stop signal's number, consumed; 0 when none is pending.
    int take();

  private:
    explicit StopSignals(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace zr::listener
