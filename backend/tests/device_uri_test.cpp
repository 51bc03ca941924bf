#include "backend/device_uri.h"

#include <gtest/gtest.h>

namespace zr::backend {
namespace {

using namespace std::chrono_literals;

TEST(DeviceUri, Parses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        std::chrono::seconds connectTimeout;
    };
    const Case cases[] = {
        {"zr-pdf://127.0.0.1:9631", true, "127.0.0.1", 9631, kDefaultConnectTimeout},
        {"zr-pdf://127.0.0.1:9640/", true, "127.0.0.1", 9640, kDefaultConnectTimeout},
        {"zr-pdf://localhost", true, "localhost", 9631, kDefaultConnectTimeout},
        {"zr-pdf://127.0.0.1:9631/?contimeout=30", true, "127.0.0.1", 9631, 30s},
        {"zr-pdf://127.0.0.1:9631?waiteof=true&contimeout=2592000", true, "127.0.0.1", 9631,
         2592000s},
        {"zr-pdf://127.0.0.1:9631/?snmp=false+contimeout=5", true, "127.0.0.1", 9631, 5s},
        {"zr-pdf://[::1]:9632/?contimeout=1", true, "::1", 9632, 1s},
        {"zr-pdf://[::1]", true, "::1", 9631, kDefaultConnectTimeout},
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
        UriParse parsed = parseDeviceUri(c.text);
        ASSERT_EQ(parsed.uri.has_value(), c.ok) << parsed.error;
        if (!c.ok) {
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        EXPECT_EQ(parsed.uri->host, c.host);
        EXPECT_EQ(parsed.uri->port, c.port);
        EXPECT_EQ(parsed.uri->connectTimeout, c.connectTimeout);
    }
}

}  // namespace
}  // namespace zr::backend
