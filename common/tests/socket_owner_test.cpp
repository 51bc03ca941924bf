/*
 * Checks which uid is reported for the far end of a loopback TCP connection and for the listener
 * behind it. The helpers build real sockets: a listener publishes its port, a client connects to
 * it, and accept4 supplies the server end where a test needs one. peerSocketOwner is asked from
 * either end, while listeningSocketOwner is asked from the client's. The cases cover live sockets,
 * a closed peer, a process out of descriptors, and a listener held by a forked child under another
 * uid.
 */
#include "common/socket_owner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/fileio.h"

namespace {

using zr::UniqueFd;

// A listening socket on 127.0.0.1 and a port the kernel picks.
UniqueFd listenLoopback(std::uint16_t& port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is still zero here, which makes bind choose a free port; getsockname then reads the
    // choice back into addr. On failure the result is an empty descriptor and `port` is left as it
    // was.
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd.get(), 8) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return UniqueFd();
    port = ntohs(addr.sin_port);
    return fd;
}

// Returns once the kernel has completed the handshake into the listener's backlog, without waiting
// for accept. That lets one thread connect first and accept afterwards.
UniqueFd connectLoopback(std::uint16_t port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return UniqueFd();
    return fd;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(SocketOwner, OwnConnectionBothEnds) {
    std::uint16_t port = 0;
    auto listener = listenLoopback(port);
    ASSERT_TRUE(listener);
    auto client = connectLoopback(port);
    ASSERT_TRUE(client);
    UniqueFd server(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server);

    // Asked from the server end, the peer is the client's socket; asked from the client end below,
    // it is the accepted one. Both belong to this process, so both must give its effective uid.
    auto sender = zr::peerSocketOwner(server.get());
    ASSERT_TRUE(sender) << sender.error();
    EXPECT_EQ(*sender, geteuid());
    auto receiver = zr::peerSocketOwner(client.get());
    ASSERT_TRUE(receiver) << receiver.error();
    EXPECT_EQ(*receiver, geteuid());
    auto listening = zr::listeningSocketOwner(client.get());
    ASSERT_TRUE(listening) << listening.error();
    EXPECT_EQ(*listening, geteuid());
}

// A sender that has closed leaves a socket no process holds (FIN_WAIT2, then
// TIME_WAIT), which the kernel reports as uid 0: it must not come back as root.
TEST(SocketOwner, ClosedPeerHasNoOwner) {
    std::uint16_t port = 0;
    auto listener = listenLoopback(port);
    ASSERT_TRUE(listener);
    auto client = connectLoopback(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(zr::writeFull(client.get(), "%PDF-1.4"));
    // Closed before the accept, yet the finished connection stays queued, so accept4 still
    // succeeds and the server end has a peer that nobody holds.
    client.reset();
    UniqueFd server(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server);

    auto owner = zr::peerSocketOwner(server.get());
    ASSERT_FALSE(owner) << "taken for uid " << *owner;
    EXPECT_TRUE(contains(owner.error(), "no owner")) << owner.error();
}

// No descriptor left for the diagnostics socket: a failure, told apart from
// "no owner" by its message, and never a uid.
TEST(SocketOwner, LookupFailureIsAnError) {
    std::uint16_t port = 0;
    auto listener = listenLoopback(port);
    ASSERT_TRUE(listener);
    auto client = connectLoopback(port);
    ASSERT_TRUE(client);
    UniqueFd server(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free number, and RLIMIT_NOFILE is one above the highest number
    // allowed. If 0 to 5 are taken, dup gives 6, and a limit of 6 leaves no number for a new
    // descriptor while the open ones keep working.
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto peer = zr::peerSocketOwner(server.get());
    auto listening = zr::listeningSocketOwner(client.get());
    // Restored before any result is checked, so a failed check cannot leave later tests without
    // descriptors. Only the soft limit was lowered, so raising it again needs no privilege.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    for (const auto* result : {&peer, &listening}) {
        ASSERT_FALSE(*result);
        EXPECT_TRUE(contains(result->error(), "socket diagnostics")) << result->error();
        EXPECT_FALSE(contains(result->error(), "no owner")) << result->error();
    }
}

// Another user's listener on a port: the backend's view. Its socket before it
// accepts belongs to no process; the listening socket names the user.
TEST(SocketOwner, AnotherUsersListener) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t kStranger = 54321;
    ASSERT_EQ(getpwuid(kStranger), nullptr) << "uid 54321 is in use on this machine";

    // `ready` carries the port from child to parent; `done` carries no data, and its closing tells
    // the child to exit.
    int ready[2], done[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must drop its own copy of the write end, or its read on `done` would never see
        // end of file.
        close(done[1]);
        close(ready[0]);
        // The uid goes last: once it is given up, the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0)
            _exit(3);
        std::uint16_t port = 0;
        auto listener = listenLoopback(port);
        if (!listener || write(ready[1], &port, sizeof port) != sizeof port) _exit(4);
        // Blocks until the parent closes `done`, keeping the listener open during both lookups.
        char c;
        (void)read(done[0], &c, 1);
        _exit(0);
    }
    // With this copy closed, a child that exits early makes the read below return 0 instead of
    // hanging.
    close(ready[1]);
    close(done[0]);
    std::uint16_t port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    auto client = connectLoopback(port);
    ASSERT_TRUE(client);

    auto listening = zr::listeningSocketOwner(client.get());
    auto peer = zr::peerSocketOwner(client.get());
    // Has to come before waitpid, since the child exits only after this end closes.
    close(done[1]);
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_TRUE(listening) << listening.error();
    EXPECT_EQ(*listening, kStranger);
    EXPECT_FALSE(peer) << "an unaccepted socket taken for uid " << *peer;
}

}  // namespace
