// The command "run": recognise every image of a job file and write the result
// file whole, or stop at the first failure with its message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "ocr/string_list.h"

namespace zr::ocr {

struct PagesOutcome {
    std::vector<json::Value> pages;    // page records in job order, when no error
    std::optional<std::string> error;  // the failure of the first failing image in job order
};

// Recognises `images` on up to `workers` threads (each loading the models once);
// the outcome is the same for any number of workers.
PagesOutcome recognizePages(const StringList& images, const std::vector<std::string>& langs,
                            unsigned workers);

// Writes `bytes` to `outPath` + ".part", flushed to disk, then moves it onto
// `outPath`. Each of the two paths is replaced only when it holds a regular file
// (or a link to one) or nothing; anything else there is left alone and the step
// fails. Returns the failure message, or nothing on success.
std::optional<std::string> commitResult(const std::string& outPath, const std::string& bytes);

// The whole command: the envelope to print (success or failure).
json::Value runCommand(const std::optional<std::string>& jobPath, int revision);

}  // namespace zr::ocr
