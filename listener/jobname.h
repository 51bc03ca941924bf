// The name of the job the print queue is printing, as its lpq listing shows it.
// Best effort: every failure gives no name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zr::listener {

// The document name on the first "active" line of an lpq listing that has at
// least five columns, or nothing (also for output that is not valid UTF-8).
std::optional<std::string> parseLpq(std::string_view lpqOutput);

// The job a print queue is printing: its name as the user printed it, and the
// print system's id for it (0 when the source does not tell).
struct QueueJob {
    std::string name;
    std::int64_t id = 0;
    bool operator==(const QueueJob&) const = default;
};

// Asks the print system once about `queue`.
std::optional<QueueJob> currentJobName(const std::string& queue);

// Up to max(tries, 1) lookups, 150 ms apart, the first job found.
std::optional<QueueJob> currentJobNameRetry(const std::string& queue, std::int64_t tries);

}  // namespace zr::listener
