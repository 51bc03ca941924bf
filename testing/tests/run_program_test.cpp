// The one way tests start programs: what every program test relies on.
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace zr::testing {
namespace {

using namespace std::chrono_literals;

bool running(pid_t pid) {
    // A zombie still answers kill(0); its state in /proc tells it apart.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The line reads like "123 (sleep) S 1". The program name may itself hold spaces or brackets,
    // so the last bracket is the one to find; the state letter stands two places after it.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Spawn, ChildIsKilledAndReapedWhenItGoes) {
    pid_t pid = -1;
    {
        auto child = spawn("/bin/sleep", {{.args = {"600"}}});
        ASSERT_TRUE(child) << child.error();
        pid = child->pid();
        // Nothing from wait means still running, so the end of the block has a live process to
        // kill.
        EXPECT_FALSE(child->wait(50ms)) << "sleep ended early";
        EXPECT_TRUE(running(pid));
    }
    // Reaped: no longer a child of this process, not even a zombie.
    EXPECT_EQ(kill(pid, 0), -1);
    // ESRCH means no process has this number; a lack of permission would give EPERM.
    EXPECT_EQ(errno, ESRCH);
}

TEST(Spawn, StopEndsWithSigtermFirst) {
    auto child = spawn("/bin/sleep", {{.args = {"600"}}});
    ASSERT_TRUE(child) << child.error();
    // sleep dies of SIGTERM, giving 143; a SIGKILL after the grace would give 137.
    EXPECT_EQ(child->stop(5s), 128 + SIGTERM);
    EXPECT_EQ(child->pid(), -1);
}

TEST(Spawn, StreamsEnvironmentAndFailures) {
    auto child = spawn(
        "/bin/sh", {{.args = {"-c", "cat; echo \"$ZR_X\" >&2; exit 3"}, .setEnv = {{"ZR_X", "y"}}},
                    true,
                    true});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(writeFull(child->input.get(), "in"));
    // cat ends only at end of file: with this end left open the shell would not reach echo, and
    // the read below would wait.
    child->input.reset();
    auto out = readToEnd(child->output.get(), 100);
    auto err = readToEnd(child->errors.get(), 100);
    EXPECT_EQ(child->wait(10s), 3);
    ASSERT_TRUE(out && err);
    EXPECT_EQ(*out, "in");
    EXPECT_EQ(*err, "y\n");

    struct Case {
        const char* what;
        std::filesystem::path program;
        std::filesystem::path cwd;
    };
    const Case refused[] = {
        {"no such program", "/nonexistent/program", {}},
        {"no such folder to start in", "/bin/true", "/nonexistent/folder"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SpawnOptions options;
        options.cwd = c.cwd;
        // A missing program and a missing folder both have to come back as an error from spawn,
        // not as a Child that soon exits.
        auto failed = spawn(c.program, options);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find("No such file"), std::string::npos) << failed.error();
    }
}

TEST(Run, AsAnotherUserWithItsGroupsCleared) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    RunOptions options;
    // id -G lists every group of the process, so a lone 54322 on the third line shows that no
    // supplementary group was left.
    options.args = {"-c", "id -u; id -g; id -G"};
    options.user = RunAs{54321, 54322};
    auto r = run("/bin/sh", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "54321\n54322\n54322\n");
}

TEST(Run, KilledAtTheTimeLimit) {
    RunOptions options;
    options.args = {"600"};
    options.timeout = 200ms;
    auto r = run("/bin/sleep", options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGKILL);
}

}  // namespace
}  // namespace zr::testing
