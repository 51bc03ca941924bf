#include "listener/receipt.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "common/delivery.h"
#include "common/fileio.h"

namespace zr::listener {
namespace {

// A ledger larger than this is not one we wrote.
constexpr std::size_t kMaxLedgerBytes = 1 << 20;
constexpr std::size_t kLedgerFields = 5;

bool parsePositive(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value > 0;
}

// Exactly `count` fields separated by single spaces, none empty.
std::optional<std::vector<std::string_view>> fields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> out;
    for (;;) {
        auto space = line.find(' ');
        out.push_back(line.substr(0, space));
        if (out.back().empty() || out.size() > count) return std::nullopt;
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

bool sameJob(const PendingReceipt& a, const PendingReceipt& b) {
    return a.queue == b.queue && a.id == b.id && a.bytes == b.bytes && a.uuid == b.uuid;
}

}  // namespace

bool sendReceipt(int fd) {
    ssize_t n;
    do n = send(fd, &zr::kReceiptByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

std::vector<PendingReceipt> parseLedger(std::string_view text) {
    std::vector<PendingReceipt> entries;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto f = fields(line, kLedgerFields);
        if (!f) continue;
        PendingReceipt entry;
        if (!parsePositive((*f)[0], entry.id) || !parsePositive((*f)[1], entry.bytes)) continue;
        entry.queue = std::string((*f)[2]);
        entry.uuid = std::string((*f)[3]);
        entry.spoolName = std::string((*f)[4]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string formatLedger(const std::vector<PendingReceipt>& entries) {
    std::string text;
    for (const auto& e : entries)
        text += std::to_string(e.id) + " " + std::to_string(e.bytes) + " " + e.queue + " " +
                e.uuid + " " + e.spoolName + "\n";
    return text;
}

std::optional<std::string> spoolNameOf(const std::vector<PendingReceipt>& ledger,
                                       const PendingReceipt& job) {
    for (const auto& entry : ledger)
        if (sameJob(entry, job)) return entry.spoolName;
    return std::nullopt;
}

std::vector<PendingReceipt> withPending(std::vector<PendingReceipt> ledger, PendingReceipt job,
                                        std::size_t keep) {
    ledger = withoutPending(std::move(ledger), job);
    ledger.push_back(std::move(job));
    if (ledger.size() > keep)
        ledger.erase(ledger.begin(), ledger.end() - static_cast<std::ptrdiff_t>(keep));
    return ledger;
}

std::vector<PendingReceipt> withoutPending(std::vector<PendingReceipt> ledger,
                                           const PendingReceipt& job) {
    std::erase_if(ledger, [&](const PendingReceipt& e) { return sameJob(e, job); });
    return ledger;
}

std::filesystem::path ledgerPath(const std::filesystem::path& supportDir) {
    return supportDir / "pending-receipts";
}

std::vector<PendingReceipt> loadLedger(const std::filesystem::path& path) {
    auto text = readRegularFile(path, kMaxLedgerBytes);
    return text ? parseLedger(*text) : std::vector<PendingReceipt>{};
}

Status saveLedger(const std::filesystem::path& path, const std::vector<PendingReceipt>& entries) {
    ReplaceOptions options;
    options.temporary = path;
    options.temporary += ".tmp";
    return replaceDurably(path, formatLedger(entries), options);
}

}  // namespace zr::listener
