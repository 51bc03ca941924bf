// End to end with a private cupsd: a raw queue whose device is the listener's port.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

// A private cupsd and a listener that looks jobs up on `queue`, both in this
// test's own network namespace; addQueue() points a raw queue at the listener.
class PrintSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "starting a private cupsd needs root";
        isolateNetwork();
        // cupsd runs its backends as user lp, which must reach the request files.
        chmod(dir.path().c_str(), 0755);
        std::filesystem::create_directories(home);
        cupsd = std::make_unique<PrivateCups>(dir / "cups");
        ASSERT_TRUE(cupsd->started) << cupsd->error;
        env = {{"CUPS_SERVER", cupsd->socket().string()}, {"ZR_PRINT_QUEUE", queue}};
        listener = std::make_unique<StopOnExit>(startListener(home, env));
        auto ready = waitReady(home);
        ASSERT_TRUE(ready);
        port = *ready;
    }

    void addQueue(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {
            "-p", queue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port), "-m", "raw"};
        args.insert(args.end(), options.begin(), options.end());
        auto added = run("/usr/sbin/lpadmin", args, env);
        ASSERT_EQ(added.status, 0) << added.err;
    }

    std::string cupsLog() const { return zr::testing::readFile(cupsd->dir / "log/error_log"); }

    zr::testing::TempDir dir;
    const std::filesystem::path home = dir / "home";
    const std::string queue = "ZR_Test_" + std::to_string(getpid());
    std::unique_ptr<PrivateCups> cupsd;
    std::map<std::string, std::string> env;
    std::unique_ptr<StopOnExit> listener;
    std::int64_t port = 0;
};

TEST_F(PrintSystem, RawQueueDeliversNamedJob) {
    ASSERT_NO_FATAL_FAILURE(addQueue());

    std::string pdf = "%PDF-1.4\n1 0 obj <</Type /Catalog>> endobj\n";
    for (int i = 0; i < 50000; ++i) pdf.push_back(static_cast<char>(i * 31 % 256));
    pdf += "\n%%EOF\n";
    zr::testing::writeFile(dir / "file.pdf", pdf);
    auto printed =
        run("/usr/bin/lp",
            {"-d", queue, "-t", "Quarterly  report.pdf", (dir / "file.pdf").string()}, env);
    ASSERT_EQ(printed.status, 0) << printed.err;

    std::string pdfName;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& f : spoolFiles(home))
                if (f.ends_with(".pdf")) pdfName = f;
            return !pdfName.empty();
        },
        60s))
        << cupsLog();
    EXPECT_TRUE(zr::testing::readFile(spoolDirOf(home) / pdfName) == pdf);
    std::string base = pdfName.substr(0, pdfName.size() - 4);
    auto sidecar = zr::json::read(zr::testing::readFile(spoolDirOf(home) / (base + ".json")));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ((*sidecar)["title"], "Quarterly  report.pdf");
    EXPECT_EQ((*sidecar)["bytes"], pdf.size());
    EXPECT_EQ((*sidecar)["v"], 1);
    EXPECT_EQ((*sidecar)["queue"], queue);
    std::string receipt = "작업 받음 " + std::to_string(pdf.size()) +
                          " 바이트 · 이름=Quarterly  report.pdf → " + pdfName;
    EXPECT_TRUE(waitUntil([&] {
        auto lines = logMessages(home);
        return std::find(lines.begin(), lines.end(), receipt) != lines.end();
    }));
}

// An over-size job must be read to its end: cut short, the socket backend fails
// and a queue that retries the current job sends it again and again, blocking
// every job behind it.
TEST_F(PrintSystem, OverSizeJobIsRefusedOnceAndTheNextArrives) {
    ASSERT_NO_FATAL_FAILURE(addQueue({"-o", "printer-error-policy=retry-current-job"}));

    // One byte over the cap; mostly a hole, so it costs little to make.
    auto big = dir / "big.pdf";
    zr::testing::writeFile(big, "%PDF-1.7\n");
    std::filesystem::resize_file(big, 536870912 + 1);
    std::string small = "%PDF-1.4\nsmall job behind the big one\n%%EOF\n";
    zr::testing::writeFile(dir / "small.pdf", small);
    for (auto file : {big, dir / "small.pdf"}) {
        auto printed = run("/usr/bin/lp", {"-d", queue, file.string()}, env);
        ASSERT_EQ(printed.status, 0) << printed.err;
    }

    ASSERT_TRUE(waitUntil([&] { return spoolFiles(home).size() == 2; }, 300s)) << cupsLog();
    for (const auto& f : spoolFiles(home)) {
        if (f.ends_with(".pdf")) {
            EXPECT_TRUE(zr::testing::readFile(spoolDirOf(home) / f) == small);
        }
    }
    auto lines = logMessages(home);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "작업이 상한(536870912 바이트)을 넘어 버립니다"), 1);
}

}  // namespace
}  // namespace zr::listener::test
