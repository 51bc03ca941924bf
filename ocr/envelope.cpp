/*
 * Looks up option values in the argument list and turns a result object into printable JSON and a
 * process exit status.
 */
#include "ocr/envelope.h"

namespace zr::ocr {
namespace {

// Already serialised, so a failed write still yields valid JSON.
constexpr char kFallback[] = R"({"ok":false,"error":"json"})";

}  // namespace

Result<std::string> flag(const std::vector<std::string>& args, const std::string& name) {
    // The "=" keeps "--in" from matching "--input=x"; a bare "--in=" gives an empty string, not
    // the error.
    const std::string prefix = "--" + name + "=";
    for (const auto& arg : args)
        if (arg.starts_with(prefix)) return arg.substr(prefix.size());
    return Error{prefix + " 이 없습니다"};
}

json::Value failureEnvelope(const std::string& message) {
    return json::Value{{"ok", false}, {"error", message}};
}

std::string envelopeText(const json::Value& object) {
    Result<std::string> text = json::writeSorted(object);
    return text ? *text : std::string(kFallback);
}

int envelopeStatus(const json::Value& object) {
    auto ok = object.find("ok");
    // Only a boolean true gives 0; a missing "ok" or {"ok": 1} gives 1.
    return ok != object.end() && ok->is_boolean() && ok->get<bool>() ? 0 : 1;
}

}  // namespace zr::ocr
