// Job titles end to end: a private cupsd with a raw queue whose device is the
// listener's port, jobs printed with lp, each title checked in the sidecar and
// the receipt line.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

namespace zr::listener::test {
namespace {

// A small PDF that differs per job, so each spooled file can be told apart.
std::string pdfFor(int n) {
    std::string pdf = "%PDF-1.4\n% job " + std::to_string(n) + "\n";
    for (int i = 0; i < 20000; ++i) pdf.push_back(static_cast<char>((i + n) * 31 % 256));
    return pdf + "\n%%EOF\n";
}

struct TitleCase {
    const char* what;
    std::string title;
    std::string expected;
};

const TitleCase kTitles[] = {
    // 40 characters, 82 bytes: lpq would cut it at 31 bytes inside "분".
    {"Korean title of 40 characters",
     "분기 보고서 — 2026년 4분기 최종본 (재무팀 검토용 확정안).txt",
     "분기 보고서 — 2026년 4분기 최종본 (재무팀 검토용 확정안).txt"},
    // 80 bytes: lpq would cut it at 31 and fold the double spaces.
    {"80-byte ASCII title with double spaces",
     "Board  minutes  of  the  annual  general  meeting,  final  draft  v3  signed.pdf",
     "Board  minutes  of  the  annual  general  meeting,  final  draft  v3  signed.pdf"},
    {"title with spaces at its ends", "  padded title  ", "  padded title  "},
};

// Through a name that only lpq understands ("queue/instance" is a print
// option set of the queue, no printer of its own), the title comes from the
// listing: cut at 31 bytes, the piece of "분" dropped, its spaces folded.
const TitleCase kFallbackTitles[] = {
    {"Korean title the listing cuts inside a character",
     "분기 보고서 — 2026년 4분기 최종본 (재무팀 검토용 확정안).txt", "분기 보고서 — 2026년 4"},
    {"ASCII title with double spaces", "Board  minutes  of  the  annual  meeting.pdf",
     "Board minutes of the annual"},
};

class Titles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "starting a private cupsd needs root";
        ASSERT_TRUE(isolateNetwork());
        // cupsd runs its backends as user lp, which must reach the request files.
        chmod(dir.path().c_str(), 0755);
        cups = std::make_unique<PrivateCups>(dir / "cups", cupsEnv);
        ASSERT_TRUE(cups->started) << cups->error;
        env = {{"CUPS_SERVER", cups->socket().string()}};
    }

    // Starts a listener that looks jobs up as `lookupName` and points the queue at
    // it; with `user`, the listener runs as that user, and jobs still come from root.
    // With `deliverHere`, the queue's device never answers, so that each job stays
    // in progress and the test delivers it as root, as the zr-pdf backend does:
    // the print system's own user is taken only when the print system itself
    // (not a listing) says the job is the listener's user's.
    void startListenerFor(const std::string& lookupName,
                          const std::map<std::string, std::string>& extraEnv = {},
                          const std::string& user = {}, bool deliverHere = false) {
        home = dir / ("home-" + std::to_string(++listeners));
        std::filesystem::create_directories(home);
        auto listenerEnv = env;
        listenerEnv["ZR_PRINT_QUEUE"] = lookupName;
        listenerEnv.insert(extraEnv.begin(), extraEnv.end());
        listener.reset(new StopOnExit{startListener(home, listenerEnv, user)});
        auto port = waitReady(home);
        ASSERT_TRUE(port);
        listenerPort = *port;
        delivering = deliverHere;
        std::string device = deliverHere ? "socket://127.0.0.1:9/?contimeout=600"
                                         : "socket://127.0.0.1:" + std::to_string(*port);
        auto added = run("/usr/sbin/lpadmin", {"-p", queue, "-E", "-v", device, "-m", "raw"}, env);
        ASSERT_EQ(added.status, 0) << added.err;
    }

