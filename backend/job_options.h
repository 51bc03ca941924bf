// What the backend takes from the options CUPS passes it (argv[5], CUPS's "name=value ..."
// form): the job's "job-uuid", and "time-at-processing", which CUPS sets anew each time it
// starts the job (a reprint or a release keeps the uuid but not this).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::backend {

struct JobOptions {
    std::string uuid;                    // "urn:uuid:..."; empty when CUPS passed none
    std::int64_t processingStarted = 0;  // time-at-processing, s since 1970; 0 when absent
};

JobOptions parseJobOptions(std::string_view options);

}  // namespace zr::backend
