// The listener as a program: temporary HOME, real loopback TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "common/inbox.h"
#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

using zr::testing::readFile;
using zr::testing::TempDir;
using zr::testing::writeFile;

// Log lines are compared as whole strings, so a change of wording in the listener has to be made
// here as well.
const std::string kLockLine = "이미 다른 수신기가 돌고 있습니다 — 종료";
const std::string kNoAppLine = "앱 위치를 못 찾음 — 스풀에만 두었습니다";

// Binds 127.0.0.1:port and listens, as another program holding it would; -1 if taken.
int holdPort(std::int64_t port) {
    // SOCK_CLOEXEC keeps a held port out of programs started later by the test; an inherited copy
    // would keep the port taken after the test closed its own.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Listener : public ListenerTest {
  protected:
    // A listener that was expected to end by itself; stopped here if it did not.
    std::optional<int> exitOf(pid_t other) {
        // An empty status means the listener was still running when the wait ended. It is stopped
        // and the empty status returned, which equals no exit code, so the caller's check fails
        // without leaving a process behind.
        auto status = waitExit(other);
        if (!status) stopListener(other);
        return status;
    }
    // Messages logged since `from` (an index into the log's messages).
    std::vector<std::string> messagesSince(size_t from) {
        auto all = logMessages(home.path());
        // The start is clamped to the number of messages, so a log shorter than from gives an
        // empty list and not an invalid range.
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
};

std::string minimalPdf() {
    std::string pdf =
        "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
        "2 0 obj <</Type /Pages /Kids [] /Count 0>> endobj\ntrailer <</Root 1 0 R>>\n";
    // 7919 is odd, so i * 7919 % 256 runs through all 256 byte values in every 256 steps (0, 239,
    // 222 and so on), including NUL and line ends. A listener that treated the job as text would
    // damage it. The largest product, 199999 * 7919, still fits in a 32-bit int.
    for (int i = 0; i < 200000; ++i) pdf.push_back(static_cast<char>(i * 7919 % 256));
    return pdf + "\n%%EOF\n";
}

TEST_F(Listener, JobTable) {
    start();
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;  // regex of the first line logged for the job
        bool spooled;
    };
    // A job needs at least five bytes beginning with %PDF- to be spooled. Four bytes or fewer
    // count as an empty connection whatever they hold, and longer input is judged from its very
    // first byte, so a line end before the header is enough to refuse it.
    const Case cases[] = {
        {"nothing sent", "", R"(빈 연결 — 무시\(0 바이트\))", false},
        {"exactly %PDF", "%PDF", R"(빈 연결 — 무시\(4 바이트\))", false},
        {"five bytes %PDF-", "%PDF-", R"(작업 받음 5 바이트 · 이름=\(없음\) → [0-9A-F-]+\.pdf)",
         true},
        {"lower-case %pdf", "%pdf-1.4 x",
         R"(PDF 가 아닌 바이트 10개 — 무시\(앞 4바이트: \[37, 112, 100, 102\]\))", false},
        {"header before %PDF", "\n%PDF-1.4",
         R"(PDF 가 아닌 바이트 9개 — 무시\(앞 4바이트: \[10, 37, 80, 68\]\))", false},
        {"a valid PDF", minimalPdf(),
         "작업 받음 " + std::to_string(minimalPdf().size()) +
             R"( 바이트 · 이름=\(없음\) → \d{8}-\d{6}-[0-9A-F]{8}\.pdf)",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One listener serves the whole table, so files and messages pile up from case to case and
        // each case is measured against the state just before its job.
        auto before = spoolFiles(home.path());
        size_t logged = logMessages(home.path()).size();
        // Log and spool are read right after this without waiting, so the listener must be done
        // with the job by the time sendJob returns.
        ASSERT_TRUE(sendJob(port, c.bytes));

        auto lines = messagesSince(logged);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.line))) << lines[0];

        auto after = spoolFiles(home.path());
        // A refused job leaves the spool as it was and logs its one line, with no second line
        // about the application.
        if (!c.spooled) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(lines.size(), 1u);
            continue;
        }
        // A spooled job adds two files, the PDF and its JSON sidecar, which share a base name.
        ASSERT_EQ(after.size(), before.size() + 2);
        // The arrow takes three bytes in UTF-8 and the space one, so + 4 lands on the file name.
        // The next line cuts the four bytes of .pdf, leaving the base name that both files share.
        std::string base = lines[0].substr(lines[0].rfind("→ ") + 4);
        base.resize(base.size() - 4);
        EXPECT_EQ(readFile(spoolDirOf(home.path()) / (base + ".pdf")), c.bytes);
        // The .part name must be gone once the job is logged, so what stays under the final name
        // is the complete document.
        EXPECT_FALSE(std::filesystem::exists(spoolDirOf(home.path()) / (base + ".pdf.part")));
        auto sidecar = zr::json::read(readFile(spoolDirOf(home.path()) / (base + ".json")));
        ASSERT_TRUE(sidecar);
        EXPECT_EQ((*sidecar)["title"], "");
        EXPECT_EQ((*sidecar)["queue"], "Zerilon_PDF");
        EXPECT_EQ((*sidecar)["bytes"], c.bytes.size());
        EXPECT_EQ((*sidecar)["v"], 1);
        EXPECT_TRUE((*sidecar)["at"].is_number());
        // Nothing names an application here: the listener is in no bundle.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], kNoAppLine);
    }
}

