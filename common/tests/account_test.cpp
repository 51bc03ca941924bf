/*
 * Checks that looking up an account by uid and by name leads to the same root entry, and that the
 * decimal parser takes a whole text or nothing.
 */
#include "common/account.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "common/decimal.h"

namespace zr {
namespace {

TEST(Account, FoundByNameAndByUidAlike) {
    auto byUid = accountOf(0);
    ASSERT_TRUE(byUid) << byUid.error();
    EXPECT_EQ(byUid->name, "root");
    auto byName = accountNamed("root");
    ASSERT_TRUE(byName) << byName.error();
    EXPECT_EQ(byName->uid, 0u);
    EXPECT_EQ(byName->home, byUid->home);
}

TEST(Account, MissingEntryIsNotFound) {
    auto none = accountNamed("zr-no-such-user-here");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.errorCode(), ENOENT);
    EXPECT_NE(none.error().find("zr-no-such-user-here"), std::string::npos);
}

TEST(Decimal, WholeTextInRangeOnly) {
    // 2147483647 is the largest int32_t and 2147483648 is one past it, so the pair pins down the
    // overflow check.
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},   {"9631", 9631}, {"-12", -12},       {"2147483647", 2147483647},
        {"", {}},   {"+1", {}},     {" 1", {}},         {"1 ", {}},
        {"1x", {}}, {"0x10", {}},   {"2147483648", {}}, {"--1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDecimal<std::int32_t>(c.text), c.value);
    }
    // The sign that int32_t accepts is refused for an unsigned type, not wrapped round to a huge
    // number.
    EXPECT_EQ(parseDecimal<unsigned>("-1"), std::nullopt);
}

}  // namespace
}  // namespace zr
