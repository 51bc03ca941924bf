#include "listener/receipt.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>

#include "common/delivery.h"
#include "common/fileio.h"

namespace zr::listener {
namespace {

// A ledger larger than this is not one we wrote.
constexpr std::size_t kMaxLedgerBytes = 1 << 20;

bool parsePositive(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value > 0;
}

}  // namespace

void sendReceipt(int fd) {
    ssize_t n;
    do n = send(fd, &zr::kReceiptByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
}

std::vector<DeliveredJob> parseLedger(std::string_view text) {
    std::vector<DeliveredJob> jobs;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto first = line.find(' ');
        if (first == std::string_view::npos) continue;
        auto second = line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        DeliveredJob job;
        if (!parsePositive(line.substr(0, first), job.id) ||
            !parsePositive(line.substr(first + 1, second - first - 1), job.bytes))
            continue;
        std::string_view rest = line.substr(second + 1);
        // Queue and spool names hold no spaces; the spool name is optional.
        if (auto space = rest.find(' '); space != std::string_view::npos) {
            job.spoolName = std::string(rest.substr(space + 1));
            rest = rest.substr(0, space);
            if (job.spoolName.empty() || job.spoolName.find(' ') != std::string::npos) continue;
        }
        job.queue = std::string(rest);
        if (job.queue.empty()) continue;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::string formatLedger(const std::vector<DeliveredJob>& jobs) {
    std::string text;
    for (const auto& job : jobs)
        text += std::to_string(job.id) + " " + std::to_string(job.bytes) + " " + job.queue +
                (job.spoolName.empty() ? "" : " " + job.spoolName) + "\n";
    return text;
}

namespace {
bool sameJob(const DeliveredJob& a, const DeliveredJob& b) {
    return a.queue == b.queue && a.id == b.id && a.bytes == b.bytes;
}
}  // namespace

bool wasDelivered(const std::vector<DeliveredJob>& ledger, const DeliveredJob& job) {
    for (const auto& entry : ledger)
        if (sameJob(entry, job)) return true;
    return false;
}

std::vector<std::string> spoolNamesOf(const std::vector<DeliveredJob>& ledger,
                                      const DeliveredJob& job) {
    std::vector<std::string> names;
    for (const auto& entry : ledger)
        if (sameJob(entry, job)) names.push_back(entry.spoolName);
    return names;
}

std::vector<DeliveredJob> withDelivered(std::vector<DeliveredJob> ledger, DeliveredJob job,
                                        std::size_t keep) {
    ledger.push_back(std::move(job));
    if (ledger.size() > keep)
        ledger.erase(ledger.begin(), ledger.end() - static_cast<std::ptrdiff_t>(keep));
    return ledger;
}

std::filesystem::path ledgerPath(const std::filesystem::path& supportDir) {
    return supportDir / "delivered-jobs";
}

std::vector<DeliveredJob> loadLedger(const std::filesystem::path& path) {
    auto text = readFileCapped(path, kMaxLedgerBytes);
    return text ? parseLedger(*text) : std::vector<DeliveredJob>{};
}

bool saveLedger(const std::filesystem::path& path, const std::vector<DeliveredJob>& jobs) {
    auto tmp = path;
    tmp += ".tmp";
    return replaceDurably(path, tmp, formatLedger(jobs), 0600);
}

}  // namespace zr::listener
