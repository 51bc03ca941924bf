#include "listener/jobname.h"

#include <chrono>
#include <thread>
#include <vector>

#include "common/unicode.h"
#include "listener/process.h"

namespace zr::listener {
namespace {

// A hung print system must not stall every later job.
constexpr std::chrono::milliseconds kLpqLimit{3000};
// A listing of thousands of jobs is far below this; a runaway lpq is cut off.
constexpr size_t kLpqMaxOutput = size_t{4} << 20;
constexpr std::chrono::microseconds kRetryPause{150000};

std::vector<std::string_view> splitColumns(std::string_view line) {
    std::vector<std::string_view> columns;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) columns.push_back(line.substr(start, i - start));
    }
    return columns;
}

}  // namespace

std::optional<std::string> parseLpq(std::string_view lpqOutput) {
    if (!isValidUtf8(lpqOutput)) return std::nullopt;
    while (!lpqOutput.empty()) {
        size_t eol = lpqOutput.find('\n');
        std::string_view line = lpqOutput.substr(0, eol);
        lpqOutput.remove_prefix(eol == std::string_view::npos ? lpqOutput.size() : eol + 1);
        if (!line.starts_with("active")) continue;
        auto columns = splitColumns(line);
        if (columns.size() < 5) continue;
        size_t end = columns.size();
        for (size_t i = columns.size(); i-- > 4;) {
            if (startsWithDecimalDigit(columns[i])) {
                end = i;
                break;
            }
        }
        std::string name;
        for (size_t i = 3; i < end; ++i) {
            if (i > 3) name.push_back(' ');
            name.append(columns[i]);
        }
        std::string_view trimmed = trimSpaceSeparators(name);
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    return std::nullopt;
}

std::optional<QueueJob> currentJobName(const std::string& queue) {
    auto out = captureOutput({"/usr/bin/lpq", "-P", queue}, kLpqLimit, kLpqMaxOutput);
    if (!out) return std::nullopt;
    auto name = parseLpq(*out);
    if (!name) return std::nullopt;
    return QueueJob{std::move(*name), 0};
}

std::optional<QueueJob> currentJobNameRetry(const std::string& queue, std::int64_t tries) {
    for (std::int64_t i = 1; i <= std::max<std::int64_t>(tries, 1); ++i) {
        if (auto job = currentJobName(queue)) return job;
        if (i < tries) std::this_thread::sleep_for(kRetryPause);
    }
    return std::nullopt;
}

}  // namespace zr::listener
