// Connections taken the moment they arrive: accepted, and their senders named by the kernel at
// once, while each sender still holds its socket (one that has closed can no longer be named),
// then held in order until their turn. Senders who may not deliver are closed at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "common/fileio.h"
#include "listener/admission.h"
#include "listener/beside.h"
#include "listener/refusals.h"
#include "listener/settings.h"

namespace zr::listener {

// Connections held beyond the one in hand; more wait in the listen backlog.
inline constexpr std::size_t kMaxHeldConnections = 16;

// An accepted connection whose sender is known.
struct Arrival {
    UniqueFd fd;
    uid_t owner = 0;
    SenderKind kind = SenderKind::refused;
};

// Logs a refusal through `refusals`, which keeps a sender's lines to one a minute.
void logRefusal(const Settings& settings, RefusalLog& refusals, const std::string& sender,
                const std::string& message);

class Arrivals {
  public:
    Arrivals(const Settings& settings, int listenFd, RefusalLog& refusals);

    // Accepts and names every waiting connection while there is room.
    void take();

    // The oldest held connection, now the caller's.
    std::optional<Arrival> next();
    bool empty() const { return held_.empty(); }

    // The listening socket while there is room and accept is not pausing
    // after a shortage of descriptors; -1 otherwise.
    int watchFd() const;

    // Takes arrivals beside whatever the listener waits on.
    Beside beside();

    // At a stop: keeps the held connections whose senders have sent their
    // whole job already (they could not send it again), resets the others,
    // whose senders still hold their jobs, and takes no more.
    void keepOnlyFinished();

  private:
    const Settings& settings_;
    int listenFd_;
    RefusalLog& refusals_;
    std::deque<Arrival> held_;
    std::chrono::steady_clock::time_point pausedUntil_{};
    bool stopped_ = false;
};

}  // namespace zr::listener
