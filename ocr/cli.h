// The command line of zr-ocr: the invocation, the option lookup, and the one
// JSON envelope that every run prints before it ends.
#pragma once

#include <string>
#include <vector>

#include "common/fileio.h"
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

// The invocation of the process arguments, with the running engine's revision.
Invocation invocationOf(int argc, char** argv);

// The value of "--<name>=" in `args` (first match wins), or the message that it
// is missing ("--<name>= 이 없습니다").
Result<std::string> flag(const std::vector<std::string>& args, const std::string& name);

// {"ok": false, "error": message}.
json::Value failureEnvelope(const std::string& message);

// Sorted compact JSON text of `object` (or the fixed fallback) and the exit status
// that goes with it.
std::string envelopeText(const json::Value& object);
int envelopeStatus(const json::Value& object);

// Moves the real standard output aside and points descriptors 1 and 2 at
// /dev/null, so no library can write to either stream; returns the real one,
// where the envelope goes (empty when it could not be kept).
UniqueFd guardStandardStreams();

// The envelope of the command the invocation names (success or failure).
json::Value dispatch(const Invocation& invocation);

// Prints the envelope and a line feed on `out`; returns the exit status.
int emit(const UniqueFd& out, const json::Value& envelope);

}  // namespace zr::ocr
