// The command line of zr-ocr: the arguments, the option lookup, and the one
// JSON envelope that every run prints before it ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace zr::ocr {

// The lowest macOS major version the application's tools are made for; only reported.
inline constexpr int MIN_MACOS = 12;

// The process arguments after the program name; set once at start.
extern std::vector<std::string> args;
// The engine revision every request uses; set once at start.
extern int revision;

// The value of "--<name>=" in `args` (first match wins), or nothing.
std::optional<std::string> flag(const std::string& name);

// {"ok": false, "error": message}.
json::Value failureEnvelope(const std::string& message);

// Sorted compact JSON text of `object` (or the fixed fallback) and the exit status
// that goes with it.
std::string envelopeText(const json::Value& object);
int envelopeStatus(const json::Value& object);

// Prints the envelope and a line feed on the saved standard output, then exits.
[[noreturn]] void emit(const json::Value& object);
[[noreturn]] void fail(const std::string& message);

// Moves the real standard output aside for `emit` and points descriptors 1 and 2
// at /dev/null, so no library can write to either stream.
void guardStandardStreams();

// The whole program after the guard: sets `args` and `revision`, dispatches, emits.
[[noreturn]] void dispatch(int argc, char** argv);

}  // namespace zr::ocr
