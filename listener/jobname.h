// The name of the job the print queue is printing: asked of the print system
// itself, with its lpq listing as the fallback. Best effort: every failure
// gives no name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listener/printqueue.h"

namespace zr::listener {

// The job a print queue is printing: its name as the user printed it, and the
// print system's id for it (0 when the source does not tell).
struct QueueJob {
    std::string name;
    std::int64_t id = 0;
    // Known only from the print system's own answer, not from a listing.
    std::string uuid = {};
    std::optional<std::string> user = {};
    bool operator==(const QueueJob&) const = default;
};

// The document name and job number on the first "active" line of an lpq
// listing that has at least five columns, or nothing. The listing must be
// valid UTF-8, except that lpq cuts names at a byte count and may leave a
// character cut short at the end of a column: that piece is dropped.
std::optional<QueueJob> parseLpq(std::string_view lpqOutput);

// What the print system's job list says of the job it is printing. Once it
// lists one, its answer stands: where it withholds the name (it shows names to
// their owners) or the name is empty, a listing shows no more than a stand-in.
struct InProgress {
    bool listed = false;
    std::optional<QueueJob> job;
    bool operator==(const InProgress&) const = default;
};
InProgress jobInProgress(const std::vector<PrintJob>& jobs);

// Asks the print system once about `queue`, serving `beside` while it waits.
std::optional<QueueJob> currentJobName(const std::string& queue, const Beside& beside = {});

// Up to max(tries, 1) lookups, 150 ms apart, the first job found; `beside` is
// served during the lookups and the pauses.
std::optional<QueueJob> currentJobNameRetry(const std::string& queue, std::int64_t tries,
                                            const Beside& beside = {});

}  // namespace zr::listener