TEST_F(Listener, TwoQuickJobsGetDistinctNames) {
    start();
    ASSERT_TRUE(sendJob(port, "%PDF-first"));
    ASSERT_TRUE(sendJob(port, "%PDF-second"));
    std::vector<std::string> pdfs;
    for (const auto& f : spoolFiles(home.path()))
        if (f.ends_with(".pdf")) pdfs.push_back(f);
    ASSERT_EQ(pdfs.size(), 2u);
    // A name is eight date digits, a dash, six time digits, a dash and eight hex digits, so the
    // hex part starts at 8 + 1 + 6 + 1 = 16. Two jobs within one second have the same date and
    // time, and this part alone keeps the second from taking the first one's name.
    EXPECT_NE(pdfs[0].substr(16, 8), pdfs[1].substr(16, 8));
}

TEST_F(Listener, PortFileHoldsJustTheDigits) {
    std::filesystem::create_directories(supportDirOf(home.path()));
    // The old content is longer than nothing and ends in a line end, so the exact comparison below
    // shows that the file is replaced as a whole and holds no line end.
    writeFile(supportDirOf(home.path()) / "printer-port", "1234\n");
    // An older version's ledger, which nothing reads any more.
    writeFile(supportDirOf(home.path()) / "delivered-jobs", "7 904 Zerilon_PDF\n");
    start();
    EXPECT_EQ(readFile(supportDirOf(home.path()) / "printer-port"), std::to_string(port));
    EXPECT_FALSE(std::filesystem::exists(supportDirOf(home.path()) / "printer-port.tmp"));
    EXPECT_FALSE(std::filesystem::exists(supportDirOf(home.path()) / "delivered-jobs"));
    EXPECT_EQ(logMessages(home.path()).back(),
              "수신 시작 127.0.0.1:" + std::to_string(port) + " · 큐=Zerilon_PDF");
}

TEST_F(Listener, RestartAfterKillKeepsThePort) {
    // The short idle timeout makes the listener drop the silent connection after 100 ms, so the
    // test need not wait long for it.
    start({{"ZR_IDLE_TIMEOUT_MS", "100"}});
    std::int64_t first = port;
    // A silent peer makes the listener close first, which leaves the
    // connection in TIME_WAIT on the listener's port.
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(waitPeerClose(fd));
    close(fd);
    stopListener(pid);
    pid = startListener(home.path());
    // Ready, dropped peer, stop line, ready again.
    ASSERT_TRUE(waitUntil([&] { return logMessages(home.path()).size() >= 4; }));
    EXPECT_EQ(logMessages(home.path()).back(),
              "수신 시작 127.0.0.1:" + std::to_string(first) + " · 큐=Zerilon_PDF");
    // The port must be the same as before although a connection on it is still in TIME_WAIT; a
    // listener that could not bind it then would have moved on to the next port.
    EXPECT_EQ(readFile(supportDirOf(home.path()) / "printer-port"), std::to_string(first));
}

