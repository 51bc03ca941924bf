#include "listener/jobname.h"

#include <chrono>
#include <vector>

#include "common/decimal.h"
#include "common/unicode.h"
#include "listener/process.h"

namespace zr::listener {
namespace {

using Clock = std::chrono::steady_clock;

// A hung print system must not stall every later job: one try, both sources
// together, gets this long.
constexpr std::chrono::milliseconds kTryLimit{3000};
// A listing of thousands of jobs is far below this; a runaway lpq is cut off.
constexpr size_t kLpqMaxOutput = size_t{4} << 20;
constexpr std::chrono::milliseconds kRetryPause{150};

// The listing without the pieces of characters that lpq cut short at the end of
// a column, or nothing when it holds any other byte that is not UTF-8.
std::optional<std::string> withoutCutCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A character never spans a separator: its bytes after the first are all above 0x7F.
        size_t columnEnd = text.find_first_of(" \t\n", i);
        if (columnEnd == i) {
            out.push_back(text[i++]);
            continue;
        }
        if (columnEnd == std::string_view::npos) columnEnd = text.size();
        auto length = leadingCharLength(text.substr(i, columnEnd - i));
        if (!length) return std::nullopt;
        if (*length == 0) {
            i = columnEnd;  // cut short by lpq at the column's end: dropped
            continue;
        }
        out.append(text.substr(i, *length));
        i += *length;
    }
    return out;
}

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

// The job number column as a number, 0 when it is not one.
std::int64_t jobNumber(std::string_view column) {
    auto id = parseDecimal<std::int64_t>(column);
    return id && *id >= 0 ? *id : 0;
}

std::optional<QueueJob> parseActiveLines(std::string_view text) {
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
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
        return QueueJob{std::string(trimmed), jobNumber(columns[2])};
    }
    return std::nullopt;
}

std::optional<QueueJob> lpqJob(const std::string& queue, std::chrono::milliseconds limit,
                               const Beside& beside) {
    // lpq translates its words ("active" among them) into the user's language.
    auto out =
        captureOutput({"/usr/bin/lpq", "-P", queue}, limit, kLpqMaxOutput, {"LC_ALL=C"}, beside);
    if (!out) return std::nullopt;
    return parseLpq(*out);
}

}  // namespace

std::optional<QueueJob> parseLpq(std::string_view lpqOutput) {
    auto text = withoutCutCharacters(lpqOutput);
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return parseActiveLines(*text);
}

InProgress jobInProgress(const std::vector<PrintJob>& jobs) {
    for (const auto& job : jobs) {
        if (!job.processing) continue;
        if (!job.name || job.name->empty() || !isValidUtf8(*job.name)) return {true, std::nullopt};
        return {true, QueueJob{*job.name, job.id, job.uuid, job.user}};
    }
    return {};
}

std::optional<QueueJob> currentJobName(const std::string& queue, const Beside& beside) {
    auto deadline = Clock::now() + kTryLimit;
    if (auto jobs = notCompletedJobs(queue, kTryLimit, beside)) {
        auto found = jobInProgress(*jobs);
        if (found.listed) return found.job;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    return lpqJob(queue, left, beside);
}

std::optional<QueueJob> currentJobNameRetry(const std::string& queue, std::int64_t tries,
                                            const Beside& beside) {
    for (std::int64_t i = 1; i <= std::max<std::int64_t>(tries, 1); ++i) {
        if (auto job = currentJobName(queue, beside)) return job;
        if (i < tries) beside.pause(kRetryPause);
    }
    return std::nullopt;
}

}  // namespace zr::listener
