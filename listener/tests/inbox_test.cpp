// The listener collecting its inbox: entries left by the print backend in a private inbox root
// (ZR_INBOX_ROOT), watched with inotify, each taken into the spool folder exactly once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "common/inbox.h"
#include "common/json.h"
#include "listener/collect.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

namespace fs = std::filesystem;
using zr::testing::readFile;
using zr::testing::writeFile;

std::string pdf(int n, std::size_t size = 3000) {
    std::string bytes = "%PDF-1.7\n% document " + std::to_string(n) + "\n";
    while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + bytes.size() % 26));
    return bytes;
}

inbox::Header headerFor(std::int64_t job, const std::string& body, const std::string& title) {
    inbox::Header h;
    h.title = title;
    h.job = job;
    h.uuid = "urn:uuid:00000000-0000-4000-8000-" + std::to_string(100000000000 + job);
    h.document = 1;
    h.user = "someone";
    h.uid = geteuid();
    h.atMs = 1797426065859.772 + static_cast<double>(job) * 1000;
    h.queue = "Zerilon_PDF";
    h.bytes = static_cast<std::int64_t>(body.size());
    return h;
}

std::size_t countLines(const fs::path& home, const std::string& start) {
    auto lines = logMessages(home);
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

class Inbox : public ListenerTest {
  protected:
    void SetUp() override {
        ListenerTest::SetUp();
        chmod(root.path().c_str(), 0755);
    }
    void startWithInbox() { start({{"ZR_INBOX_ROOT", root.path().string()}}); }

    fs::path folder() const { return inbox::folderFor(root.path(), geteuid()); }
    void makeFolder() {
        fs::create_directories(folder());
        chmod(folder().c_str(), 0700);
    }

    // Commits an entry the way the backend does: written under a dot name, renamed in whole.
    std::string put(const inbox::Header& h, const std::string& body, std::string token = {}) {
        if (token.empty()) token = nextToken();
        std::string name = inbox::entryName(h.job, h.document, token);
        writeFile(folder() / ("." + name + ".part"), inbox::formatHeader(h) + body);
        chmod((folder() / ("." + name + ".part")).c_str(), 0600);
        fs::rename(folder() / ("." + name + ".part"), folder() / name);
        return name;
    }

    std::string nextToken() {
        char token[9];
        std::snprintf(token, sizeof token, "%08X", 0xA0000000u + ++tokens);
        return token;
    }

    // The spooled PDFs' contents.
    std::vector<std::string> spooled() const {
        std::vector<std::string> out;
        for (const auto& f : spoolFiles(home.path()))
            if (f.ends_with(".pdf")) out.push_back(readFile(spoolDirOf(home.path()) / f));
        return out;
    }

    bool waitSpooled(std::size_t count) {
        return waitUntil([&] { return spooledPdfCount(home.path()) >= count; }, 10s) &&
               spooledPdfCount(home.path()) == count;
    }

    bool entriesLeft() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            if (inbox::isEntryName(e.path().filename().string())) return true;
        return false;
    }

    zr::testing::TempDir root;
    unsigned tokens = 0;
};

// An entry there at start, one that appears while running, the crash window after the spool
// link, and a reprint: each document spooled exactly once, with its title and receipt line.
TEST_F(Inbox, EachEntryIsSpooledExactlyOnce) {
    makeFolder();
    const std::string atStart = pdf(1);
    const auto h1 = headerFor(1, atStart, "분기 보고서 — 최종본  (검토용).pdf");
    put(h1, atStart);
    // A collector that died between the spool link and the entry's removal left both.
    const std::string crashed = pdf(2);
    const auto h2 = headerFor(2, crashed, "crashed");
    const std::string token2 = nextToken();
    const std::string base2 = spoolBaseOf(h2, token2);
    fs::create_directories(spoolDirOf(home.path()));
    writeFile(spoolDirOf(home.path()) / (base2 + ".pdf"), crashed);
    writeFile(spoolDirOf(home.path()) / (base2 + ".json"), "{}");
    put(h2, crashed, token2);

    startWithInbox();
    ASSERT_TRUE(waitSpooled(2));
    EXPECT_TRUE(waitUntil([&] { return !entriesLeft(); }));
    EXPECT_EQ(countLines(home.path(), "이미 스풀에 있는 문서 " + base2 + ".pdf"), 1u);

    // The sidecar comes from the header: the title exactly as printed, its queue and time.
    std::string base1 = spoolBaseOf(h1, "A0000001");
    auto sidecar = json::read(readFile(spoolDirOf(home.path()) / (base1 + ".json")));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ((*sidecar)["title"], h1.title);
    EXPECT_EQ((*sidecar)["queue"], "Zerilon_PDF");
    EXPECT_EQ((*sidecar)["bytes"], atStart.size());
    EXPECT_DOUBLE_EQ((*sidecar)["at"].get<double>(), h1.atMs);
    EXPECT_EQ(readFile(spoolDirOf(home.path()) / (base1 + ".pdf")), atStart);
    EXPECT_EQ(countLines(home.path(), "작업 받음 " + std::to_string(atStart.size()) +
                                          " 바이트 · 이름=" + h1.title + " → " + base1 + ".pdf"),
              1u);

    // While running; then a reprint of it: the same job id and uuid, a new entry.
    const std::string later = pdf(3);
    put(headerFor(3, later, "later"), later);
    ASSERT_TRUE(waitSpooled(3));
    put(headerFor(3, later, "later"), later);
    ASSERT_TRUE(waitSpooled(4));
    auto all = spooled();
    EXPECT_EQ(std::count(all.begin(), all.end(), later), 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), crashed), 1);
    // The line and the entry's removal follow the spool link.
    EXPECT_TRUE(waitUntil([&] { return countLines(home.path(), "작업 받음 ") == 3; }));
    EXPECT_TRUE(waitUntil([&] { return !entriesLeft(); }));
}

