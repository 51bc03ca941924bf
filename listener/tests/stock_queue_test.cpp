// Stock socket:// queues of a private cupsd pointed at the listener's port: the print system's
// user delivers for whoever printed, so its connection is taken only while every job printing to
// this address is the listener's user's; a reprint is always spooled.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

std::string pdfFor(int n) {
    std::string pdf = "%PDF-1.4\n% job " + std::to_string(n) + "\n";
    for (int i = 0; i < 20000; ++i) pdf.push_back(static_cast<char>((i + n) * 31 % 256));
    return pdf + "\n%%EOF\n";
}

class StockQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "starting a private cupsd needs root";
        ASSERT_TRUE(isolateNetwork());
        // cupsd runs its backends as user lp, which must reach the request files.
        chmod(dir.path().c_str(), 0755);
        cups = std::make_unique<PrivateCups>(dir / "cups");
        ASSERT_TRUE(cups->started) << cups->error;
        env = {{"CUPS_SERVER", cups->socket().string()}, {"ZR_PRINT_QUEUE", ownQueue}};
        std::filesystem::create_directories(home);
        startListening();
    }

    void startListening() {
        listener = std::make_unique<StopOnExit>(startListener(home, env));
        auto ready = waitReady(home);
        ASSERT_TRUE(ready);
        port = *ready;
    }

    void addQueue(const std::string& name, const std::string& device) {
        auto added = run("/usr/sbin/lpadmin", {"-p", name, "-E", "-v", device, "-m", "raw"}, env);
        ASSERT_EQ(added.status, 0) << added.err;
    }

    // Prints `bytes` on `queue` as `user` (this process's own when empty); the job id.
    std::string print(const std::string& queue, const std::string& bytes, const std::string& title,
                      const passwd* user = nullptr) {
        auto file = dir / ("job" + std::to_string(++files) + ".pdf");
        zr::testing::writeFile(file, bytes);
        chmod(file.c_str(), 0644);
        zr::testing::RunOptions options;
        options.args = {"-d", queue, "-t", title, file.string()};
        options.setEnv = env;
        if (user) options.user = zr::testing::RunAs{user->pw_uid, user->pw_gid};
        auto printed = zr::testing::run("/usr/bin/lp", options);
        EXPECT_EQ(printed.status, 0) << printed.err;
        std::smatch id;
        std::regex_search(printed.out, id, std::regex("request id is \\S+-([0-9]+)"));
        return id.size() > 1 ? id[1].str() : std::string();
    }

    std::vector<std::string> spooled() const {
        std::vector<std::string> out;
        for (const auto& f : spoolFiles(home))
            if (f.ends_with(".pdf")) out.push_back(zr::testing::readFile(spoolDirOf(home) / f));
        return out;
    }

    bool logged(const std::string& line) const {
        return waitUntil(
            [&] {
                auto lines = logMessages(home);
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            60s);
    }

    zr::testing::TempDir dir;
    const std::filesystem::path home = dir / "home";
    const std::string ownQueue = "ZR_Own_" + std::to_string(getpid());
    std::unique_ptr<PrivateCups> cups;
    std::map<std::string, std::string> env;
    std::unique_ptr<StopOnExit> listener;
    std::int64_t port = 0;
    int files = 0;
};

// The admin-made queue to A's port: B prints to it while A's job is printing on A's own queue.
// The print system's user is refused: the job printing to A's address is B's. Before, A's job in
// progress on A's queue let B's document into A's spool under A's title.
TEST_F(StockQueue, AnotherUsersJobOnAQueueToThisPortIsRefused) {
    const passwd* nobody = getpwnam("nobody");
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(lp, nullptr);
    // A's own queue never reaches a listener, so A's job stays in progress on it.
    ASSERT_NO_FATAL_FAILURE(addQueue(ownQueue, "socket://127.0.0.1:9/?contimeout=600"));
    const std::string adminQueue = "ZR_Admin_" + std::to_string(getpid());
    ASSERT_NO_FATAL_FAILURE(addQueue(adminQueue, "socket://127.0.0.1:" + std::to_string(port)));
    print(ownQueue, pdfFor(1), "A's report");
    auto cEnv = env;
    cEnv["LC_ALL"] = "C";
    ASSERT_TRUE(waitUntil([&] {
        return run("/usr/bin/lpq", {"-P", ownQueue}, cEnv).out.find("active") != std::string::npos;
    }));

    const std::string bDocument = pdfFor(2);
    print(adminQueue, bDocument, "B's letter", nobody);
    EXPECT_TRUE(logged("인쇄 시스템(uid=" + std::to_string(lp->pw_uid) +
                       ")의 연결 — 진행 중인 작업이 이 사용자의 것인지 확인되지 않아 닫습니다"))
        << zr::testing::readFile(cups->dir / "log/error_log");
    EXPECT_TRUE(spooled().empty());
    run("/usr/bin/cancel", {"-a"}, env);
}

// The listener of an older version died between the receipt and the removal of its ledger entry;
// CUPS reprints the job (lp -H restart keeps its id and job-uuid). A reprint is a new document and
// is spooled; nothing of the old ledger is read, and it is removed at start.
TEST_F(StockQueue, ReprintAfterACrashBetweenReceiptAndLedgerIsSpooled) {
    const std::string queue = "ZR_Stock_" + std::to_string(getpid());
    ASSERT_NO_FATAL_FAILURE(addQueue(queue, "socket://127.0.0.1:" + std::to_string(port)));
    const std::string bytes = pdfFor(3);
    const std::string id = print(queue, bytes, "Printed twice");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitUntil([&] { return spooledPdfCount(home) == 1; }, 60s))
        << zr::testing::readFile(cups->dir / "log/error_log");
    // The title comes from the one job the print system is printing to this address.
    std::string name;
    for (const auto& f : spoolFiles(home))
        if (f.ends_with(".pdf")) name = f;
    auto sidecar = zr::json::read(
        zr::testing::readFile(spoolDirOf(home) / (name.substr(0, name.size() - 4) + ".json")));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ((*sidecar)["title"], "Printed twice");
    ASSERT_TRUE(waitUntil([&] {
        return run("/usr/bin/lpstat", {"-W", "completed", "-o", queue}, env)
                   .out.find(queue + "-" + id) != std::string::npos;
    }));

    // Killed with the job's entry still in the ledger, as an older version could be.
    const auto ledger = supportDirOf(home) / "pending-receipts";
    zr::testing::writeFile(ledger, id + " " + std::to_string(bytes.size()) + " " + queue +
                                       " urn:uuid:5b8a4f0e-0000-4000-8000-000000000001 " + name +
                                       "\n");
    kill(listener->pid, SIGKILL);
    waitExit(listener->pid);
    listener->pid = -1;
    const auto before = port;
    auto lines = logMessages(home).size();
    listener = std::make_unique<StopOnExit>(startListener(home, env));
    ASSERT_TRUE(waitUntil([&] { return logMessages(home).size() > lines; }));
    ASSERT_EQ(*waitReady(home), before);
    EXPECT_FALSE(std::filesystem::exists(ledger));

    auto restarted = run("/usr/bin/lp", {"-i", id, "-H", "restart"}, env);
    ASSERT_EQ(restarted.status, 0) << restarted.err;
    ASSERT_TRUE(waitUntil([&] { return spooledPdfCount(home) == 2; }, 60s))
        << zr::testing::readFile(cups->dir / "log/error_log");
    auto all = spooled();
    EXPECT_EQ(std::count(all.begin(), all.end(), bytes), 2);
}

}  // namespace
}  // namespace zr::listener::test
