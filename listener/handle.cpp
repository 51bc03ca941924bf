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

// Whom a connection is from, decided before a byte of it is read.
struct Admission {
    bool admitted = false;
    // The job in progress on the queue, when the decision needed it.
    std::optional<QueueJob> job;
};

void logRefusal(const Settings& settings, RefusalLog& refusals, const std::string& sender,
                const std::string& message) {
    if (auto line = refusals.note(sender, message, RefusalLog::Clock::now())) log(settings, *line);
}

// Printed documents are private: only the user and root (as which the print
// system runs the zr-pdf backend, which confirms whose job it carries) may
// put a job into this user's spool. The print system's own user, as which a
// stock socket queue delivers any user's job, may only while the print system
// says the job in progress on the queue is this user's. A sender the kernel
// cannot name (it has closed its socket already, or the lookup failed) is
// never taken for anyone: it gets no receipt and may send again.
Admission admit(const Settings& settings, RefusalLog& refusals, int fd) {
    auto owner = peerSocketOwner(fd);
    if (!owner) {
        logRefusal(settings, refusals, "unknown",
                   "보낸 사용자를 알 수 없는 연결 — 받지 않고 닫습니다(" + owner.error() + ")");
        return {};
    }
    const auto& allowed = settings.allowedPeers;
    if (std::find(allowed.begin(), allowed.end(), *owner) != allowed.end()) return {true, {}};
    std::string sender = "uid=" + std::to_string(*owner);
    if (settings.printSystemUid == *owner) {
        auto job = currentJobNameRetry(settings.queueName, 3);
        if (job && job->user && !settings.userName.empty() && *job->user == settings.userName)
            return {true, job};
        logRefusal(settings, refusals, sender,
                   "인쇄 시스템(" + sender + ")의 연결 — 진행 중인 작업이 이 사용자의 것인지 " +
                       "확인되지 않아 닫습니다");
        return {};
    }
    logRefusal(settings, refusals, sender,
               "허용되지 않은 사용자(" + sender + ")의 연결 — 닫습니다");
    return {};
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

bool fitsLedger(const std::string& field) {
    return !field.empty() && field.find_first_of(" \n") == std::string::npos;
}

// The ledger entry of a job the print system has named for good (id and
// uuid), or nothing: without its uuid a job cannot be told from a reprint or
// from a job after the print system's history started again, and is spooled
// every time it comes.
std::optional<PendingReceipt> ledgerEntry(const Settings& settings,
                                          const std::optional<QueueJob>& job, std::int64_t bytes,
                                          const std::string& spoolName) {
    if (!job || job->id <= 0 || !fitsLedger(job->uuid) || !fitsLedger(settings.queueName))
        return std::nullopt;
    return PendingReceipt{settings.queueName, job->id, bytes, job->uuid, spoolName};
}

void saveOrLog(const Settings& settings, const std::filesystem::path& file,
               const std::vector<PendingReceipt>& ledger) {
    if (auto saved = saveLedger(file, ledger); !saved)
        log(settings, "작업 장부 쓰기 실패: " + saved.error());
}

}  // namespace

Outcome receiveJob(const Settings& settings, RefusalLog& refusals, int fd) {
    auto admission = admit(settings, refusals, fd);
    if (!admission.admitted) return Outcome::turnedAway;

    auto name = admission.job ? admission.job : currentJobNameRetry(settings.queueName, 3);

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

    std::string base = spoolBaseName();
    auto ledgerFile = ledgerPath(settings.supportDir);
    auto entry = ledgerEntry(settings, name, got.length, base + ".pdf");
    if (entry) {
        auto ledger = loadLedger(ledgerFile);
        // Linked in by a listener that died before its receipt left: the print
        // system sends it again and only needs the receipt now. An entry whose
        // file is gone (the listener died before the link, or the application
        // took the file since) is spooled again: a second copy beats a lost job.
        if (auto spooled = spoolNameOf(ledger, *entry)) {
            std::error_code ec;
            if (std::filesystem::exists(settings.spoolDir / *spooled, ec)) {
                if (sendReceipt(fd))
                    saveOrLog(settings, ledgerFile, withoutPending(ledger, *entry));
                log(settings,
                    "이미 받은 작업 " + std::to_string(entry->id) + " — 다시 온 것은 버립니다");
                return Outcome::spooled;
            }
        }
        // Written before the link: a listener killed after the link but before
        // the receipt then knows the job when it comes again.
        saveOrLog(settings, ledgerFile, withPending(std::move(ledger), *entry));
    }

    auto committed = commitJob(settings, *job, name, base);
    if (!committed) {
        log(settings, committed.error());
        if (entry) saveOrLog(settings, ledgerFile, withoutPending(loadLedger(ledgerFile), *entry));
        return Outcome::failed;
    }
    // The receipt goes out before the slower log line and hand-off, so that the
    // window in which a kept job has no receipt stays as short as it can be.
    bool receiptSent = sendReceipt(fd);
    log(settings, "작업 받음 " + std::to_string(got.length) + " 바이트 · 이름=" +
                      (name && !name->name.empty() ? name->name : std::string("(없음)")) + " → " +
                      *committed);
    // A receipt that did not leave stays owed: the job will come again.
    if (entry && receiptSent)
        saveOrLog(settings, ledgerFile, withoutPending(loadLedger(ledgerFile), *entry));
    openApp(settings);
    return Outcome::spooled;
}

void handle(const Settings& settings, RefusalLog& refusals, int fd) {
    // A kept job has had its receipt already; a refused one gets it now, as
    // sending it again would not help. A failed or turned-away one gets none:
    // its sender keeps it and tries again.
    if (receiveJob(settings, refusals, fd) == Outcome::refused) sendReceipt(fd);
    close(fd);
}

}  // namespace zr::listener
