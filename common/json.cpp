#include "common/json.h"

namespace zr::json {

std::optional<std::string> writeSorted(const Value& object) {
    // nlohmann::json keeps object members in a std::map, so every dump is
    // already sorted by key in byte order.
    try {
        return object.dump(-1, ' ', false, Value::error_handler_t::strict);
    } catch (const Value::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> writeCompact(const Value& object) {
    return writeSorted(object);
}

std::optional<Value> read(std::string_view bytes) {
    // JSON text never holds a NUL byte, but the parser takes one for the end of
    // the text and would ignore whatever follows it.
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    Value value = Value::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
    return value;
}

}  // namespace zr::json
