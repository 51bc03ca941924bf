#include "common/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

// A string value and a message must never be confused: the one case where a
// variant<T, string> could not tell them apart.
TEST(Result, StringValueAndMessageStayApart) {
    zr::Result<std::string> value{std::string("made")};
    zr::Result<std::string> failed{zr::Error{"made"}};
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, "made");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "made");
}

TEST(Result, MoveOnlyValueAndStatus) {
    zr::Result<std::unique_ptr<int>> owned{std::make_unique<int>(7)};
    ASSERT_TRUE(owned);
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);

    zr::Status fine;
    zr::Status broken = zr::errnoError("/spool/x.pdf", ENOSPC);
    EXPECT_TRUE(fine.ok());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "/spool/x.pdf: No space left on device");
}

}  // namespace
