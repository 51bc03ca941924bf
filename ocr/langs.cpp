/*
 * Forwards the engine's language list and, separately, turns a list the caller passes in into the
 * JSON reply.
 */
#include "ocr/langs.h"

#include "ocr/engine.h"
#include "ocr/envelope.h"

namespace zr::ocr {

std::vector<std::string> supportedLanguages() {
    return engineLanguages();
}

json::Value langsEnvelope(const std::vector<std::string>& langs, int revision) {
    // An empty list is the failure case: "error" then carries the message, and "langs" is still
    // present as an empty array.
    const bool ok = !langs.empty();
    return json::Value{{"ok", ok},
                       {"error", ok ? "" : "지원 언어를 확인하지 못했습니다"},
                       {"langs", langs},
                       {"revision", revision},
                       {"minMacos", MIN_MACOS}};
}

}  // namespace zr::ocr
