#include "common/json.h"

namespace zr::json {

Result<std::string> writeSorted(const Value& object) {
    // nlohmann::json keeps object members in a std::map, so every dump is
    // already sorted by key in byte order.
    try {
        return object.dump(-1, ' ', false, Value::error_handler_t::strict);
    } catch (const Value::exception& e) {
        return Error{std::string("JSON 으로 쓸 수 없습니다: ") + e.what()};
    }
}

Result<std::string> writeCompact(const Value& object) {
    return writeSorted(object);
}

Result<Value> read(std::string_view bytes) {
    // JSON text never holds a NUL byte, but the parser takes one for the end of
    // the text and would ignore whatever follows it.
    if (bytes.find('\0') != std::string_view::npos) return Error{"JSON 이 아닙니다(NUL 바이트)"};
    Value value = Value::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return Error{"JSON 이 아닙니다"};
    if (!(value.is_object() || value.is_array()))
        return Error{"JSON 의 맨 위가 객체나 목록이 아닙니다"};
    return value;
}

}  // namespace zr::json
