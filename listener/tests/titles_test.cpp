// Job titles end to end: a private cupsd with a raw queue whose device is the
// listener's port, jobs printed with lp, each title checked in the sidecar and
// the receipt line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "common/json.h"
#include "listener/tests/harness.h"
#include "testing/run_program.h"

extern char** environ;

namespace zr::listener::test {
namespace {

// A private cupsd under `dir`, stopped when the value goes.
struct PrivateCups {
    std::filesystem::path dir;
    bool started = false;
    std::string error;
    PrivateCups(std::filesystem::path d, const std::map<std::string, std::string>& env)
        : dir(std::move(d)) {
        auto r = run("/bin/bash", {ZR_CUPSD_SH, "start", dir.string()}, env);
        started = r.status == 0;
        error = r.err;
    }
    ~PrivateCups() { run("/bin/bash", {ZR_CUPSD_SH, "stop", dir.string()}); }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;
};

// Starts the listener as `user` (through setpriv, which becomes it), with this
// process's environment plus HOME=home and `env`; `home` is handed to the user.
pid_t startListenerAs(const std::string& user, const std::filesystem::path& home,
                      const std::map<std::string, std::string>& env) {
    passwd* pw = getpwnam(user.c_str());
    if (!pw || chown(home.c_str(), pw->pw_uid, pw->pw_gid) != 0) return -1;
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    all["HOME"] = home.string();
    all["USER"] = user;
    all["LOGNAME"] = user;
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> strings;
    for (const auto& [k, v] : all) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {"/usr/bin/setpriv",
                                     "--reuid=" + std::to_string(pw->pw_uid),
                                     "--regid=" + std::to_string(pw->pw_gid),
                                     "--clear-groups",
                                     "--",
                                     ZR_LISTENER_BIN};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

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
        env = {{"CUPS_SERVER", (cups->dir / "cups.sock").string()}};
    }

    // Starts a listener that looks jobs up as `lookupName` and points the queue at
    // it; with `user`, the listener runs as that user, and jobs still come from root.
    void startListenerFor(const std::string& lookupName,
                          const std::map<std::string, std::string>& extraEnv = {},
                          const std::string& user = {}) {
        home = dir / ("home-" + std::to_string(++listeners));
        std::filesystem::create_directories(home);
        auto listenerEnv = env;
        listenerEnv["ZR_PRINT_QUEUE"] = lookupName;
        listenerEnv.insert(extraEnv.begin(), extraEnv.end());
        pid_t pid = user.empty() ? startListener(home, listenerEnv)
                                 : startListenerAs(user, home, listenerEnv);
        listener.reset(new StopOnExit{pid});
        auto port = waitReady(home);
        ASSERT_TRUE(port);
        auto added = run(
            "/usr/sbin/lpadmin",
            {"-p", queue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(*port), "-m", "raw"},
            env);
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
    ASSERT_NO_FATAL_FAILURE(startListenerFor(queue + "/draft", {{"LANG", "ja_JP.UTF-8"}}));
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

TEST_F(TitlesPrivate, AnotherUsersJobHasNoTitle) {
    // The job is root's; CUPS withholds its name from the listener's user, and
    // its listing would show the stand-in "unknown", which is no title either.
    ASSERT_NO_FATAL_FAILURE(startListenerFor(queue, {}, "nobody"));
    ASSERT_NO_FATAL_FAILURE(printAndCheck("Quarterly  report.pdf", ""));
}

}  // namespace
}  // namespace zr::listener::test
