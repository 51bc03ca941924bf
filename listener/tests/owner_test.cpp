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

// While the listener has a job in hand, senders connect, and once the listener has taken their
// connections, send a whole PDF and close at once (nothing comes back on a stock socket queue).
// Their owners were named as they arrived, so each is served in turn, where a closed sender
// left in the backlog once belonged to no one by the time its turn came. The listener holds 16;
// the 17th of a burst waits in the backlog and, closed by its turn, is refused as unknown.
TEST_F(Owner, SendersThatCloseAtOnceAreServedWhileAJobIsInHand) {
    start();
    const int idleSockets = socketCount(pid);
    struct Case {
        const char* what;
        int senders;
        std::size_t spooled;  // of the senders
        std::size_t unknown;  // refusal lines for senders that could not be named
    };
    const Case cases[] = {
        {"one sender", 1, 1, 0},
        {"17 in a burst, one more than the listener holds", 17, 16, 1},
    };
    std::size_t total = 0, unknown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int busy = connectTo(port);
        ASSERT_GE(busy, 0);
        const std::string busyJob = pdf(200 << 10);
        ASSERT_TRUE(sendAll(busy, busyJob.substr(0, 1000)));
        ASSERT_TRUE(waitUntil([&] { return socketCount(pid) == idleSockets + 1; }));

        std::vector<int> senders;
        for (int i = 0; i < c.senders; ++i) {
            senders.push_back(connectTo(port));
            ASSERT_GE(senders.back(), 0);
        }
        const int held = std::min(c.senders, 16);
        ASSERT_TRUE(waitUntil([&] { return socketCount(pid) == idleSockets + 1 + held; }));
        for (int i = 0; i < c.senders; ++i) {
            EXPECT_TRUE(sendAll(senders[static_cast<std::size_t>(i)],
                                pdf(4000 + static_cast<std::size_t>(i))));
            close(senders[static_cast<std::size_t>(i)]);
        }
        ASSERT_TRUE(sendAll(busy, busyJob.substr(1000)));
        shutdown(busy, SHUT_WR);
        EXPECT_TRUE(waitPeerClose(busy));
        close(busy);
        // Served after every sender before it: once it is back, they have all been handled.
        EXPECT_EQ(deliver(port, pdf(3000)), std::string(1, zr::kReceiptByte));

        total += 2 + c.spooled;
        unknown += c.unknown;
        EXPECT_EQ(spooledPdfCount(home.path()), total);
        auto messages = logMessages(home.path());
        EXPECT_EQ(countStartingWith(messages, "작업 받음 "), total);
        EXPECT_EQ(
            countStartingWith(messages, "보낸 사용자를 알 수 없는 연결 — 받지 않고 닫습니다("),
            unknown);
    }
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
