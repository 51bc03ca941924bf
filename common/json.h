// JSON reading and writing shared by the listener and the OCR tool.
// Writers return the UTF-8 text on one line, or an error when a value cannot
// be written (for example a string that is not valid UTF-8). The reader returns
// the parsed value, or an error when the bytes are not (wholly) JSON or the top
// level is neither an object nor a list. Nothing here throws.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zr::json {

using Value = nlohmann::json;

// Compact text; member order is not promised.
Result<std::string> writeCompact(const Value& object);

// Compact text with the members of every object in ascending byte order.
Result<std::string> writeSorted(const Value& object);

Result<Value> read(std::string_view bytes);

}  // namespace zr::json
