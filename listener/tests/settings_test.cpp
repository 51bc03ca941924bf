/*
 * Checks how readSettings turns the environment into a queue name, paths, an idle timeout and
 * allowed peers, and feeds text straight to the two parsers, parseIdleTimeout and cupsBackendUser.
 * The tests share one process environment, and HOME and the queue variable keep their last value
 * after a test ends. A test that depends on a variable therefore sets or clears it before calling
 * readSettings.
 */
#include "listener/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace zr::listener {
namespace {

TEST(Settings, QueueNameFromEnvironment) {
    struct Case {
        const char* what;
        std::optional<std::string> env;
        std::string queue;
    };
    const Case cases[] = {
        {"unset", std::nullopt, "Zerilon_PDF"},
        {"empty", "", ""},
        {"spaces kept verbatim", " Office Printer ", " Office Printer "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Unset and empty differ: only a missing variable gives the default name, while an empty
        // one is kept as an empty name.
        if (c.env)
            setenv("ZR_PRINT_QUEUE", c.env->c_str(), 1);
        else
            unsetenv("ZR_PRINT_QUEUE");
        EXPECT_EQ(readSettings("zr-print-listener").queueName, c.queue);
    }
}

TEST(Settings, PathsUnderHome) {
    setenv("HOME", "/Users/u1", 1);
    const Settings s = readSettings("zr-print-listener");
    const std::string support = "/Users/u1/Library/Application Support/Zerilon PDF";
    EXPECT_EQ(s.supportDir, support);
    EXPECT_EQ(s.spoolDir, support + "/PrintSpool");
    EXPECT_EQ(s.portFile, support + "/printer-port");
    EXPECT_EQ(s.lockFile, support + "/printer-listener.lock");
    EXPECT_EQ(s.logDir, "/Users/u1/Library/Logs/Zerilon PDF");
    EXPECT_EQ(s.logFile, "/Users/u1/Library/Logs/Zerilon PDF/printer.log");
    // The temporary name lies in the same folder as the port file, so a rename from one to the
    // other never crosses file systems.
    EXPECT_EQ(s.tmpPort, support + "/printer-port.tmp");
}

TEST(Settings, RelativeHomeFallsBackToPasswordDatabase) {
    setenv("HOME", "relative/home", 1);
    const Settings s = readSettings("zr-print-listener");
    // The fallback home depends on the account running the test, so only its form can be checked.
    EXPECT_TRUE(s.home.is_absolute()) << s.home;
    EXPECT_NE(s.home, "relative/home");
}

TEST(Settings, IdleTimeout) {
    struct Case {
        const char* text;
        std::optional<long long> ms;
    };
    // The range is 1 ms to 86400000 ms, which is 24 hours. The whole text must be the number: a
    // leading space or a trailing unit is refused. The last row does not fit in 64 bits and must
    // be refused, not wrapped round.
    const Case cases[] = {
        {"250", 250},           {"120000", 120000},
        {"86400000", 86400000}, {"86400001", std::nullopt},
        {"0", std::nullopt},    {"-5", std::nullopt},
        {"", std::nullopt},     {"12s", std::nullopt},
        {" 12", std::nullopt},  {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = parseIdleTimeout(c.text);
        ASSERT_EQ(got.has_value(), c.ms.has_value());
        if (got) {
            EXPECT_EQ(got->count(), *c.ms);
        }
    }
    // An unusable value gives the default and does not stop the listener from getting its
    // settings. The variable is cleared afterwards so that later tests do not read it.
    setenv("ZR_IDLE_TIMEOUT_MS", "bogus", 1);
    EXPECT_EQ(readSettings("zr-print-listener").idleTimeout, kDefaultIdleTimeout);
    unsetenv("ZR_IDLE_TIMEOUT_MS");
}

TEST(Settings, CupsBackendUser) {
    struct Case {
        const char* what;
        const char* conf;
        const char* user;
    };
    // The directive is matched as a whole word, and blanks and the carriage return around its
    // value are dropped. A User line without a value counts as no line at all.
    const Case cases[] = {
        {"empty: the default", "", "lp"},
        {"Debian's file", "# comment\nSystemGroup lpadmin\nUser lp\nGroup lp\n", "lp"},
        {"indented, tabs, CRLF", "  User\tcupsys \r\n", "cupsys"},
        {"the last one counts", "User a\nUser b\n", "b"},
        {"commented out", "#User root\n", "lp"},
        {"a longer word is another directive", "UserName x\nUsers y\n", "lp"},
        {"no value", "User\n", "lp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cupsBackendUser(c.conf), c.user);
    }
}

TEST(Settings, AllowedPeersIncludeSelfAndRoot) {
    auto peers = readSettings("zr-print-listener").allowedPeers;
    // When the tests run as root, both checks find the same uid, 0.
    EXPECT_NE(std::find(peers.begin(), peers.end(), geteuid()), peers.end());
    EXPECT_NE(std::find(peers.begin(), peers.end(), 0u), peers.end());
}

}  // namespace
}  // namespace zr::listener
