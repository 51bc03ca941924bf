#include <gtest/gtest.h>

#include "listener/receipt.h"
#include "testing/run_program.h"

namespace zr::listener {
namespace {

TEST(Ledger, ReadsItsLinesAndSkipsTheRest) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<DeliveredJob> jobs;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"two entries",
         "12 3400 Zerilon_PDF\n13 5 Q-2\n",
         {{"Zerilon_PDF", 12, 3400}, {"Q-2", 13, 5}}},
        {"no final line end", "7 99 Zerilon_PDF", {{"Zerilon_PDF", 7, 99}}},
        {"queue with non-ASCII", "7 99 사무실\n", {{"사무실", 7, 99}}},
        {"with the spool name",
         "12 3400 Zerilon_PDF 20261216-192133-7CE5A9DA.pdf\n",
         {{"Zerilon_PDF", 12, 3400, "20261216-192133-7CE5A9DA.pdf"}}},
        {"bad lines skipped",
         "x 1 Q\n0 1 Q\n1 0 Q\n-1 5 Q\n1 5\n1 5 \n\n 1 5 Q\n1  5 Q\n99999999999999999999 5 Q\n"
         "1 5 Q a b\n1 5 Q \n8 9 Q\n",
         {{"Q", 8, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseLedger(c.text), c.jobs);
        EXPECT_EQ(parseLedger(formatLedger(c.jobs)), c.jobs);
    }
}

TEST(Ledger, KeepsTheNewestEntries) {
    std::vector<DeliveredJob> ledger;
    for (std::int64_t id = 1; id <= 5; ++id) ledger = withDelivered(ledger, {"Q", id, 10}, 3);
    EXPECT_EQ(ledger, (std::vector<DeliveredJob>{{"Q", 3, 10}, {"Q", 4, 10}, {"Q", 5, 10}}));
    EXPECT_TRUE(wasDelivered(ledger, {"Q", 4, 10}));
    EXPECT_TRUE(wasDelivered(ledger, {"Q", 4, 10, "other.pdf"}));
    EXPECT_EQ(spoolNamesOf(withDelivered(ledger, {"Q", 4, 10, "a.pdf"}), {"Q", 4, 10}),
              (std::vector<std::string>{"", "a.pdf"}));
    // Another size, queue or id is another job.
    EXPECT_FALSE(wasDelivered(ledger, {"Q", 4, 11}));
    EXPECT_FALSE(wasDelivered(ledger, {"R", 4, 10}));
    EXPECT_FALSE(wasDelivered(ledger, {"Q", 2, 10}));
}

TEST(Ledger, SurvivesOnDisk) {
    zr::testing::TempDir dir;
    auto path = ledgerPath(dir.path());
    EXPECT_TRUE(loadLedger(path).empty());
    std::vector<DeliveredJob> jobs = {{"Zerilon_PDF", 41, 1234}, {"Zerilon_PDF", 42, 99}};
    ASSERT_TRUE(saveLedger(path, jobs));
    EXPECT_EQ(loadLedger(path), jobs);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    // A folder that is gone cannot take it, and says so.
    EXPECT_FALSE(saveLedger(dir / "missing" / "delivered-jobs", jobs));
}

}  // namespace
}  // namespace zr::listener
