// The invocation a run answers and the one JSON envelope it prints: what every
// command shares, below the command line and the commands themselves.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace zr::ocr {

// The lowest macOS major version the application's tools are made for; only reported.
inline constexpr int MIN_MACOS = 12;

// One run of the program, made once in main and passed down.
struct Invocation {
    std::vector<std::string> args;  // the process arguments after the program name
    int revision = 0;               // the engine revision every request reports
};

// The value of "--<name>=" in `args` (first match wins), or the message that it
// is missing ("--<name>= 이 없습니다").
Result<std::string> flag(const std::vector<std::string>& args, const std::string& name);

// {"ok": false, "error": message}.
json::Value failureEnvelope(const std::string& message);

// Sorted compact JSON text of `object` (or the fixed fallback) and the exit status
// that goes with it.
std::string envelopeText(const json::Value& object);
int envelopeStatus(const json::Value& object);

}  // namespace zr::ocr
