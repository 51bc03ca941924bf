#include "listener/handle.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/socket_owner.h"
#include "listener/handoff.h"
#include "listener/jobname.h"
#include "listener/log.h"
#include "listener/receipt.h"
#include "listener/receive.h"
#include "listener/spool.h"

namespace zr::listener {
namespace {

// Printed documents are private: only the user, root and the print system's
// backend may put a job into this user's spool. The log line says why not.
std::optional<std::string> refusalOfPeer(const Settings& settings, int fd) {
    auto owner = peerSocketOwner(fd);
    if (!owner) return std::string("보낸 사용자를 알 수 없는 연결 — 닫습니다");
    const auto& allowed = settings.allowedPeers;
    if (std::find(allowed.begin(), allowed.end(), *owner) != allowed.end()) return std::nullopt;
    return "허용되지 않은 사용자(uid=" + std::to_string(*owner) + ")의 연결 — 닫습니다";
}

// The log line of a job that is not taken, or nothing for one that passes.
std::optional<std::string> rejection(const Settings& settings, const Received& got) {
    switch (got.end) {
        case ReceiveEnd::readFailed:
            // A truncated job spooled as a finished PDF would be corrupt.
            return "연결 오류 — 버립니다(" + std::to_string(got.length) +
                   " 바이트, errno=" + std::to_string(got.error) + ")";
        case ReceiveEnd::silent:
            return "응답 없는 연결 — 버립니다(" + std::to_string(got.length) + " 바이트)";
        case ReceiveEnd::writeFailed:
            return "스풀 쓰기 실패: " + errnoMessage(settings.spoolDir, got.error);
        case ReceiveEnd::overSize:
            return "작업이 상한(" + std::to_string(kMaxJobBytes) + " 바이트)을 넘어 버립니다";
        case ReceiveEnd::complete:
            break;
    }
    if (got.length <= 4) return "빈 연결 — 무시(" + std::to_string(got.length) + " 바이트)";
    if (got.head != "%PDF")
        return "PDF 가 아닌 바이트 " + std::to_string(got.length) +
               "개 — 무시(앞 4바이트: " + firstFourBytes(got.head) + ")";
    return std::nullopt;
}

// The ledger key of a job whose print-system id is known.
std::optional<DeliveredJob> ledgerKey(const Settings& settings, const std::optional<QueueJob>& name,
                                      std::int64_t bytes) {
    if (!name || name->id <= 0) return std::nullopt;
    return DeliveredJob{settings.queueName, name->id, bytes};
}

// Whether the ledger names this job with its file in the spool folder. An entry
// whose file is missing was written by a listener that died before linking the
// job in, so the job is spooled again; so is one whose file the application
// took away between a crash and the resend: a second copy beats a lost job.
// Entries written before spool names were kept count as kept.
bool spooledAlready(const Settings& settings, const std::vector<DeliveredJob>& ledger,
                    const DeliveredJob& key) {
    for (const auto& spoolName : spoolNamesOf(ledger, key)) {
        std::error_code ec;
        if (spoolName.empty() || std::filesystem::exists(settings.spoolDir / spoolName, ec))
            return true;
    }
    return false;
}

}  // namespace

Outcome receiveJob(const Settings& settings, int fd) {
    if (auto refusal = refusalOfPeer(settings, fd)) {
        log(settings, *refusal);
        return Outcome::refused;
    }

    auto name = currentJobNameRetry(settings.queueName, 3);

    auto job = openPendingJob(settings.spoolDir);
    if (!job) {
        log(settings, "스풀 쓰기 실패: " + errnoMessage(settings.spoolDir, errno));
        return Outcome::failed;
    }
    Received got = receive(fd, *job, settings.idleTimeout, kMaxJobBytes);
    bool broken = got.end == ReceiveEnd::readFailed || got.end == ReceiveEnd::silent ||
                  got.end == ReceiveEnd::writeFailed;

    if (!name && !broken) name = currentJobNameRetry(settings.queueName, 2);

    if (auto line = rejection(settings, got)) {
        log(settings, *line);
        return broken ? Outcome::failed : Outcome::refused;
    }

    // A job committed before an earlier connection broke, whose receipt never
    // left, comes again: it only needs its receipt now.
    auto key = ledgerKey(settings, name, got.length);
    auto ledgerFile = ledgerPath(settings.supportDir);
    std::string base = spoolBaseName();
    if (key) {
        auto ledger = loadLedger(ledgerFile);
        if (spooledAlready(settings, ledger, *key)) {
            sendReceipt(fd);
            log(settings, "이미 받은 작업 " + std::to_string(key->id) + " — 다시 온 것은 버립니다");
            return Outcome::spooled;
        }
        // Recorded before the job is linked in: a listener killed after the
        // link but before the receipt then knows the job when it comes again.
        key->spoolName = base + ".pdf";
        saveLedger(ledgerFile, withDelivered(std::move(ledger), *key));
    }

    auto committed = commitJob(settings, *job, name, base);
    if (auto* failure = std::get_if<std::string>(&committed)) {
        log(settings, *failure);
        return Outcome::failed;
    }
    // The receipt goes out before the slower log line and hand-off, so that the
    // window in which a kept job has no receipt stays as short as it can be.
    sendReceipt(fd);
    log(settings, "작업 받음 " + std::to_string(got.length) +
                      " 바이트 · 이름=" + (name ? name->name : std::string("(없음)")) + " → " +
                      std::get<Committed>(committed).finalName);
    openApp(settings);
    return Outcome::spooled;
}

void handle(const Settings& settings, int fd) {
    // A kept job has had its receipt already; a refused one gets it now, as
    // sending it again would not help. A failed one gets none: its sender
    // keeps it and tries again.
    if (receiveJob(settings, fd) == Outcome::refused) sendReceipt(fd);
    close(fd);
}

}  // namespace zr::listener
