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

// Asks lpq once about kQueueName.
std::optional<std::string> currentJobName();

// Up to max(tries, 1) lookups, 150 ms apart, the first name found.
std::optional<std::string> currentJobNameRetry(std::int64_t tries);

}  // namespace zr::listener
