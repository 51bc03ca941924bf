// Any bytes as the job file of "zr-ocr run": the reader and validator, then the
// language split. Besides crashes, it checks that every failure is one of the
// run's own messages and that the split loses no language.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "ocr/job.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = zr::ocr::parseJob("job.json", bytes);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        if (*message != zr::ocr::unreadableJobMessage("job.json") &&
            *message != "images 가 비어 있습니다" && *message != "out 이 비어 있습니다")
            std::abort();
        return 0;
    }
    const auto& job = std::get<zr::ocr::Job>(parsed);
    if (job.images.empty() || job.outPath.empty()) std::abort();
    auto split = zr::ocr::splitLangs(job.wantLangs, {"eng", "kor", "deu"});
    if (split.wantLangs.size() + split.dropped.size() != job.wantLangs.size()) std::abort();
    if (split.wantLangs.empty()) (void)zr::ocr::noLanguageMessage(split.dropped);
    return 0;
}
