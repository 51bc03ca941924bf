// The command "langs" and the language list that "run" filters a job against.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace zr::ocr {

// The engine's recognition languages in its order; empty when it cannot list them.
// Asks the engine again on every call.
std::vector<std::string> supportedLanguages();

// The envelope of the command "langs" for a language list.
json::Value langsEnvelope(const std::vector<std::string>& langs, int revision);

}  // namespace zr::ocr
