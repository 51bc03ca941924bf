// The job file of the command "run": its bytes in, the job's fields or the exact
// failure message out. Pure: touches no file, so fuzzers and tests can call it directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ocr/string_list.h"

namespace zr::ocr {

struct Job {
    StringList images;
    std::string outPath;
    StringList wantLangs;
};

// A job file names paths and languages; a file larger than this is no job file
// and is not read.
inline constexpr std::size_t kMaxJobFileBytes = 16 << 20;

// Nesting deeper than this is no job file (which needs two levels); it is refused
// before it costs anything.
inline constexpr int kMaxJobDepth = 512;

// `jobPath` only goes into the message. Returns the Job, or the failure message
// (job file not JSON or not an object, "images" or "out" empty or mistyped).
// The whole of `bytes` must be the one JSON object: a NUL byte anywhere, text
// after the object, or nesting past kMaxJobDepth make the file unreadable.
// Memory stays within a small multiple of the bytes of the strings kept,
// whatever the file holds.
Result<Job> parseJob(std::string_view jobPath, std::string_view bytes);

// The message for a job file that cannot be read at all.
std::string unreadableJobMessage(std::string_view jobPath);

struct LangSplit {
    std::vector<std::string> wantLangs;  // supported entries, in job order
    StringList dropped;                  // the others, in job order
};

// Splits the job's languages against the engine's list by exact string equality;
// repeated entries stay repeated.
LangSplit splitLangs(const StringList& wantLangs, const std::vector<std::string>& have);

// The failure message when no requested language is supported.
std::string noLanguageMessage(const StringList& dropped);

}  // namespace zr::ocr
