#include "ocr/job.h"

#include <algorithm>
#include <set>

#include "common/json.h"

namespace zr::ocr {
namespace {

// A list whose every element is a string; anything else reads as an empty list.
std::vector<std::string> stringList(const json::Value& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& element : *it) {
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace

std::string unreadableJobMessage(std::string_view jobPath) {
    return "작업 파일을 읽지 못했습니다: " + std::string(jobPath);
}

std::variant<Job, std::string> parseJob(std::string_view jobPath, std::string_view bytes) {
    std::optional<json::Value> parsed = json::read(bytes);
    if (!parsed || !parsed->is_object()) return unreadableJobMessage(jobPath);
    Job job;
    job.images = stringList(*parsed, "images");
    if (auto out = parsed->find("out"); out != parsed->end() && out->is_string())
        job.outPath = out->get<std::string>();
    job.wantLangs = stringList(*parsed, "langs");
    if (job.images.empty()) return std::string("images 가 비어 있습니다");
    if (job.outPath.empty()) return std::string("out 이 비어 있습니다");
    return job;
}

LangSplit splitLangs(const std::vector<std::string>& wantLangs,
                     const std::vector<std::string>& have) {
    std::set<std::string> supported(have.begin(), have.end());
    LangSplit split;
    for (const auto& lang : wantLangs)
        (supported.count(lang) ? split.wantLangs : split.dropped).push_back(lang);
    return split;
}

std::string noLanguageMessage(const std::vector<std::string>& dropped) {
    std::string message = "고른 언어를 이 기계의 Vision 이 지원하지 않습니다: ";
    for (size_t i = 0; i < dropped.size(); ++i) {
        if (i) message += ',';
        message += dropped[i];
    }
    return message;
}

}  // namespace zr::ocr
