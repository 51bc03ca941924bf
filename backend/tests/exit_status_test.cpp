// The backend as the print system runs it (as root), in a network and mount
// namespace of the test's own: the job's user is root, whose home is a
// temporary folder mounted over the real one, and a small listener stand-in on
// loopback ends each connection its own way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "backend/outcome.h"
#include "backend/staged_job.h"
#include "common/delivery.h"
#include "common/fileio.h"
#include "common/port_file.h"
#include "testing/mounts.h"
#include "testing/run_program.h"

namespace zr::backend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The uid of an ordinary user, which must differ from root's for the row where somebody else holds
// the port. The expected message there names this number.
constexpr uid_t kNobody = 65534;

enum class Peer {
    ReceiptAfterAll,   // reads the whole job, sends the receipt, closes
    CloseThenReceipt,  // closes the first connection unanswered, confirms the second
    ResetThenReceipt,  // resets the first connection mid-job, confirms the second
    ReceiptEarly,      // reads a little, sends the receipt, closes unread (refused for good)
    Absent,            // nothing listens on the port
    SomeoneElses,      // another user's program holds the port
    LateReceipt,       // starts listening only after a while, then confirms
};

// Loopback of a network namespace of its own, so the fixed listener ports are free.
std::string enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
    UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    if (!s || ioctl(s.get(), SIOCGIFFLAGS, &lo) != 0) return "no loopback interface";
    // A new network namespace starts with loopback down. The flags were read first and are written
    // back with one bit added, so the others stay as they were.
    lo.ifr_flags |= IFF_UP;
    if (ioctl(s.get(), SIOCSIFFLAGS, &lo) != 0) return "cannot bring loopback up";
    return {};
}

// A socket on 127.0.0.1:port, created with `owner`'s file-system identity,
// which is whose the kernel says it is.
UniqueFd bound(std::uint16_t port, uid_t owner) {
    setfsuid(owner);
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Set back at once, so that just the socket gets the other owner and everything after it is
    // done as root.
    setfsuid(0);
    int on = 1;
    // The cases bind the same port one after another. Without this, a connection of the last case
    // still in TIME_WAIT could make the bind fail.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr))
        << strerror(errno);
    // The socket is bound but does not listen yet, so connections are refused until the caller
    // calls listen(). The late listener depends on this.
    return fd;
}

