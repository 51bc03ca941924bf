// The listener's spool as a private place: who may deliver, what others can
// read, and what a hostile file or a stalling peer can do to it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

namespace fs = std::filesystem;
using zr::testing::readFile;
using zr::testing::writeFile;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string pdf(std::size_t size) {
    std::string bytes = "%PDF-1.7\n";
    while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + bytes.size() % 26));
    return bytes;
}

class Sealed : public ListenerTest {};

TEST_F(Sealed, FoldersAndFilesArePrivate) {
    // Files an older version left open to everyone are narrowed; a umask that
    // lets everyone read must not open the spool to everyone.
    const fs::path support = supportDirOf(home.path());
    fs::create_directories(support);
    chmod(support.c_str(), 0755);
    writeFile(support / "printer-listener.lock", "");
    chmod((support / "printer-listener.lock").c_str(), 0644);
    mode_t old = umask(0);
    start();
    umask(old);
    ASSERT_TRUE(sendJob(port, pdf(1000)));
    auto files = spoolFiles(home.path());
    ASSERT_EQ(files.size(), 2u);
    struct Case {
        fs::path path;
        mode_t mode;
    };
    const Case cases[] = {
        {support, 0700},
        {spoolDirOf(home.path()), 0700},
        {logFileOf(home.path()).parent_path(), 0700},
        {support / "printer-listener.lock", 0600},
        {support / "printer-port", 0600},
        {logFileOf(home.path()), 0600},
        {spoolDirOf(home.path()) / files[0], 0600},
        {spoolDirOf(home.path()) / files[1], 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(modeOf(c.path), c.mode);
    }
}

// The peer's side as a small program, so that it can run as another user: connects, sends its
// standard input (a listener that refuses may stop reading, which is no error here), shuts the
// sending side and waits until the listener closes. Exits 0 once closed, 1 when the listener keeps
// the connection open, 2 when it cannot connect.
constexpr const char* kDeliver = R"(
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(2)
try:
    s.sendall(sys.stdin.buffer.read())
    s.shutdown(socket.SHUT_WR)
except OSError:
    pass
s.settimeout(20)
try:
    while s.recv(4096):
        pass
except TimeoutError:
    sys.exit(1)
except OSError:
    pass
)";

// Delivers `job` to the listener as `uid`; the delivering program's status.
int deliverAs(uid_t uid, std::int64_t port, const std::string& job) {
    zr::testing::RunOptions options;
    options.user = zr::testing::RunAs{uid, uid};
    options.args = {"-I", "-c", kDeliver, std::to_string(port)};
    options.stdinText = job;
    return zr::testing::run("/usr/bin/python3", options).status;
}

// The listener here is root's, so root stands for the user. The print
// system's user is refused while no print system says the job in progress is
// this user's (there is none here); the lp path with a real cupsd is in the
// print system's own tests. A refused sender's lines are kept to one a minute.
TEST_F(Sealed, OnlyTheUserAndRootMayDeliver) {
    if (geteuid() != 0) GTEST_SKIP() << "connecting as other users needs root";
    // A uid that no account uses is as much another user as any.
    constexpr uid_t kStranger = 54321;
    ASSERT_EQ(getpwuid(kStranger), nullptr) << "uid 54321 is in use on this machine";
    const passwd* lp = getpwnam("lp");
    const std::string stranger = "uid=" + std::to_string(kStranger);
    struct Case {
        const char* who;
        uid_t uid;
        bool accepted;
        std::optional<std::string> line;  // the refusal's log line, if one is written
    };
    std::vector<Case> cases = {
        {"root", 0, true, std::nullopt},
        {"a stranger", kStranger, false,
         "허용되지 않은 사용자(" + stranger + ")의 연결 — 닫습니다"},
        {"the stranger again within the minute", kStranger, false, std::nullopt},
    };
    if (lp)
        cases.push_back(
            {"the print system's user with no job of this user in progress", lp->pw_uid, false,
             "인쇄 시스템(uid=" + std::to_string(lp->pw_uid) +
                 ")의 연결 — 진행 중인 작업이 이 사용자의 것인지 확인되지 않아 닫습니다"});
    start();
    // The temporary HOME is root's; the child only needs to reach the port.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        size_t before = logMessages(home.path()).size();
        for (const auto& f : spoolFiles(home.path())) fs::remove(spoolDirOf(home.path()) / f);
        EXPECT_EQ(deliverAs(c.uid, port, pdf(300 << 10)), 0);
        auto messages = logMessages(home.path());
        if (c.accepted) {
            ASSERT_GT(messages.size(), before);
            EXPECT_EQ(spoolFiles(home.path()).size(), 2u);
            EXPECT_TRUE(messages[before].starts_with("작업 받음 ")) << messages[before];
            continue;
        }
        EXPECT_TRUE(spoolFiles(home.path()).empty());
        ASSERT_EQ(messages.size(), before + (c.line ? 1 : 0));
        if (c.line) {
            EXPECT_EQ(messages[before], *c.line);
        }
    }
}

