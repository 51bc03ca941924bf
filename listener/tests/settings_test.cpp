#include "listener/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
        if (c.env)
            setenv("ZR_PRINT_QUEUE", c.env->c_str(), 1);
        else
            unsetenv("ZR_PRINT_QUEUE");
        initSettings("zr-print-listener");
        EXPECT_EQ(kQueueName, c.queue);
    }
}

TEST(Settings, PathsUnderHome) {
    setenv("HOME", "/Users/u1", 1);
    initSettings("zr-print-listener");
    const std::string support = "/Users/u1/Library/Application Support/Zerilon PDF";
    EXPECT_EQ(supportDir, support);
    EXPECT_EQ(spoolDir, support + "/PrintSpool");
    EXPECT_EQ(portFile, support + "/printer-port");
    EXPECT_EQ(lockFile, support + "/printer-listener.lock");
    EXPECT_EQ(logDir, "/Users/u1/Library/Logs/Zerilon PDF");
    EXPECT_EQ(logFile, "/Users/u1/Library/Logs/Zerilon PDF/printer.log");
    EXPECT_EQ(listenFd, -1);
    EXPECT_EQ(boundPort, 0);
}

TEST(Settings, RelativeHomeFallsBackToPasswordDatabase) {
    setenv("HOME", "relative/home", 1);
    initSettings("zr-print-listener");
    EXPECT_TRUE(home.is_absolute()) << home;
    EXPECT_NE(home, "relative/home");
}

TEST(Settings, IdleTimeout) {
    struct Case {
        const char* text;
        std::optional<long long> ms;
    };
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
    setenv("ZR_IDLE_TIMEOUT_MS", "bogus", 1);
    initSettings("zr-print-listener");
    EXPECT_EQ(idleTimeout, kDefaultIdleTimeout);
    unsetenv("ZR_IDLE_TIMEOUT_MS");
}

}  // namespace
}  // namespace zr::listener
