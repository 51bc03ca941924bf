/*
 * Has libcups split the option text into an array, copies two values out of it and frees it.
 */
#include <cups/cups.h>

#include <string>

#include "backend/job_options.h"
#include "common/decimal.h"

namespace zr::backend {

// libcups reads the options as CUPS wrote them (quoting, escapes, repeated names).
JobOptions parseJobOptions(std::string_view text) {
    cups_option_t* options = nullptr;
    // cupsParseOptions needs a terminating null byte, which a string_view does not promise.
    const std::string copy(text);
    int count = cupsParseOptions(copy.c_str(), 0, &options);
    JobOptions parsed;
    if (const char* uuid = cupsGetOption("job-uuid", count, options);
        uuid && std::string_view(uuid).starts_with("urn:uuid:"))
        parsed.uuid = uuid;
    // Text that is no number counts as absent.
    if (const char* at = cupsGetOption("time-at-processing", count, options))
        parsed.processingStarted = parseDecimal<std::int64_t>(at).value_or(0);
    cupsFreeOptions(count, options);
    return parsed;
}

}  // namespace zr::backend
