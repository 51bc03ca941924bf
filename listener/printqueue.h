// The print system's own account of a queue's jobs, asked over its protocol
// rather than read from a listing made for people.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listener/beside.h"

namespace zr::listener {

// One job of a queue as the print system reports it to the listener's user.
struct PrintJob {
    std::int64_t id = 0;
    // Absent when the print system withholds it (it shows names to their owners).
    std::optional<std::string> name;
    bool processing = false;
    // Who printed it; absent when withheld like the name.
    std::optional<std::string> user = {};
    // The print system's own name for this one job, which no later job reuses
    // (job ids start again at 1 when its history is wiped); empty when not told.
    std::string uuid = {};
    // Where its printer sends it (the printer's device URI); nothing when the
    // print system does not say (a class, a URI withheld) or was not asked.
    std::optional<std::string> deviceUri = {};
    bool operator==(const PrintJob&) const = default;
};

// The jobs of `queue` that are not completed, asked as the listener's own user.
// Nothing when the print system cannot be reached or does not answer within
// `limit`, or refuses the question. `beside` is served while it waits.
std::optional<std::vector<PrintJob>> notCompletedJobs(const std::string& queue,
                                                      std::chrono::milliseconds limit,
                                                      const Beside& beside = {});

// Every job the print system is printing now, on any queue, with its
// printer's device URI, asked as the listener's own user; nothing as above.
std::optional<std::vector<PrintJob>> printingJobs(std::chrono::milliseconds limit,
                                                  const Beside& beside = {});

}  // namespace zr::listener