// Reads until the peer's end of stream; the bytes received.
std::string readAll(int fd) {
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        // An error ends the reading just as the end of the stream does. The caller then gets the
        // bytes so far, and the comparison with the whole job shows what is missing.
        if (n <= 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Leaves the descriptor open: the reset goes out when the caller closes it, which in serve() is
// the end of that turn of the loop.
void resetAfterSome(int fd) {
    std::array<char, 1000> some;
    ssize_t n = read(fd, some.data(), some.size());
    (void)n;
    // Lingering switched on with a time of 0 seconds makes close() drop the connection with a
    // reset instead of an orderly end.
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Serves the connections of one case; every stream received, in order.
std::vector<std::string> serve(int listenFd, Peer peer) {
    std::vector<std::string> got;
    // accept4 below waits without a limit, so this must not be more than the connections the
    // backend will make, or the join in the test would never return.
    int connections = peer == Peer::CloseThenReceipt || peer == Peer::ResetThenReceipt ? 2 : 1;
    for (int i = 0; i < connections; ++i) {
        UniqueFd fd(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) return got;
        // True just for the first of two connections. A peer with a single connection never counts
        // as first and so gets its receipt.
        bool first = i == 0 && connections == 2;
        if (peer == Peer::ResetThenReceipt && first) {
            resetAfterSome(fd.get());
            got.emplace_back("(reset)");
            continue;
        }
        if (peer == Peer::ReceiptEarly) {
            std::array<char, 1000> some;
            ssize_t n = read(fd.get(), some.data(), some.size());
            (void)n;
            (void)!write(fd.get(), &zr::kReceiptByte, 1);
            // Give the byte time to arrive before the unread data turns the close into a reset.
            std::this_thread::sleep_for(50ms);
            // A fixed word stands in for the data, because how many bytes one read returns differs
            // from run to run.
            got.emplace_back("(early receipt)");
            continue;
        }
        // This returns once the backend has ended its sending side, so the receipt below cannot go
        // out before the job has been read to its end.
        got.push_back(readAll(fd.get()));
        if (!(peer == Peer::CloseThenReceipt && first))
            (void)!write(fd.get(), &zr::kReceiptByte, 1);
    }
    return got;
}

class Backend : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the backend's owner checks run as root";
        // Both namespaces must be in place before anything is mounted or bound: the mount below
        // would otherwise cover root's home for the whole machine. Where they cannot be made, the
        // test is skipped rather than failed.
        if (auto why = zr::testing::enterPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        passwd* root = getpwuid(0);
        ASSERT_TRUE(root && root->pw_dir);
        // Copied at once, since getpwuid returns storage that a later call may overwrite.
        realHome = root->pw_dir;
        ASSERT_EQ(0, mount(home.path().c_str(), realHome.c_str(), nullptr, MS_BIND, nullptr))
            << strerror(errno);
        mounted.at = realHome;
        // Made after the mount, so the folder lands in the temporary home and not in root's real
        // one.
        fs::create_directories(supportFolderOf(realHome));
        // Writing a receipt to a connection the backend has already dropped must fail with an
        // error, not end the test program.
        signal(SIGPIPE, SIG_IGN);
    }

    void writePort(std::uint16_t port) {
        zr::testing::writeFile(portFileOf(realHome), std::to_string(port));
    }

    // Runs the backend with five arguments, in the order job id, user, title, copies and options.
    // There is no sixth, so the job is read from standard input.
    zr::testing::RunResult print(const std::string& job, int contimeout) {
        zr::testing::RunOptions options;
        options.args = {"17", "root", "Report.pdf", "1", ""};
        options.stdinText = job;
        options.setEnv = {
            {"DEVICE_URI", "zr-pdf://localhost/?contimeout=" + std::to_string(contimeout)},
            {"TMPDIR", home.path().string()}};
        options.timeout = 60s;
        return zr::testing::run(ZR_BACKEND_BIN, options);
    }

    zr::testing::TempDir home;
    fs::path realHome;
    zr::testing::Mounted mounted;
};

std::string makeJob(std::size_t bytes) {
    // Byte i is i * 131 % 251, so byte 9, the first after the signature, is 1179 % 251 = 175. The
    // pattern repeats every 251 bytes, which does not divide 65536, so a lost or doubled block of
    // that size changes the contents.
    std::string job = "%PDF-1.7\n";
    while (job.size() < bytes) job.push_back(static_cast<char>(job.size() * 131 % 251));
    // Also shortens: a size of 5 leaves "%PDF-" and a size of 0 leaves nothing.
    job.resize(bytes);
    return job;
}

TEST_F(Backend, DeliversOnlyToTheOwnersListener) {
    struct Case {
        const char* name;
        Peer peer;
        std::size_t jobBytes;
        int status;
        std::vector<std::string> received;  // "job": the whole job; others as `serve` names them
        const char* said;                   // in the backend's messages
    };
    const Case cases[] = {
        {"receipt after the whole job",
         Peer::ReceiptAfterAll,
         300000,
         kBackendOk,
         {"job"},
         "confirmed the job"},
        {"empty job, receipt", Peer::ReceiptAfterAll, 0, kBackendOk, {"job"}, "confirmed"},
        {"closed without receipt, sent again in the same run",
         Peer::CloseThenReceipt,
         300000,
         kBackendOk,
         {"job", "job"},
         "closed the connection without confirming"},
        {"reset in the middle, sent again",
         Peer::ResetThenReceipt,
         8 << 20,
         kBackendOk,
         {"(reset)", "job"},
         "reset the connection"},
        {"receipt, then close with the job unread",
         Peer::ReceiptEarly,
         8 << 20,
         kBackendOk,
         {"(early receipt)"},
         "confirmed"},
        {"nothing listens",
         Peer::Absent,
         1000,
         kBackendRetryCurrent,
         {},
         "nothing listens on 127.0.0.1:9631"},
        {"another user holds the port",
         Peer::SomeoneElses,
         1000,
         kBackendRetryCurrent,
         {},
         "held by another user (uid 65534); nothing was sent"},
        {"listener starts late", Peer::LateReceipt, 300000, kBackendOk, {"job"}, "next try in 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string job = makeJob(c.jobBytes);
        writePort(kPortLow);
        // Bound before the backend starts, so its first try already meets the owner this case is
        // about. The socket closes at the end of each turn, which frees the port for the next
        // case.
        UniqueFd listener = bound(kPortLow, c.peer == Peer::SomeoneElses ? kNobody : 0);
        std::vector<std::string> received;
        std::thread server([&] {
            if (c.peer == Peer::Absent) return;
            // Longer than the 1 s named in the expected message, so the first try is refused and a
            // later one gets through.
            if (c.peer == Peer::LateReceipt) std::this_thread::sleep_for(1500ms);
            // From here the kernel completes connections by itself and queues them, even while
            // nobody calls accept4.
            listen(listener.get(), 8);
            if (c.peer == Peer::SomeoneElses) {
                // Whatever the backend did, it must not have sent a byte.
                std::this_thread::sleep_for(2500ms);
                // By now every connection made in the last 2.5 s waits in the queue. The loop
                // takes them out one by one without waiting, and MSG_DONTWAIT keeps a connection
                // without data from blocking it. A bare connection is allowed; a single byte is
                // not.
                pollfd p{listener.get(), POLLIN, 0};
                while (poll(&p, 1, 0) > 0) {
                    UniqueFd fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    std::array<char, 64> some;
                    ssize_t n = recv(fd.get(), some.data(), some.size(), MSG_DONTWAIT);
                    if (n > 0) received.emplace_back(some.data(), static_cast<std::size_t>(n));
                }
                return;
            }
            received = serve(listener.get(), c.peer);
        });
        // The thread returns at once in this case and does not touch the listener, so it can be
        // closed here without a race.
        if (c.peer == Peer::Absent) listener.reset();
        auto result = print(job, c.status == kBackendOk ? 30 : 2);
        // The thread writes `received` without a lock, so the vector may be read only after this
        // join.
        server.join();
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // The loop below indexes both lists by the same number, so a difference in length must end
        // the test here.
        ASSERT_EQ(received.size(), c.received.size()) << result.err;
        for (std::size_t i = 0; i < received.size(); ++i) {
            // A plain comparison keeps megabytes of job data out of the failure message, which
            // gives just the position and the size.
            if (c.received[i] == "job")
                EXPECT_TRUE(received[i] == job) << i << ": " << received[i].size() << " bytes";
            else
                EXPECT_EQ(received[i], c.received[i]);
        }
    }
}

TEST_F(Backend, WaitsWhenThePortFileCannotBeRead) {
    fs::path portFile = portFileOf(realHome);
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* said;
    };
    const Case cases[] = {
        {"no port file", [&] { fs::remove(portFile); }, "no port file"},
        {"the port file is a link",
         [&] {
             // The link's target holds the right port, so the job can be kept back only because of
             // the link and not because of what the file says. The row with the linked folder
             // works the same way.
             zr::testing::writeFile(home / "elsewhere", "9631");
             fs::remove(portFile);
             fs::create_symlink(home / "elsewhere", portFile);
         },
         "symbolic link"},
        {"the support folder is a link",
         [&] {
             fs::path real = home / "real-support";
             fs::create_directories(real);
             zr::testing::writeFile(real / kPortFileName, "9631");
             fs::remove_all(supportFolderOf(realHome));
             fs::create_directory_symlink(real, supportFolderOf(realHome));
         },
         "symbolic link"},
        {"the port file names CUPS's port", [&] { zr::testing::writeFile(portFile, "631"); },
         "does not hold a port"},
    };
    // Something listens, so only the port file keeps the job back.
    UniqueFd listener = bound(kPortLow, 0);
    // Nobody accepts here. A connection would still be completed and stay in the queue, where the
    // poll at the end of each case finds it.
    listen(listener.get(), 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from a good folder and port file before `make` spoils one thing.
        // remove_all takes away a link itself and not its target, so the linked folder of an
        // earlier row is no trouble.
        fs::remove_all(supportFolderOf(realHome));
        fs::create_directories(supportFolderOf(realHome));
        zr::testing::writeFile(portFile, "9631");
        c.make();
        auto result = print(makeJob(1000), 2);
        EXPECT_EQ(result.status, kBackendRetryCurrent) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // A listening socket is readable when a connection waits in its queue, so 0 means the
        // backend did not connect at all.
        pollfd p{listener.get(), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "the backend connected";
    }
}

// These runs end before any delivery, so they need no listener, no namespace and no mounted home,
// and the fixture is not used.
TEST(BackendExit, RefusesWhatItCannotUse) {
    zr::testing::TempDir dir;
    struct Case {
        const char* name;
        // Five values leave the document on standard input and a sixth names a print file. The row
        // with none.pdf points to a file that was never made.
        std::vector<std::string> args;
        std::string uri;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"bad device URI stops the queue, keeping its jobs",
         {"1", "root", "t", "1", ""},
         "zr-pdf://127.0.0.1:0",
         kBackendStop,
         "port"},
        {"no device URI", {"1", "root", "t", "1", ""}, "", kBackendStop, "device URI"},
        {"a host that does not resolve stops the queue",
         {"1", "root", "t", "1", ""},
         "zr-pdf://no-such-host.invalid/?contimeout=5",
         kBackendStop,
         "cannot be resolved"},
        {"missing print file",
         {"1", "root", "t", "1", "", (dir / "none.pdf").string()},
         "zr-pdf://localhost",
         kBackendFailed,
         "cannot open the print file"},
        {"wrong argument count", {"1", "u"}, "zr-pdf://localhost", kBackendFailed, "Usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zr::testing::RunOptions options;
        options.args = c.args;
        options.setEnv = {{"DEVICE_URI", c.uri}};
        auto result = zr::testing::run(ZR_BACKEND_BIN, options);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
}

// With no arguments a backend must describe its device on standard output. The line is compared
// whole, its line end included, because CUPS reads it field by field.
TEST(BackendExit, ListsItsDeviceWithoutArguments) {
    zr::testing::RunOptions options;
    options.unsetEnv = {"DEVICE_URI"};
    auto result = zr::testing::run(ZR_BACKEND_BIN, options);
    EXPECT_EQ(result.status, kBackendOk);
    EXPECT_EQ(result.out, "network zr-pdf \"Unknown\" \"Zerilon PDF (this computer)\"\n");
}

TEST(StagedJob, CopiesTheWholeInputOrStopsAtTheCap) {
    zr::testing::TempDir dir;
    // Nothing, less than one block, and 3 * 65536 + 7 = 196615 bytes, which leaves a short last
    // piece and is also exactly the cap: an input of just that size is still whole.
    for (std::int64_t size : {0, 5, 65536 * 3 + 7}) {
        SCOPED_TRACE(size);
        std::string bytes = makeJob(static_cast<std::size_t>(size));
        zr::testing::writeFile(dir / "in", bytes);
        UniqueFd in(open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
        auto staged = stageJob(in.get(), dir.path(), 65536 * 3 + 7);
        ASSERT_TRUE(staged.ok()) << staged.error();
        EXPECT_FALSE(staged->overSize);
        EXPECT_EQ(staged->bytes, size);
        // pread takes its own offset, so the copy can be read from the start wherever writing left
        // the file position.
        std::string back(static_cast<std::size_t>(size), '\0');
        EXPECT_EQ(pread(staged->fd.get(), back.data(), back.size(), 0), size);
        EXPECT_EQ(back, bytes);
    }
    // One byte over the cap, 196616, is enough to set overSize. The call still succeeds, so a
    // caller has to look at the flag and not just at ok().
    zr::testing::writeFile(dir / "in", makeJob(65536 * 3 + 8));
    UniqueFd in(open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
    auto staged = stageJob(in.get(), dir.path(), 65536 * 3 + 7);
    ASSERT_TRUE(staged.ok());
    EXPECT_TRUE(staged->overSize);
    // The copy has no name in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zr::backend
