// Turns the engine's lines into the result file's line and page records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ocr/engine.h"

namespace zr::ocr {

// The engine's confidence percentage with one decimal, halves away from zero:
// 50 -> 50, 87.65 -> 87.7, 12.345 -> 12.3.
double roundConf(float percent);

// Leading and trailing white space and line breaks removed (every Unicode separator,
// the ASCII controls among them and U+0085).
std::string trimText(std::string_view text);

// {"text", "conf", "bbox", "poly"}, or nothing when the text is blank.
std::optional<json::Value> lineRecord(const EngineLine& line);

// {"img", "w", "h", "lines"} with the records of the non-blank lines.
json::Value pageRecord(const std::string& img, int w, int h, const std::vector<EngineLine>& lines);

}  // namespace zr::ocr
