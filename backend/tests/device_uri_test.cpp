#include "backend/device_uri.h"

#include "backend/backoff.h"

#include <gtest/gtest.h>

namespace zr::backend {
namespace {

using namespace std::chrono_literals;

TEST(DeviceUri, Parses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;  // 0: none named
        std::chrono::seconds connectTimeout;
    };
    const Case cases[] = {
        {"zr-pdf://127.0.0.1:9631", true, "127.0.0.1", 9631, kDefaultConnectTimeout},
        {"zr-pdf://127.0.0.1:9640/", true, "127.0.0.1", 9640, kDefaultConnectTimeout},
        {"zr-pdf://localhost", true, "localhost", 0, kDefaultConnectTimeout},
        {"zr-pdf://localhost/?contimeout=2592000", true, "localhost", 0, 2592000s},
        {"zr-pdf://127.0.0.1:9631/?contimeout=30", true, "127.0.0.1", 9631, 30s},
        {"zr-pdf://127.0.0.1:9631?waiteof=true&contimeout=2592000", true, "127.0.0.1", 9631,
         2592000s},
        {"zr-pdf://127.0.0.1:9631/?snmp=false+contimeout=5", true, "127.0.0.1", 9631, 5s},
        {"zr-pdf://[::1]:9632/?contimeout=1", true, "::1", 9632, 1s},
        {"zr-pdf://[::1]", true, "::1", 0, kDefaultConnectTimeout},
        {"zr-pdf://127.0.0.1:9631/?&&", true, "127.0.0.1", 9631, kDefaultConnectTimeout},
        {"zr-pdf://127.0.0.1:65535", true, "127.0.0.1", 65535, kDefaultConnectTimeout},
        // Refused: another scheme, no host, bad ports, paths, bad time-outs.
        {"socket://127.0.0.1:9631", false, "", 0, 0s},
        {"zr-pdf:/127.0.0.1:9631", false, "", 0, 0s},
        {"", false, "", 0, 0s},
        {"zr-pdf://", false, "", 0, 0s},
        {"zr-pdf://:9631", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:0", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:65536", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:-1", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:+9631", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:96x1", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:99999999999999999999999", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:9631/jobs", false, "", 0, 0s},
        {"zr-pdf://[::1:9631", false, "", 0, 0s},
        {"zr-pdf://[::1]9631", false, "", 0, 0s},
        {"zr-pdf://user@127.0.0.1:9631", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1 :9631", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:9631/?contimeout=0", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:9631/?contimeout=", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:9631/?contimeout=-5", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:9631/?contimeout=1e3", false, "", 0, 0s},
        {"zr-pdf://127.0.0.1:9631/?contimeout=99999999999", false, "", 0, 0s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseDeviceUri(c.text);
        ASSERT_EQ(parsed.ok(), c.ok) << (parsed ? "" : parsed.error());
        if (!c.ok) {
            EXPECT_FALSE(parsed.error().empty());
            continue;
        }
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port.value_or(0), c.port);
        EXPECT_EQ(parsed->connectTimeout, c.connectTimeout);
    }
}

TEST(Backoff, GrowsFromSecondsToACap) {
    const int expected[] = {1, 2, 4, 8, 16, 32, 64, 120, 120};
    for (int tries = 1; tries <= 9; ++tries) {
        SCOPED_TRACE(tries);
        EXPECT_EQ(pauseAfter(tries).count(), expected[tries - 1]);
    }
    // Far past the cap, and nonsense counts, stay within it.
    EXPECT_EQ(pauseAfter(1000000), kLongestPause);
    EXPECT_EQ(pauseAfter(0), kFirstPause);
    EXPECT_EQ(pauseAfter(-3), kFirstPause);
}

}  // namespace
}  // namespace zr::backend