TEST_F(Listener, QueueNameWithSpacesInReadyLine) {
    start({{"ZR_PRINT_QUEUE", "Office Printer"}});
    EXPECT_EQ(logMessages(home.path()).back(),
              "수신 시작 127.0.0.1:" + std::to_string(port) + " · 큐=Office Printer");
}

TEST_F(Listener, SecondInstanceLeavesFirstAlone) {
    start();
    auto portFile = supportDirOf(home.path()) / "printer-port";
    std::string published = readFile(portFile);

    pid_t second = startListener(home.path());
    // Finding another listener at work is a normal end with status 0, unlike a lock that cannot be
    // opened, which gives status 1.
    EXPECT_EQ(exitOf(second), 0);
    EXPECT_EQ(logMessages(home.path()).back(), kLockLine);
    EXPECT_EQ(readFile(portFile), published);
    // The second instance must not have touched the first one's socket or port file: the job still
    // arrives and gives its PDF and sidecar.
    ASSERT_TRUE(sendJob(port, "%PDF-still serving"));
    EXPECT_EQ(spoolFiles(home.path()).size(), 2u);
}

TEST_F(Listener, TakenFirstPortMovesToNext) {
    int held = holdPort(9631);  // -1: someone else already holds it, just as good
    start();
    // The port is let go after start() has returned; closed earlier, the listener could have taken
    // 9631 itself.
    if (held >= 0) close(held);
    // With isolated set, nothing else competes for the ports and the next one must be exactly
    // 9632. Otherwise other programs may hold some more, and any port from 9632 to 9640 will do.
    if (isolated) {
        EXPECT_EQ(port, 9632);
    } else {
        EXPECT_GT(port, 9631);
        EXPECT_LE(port, 9640);
    }
    EXPECT_EQ(readFile(supportDirOf(home.path()) / "printer-port"), std::to_string(port));
}