    // Prints one job titled `title`; checks the spooled copy, its sidecar's title
    // and the receipt line.
    void printAndCheck(const std::string& title, const std::string& expected) {
        std::string pdf = pdfFor(++jobs);
        auto file = dir / ("job" + std::to_string(jobs) + ".pdf");
        zr::testing::writeFile(file, pdf);
        auto printed = run("/usr/bin/lp", {"-d", queue, "-t", title, file.string()}, env);
        ASSERT_EQ(printed.status, 0) << printed.err;
        if (delivering) {
            auto cEnv = env;
            cEnv["LC_ALL"] = "C";
            ASSERT_TRUE(waitUntil([&] {
                return run("/usr/bin/lpq", {"-P", queue}, cEnv).out.find("active") !=
                       std::string::npos;
            }));
            EXPECT_TRUE(sendJob(listenerPort, pdf));
            // The next job must be the one in progress.
            run("/usr/bin/cancel", {"-a", queue}, env);
        }

        std::string pdfName;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& f : spoolFiles(home))
                    if (f.ends_with(".pdf") && !seen.contains(f)) pdfName = f;
                return !pdfName.empty();
            },
            60s))
            << zr::testing::readFile(cups->dir / "log/error_log");
        seen.insert(pdfName);
        EXPECT_TRUE(zr::testing::readFile(spoolDirOf(home) / pdfName) == pdf);
        std::string base = pdfName.substr(0, pdfName.size() - 4);
        auto sidecar = zr::json::read(zr::testing::readFile(spoolDirOf(home) / (base + ".json")));
        ASSERT_TRUE(sidecar);
        EXPECT_EQ((*sidecar)["title"], expected);
        std::string receipt = "작업 받음 " + std::to_string(pdf.size()) +
                              " 바이트 · 이름=" + (expected.empty() ? "(없음)" : expected) + " → " +
                              pdfName;
        EXPECT_TRUE(waitUntil([&] {
            auto lines = logMessages(home);
            return std::find(lines.begin(), lines.end(), receipt) != lines.end();
        })) << receipt;
    }

    zr::testing::TempDir dir;
    std::map<std::string, std::string> cupsEnv;
    std::unique_ptr<PrivateCups> cups;
    std::map<std::string, std::string> env;
    const std::string queue = "ZR_Titles_" + std::to_string(getpid());
    std::filesystem::path home;
    std::unique_ptr<StopOnExit> listener;
    std::int64_t listenerPort = 0;
    bool delivering = false;
    int listeners = 0;
    int jobs = 0;
    std::set<std::string> seen;
};

TEST_F(Titles, ExactFromPrintSystem) {
    ASSERT_NO_FATAL_FAILURE(startListenerFor(queue));
    for (const auto& c : kTitles) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(printAndCheck(c.title, c.expected));
    }
}

TEST_F(Titles, FromListingWhenPrintSystemCannotTell) {
    // In the user's language lpq words its listing differently; it is read in C.
    ASSERT_NO_FATAL_FAILURE(
        startListenerFor(queue + "/draft", {{"LANG", "ja_JP.UTF-8"}}, {}, true));
    for (const auto& c : kFallbackTitles) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(printAndCheck(c.title, c.expected));
    }
}

// CUPS's own default: a job's name is shown to its owner and administrators only.
class TitlesPrivate : public Titles {
  protected:
    TitlesPrivate() { cupsEnv["ZR_CUPSD_JOB_PRIVACY"] = "owner"; }
};

TEST_F(TitlesPrivate, AnotherUsersJobThroughASocketQueueIsRefused) {
    // The job is root's and the listener is nobody's: CUPS withholds the job's
    // owner from nobody, so the print system's user cannot show that the job is
    // nobody's. Nothing is read or spooled. (What CUPS then makes of the job is
    // the stock socket backend's: a small job already written counts as sent.)
    ASSERT_NO_FATAL_FAILURE(startListenerFor(queue, {}, "nobody"));
    auto file = dir / "job.pdf";
    zr::testing::writeFile(file, pdfFor(1));
    auto printed =
        run("/usr/bin/lp", {"-d", queue, "-t", "Quarterly report.pdf", file.string()}, env);
    ASSERT_EQ(printed.status, 0) << printed.err;
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    const std::string refusal =
        "인쇄 시스템(uid=" + std::to_string(lp->pw_uid) +
        ")의 연결 — 진행 중인 작업이 이 사용자의 것인지 확인되지 않아 닫습니다";
    EXPECT_TRUE(waitUntil(
        [&] {
            auto lines = logMessages(home);
            return std::find(lines.begin(), lines.end(), refusal) != lines.end();
        },
        60s))
        << zr::testing::readFile(cups->dir / "log/error_log");
    EXPECT_EQ(spoolFiles(home).size(), 0u);
}

}  // namespace
}  // namespace zr::listener::test
