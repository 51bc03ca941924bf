// The listener's answer on each connection, and its stop on a signal, through
// real loopback connections.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>

#include "common/delivery.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

using zr::testing::readFile;

// What the listener sends back until it closes; nothing when it resets.
std::optional<std::string> answer(int fd) {
    std::string got;
    std::array<char, 256> buffer;
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return got;
        got.append(buffer.data(), static_cast<size_t>(n));
    }
}

// True once `signal` waits, blocked, for the process to take it.
bool signalPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
        auto mask = std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
        if (mask & (1ULL << (signal - 1))) return true;
    }
    return false;
}

const std::string kPdf = [] {
    std::string pdf = "%PDF-1.5\n";
    for (unsigned i = 0; i < 300000; ++i) pdf.push_back(static_cast<char>(i * 7919 % 256));
    return pdf + "\n%%EOF\n";
}();

class Delivery : public ListenerTest {};

TEST_F(Delivery, ReceiptOnlyForJobsSettledForGood) {
    start({{"ZR_IDLE_TIMEOUT_MS", "300"}});
    const std::string receipt(1, zr::kReceiptByte);
    struct Case {
        const char* what;
        std::string bytes;
        bool halfClose;
        std::string answer;
    };
    const Case cases[] = {
        {"a PDF is spooled", kPdf, true, receipt},
        {"not a PDF is refused for good", "plain text, not a PDF", true, receipt},
        {"an empty connection is refused for good", "", true, receipt},
        {"a silent peer is dropped without one", "%PDF-1.4 and then silence", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, c.bytes));
        if (c.halfClose) shutdown(fd, SHUT_WR);
        auto got = answer(fd);
        close(fd);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.answer);
    }
    EXPECT_EQ(spooledPdfCount(home.path()), 1u);
}

class StopSignal : public Delivery, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, FinishesTheJobInHandThenExits) {
    const int signal = GetParam();
    start();
    int sockets = socketCount(pid);
    int held = connectTo(port);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(sendAll(held, std::string_view(kPdf).substr(0, 1000)));
    ASSERT_TRUE(waitUntil([&] { return socketCount(pid) > sockets; })) << "never accepted";
    // Two more arrive behind it: one sent whole (its sender may not be there to send it again,
    // so it is served before the stop), one still on its way (its sender keeps it: reset).
    const std::string small = kPdf.substr(0, 5000);
    int whole = connectTo(port);
    ASSERT_GE(whole, 0);
    ASSERT_TRUE(sendAll(whole, small));
    shutdown(whole, SHUT_WR);
    int unfinished = connectTo(port);
    ASSERT_GE(unfinished, 0);
    ASSERT_TRUE(sendAll(unfinished, small));

    ASSERT_EQ(kill(pid, signal), 0);
    ASSERT_TRUE(waitUntil([&] { return signalPending(pid, signal); }));
    ASSERT_TRUE(sendAll(held, std::string_view(kPdf).substr(1000)));
    shutdown(held, SHUT_WR);
    EXPECT_EQ(answer(held), std::string(1, zr::kReceiptByte));
    close(held);

    auto status = waitExit(pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    pid = -1;
    EXPECT_EQ(answer(whole), std::string(1, zr::kReceiptByte));
    close(whole);
    // The unfinished job was never read: its sender gets no receipt and keeps it.
    auto second = answer(unfinished);
    close(unfinished);
    EXPECT_TRUE(!second || second->empty());

    // Compared by size: a failure prints numbers, not the jobs.
    std::vector<std::size_t> spooled;
    for (const auto& f : spoolFiles(home.path()))
        if (f.ends_with(".pdf")) spooled.push_back(readFile(spoolDirOf(home.path()) / f).size());
    std::sort(spooled.begin(), spooled.end());
    EXPECT_EQ(spooled, (std::vector<std::size_t>{small.size(), kPdf.size()}));
    auto lines = logMessages(home.path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "종료 신호(" + std::to_string(signal) + ") — 수신을 멈추고 끝냅니다");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(Delivery, StopsAtOnceWhenIdle) {
    start();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    auto status = waitExit(pid, 5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    pid = -1;
    // The next listener starts on the same port at once.
    auto before = port;
    pid = startListener(home.path());
    ASSERT_TRUE(waitUntil([&] {
        auto lines = logMessages(home.path());
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("수신 시작"); }) == 2;
    }));
    EXPECT_EQ(*waitReady(home.path()), before);
    EXPECT_TRUE(sendJob(port, kPdf));
    EXPECT_EQ(spooledPdfCount(home.path()), 1u);
}

}  // namespace
}  // namespace zr::listener::test