// Every port taken (ten users on one machine, or a program squatting the range) costs no
// document: the listener runs on without a socket, drops a port file that may now name
// someone else's port, and collects its inbox.
TEST_F(Listener, AllPortsTakenStillCollectsTheInbox) {
    // Another test's listener may hold a port for a moment and then let it go:
    // wait a while to hold all ten ourselves, else go on with those others keep.
    std::vector<int> held;
    std::vector<int> missing;
    for (int p = 9631; p <= 9640; ++p) missing.push_back(p);
    waitUntil(
        [&] {
            // The predicate has a side effect: each call tries to take the port, and on success
            // keeps the descriptor in held and removes the number from missing. Ports that are
            // still taken stay in missing and are tried again in the next round.
            std::erase_if(missing, [&](int p) {
                int fd = holdPort(p);
                if (fd >= 0) held.push_back(fd);
                return fd >= 0;
            });
            return missing.empty();
        },
        10s);
    const std::filesystem::path support = supportDirOf(home.path());
    std::filesystem::create_directories(support);
    // A port file left from an earlier run. Nobody serves that port for this user now, so the
    // listener has to remove it.
    writeFile(support / "printer-port", "9631");
    const std::filesystem::path root = home.path() / "inbox-root";
    const std::filesystem::path folder = inbox::folderFor(root, geteuid());
    std::filesystem::create_directories(folder);
    // Folders made by create_directories depend on the umask, so the modes are set outright: the
    // root can be entered by everyone, the user's own folder by its owner alone.
    chmod(root.c_str(), 0755);
    chmod(folder.c_str(), 0700);

    pid_t lone = startListener(home.path(), {{"ZR_INBOX_ROOT", root.string()}});
    StopOnExit stopLater{lone};
    EXPECT_TRUE(waitUntil([&] {
        auto lines = logMessages(home.path());
        // The log may have no line yet while the process is starting, and back() on an empty list
        // is undefined.
        return !lines.empty() &&
               lines.back() ==
                   "포트 9631~9640 를 모두 못 열었습니다 — 받은 문서함만 받습니다 · 큐=Zerilon_PDF";
    }));
    EXPECT_FALSE(std::filesystem::exists(support / "printer-port"));

    const std::string body = "%PDF-1.7\n% printed while every port was taken\n";
    inbox::Header h;
    h.title = "포트 없이";
    h.job = 7;
    h.user = "someone";
    h.uid = geteuid();
    h.atMs = 1797426065859.0;
    h.queue = "Zerilon_PDF";
    // The header gives the length of the body, which follows it directly in the file, so both must
    // come from the same string.
    h.bytes = static_cast<std::int64_t>(body.size());
    const std::string name = inbox::entryName(h.job, h.document, "0A0B0C0D");
    writeFile(folder / ("." + name + ".part"), inbox::formatHeader(h) + body);
    chmod((folder / ("." + name + ".part")).c_str(), 0600);
    // The entry is written and given its mode under a hidden .part name, then renamed within the
    // same folder. The rename is a single step, so the listener never sees a half-written entry
    // under the final name.
    std::filesystem::rename(folder / ("." + name + ".part"), folder / name);
    EXPECT_TRUE(waitUntil([&] { return spooledPdfCount(home.path()) == 1; }, 10s));
    // A wait of 0 ms only asks for the state: no exit status means that the listener is still
    // running.
    EXPECT_FALSE(waitExit(lone, 0ms).has_value()) << "the listener ended";
    // The ports held here stay taken until the document has been spooled, so it cannot have come
    // through one of them.
    for (int fd : held) close(fd);
}

// Only a lock another process holds means "already runs" (status 0); a lock
// file that cannot be opened is a fault: one line with the reason, status 1,
// so that the service manager restarts it and shows why.
TEST_F(Listener, LockThatCannotBeTakenEndsWithStatusOne) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& support)> plant;
        const char* reason;
    };
    // The reasons are the system's texts for ENOTDIR, EISDIR and ELOOP. The last is what Linux
    // reports when a file is opened with O_NOFOLLOW and its name is a symbolic link.
    const Case cases[] = {
        {"a file where the support folder should be",
         [](const std::filesystem::path& support) {
             std::filesystem::create_directories(support.parent_path());
             writeFile(support, "not a folder");
         },
         "Not a directory"},
        {"a folder in the lock's place",
         [](const std::filesystem::path& support) {
             std::filesystem::create_directories(support / "printer-listener.lock");
         },
         "Is a directory"},
        {"a symlink in the lock's place",
         [](const std::filesystem::path& support) {
             std::filesystem::create_directories(support);
             std::filesystem::create_symlink("/tmp/elsewhere.lock",
                                             support / "printer-listener.lock");
         },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own home, so the log holds just this run's line and nothing planted
        // earlier is in the way.
        zr::testing::TempDir other;
        auto support = supportDirOf(other.path());
        c.plant(support);
        pid_t blocked = startListener(other.path());
        EXPECT_EQ(exitOf(blocked), 1);
        auto messages = logMessages(other.path());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("잠금 파일을 잡지 못했습니다 — 종료(")) << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        EXPECT_FALSE(std::filesystem::exists(support / "printer-port"));
    }
    // Had the symbolic link been followed, opening the lock would have created its target.
    EXPECT_FALSE(std::filesystem::exists("/tmp/elsewhere.lock"));
}

