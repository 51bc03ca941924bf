// The listener's answer on a job's connection: one receipt byte once the job
// is committed to the spool or refused for good, so that the sender may forget
// it. A connection without it (the listener stopped or died, the spool could
// not be written, the sender could not be named) leaves the job with the
// sender, which sends it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zr::listener {

// Writes the receipt byte without waiting and without raising SIGPIPE. False
// when it did not leave (the peer has gone away): the sender will send the job
// again.
bool sendReceipt(int fd);

// A job linked into the spool folder whose receipt has not gone out yet. The
// ledger holds only these: an entry is written before the link and removed
// once the receipt has left, so that a job the print system sends again after
// a crash in between is known, and nothing else is.
struct PendingReceipt {
    std::string queue;
    std::int64_t id = 0;  // the print system's job id, from 1
    std::int64_t bytes = 0;
    // The print system's name for this one job. Job ids start again when its
    // history is wiped and a reprint keeps its id; the uuid tells them apart.
    std::string uuid;
    // The spooled file's name. A listener that dies before the link leaves an
    // entry without its file: that job was not kept and is spooled when it comes.
    std::string spoolName;
    bool operator==(const PendingReceipt&) const = default;
};

// More than a print queue ever has waiting for one listener.
inline constexpr std::size_t kLedgerEntries = 256;

// "id bytes queue uuid spool-name" lines; lines that do not parse (those of
// older versions among them) are skipped.
std::vector<PendingReceipt> parseLedger(std::string_view text);
std::string formatLedger(const std::vector<PendingReceipt>& entries);

// The spool name of the entry for the same job as `job` (queue, id, size and
// uuid), or nothing.
std::optional<std::string> spoolNameOf(const std::vector<PendingReceipt>& ledger,
                                       const PendingReceipt& job);

// The ledger with `job` added last (replacing an entry for the same job) and
// only the newest `keep` entries left.
std::vector<PendingReceipt> withPending(std::vector<PendingReceipt> ledger, PendingReceipt job,
                                        std::size_t keep = kLedgerEntries);

// The ledger without the entries for the same job as `job`.
std::vector<PendingReceipt> withoutPending(std::vector<PendingReceipt> ledger,
                                           const PendingReceipt& job);

// The ledger file in the support folder.
std::filesystem::path ledgerPath(const std::filesystem::path& supportDir);

// The ledger on disk; empty when it is missing or unreadable.
std::vector<PendingReceipt> loadLedger(const std::filesystem::path& path);

// Replaces the ledger on disk in one step, flushed.
Status saveLedger(const std::filesystem::path& path, const std::vector<PendingReceipt>& entries);

}  // namespace zr::listener
