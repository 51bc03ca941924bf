/*
 * Checks the two texts an inbox entry is known by: its header line, which must survive formatting
 * and parsing unchanged, and its file name, which must have exactly the form entryName builds.
 */
#include "common/inbox.h"

#include <gtest/gtest.h>

namespace zr::inbox {
namespace {

Header sample() {
    Header h;
    // The outer and doubled spaces would show any trimming or collapsing on the way.
    h.title = "  회의록  (최종).txt ";
    h.job = 42;
    h.uuid = "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    h.document = 2;
    h.user = "alice";
    h.uid = 1000;
    // The half is exact in a double, so the round trip can be compared for equality.
    h.atMs = 1765970000123.5;
    h.queue = "Zerilon_PDF";
    h.bytes = 12345;
    return h;
}

TEST(InboxHeader, RoundTripsExactly) {
    Header h = sample();
    std::string line = formatHeader(h);
    ASSERT_EQ(line.back(), '\n');
    // The first line end is also the last character, so no field can split the header.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    auto back = parseHeader(line);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, h);
}

TEST(InboxHeader, TitleThatIsNotUtf8IsKeptAsText) {
    Header h = sample();
    // The literal is in two parts because "\xffb" would be read as one hex escape. The byte 0xFF
    // never occurs in UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
    h.title =
        "a\xff"
        "b";
    auto back = parseHeader(formatHeader(h));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->title,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(InboxHeader, RefusesWhatIsNotAHeader) {
    // Each long line departs in a single field from the same version 1 header, so a refusal points
    // at that field.
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"[1,2]", "a list"},
        {"{\"v\":2,\"title\":\"\",\"job\":1,\"uuid\":\"\",\"doc\":1,\"user\":\"a\",\"uid\":1,"
         "\"at\":1,\"queue\":\"q\",\"bytes\":1}",
         "a newer version"},
        {"{\"v\":1,\"title\":\"\",\"job\":1,\"uuid\":\"\",\"doc\":1,\"user\":\"a\",\"uid\":1,"
         "\"at\":1,\"queue\":\"q\"}",
         "no length"},
        {"{\"v\":1,\"title\":\"\",\"job\":\"1\",\"uuid\":\"\",\"doc\":1,\"user\":\"a\",\"uid\":1,"
         "\"at\":1,\"queue\":\"q\",\"bytes\":1}",
         "a job id as text"},
        {"{\"v\":1,\"title\":\"\",\"job\":1,\"uuid\":\"\",\"doc\":1,\"user\":\"a\",\"uid\":1,"
         "\"at\":1,\"queue\":\"q\",\"bytes\":-1}",
         "a negative length"},
        {"{\"v\":1,\"title\":\"\",\"job\":1,\"uuid\":\"\",\"doc\":1,\"user\":\"a\",\"uid\":-5,"
         "\"at\":1,\"queue\":\"q\",\"bytes\":1}",
         "a negative uid"},
        {"{\"v\":1}\n{\"v\":1}", "two lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(parseHeader(c.line));
    }
}

TEST(InboxName, OnlyTheBackendsFormIsAnEntry) {
    EXPECT_EQ(entryName(7, 1, "0A1B2C3D"), "7-1-0A1B2C3D.entry");
    const struct {
        const char* name;
        bool entry;
    } cases[] = {
        {"7-1-0A1B2C3D.entry", true},
        {"123456-12-FFFFFFFF.entry", true},
        {".7-1-0A1B2C3D.entry.part", false},
        {"7-1-0A1B2C3D.entry.part", false},
        {"7-1-0a1b2c3d.entry", false},
        {"7-1-0A1B2C3.entry", false},
        {"x-1-0A1B2C3D.entry", false},
        {"7--0A1B2C3D.entry", false},
        {"7-1-0A1B2C3D", false},
        {"../7-1-0A1B2C3D.entry", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isEntryName(c.name), c.entry);
    }
    // The token is the part between the last dash and the suffix; a name that is no entry yields
    // an empty one.
    EXPECT_EQ(tokenOf("7-1-0A1B2C3D.entry"), "0A1B2C3D");
    EXPECT_EQ(tokenOf("junk"), "");
}

}  // namespace
}  // namespace zr::inbox
