// Which document of its job this one is. CUPS runs the backend once per document
// (cupsSingleFile) and tells it neither the number nor the print file, so the backend counts:
// a small record per job in a folder of root's own, "<root>/.documents/<job>", holding the
// job's uuid, the time CUPS started processing it, and how many documents of that run were
// committed. A reprint or a released job is a new run (CUPS sets a new time-at-processing) and
// counts from 1 again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/job_options.h"
#include "common/result.h"

namespace zr::backend {

// The record's one line, and the number the next document gets after `record` (1 when the
// record is of another run, or empty, or unreadable).
std::string formatDocumentRecord(const JobOptions& run, std::int64_t committed);
std::int64_t nextDocumentNumber(std::string_view record, const JobOptions& run);

// The number for the next document of `job` (1 when no record can be read).
std::int64_t documentNumberFor(int rootFd, std::int64_t job, const JobOptions& run);
// Notes that document `number` of `job` was committed; records older than 30 days go. A
// failure only makes the next document's number wrong, so it is reported, not fatal.
Result<void> recordDocument(int rootFd, std::int64_t job, const JobOptions& run,
                            std::int64_t number);

}  // namespace zr::backend