// After its first byte a connection must bring 64 KiB within every stretch of
// the idle bound. A steady job well above that passes; a trickle is cut.
TEST_F(Sealed, ConnectionMustKeepDelivering) {
    start({{"ZR_IDLE_TIMEOUT_MS", "1000"}});
    struct Case {
        const char* what;
        size_t chunk;
        std::chrono::milliseconds every;
        size_t total;
        bool spooled;
    };
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"one byte every 0.4 s", 1, 400ms, 100, false},
        {"20 KiB every 0.4 s", 20 << 10, 400ms, 1 << 20, false},
        {"a 128 KiB chunk every 0.5 s", 128 << 10, 500ms, 1 << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : spoolFiles(home.path())) fs::remove(spoolDirOf(home.path()) / f);
        std::string job = pdf(c.total);
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        auto began = std::chrono::steady_clock::now();
        bool cut = false;
        for (size_t at = 0; at < job.size() && !cut; at += c.chunk) {
            std::string_view piece = std::string_view(job).substr(at, c.chunk);
            cut = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size());
            std::this_thread::sleep_for(c.every);
            if (!cut) {
                // A closed connection shows as readable with nothing in it.
                char b;
                ssize_t r = recv(fd, &b, 1, MSG_DONTWAIT);
                cut = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (std::chrono::steady_clock::now() - began > 10s) break;
        }
        shutdown(fd, SHUT_WR);
        EXPECT_TRUE(waitPeerClose(fd));
        close(fd);
        auto took = std::chrono::steady_clock::now() - began;
        if (c.spooled) {
            EXPECT_EQ(spoolFiles(home.path()).size(), 2u);
        } else {
            EXPECT_TRUE(cut) << "the connection was not cut";
            EXPECT_LT(took, 5s);
            EXPECT_TRUE(spoolFiles(home.path()).empty());
            EXPECT_TRUE(logMessages(home.path()).back().starts_with("응답 없는 연결 — 버립니다("))
                << logMessages(home.path()).back();
        }
    }
}

TEST_F(Sealed, FifoAsTheLogIsLeftAlone) {
    fs::path log = logFileOf(home.path());
    fs::create_directories(log.parent_path());
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    pid = startListener(home.path());
    std::optional<std::int64_t> published;
    ASSERT_TRUE(waitUntil([&] {
        std::string text = readFile(supportDirOf(home.path()) / "printer-port");
        if (!text.empty()) published = std::stoll(text);
        return published.has_value();
    })) << "the listener did not start";
    std::string job = pdf(5000);
    ASSERT_TRUE(sendJob(*published, job));
    auto files = spoolFiles(home.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(readFile(spoolDirOf(home.path()) / files[1]) == job);
    EXPECT_TRUE(fs::is_fifo(log));
}

TEST_F(Sealed, SymlinkAtThePortFilesTemporaryNameIsNotFollowed) {
    fs::path support = supportDirOf(home.path());
    fs::create_directories(support);
    writeFile(home / "victim", "someone else's file");
    fs::create_symlink(home / "victim", support / "printer-port.tmp");
    start();
    EXPECT_EQ(readFile(home / "victim"), "someone else's file");
    EXPECT_EQ(readFile(support / "printer-port"), std::to_string(port));
    EXPECT_FALSE(fs::exists(fs::symlink_status(support / "printer-port.tmp")));
}

}  // namespace
}  // namespace zr::listener::test
