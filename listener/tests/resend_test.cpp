// The ledger holds only jobs linked into the spool whose receipt has not left.
// A job the print system sends again after a crash between the link and the
// receipt (same id, size and job-uuid) gets its receipt only; everything else
// is spooled: a reprint, a new job after the print system's history started
// again (same id and size, another uuid), an entry whose file is gone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "common/delivery.h"
#include "listener/printqueue.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

TEST(Resend, OnlyAJobWhoseReceiptWasLostInACrashIsKnown) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a private cupsd needs root";
    ASSERT_TRUE(isolateNetwork());
    zr::testing::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    PrivateCups cupsd(dir / "cups");
    ASSERT_TRUE(cupsd.started) << cupsd.error;

    // The queue's own delivery never connects (nothing listens on its port), so
    // its job stays in progress and the listener's lookup finds it: this test
    // plays the print system resending that job.
    const std::string queue = "ZR_Resend_" + std::to_string(getpid());
    const std::map<std::string, std::string> env = {{"CUPS_SERVER", cupsd.socket().string()},
                                                    {"ZR_PRINT_QUEUE", queue}};
    auto home = dir / "home";
    std::filesystem::create_directories(home);
    StopOnExit listener{startListener(home, env)};
    auto port = waitReady(home);
    ASSERT_TRUE(port);
    auto added =
        run("/usr/sbin/lpadmin",
            {"-p", queue, "-E", "-v", "socket://127.0.0.1:9/?contimeout=600", "-m", "raw"}, env);
    ASSERT_EQ(added.status, 0) << added.err;
    zr::testing::writeFile(dir / "job.pdf", "%PDF-1.4 the queue's copy\n");
    auto printed =
        run("/usr/bin/lp", {"-d", queue, "-t", "Sent twice", (dir / "job.pdf").string()}, env);
    ASSERT_EQ(printed.status, 0) << printed.err;

    // The job as the print system knows it, asked the way the listener asks.
    setenv("CUPS_SERVER", cupsd.socket().c_str(), 1);
    std::optional<PrintJob> inProgress;
    ASSERT_TRUE(waitUntil([&] {
        auto jobs = notCompletedJobs(queue, 3s);
        if (jobs)
            for (const auto& j : *jobs)
                if (j.processing) inProgress = j;
        return inProgress.has_value();
    }));
    ASSERT_FALSE(inProgress->uuid.empty());
    const std::string id = std::to_string(inProgress->id);

    const std::string receipt(1, zr::kReceiptByte);
    std::string job = "%PDF-1.4\n";
    for (unsigned i = 0; i < 100000; ++i) job.push_back(static_cast<char>(i * 131 % 251));
    const std::string size = std::to_string(job.size());
    const auto ledger = supportDirOf(home) / "pending-receipts";
    // The receipt leaves before the log line is written: wait for the line.
    auto logged = [&](const std::string& start, std::size_t count) {
        return waitUntil([&] {
            std::size_t n = 0;
            for (const auto& line : logMessages(home)) n += line.starts_with(start) ? 1 : 0;
            return n == count;
        });
    };

    EXPECT_EQ(deliver(*port, job), receipt);
    ASSERT_EQ(spooledPdfCount(home), 1u);
    EXPECT_TRUE(logged("작업 받음 ", 1));
    // Its receipt is out: the ledger holds nothing of it.
    EXPECT_EQ(zr::testing::readFile(ledger), "");
    std::string kept;
    for (const auto& f : spoolFiles(home))
        if (f.ends_with(".pdf")) kept = f;

    struct Case {
        const char* what;
        std::string ledgerText;  // what a listener that died left, before the delivery
        bool spooled;
    };
    const Case cases[] = {
        {"a reprint: the same job after its receipt went out", "", true},
        {"resent after a crash between the link and the receipt",
         id + " " + size + " " + queue + " " + inProgress->uuid + " " + kept + "\n", false},
        {"a new job after the history started again: same id and size, another uuid",
         id + " " + size + " " + queue + " urn:uuid:00000000-0000-4000-8000-000000000000 " + kept +
             "\n",
         true},
        {"the entry of a listener that died before the link",
         id + " " + size + " " + queue + " " + inProgress->uuid + " 20261217-000000-GONE.pdf\n",
         true},
    };
    std::size_t pdfs = 1, received = 1, again = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zr::testing::writeFile(ledger, c.ledgerText);
        EXPECT_EQ(deliver(*port, job), receipt);
        pdfs += c.spooled ? 1 : 0;
        received += c.spooled ? 1 : 0;
        again += c.spooled ? 0 : 1;
        EXPECT_EQ(spooledPdfCount(home), pdfs);
        EXPECT_TRUE(logged("작업 받음 ", received));
        EXPECT_TRUE(logged("이미 받은 작업 " + id, again));
        // Every receipt that left took its entry along.
        EXPECT_TRUE(waitUntil([&] {
            auto text = zr::testing::readFile(ledger);
            return text.find(inProgress->uuid) == std::string::npos;
        }));
    }

    // A ledger that cannot be written is said in the log; the job is kept all the same.
    std::filesystem::remove(ledger);
    std::filesystem::create_directory(ledger);
    EXPECT_EQ(deliver(*port, job), receipt);
    EXPECT_EQ(spooledPdfCount(home), pdfs + 1);
    // Once before the link, once as the receipt is out.
    EXPECT_TRUE(logged("작업 장부 쓰기 실패: ", 2));
}

}  // namespace
}  // namespace zr::listener::test
