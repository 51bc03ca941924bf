// The engine revision that "langs" and "run" report, from the engine library's
// version text.
#pragma once

#include <string_view>

namespace zr::ocr {

// "major.minor.patch" as major * 10000 + minor * 100 + patch: "5.3.0" -> 50300.
// Whatever follows the numbers ("-rc1", a fourth part) is ignored, and a missing
// minor or patch counts as 0 ("5" -> 50000). Text that does not start with a
// major number, a negative part, or a minor or patch over 99 (which would collide
// with the next part) gives 0.
int parseRevision(std::string_view version);

}  // namespace zr::ocr
