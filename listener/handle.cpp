#include "listener/handle.h"

#include <string>

#include "listener/handoff.h"
#include "listener/jobname.h"
#include "listener/log.h"
#include "listener/receipt.h"
#include "listener/receive.h"
#include "listener/spool.h"

namespace zr::listener {
namespace {

// A hung print system must not hold the job in hand for long.
constexpr std::chrono::milliseconds kAdmissionLimit{3000};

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

// The print system's user delivers for every user of a stock socket queue: its connection is
// this user's only while every job the print system is printing to this listener's address is.
// The admission, and the job when exactly one is printing there; nothing when not admitted.
std::optional<std::optional<QueueJob>> admitPrintSystemConnection(const Settings& settings,
                                                                  RefusalLog& refusals,
                                                                  const Arrival& connection,
                                                                  std::int64_t port,
                                                                  const Beside& beside) {
    if (auto printing = printingJobs(kAdmissionLimit, beside)) {
        auto admission = admitPrintSystem(*printing, port, settings.userName);
        if (admission.admitted) return admission.job;
    }
    std::string sender = "uid=" + std::to_string(connection.owner);
    logRefusal(settings, refusals, sender,
               "인쇄 시스템(" + sender + ")의 연결 — 진행 중인 작업이 이 사용자의 것인지 " +
                   "확인되지 않아 닫습니다");
    return std::nullopt;
}

}  // namespace

Outcome receiveJob(const Settings& settings, RefusalLog& refusals, const Arrival& connection,
                   std::int64_t port, const Beside& beside) {
    std::optional<QueueJob> name;
    if (connection.kind == SenderKind::printSystem) {
        auto admitted = admitPrintSystemConnection(settings, refusals, connection, port, beside);
        if (!admitted) return Outcome::turnedAway;
        name = *admitted;
    } else if (connection.kind != SenderKind::trusted) {
        return Outcome::turnedAway;
    }
    if (!name) name = currentJobNameRetry(settings.queueName, 3, beside);

    auto job = openPendingJob(settings.spoolDir);
    if (!job) {
        log(settings, "스풀 쓰기 실패: " + job.error());
        return Outcome::failed;
    }
    const int fd = connection.fd.get();
    Received got = receive(fd, *job, settings.idleTimeout, kMaxJobBytes, beside);
    bool broken = got.end == ReceiveEnd::readFailed || got.end == ReceiveEnd::silent ||
                  got.end == ReceiveEnd::writeFailed;

    if (!name && !broken) name = currentJobNameRetry(settings.queueName, 2, beside);

    if (auto line = rejection(settings, got)) {
        log(settings, *line);
        return broken ? Outcome::failed : Outcome::refused;
    }

    JobDescription description{name ? name->name : std::string(), nowMs(), settings.queueName};
    auto committed = commitJob(settings.spoolDir, *job, description);
    if (!committed) {
        log(settings, committed.error());
        return Outcome::failed;
    }
    // The receipt goes out before the slower log line and hand-off. A sender that did not wait
    // for it (a stock socket queue need not) has lost nothing: the job is spooled.
    (void)sendReceipt(fd);
    log(settings, receiptLine(got.length, description.title, *committed));
    openApp(settings);
    return Outcome::spooled;
}

void handle(const Settings& settings, RefusalLog& refusals, Arrival connection, std::int64_t port,
            const Beside& beside) {
    // A kept job has had its receipt already; a refused one gets it now, as
    // sending it again would not help. A failed or turned-away one gets none.
    if (receiveJob(settings, refusals, connection, port, beside) == Outcome::refused)
        (void)sendReceipt(connection.fd.get());
    connection.fd.reset();
}

}  // namespace zr::listener
