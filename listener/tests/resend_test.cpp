// A job the print system sends again after the listener kept it (its receipt
// was lost with the connection) is recognised by the print system's job id
// and size, gets its receipt, and is not spooled twice.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "common/delivery.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

// Sends one job as the print queue would and returns what came back before the close.
std::string deliver(std::int64_t port, const std::string& bytes) {
    int fd = connectTo(port);
    if (fd < 0) return "no connection";
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    shutdown(fd, SHUT_WR);
    std::string got;
    std::array<char, 64> buffer;
    ssize_t n;
    while ((n = recv(fd, buffer.data(), buffer.size(), 0)) > 0)
        got.append(buffer.data(), static_cast<size_t>(n));
    close(fd);
    return got;
}

TEST(Resend, KeptJobSentAgainGetsItsReceiptOnly) {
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

    const std::string receipt(1, zr::kReceiptByte);
    std::string job = "%PDF-1.4\n";
    for (unsigned i = 0; i < 100000; ++i) job.push_back(static_cast<char>(i * 131 % 251));
    // The receipt leaves before the log line is written: wait for the line.
    auto logged = [&](const std::string& start, const std::string& part) {
        return waitUntil([&] {
            for (const auto& line : logMessages(home))
                if (line.starts_with(start) && line.find(part) != std::string::npos) return true;
            return false;
        });
    };
    EXPECT_EQ(deliver(*port, job), receipt);
    EXPECT_EQ(spooledPdfCount(home), 1u);
    EXPECT_TRUE(logged("작업 받음 ", "이름=Sent twice"));

    // The same job again: a receipt, one log line, nothing new in the spool.
    EXPECT_EQ(deliver(*port, job), receipt);
    EXPECT_EQ(spooledPdfCount(home), 1u);
    EXPECT_TRUE(logged("이미 받은 작업 ", "다시 온 것은 버립니다"));

    // Another size under the same id is another document: it is kept.
    EXPECT_EQ(deliver(*port, job + "more"), receipt);
    EXPECT_EQ(spooledPdfCount(home), 2u);
}

}  // namespace
}  // namespace zr::listener::test
