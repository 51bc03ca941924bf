/*
 * Checks two steps of taking an inbox entry into the spool: building the base name of the spooled
 * files from the header's time and a token, and judging from the header and the facts about the
 * file whether the entry may be spooled. Both are called with values made here, so no inbox folder
 * is touched.
 */
#include "listener/collect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zr::listener {
namespace {

TEST(SpoolBaseOf, LocalTimeOfTheCommitAndTheToken) {
    // Seoul is nine hours ahead of UTC, so 13:01:05 becomes 220105 in the name. tzset makes the C
    // library take up the changed TZ, and the same pair at the end keeps this zone from reaching
    // later tests in the process.
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    inbox::Header header;
    header.atMs = 1797426065859.772;  // 2026-12-16 13:01:05.859 UTC
    EXPECT_EQ(spoolBaseOf(header, "7CE5A9DA"), "20261216-220105-7CE5A9DA");
    unsetenv("TZ");
    tzset();
}

TEST(EntryProblem, OnlyAWholePdfOfThisUserIsSpooled) {
    constexpr uid_t kMe = 1000;
    inbox::Header header;
    header.uid = kMe;
    header.bytes = 100;
    // The size less the payload's offset must equal the header's length: 120 - 20 = 100. With 119
    // or 121 the reason reports 99/100 or 101/100.
    const EntryFacts sound{true, kMe, 120, 20, "%PDF"};
    struct Case {
        const char* what;
        uid_t headerUid;
        EntryFacts facts;
        const char* problem;  // the start of the reason; nullptr for a sound entry
    };
    const Case cases[] = {
        {"sound", kMe, sound, nullptr},
        {"not a regular file", kMe, {false, kMe, 120, 20, "%PDF"}, "보통 파일이 아님"},
        {"owned by another user", kMe, {true, 0, 120, 20, "%PDF"}, "소유자 uid=0"},
        {"another user's document", 1001, sound, "다른 사용자(uid=1001)"},
        {"length short", kMe, {true, kMe, 119, 20, "%PDF"}, "길이가 맞지 않음(99/100"},
        {"length long", kMe, {true, kMe, 121, 20, "%PDF"}, "길이가 맞지 않음(101/100"},
        {"not a PDF", kMe, {true, kMe, 120, 20, "%pdf"}, "PDF 가 아님(앞 4바이트: [37, 112"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The header is shared by all cases, so its uid is set anew each time.
        header.uid = c.headerUid;
        auto problem = entryProblem(header, c.facts, kMe);
        if (!c.problem) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
        }
    }
}

}  // namespace
}  // namespace zr::listener
