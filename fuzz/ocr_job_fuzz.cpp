// Any bytes as the job file of "zr-ocr run": the streaming job reader, then the
// language split. Besides crashes, it checks that every failure is one of the
// run's own messages, that the reader agrees with a reading of the whole JSON
// tree (which it replaces to keep memory down), and that the split loses no
// language.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ocr/job.h"

namespace {

using zr::json::Value;

// A list whose every element is a string; anything else reads as an empty list.
std::vector<std::string> stringList(const Value& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& element : *it) {
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

int depthOf(const Value& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& element : value) deepest = std::max(deepest, depthOf(element));
    return value.is_structured() ? deepest + 1 : 0;
}

// The job as the whole tree reads it, or nothing when the reader must refuse the bytes.
std::optional<zr::ocr::Job> treeReading(std::string_view bytes) {
    zr::Result<Value> tree = zr::json::read(bytes);
    if (!tree || !tree->is_object() || depthOf(*tree) > zr::ocr::kMaxJobDepth) return std::nullopt;
    zr::ocr::Job job;
    job.images = zr::ocr::StringList(stringList(*tree, "images"));
    if (auto out = tree->find("out"); out != tree->end() && out->is_string())
        job.outPath = out->get<std::string>();
    job.wantLangs = zr::ocr::StringList(stringList(*tree, "langs"));
    return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = zr::ocr::parseJob("job.json", bytes);
    std::optional<zr::ocr::Job> expected = treeReading(bytes);
    if (!parsed) {
        const std::string& message = parsed.error();
        if (message == zr::ocr::unreadableJobMessage("job.json")) {
            if (expected) std::abort();
        } else if (message == "images 가 비어 있습니다") {
            if (!expected || !expected->images.empty()) std::abort();
        } else if (message == "out 이 비어 있습니다") {
            if (!expected || expected->images.empty() || !expected->outPath.empty()) std::abort();
        } else {
            std::abort();
        }
        return 0;
    }
    const zr::ocr::Job& job = *parsed;
    if (job.images.empty() || job.outPath.empty()) std::abort();
    if (!expected || expected->images != job.images || expected->outPath != job.outPath ||
        expected->wantLangs != job.wantLangs)
        std::abort();
    auto split = zr::ocr::splitLangs(job.wantLangs, {"eng", "kor", "deu"});
    if (split.wantLangs.size() + split.dropped.size() != job.wantLangs.size()) std::abort();
    if (split.wantLangs.empty()) (void)zr::ocr::noLanguageMessage(split.dropped);
    return 0;
}
