// The command "run": recognise every image of a job file and write the result
// file whole, or stop at the first failure with its message.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "ocr/envelope.h"
#include "ocr/string_list.h"

namespace zr::ocr {

// Recognises `images` on up to `workers` threads (each loading the models once):
// the page records in job order, or the failure of the first failing image in
// job order. The outcome is the same for any number of workers.
Result<std::vector<json::Value>> recognizePages(const StringList& images,
                                                const std::vector<std::string>& langs,
                                                unsigned workers);

// Writes `bytes` to `outPath` + ".part", flushed to disk, then moves it onto
// `outPath`. Each of the two paths is replaced only when it holds a regular file
// (or a link to one) or nothing; anything else there is left alone and the step
// fails with its message.
Status commitResult(const std::string& outPath, const std::string& bytes);

// The whole command, its job file named by "--job=": the envelope to print
// (success or failure).
json::Value runCommand(const Invocation& invocation);

}  // namespace zr::ocr
