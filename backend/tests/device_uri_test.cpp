/*
 * Runs one table of device URIs through parseDeviceUri and checks the verdict for each, then the
 * host and port of an accepted URI or the presence of a reason for a refused one. The rows share
 * no state, so a new form needs just a new row.
 */
#include "backend/device_uri.h"

#include <gtest/gtest.h>

namespace zr::backend {
namespace {

TEST(DeviceUri, Parses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;  // 0: none named
    };
    // The port rows probe the edges: 0 and 65536 lie just outside the range of TCP ports, signs
    // and letters are refused, and a number too long for an integer type must be refused too, not
    // wrapped into a valid port. An IPv6 host is written in brackets but comes back without them.
    const Case cases[] = {
        // What zr-printer-setup writes, and the forms queues of older versions carry.
        {"zr-pdf://localhost", true, "localhost", 0},
        {"zr-pdf://localhost/", true, "localhost", 0},
        {"zr-pdf://localhost/?contimeout=2592000", true, "localhost", 0},
        {"zr-pdf://localhost:9631/?contimeout=30", true, "localhost", 9631},
        {"zr-pdf://127.0.0.1:9631", true, "127.0.0.1", 9631},
        {"zr-pdf://127.0.0.1:9640/", true, "127.0.0.1", 9640},
        {"zr-pdf://127.0.0.1:9631?waiteof=true&contimeout=2592000", true, "127.0.0.1", 9631},
        {"zr-pdf://127.0.0.1:9631/?snmp=false+contimeout=5", true, "127.0.0.1", 9631},
        {"zr-pdf://[::1]:9632/?contimeout=1", true, "::1", 9632},
        {"zr-pdf://[::1]", true, "::1", 0},
        // Options are no longer used, so none of them can break a queue.
        {"zr-pdf://localhost/?contimeout=0", true, "localhost", 0},
        {"zr-pdf://localhost/?contimeout=", true, "localhost", 0},
        {"zr-pdf://localhost/?&&", true, "localhost", 0},
        // Refused: another scheme, no host, another computer, bad ports, paths.
        {"socket://127.0.0.1:9631", false, "", 0},
        {"zr-pdf:/localhost", false, "", 0},
        {"", false, "", 0},
        {"zr-pdf://", false, "", 0},
        {"zr-pdf://:9631", false, "", 0},
        {"zr-pdf://printserver.example", false, "", 0},
        {"zr-pdf://127.0.0.2", false, "", 0},
        {"zr-pdf://LOCALHOST", false, "", 0},
        {"zr-pdf://localhost.", false, "", 0},
        {"zr-pdf://user@localhost", false, "", 0},
        {"zr-pdf://localhost :9631", false, "", 0},
        {"zr-pdf://127.0.0.1:0", false, "", 0},
        {"zr-pdf://127.0.0.1:65536", false, "", 0},
        {"zr-pdf://127.0.0.1:-1", false, "", 0},
        {"zr-pdf://127.0.0.1:+9631", false, "", 0},
        {"zr-pdf://127.0.0.1:", false, "", 0},
        {"zr-pdf://127.0.0.1:96x1", false, "", 0},
        {"zr-pdf://127.0.0.1:99999999999999999999999", false, "", 0},
        {"zr-pdf://localhost/jobs", false, "", 0},
        {"zr-pdf://[::1:9631", false, "", 0},
        {"zr-pdf://[::1]9631", false, "", 0},
        {"zr-pdf://[::1]:", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseDeviceUri(c.text);
        // A wrong verdict ends the test here, because the lines below read the error or the value
        // according to what the row promises.
        ASSERT_EQ(parsed.ok(), c.ok) << (parsed ? "" : parsed.error());
        if (!c.ok) {
            EXPECT_FALSE(parsed.error().empty());
            continue;
        }
        EXPECT_EQ(parsed->host, c.host);
        // A URI without a port counts as 0. That cannot hide a parsed port 0, since the row ending
        // in ":0" must be refused.
        EXPECT_EQ(parsed->port.value_or(0), c.port);
    }
}

}  // namespace
}  // namespace zr::backend