// The backend makes the user's folder with the user's first job, after the listener started.
TEST_F(Inbox, FolderMadeAfterTheStartIsWatched) {
    startWithInbox();
    std::this_thread::sleep_for(200ms);
    // As the backend does: made (root's at first), then handed to the user.
    fs::create_directory(folder());
    chmod(folder().c_str(), 0700);
    const std::string body = pdf(1);
    put(headerFor(1, body, "first"), body);
    ASSERT_TRUE(waitSpooled(1));
    EXPECT_TRUE(waitUntil([&] { return !entriesLeft(); }));
}

// Bad entries are logged once and removed, never spooled, and the next good entry is still
// collected; an entry of a newer version is left for the listener that reads it.
TEST_F(Inbox, BadEntriesAreNeverSpooled) {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another owner needs root";
    makeFolder();
    startWithInbox();
    const std::string body = pdf(7);
    struct Case {
        const char* what;
        std::function<std::string()> make;  // puts the entry, gives its name
        std::string logStart;
        bool left;
    };
    const Case cases[] = {
        {"not this uid",
         [&] {
             auto h = headerFor(10, body, "x");
             h.uid = geteuid() + 4242;
             return put(h, body);
         },
         "받은 문서함의 잘못된 항목 ", false},
        {"a file of another owner",
         [&] {
             // Given away before it is renamed in, so the listener never sees it as its own.
             std::string name = inbox::entryName(16, 1, nextToken());
             fs::path part = folder() / ("." + name + ".part");
             writeFile(part, inbox::formatHeader(headerFor(16, body, "x")) + body);
             if (chown(part.c_str(), 54321, 54321) != 0) ADD_FAILURE() << "chown";
             fs::rename(part, folder() / name);
             return name;
         },
         "받은 문서함의 잘못된 항목 ", false},
        {"a symlink",
         [&] {
             writeFile(root / "target.entry", inbox::formatHeader(headerFor(11, body, "x")) + body);
             std::string name = inbox::entryName(11, 1, nextToken());
             fs::create_symlink(root / "target.entry", folder() / name);
             return name;
         },
         "받은 문서함의 잘못된 항목 ", false},
        {"length short",
         [&] {
             auto h = headerFor(12, body, "x");
             h.bytes += 10;
             return put(h, body);
         },
         "받은 문서함의 잘못된 항목 ", false},
        {"not a PDF",
         [&] {
             std::string text = "plain text, not a PDF";
             return put(headerFor(13, text, "x"), text);
         },
         "받은 문서함의 잘못된 항목 ", false},
        {"header garbage",
         [&] {
             std::string name = inbox::entryName(14, 1, nextToken());
             writeFile(folder() / name, "this is no header\n" + body);
             return name;
         },
         "받은 문서함의 잘못된 항목 ", false},
        {"a newer version",
         [&] {
             std::string line = inbox::formatHeader(headerFor(15, body, "x"));
             line.replace(line.find("\"v\":1"), 5, "\"v\":2");
             std::string name = inbox::entryName(15, 1, nextToken());
             writeFile(folder() / name, line + body);
             return name;
         },
         "받은 문서함의 항목 ", true},
    };
    std::size_t good = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = c.make();
        // The good entry behind it is collected, so the bad one has been seen.
        const std::string next = pdf(100 + static_cast<int>(good));
        put(headerFor(100 + static_cast<std::int64_t>(good), next, "good"), next);
        ++good;
        ASSERT_TRUE(waitSpooled(good));
        EXPECT_TRUE(waitUntil([&] { return countLines(home.path(), "작업 받음 ") == good; }));
        EXPECT_EQ(fs::exists(fs::symlink_status(folder() / name)), c.left);
        EXPECT_EQ(countLines(home.path(), c.logStart + name), 1u);
        auto all = spooled();
        EXPECT_EQ(std::count(all.begin(), all.end(), body), 0);
    }
    // Lines about a bad entry are not repeated as later entries come.
    const std::string last = pdf(999);
    put(headerFor(999, last, "last"), last);
    ASSERT_TRUE(waitSpooled(good + 1));
    EXPECT_TRUE(waitUntil([&] { return countLines(home.path(), "작업 받음 ") == good + 1; }));
    EXPECT_EQ(countLines(home.path(), "받은 문서함의 잘못된 항목 "), 6u);
    EXPECT_EQ(countLines(home.path(), "받은 문서함의 항목 "), 1u);
}

// An entry renamed in while a TCP job is in hand is collected once that job is done.
TEST_F(Inbox, EntryDuringATcpJobIsCollectedToo) {
    makeFolder();
    startWithInbox();
    int busy = connectTo(port);
    ASSERT_GE(busy, 0);
    const std::string tcpJob = pdf(50, 200 << 10);
    ASSERT_TRUE(sendAll(busy, tcpJob.substr(0, 1000)));
    std::this_thread::sleep_for(100ms);
    const std::string body = pdf(51);
    put(headerFor(51, body, "during"), body);
    ASSERT_TRUE(sendAll(busy, tcpJob.substr(1000)));
    shutdown(busy, SHUT_WR);
    EXPECT_TRUE(waitPeerClose(busy));
    close(busy);
    ASSERT_TRUE(waitSpooled(2));
    auto all = spooled();
    EXPECT_EQ(std::count(all.begin(), all.end(), body), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), tcpJob), 1);
}

}  // namespace
}  // namespace zr::listener::test
