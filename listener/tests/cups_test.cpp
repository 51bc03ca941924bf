// End to end with a private cupsd: a raw queue whose device is the listener's port.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

TEST(PrintSystem, RawQueueDeliversNamedJob) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a private cupsd needs root";
    // cupsd and the listener share this test's own network namespace.
    isolateNetwork();
    zr::testing::TempDir dir;
    // cupsd runs its backends as user lp, which must reach the request files.
    chmod(dir.path().c_str(), 0755);
    auto cups = dir / "cups";
    auto home = dir / "home";
    std::filesystem::create_directories(home);
    auto started = run("/bin/bash", {ZR_CUPSD_SH, "start", cups.string()});
    ASSERT_EQ(started.status, 0) << started.err;
    struct StopCups {
        std::filesystem::path dir;
        ~StopCups() { run("/bin/bash", {ZR_CUPSD_SH, "stop", dir.string()}); }
    } stopCups{cups};

    const std::string queue = "ZR_Test_" + std::to_string(getpid());
    const std::map<std::string, std::string> env = {{"CUPS_SERVER", (cups / "cups.sock").string()},
                                                    {"ZR_PRINT_QUEUE", queue}};
    StopOnExit listener{startListener(home, env)};
    auto port = waitReady(home);
    ASSERT_TRUE(port);

    auto added = run(
        "/usr/sbin/lpadmin",
        {"-p", queue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(*port), "-m", "raw"}, env);
    ASSERT_EQ(added.status, 0) << added.err;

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
        << zr::testing::readFile(cups / "log/error_log");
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
TEST(PrintSystem, OverSizeJobIsRefusedOnceAndTheNextArrives) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a private cupsd needs root";
    isolateNetwork();
    zr::testing::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    auto cups = dir / "cups";
    auto home = dir / "home";
    std::filesystem::create_directories(home);
    auto started = run("/bin/bash", {ZR_CUPSD_SH, "start", cups.string()});
    ASSERT_EQ(started.status, 0) << started.err;
    struct StopCups {
        std::filesystem::path dir;
        ~StopCups() { run("/bin/bash", {ZR_CUPSD_SH, "stop", dir.string()}); }
    } stopCups{cups};

    const std::string queue = "ZR_Big_" + std::to_string(getpid());
    const std::map<std::string, std::string> env = {{"CUPS_SERVER", (cups / "cups.sock").string()},
                                                    {"ZR_PRINT_QUEUE", queue}};
    StopOnExit listener{startListener(home, env)};
    auto port = waitReady(home);
    ASSERT_TRUE(port);
    auto added = run("/usr/sbin/lpadmin",
                     {"-p", queue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(*port), "-m",
                      "raw", "-o", "printer-error-policy=retry-current-job"},
                     env);
    ASSERT_EQ(added.status, 0) << added.err;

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

    ASSERT_TRUE(waitUntil([&] { return spoolFiles(home).size() == 2; }, 300s))
        << zr::testing::readFile(cups / "log/error_log");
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
