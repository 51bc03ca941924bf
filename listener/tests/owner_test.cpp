// A connection is taken only from a sender the kernel can name: one that has
// closed already, or whose owner cannot be looked up, gets no receipt and
// leaves nothing in the spool, so that its sender (which keeps the job) sends
// it again.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

#include "common/delivery.h"
#include "listener/tests/harness.h"

namespace zr::listener::test {
namespace {

std::string pdf(std::size_t size) {
    std::string bytes = "%PDF-1.7\n";
    while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + bytes.size() % 26));
    return bytes;
}

std::size_t countStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    std::size_t n = 0;
    for (const auto& line : lines) n += line.starts_with(start) ? 1 : 0;
    return n;
}

class Owner : public ListenerTest {};

// While the listener serves one job, senders that connect, send a whole PDF
// and close at once wait in the backlog; by the time they are accepted their
// sockets belong to no one (the kernel reports uid 0), which is not root.
TEST_F(Owner, SenderThatClosedWhileListenerWasBusyIsNotSpooled) {
    start();
    int busy = connectTo(port);
    ASSERT_GE(busy, 0);
    const std::string busyJob = pdf(200 << 10);
    ASSERT_TRUE(sendAll(busy, busyJob.substr(0, 1000)));

    constexpr int kClosed = 5;
    for (int i = 0; i < kClosed; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(sendAll(fd, pdf(4000 + static_cast<std::size_t>(i))));
        close(fd);
    }
    ASSERT_TRUE(sendAll(busy, busyJob.substr(1000)));
    shutdown(busy, SHUT_WR);
    EXPECT_TRUE(waitPeerClose(busy));
    close(busy);
    // Served after every closed sender: once it is back, they have all been handled.
    EXPECT_EQ(deliver(port, pdf(3000)), std::string(1, zr::kReceiptByte));

    EXPECT_EQ(spooledPdfCount(home.path()), 2u);
    auto messages = logMessages(home.path());
    EXPECT_EQ(countStartingWith(messages, "작업 받음 "), 2u);
    // One line for the five: refusals of one sender are kept to one a minute.
    EXPECT_EQ(countStartingWith(messages, "보낸 사용자를 알 수 없는 연결 — 받지 않고 닫습니다("),
              1u);
}

// The descriptors the process `pid` holds.
std::set<int> descriptorsOf(pid_t pid) {
    std::set<int> fds;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

// With no descriptor left for the kernel's socket diagnostics the owner
// cannot be looked up: no receipt and nothing spooled, where the listener once
// sent the receipt and dropped the job. The same job sent again once
// descriptors are free is kept.
TEST_F(Owner, FailedOwnerLookupGetsNoReceipt) {
    start();
    // The accepted connection takes the lowest free descriptor; the limit
    // leaves none above it for the diagnostics socket.
    auto held = descriptorsOf(pid);
    int accepted = 0;
    while (held.count(accepted)) ++accepted;
    int next = accepted + 1;
    while (held.count(next)) ++next;
    rlimit saved{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(next);
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);

    const std::string job = pdf(50 << 10);
    EXPECT_EQ(deliver(port, job), "");
    EXPECT_EQ(spooledPdfCount(home.path()), 0u);

    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
    EXPECT_EQ(deliver(port, job), std::string(1, zr::kReceiptByte));
    EXPECT_EQ(spooledPdfCount(home.path()), 1u);
}

}  // namespace
}  // namespace zr::listener::test
