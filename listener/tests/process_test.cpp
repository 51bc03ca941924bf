/*
 * Runs captureOutput on real programs and checks what comes back: the child's standard output, or
 * an error when the program is missing, overruns its time or writes too much. The table test gives
 * each row its own command, time limit and byte cap. The other test has the child print its own
 * signal state from Linux's /proc.
 */
#include "listener/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <sstream>

namespace zr::listener {
namespace {

using namespace std::chrono_literals;

TEST(CaptureOutput, Cases) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::optional<std::string> out;  // nothing: an error
        std::chrono::milliseconds limit = 10s;
        // 4 MiB, so the row of 1000000 bytes fits without setting a cap of its own.
        size_t maxBytes = 4 << 20;
    };
    const Case cases[] = {
        {"exact argv, no shell", {"/bin/echo", "a  b", "$HOME", "*"}, "a  b $HOME *\n"},
        {"standard error is dropped", {"/bin/sh", "-c", "echo err >&2; echo out"}, "out\n"},
        {"exit status is not looked at", {"/bin/sh", "-c", "echo partial; exit 3"}, "partial\n"},
        {"missing program", {"/nonexistent/lpq", "-P", "q"}, std::nullopt},
        {"overrunning child", {"/bin/sleep", "30"}, std::nullopt, 300ms},
        {"child that closes its output and lingers",
         {"/bin/sh", "-c", "exec >&-; sleep 30"},
         std::nullopt,
         300ms},
        {"long output read before waiting",
         {"/bin/sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x"},
         std::string(1000000, 'x')},
        {"output at the cap is kept",
         {"/bin/sh", "-c", "head -c 1000 /dev/zero | tr '\\0' x"},
         std::string(1000, 'x'),
         10s,
         1000},
        {"endless output is cut off", {"/usr/bin/yes"}, std::nullopt, 10s, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = captureOutput(c.argv, c.limit, c.maxBytes);
        EXPECT_EQ(got.ok(), c.out.has_value()) << (got ? "" : got.error());
        if (got && c.out) {
            EXPECT_EQ(*got, *c.out);
        }
    }
}

TEST(CaptureOutput, ChildrenGetDefaultSigpipe) {
    // An ignored signal stays ignored across exec, so without a reset on the way to the child, cat
    // would inherit this setting and show it in its status.
    signal(SIGPIPE, SIG_IGN);
    auto status = captureOutput({"/bin/cat", "/proc/self/status"}, 2000ms, 1 << 20);
    ASSERT_TRUE(status);
    std::istringstream in(*status);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("SigIgn:")) continue;
        // The 7 skips "SigIgn:", and strtoull passes over the tab. Signal n is bit n-1: SIGPIPE is
        // 13 on Linux, hence mask 0x1000.
        unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
        return;
    }
    FAIL() << "no SigIgn line";
}

}  // namespace
}  // namespace zr::listener
