// The command line of zr-ocr: the invocation made from the process arguments,
// the dispatch to a command, and the envelope printed before the run ends.
#pragma once

#include "common/fileio.h"
#include "common/json.h"
#include "ocr/envelope.h"

namespace zr::ocr {

// The invocation of the process arguments, with the running engine's revision.
Invocation invocationOf(int argc, char** argv);

// Moves the real standard output aside and points descriptors 1 and 2 at
// /dev/null, so no library can write to either stream; returns the real one,
// where the envelope goes (empty when it could not be kept).
UniqueFd guardStandardStreams();

// The envelope of the command the invocation names (success or failure).
json::Value dispatch(const Invocation& invocation);

// Prints the envelope and a line feed on `out`; returns the exit status.
int emit(const UniqueFd& out, const json::Value& envelope);

}  // namespace zr::ocr
