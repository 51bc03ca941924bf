/*
 * Checks that a port file's text is accepted only as a bare decimal number from 9631 to 9640, and
 * that the file's path is built from the home folder it is given.
 */
#include "common/port_file.h"

#include <gtest/gtest.h>

#include "common/delivery.h"

namespace {

TEST(PortFile, ReadsOnlyAListenerPort) {
    struct Case {
        std::string_view text;
        int port;  // 0: refused
    };
    const Case cases[] = {
        {"9631", 9631},
        {"9640", 9640},
        {"9635", 9635},
        // Outside the range a listener binds: CUPS's own port, the neighbours.
        {"631", 0},
        {"9630", 0},
        {"9641", 0},
        {"65536", 0},
        // Not the listener's exact form.
        {"", 0},
        {"09631", 0},
        {"+9631", 0},
        {"9631\n", 0},
        {" 9631", 0},
        {"9631?waiteof=false", 0},
        {std::string_view("9631\0", 5), 0},
        {"96310000000", 0},
    };
    for (const Case& c : cases) {
        // Printed in escaped form, so a line feed or NUL in a failing row shows up in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        auto port = zr::parsePortFile(c.text);
        if (c.port == 0) {
            ASSERT_FALSE(port.ok());
            // Every refusal has to mention 9631, even when the text held some other number or
            // none.
            EXPECT_NE(port.error().find("9631"), std::string::npos) << port.error();
        } else {
            ASSERT_TRUE(port.ok()) << port.error();
            EXPECT_EQ(*port, c.port);
        }
    }
}

TEST(PortFile, LivesInTheSupportFolder) {
    EXPECT_EQ(zr::portFileOf("/home/minji"),
              "/home/minji/Library/Application Support/Zerilon PDF/printer-port");
}

}  // namespace