TEST_F(Listener, SilentPeerIsDropped) {
    start({{"ZR_IDLE_TIMEOUT_MS", "300"}});
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    // The 16 bytes begin like a valid PDF, but the peer neither closes nor ends its side. Without
    // an end of input the document may be incomplete, so the listener drops it after 300 ms and
    // spools nothing.
    ASSERT_EQ(write(fd, "%PDF-1.4 partial", 16), 16);
    EXPECT_TRUE(waitPeerClose(fd));
    close(fd);
    EXPECT_EQ(logMessages(home.path()).back(), "응답 없는 연결 — 버립니다(16 바이트)");
    EXPECT_TRUE(spoolFiles(home.path()).empty());
    // The dropped connection must not stop the listener from serving the next one.
    ASSERT_TRUE(sendJob(port, "%PDF-after"));
    EXPECT_EQ(spoolFiles(home.path()).size(), 2u);
}

TEST_F(Listener, ResetConnectionIsDropped) {
    start();
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "%PDF-1.4 cut short", 18), 18);
    linger hard{1, 0};  // close with a reset instead of an orderly end
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
    // A peer whose socket is already gone when the listener looks cannot be
    // identified, and is turned away unread as well.
    const std::regex line(
        R"(연결 오류 — 버립니다\(\d+ 바이트, errno=104\)|보낸 사용자를 알 수 없는 연결 — 받지 않고 닫습니다\(.*\))");
    EXPECT_TRUE(waitUntil([&] { return std::regex_match(logMessages(home.path()).back(), line); }))
        << logMessages(home.path()).back();
    EXPECT_TRUE(spoolFiles(home.path()).empty());
}

TEST_F(Listener, HandOffStartsTheAppWithNothingInherited) {
    auto app = home / "app";
    // The script stands in for the application. It lists the targets of its own open descriptors,
    // then writes its argument count under a temporary name and moves it to ran. Once ran exists,
    // both files are therefore complete.
    writeFile(app,
              "#!/bin/sh\n"
              "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$HOME/fds\"\n"
              "echo \"$#\" > \"$HOME/ran.tmp\" && mv \"$HOME/ran.tmp\" \"$HOME/ran\"\n");
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    start({{"ZR_APP_PATH", app.string()}});
    ASSERT_TRUE(sendJob(port, "%PDF-hand me off"));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home / "ran"); }));
    EXPECT_EQ(readFile(home / "ran"), "0\n");
    std::string fds = readFile(home / "fds");
    // A link in /proc reads socket:[number] or pipe:[number] for such a descriptor. An application
    // holding the listener's socket or lock would keep the port or the lock taken after the
    // listener had ended.
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("printer-listener.lock"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
    EXPECT_NE(logMessages(home.path()).back(), kNoAppLine);
    // The ended child must be reaped, not left as a zombie.
    EXPECT_TRUE(waitUntil([&] { return childrenOf(pid).empty(); }, 10s));
}

TEST_F(Listener, HandOffLaunchesDesktopEntry) {
    auto app = home / "app";
    writeFile(app,
              "#!/bin/sh\necho \"$#\" > \"$HOME/ran.tmp\" && mv \"$HOME/ran.tmp\" \"$HOME/ran\"\n");
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    auto entry = home / "zerilon.desktop";
    // Exec names the program without a field code, so the script must again see zero arguments.
    writeFile(entry,
              "[Desktop Entry]\nType=Application\nName=Zerilon PDF\nExec=" + app.string() + "\n");
    start({{"ZR_APP_PATH", entry.string()}});
    ASSERT_TRUE(sendJob(port, "%PDF-desktop"));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home / "ran"); }));
    EXPECT_EQ(readFile(home / "ran"), "0\n");
    EXPECT_TRUE(waitUntil([&] { return childrenOf(pid).empty(); }, 10s));
}

TEST_F(Listener, HandOffToMissingAppIsHarmless) {
    start({{"ZR_APP_PATH", (home / "no such app").string()}});
    ASSERT_TRUE(sendJob(port, "%PDF-1"));
    ASSERT_TRUE(sendJob(port, "%PDF-2"));
    // Both documents stay in the spool, two files each, so a failed start neither loses a job nor
    // keeps the next one from being taken.
    EXPECT_EQ(spoolFiles(home.path()).size(), 4u);
    EXPECT_TRUE(childrenOf(pid).empty());
}

}  // namespace
}  // namespace zr::listener::test
