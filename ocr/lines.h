// Turns the engine's lines into the result file's line and page records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ocr/engine.h"

namespace zr::ocr {

// Confidence 0..1 as a percentage with one decimal, halves away from zero:
// 0.5 -> 50, 0.8765 -> 87.7, 1 -> 100.
double roundConf(float confidence);

// Leading and trailing white space and line breaks removed (ASCII and Unicode spaces).
std::string trimText(std::string_view text);

// {"text", "conf", "bbox", "poly"}, or nothing when the text is blank.
std::optional<json::Value> lineRecord(const EngineLine& line);

// {"img", "w", "h", "lines"} with the records of the non-blank lines.
json::Value pageRecord(const std::string& img, int w, int h, const std::vector<EngineLine>& lines);

}  // namespace zr::ocr
