// The listener's answer on a job's connection: one receipt byte once the job
// is committed to the spool or refused for good, so that the sender may forget
// it. A connection without it (the listener stopped or died, the spool could
// not be written) leaves the job with the sender, which sends it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::listener {

// Writes the receipt byte without waiting and without raising SIGPIPE; a peer
// that has gone away is no error worth reporting.
void sendReceipt(int fd);

// A job committed to the spool, as the print system knows it. A resent job
// that matches one of these was spooled already and only needs its receipt.
struct DeliveredJob {
    std::string queue;
    std::int64_t id = 0;  // the print system's job id, from 1
    std::int64_t bytes = 0;
    // The spooled file's name. The entry is written before the file is linked
    // in, so a listener that dies in between leaves an entry without its file:
    // that job was not kept and is spooled when it comes again.
    std::string spoolName = {};
    bool operator==(const DeliveredJob&) const = default;
};

// How many committed jobs the ledger remembers: far more than a print queue
// resends after one failed delivery.
inline constexpr std::size_t kLedgerEntries = 256;

// "id bytes queue [spool name]" lines; lines that do not parse are skipped.
std::vector<DeliveredJob> parseLedger(std::string_view text);
std::string formatLedger(const std::vector<DeliveredJob>& jobs);

// Whether an entry names the same print-system job (queue, id and size); the
// spool name is not compared.
bool wasDelivered(const std::vector<DeliveredJob>& ledger, const DeliveredJob& job);

// The spool names the ledger gives for the same print-system job as `job`.
std::vector<std::string> spoolNamesOf(const std::vector<DeliveredJob>& ledger,
                                      const DeliveredJob& job);

// The ledger with `job` added last and only the newest `keep` entries left.
std::vector<DeliveredJob> withDelivered(std::vector<DeliveredJob> ledger, DeliveredJob job,
                                        std::size_t keep = kLedgerEntries);

// The ledger file in the support folder.
std::filesystem::path ledgerPath(const std::filesystem::path& supportDir);

// The ledger on disk; empty when it is missing or unreadable.
std::vector<DeliveredJob> loadLedger(const std::filesystem::path& path);

// Replaces the ledger on disk in one step, flushed; false when it could not.
bool saveLedger(const std::filesystem::path& path, const std::vector<DeliveredJob>& jobs);

}  // namespace zr::listener
