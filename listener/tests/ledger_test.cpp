/*
 * Checks the list of print jobs whose receipt is still pending, first as text, then as a list in
 * memory, then as a file on disk. Text is read with parseLedger and written with formatLedger;
 * spoolNameOf searches the list, withPending and withoutPending change it, and saveLedger and
 * loadLedger take it to disk and back. The two changing functions return the new list, so a caller
 * has to keep the result.
 */
#include <gtest/gtest.h>

#include "listener/receipt.h"
#include "testing/run_program.h"

namespace zr::listener {
namespace {

const std::string kUuid = "urn:uuid:7c9e6679-7425-40de-944b-e07fc1f90ae7";

TEST(Ledger, ReadsItsLinesAndSkipsTheRest) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<PendingReceipt> entries;
    };
    // The bad lines show the format's rules: id and size are above zero and fit their type, a
    // single space parts the fields, and there are five of them, none empty. Just the last line, 8
    // 9 Q u a, comes through, so a bad line costs nothing but itself.
    const Case cases[] = {
        {"empty", "", {}},
        {"two entries",
         "12 3400 Zerilon_PDF " + kUuid + " 20261216-192133-7CE5A9DA.pdf\n13 5 Q-2 u b.pdf\n",
         {{"Zerilon_PDF", 12, 3400, kUuid, "20261216-192133-7CE5A9DA.pdf"},
          {"Q-2", 13, 5, "u", "b.pdf"}}},
        {"no final line end", "7 99 Q u a.pdf", {{"Q", 7, 99, "u", "a.pdf"}}},
        {"queue with non-ASCII", "7 99 사무실 u a.pdf\n", {{"사무실", 7, 99, "u", "a.pdf"}}},
        // Lines of older versions have no uuid: they name no job for certain.
        {"older lines skipped", "12 3400 Zerilon_PDF\n12 3400 Zerilon_PDF a.pdf\n", {}},
        {"bad lines skipped",
         "x 1 Q u a\n0 1 Q u a\n1 0 Q u a\n-1 5 Q u a\n1 5 Q u\n1 5 Q u a \n\n 1 5 Q u a\n"
         "1  5 Q u a\n99999999999999999999 5 Q u a\n1 5 Q u a b\n8 9 Q u a\n",
         {{"Q", 8, 9, "u", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseLedger(c.text), c.entries);
        // Formatting the expected entries and parsing them again must give the same list, which
        // ties both functions to one format.
        EXPECT_EQ(parseLedger(formatLedger(c.entries)), c.entries);
    }
}

// The same job is the same queue, id, size and uuid; the spool name is not compared.
TEST(Ledger, FindsOnlyTheSameJob) {
    const PendingReceipt kept{"Q", 4, 10, kUuid, "a.pdf"};
    const std::vector<PendingReceipt> ledger = {kept};
    struct Case {
        const char* what;
        PendingReceipt job;
        bool found;
    };
    const Case cases[] = {
        {"the job resent after a crash", {"Q", 4, 10, kUuid, "b.pdf"}, true},
        {"a new job after the history started again",
         {"Q", 4, 10, "urn:uuid:other", "b.pdf"},
         false},
        {"another size", {"Q", 4, 11, kUuid, "b.pdf"}, false},
        {"another queue", {"R", 4, 10, kUuid, "b.pdf"}, false},
        {"another id", {"Q", 5, 10, kUuid, "b.pdf"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = spoolNameOf(ledger, c.job);
        EXPECT_EQ(name.has_value(), c.found);
        if (name) {
            EXPECT_EQ(*name, "a.pdf");
        }
    }
    // Once its receipt is out, the job is forgotten: a reprint is spooled.
    EXPECT_TRUE(withoutPending(ledger, {"Q", 4, 10, kUuid, ""}).empty());
    // No entry has id 5, so the list comes back unchanged.
    EXPECT_EQ(withoutPending(ledger, {"Q", 5, 10, kUuid, ""}), ledger);
}

TEST(Ledger, KeepsTheNewestEntriesAndOneOfEachJob) {
    std::vector<PendingReceipt> ledger;
    for (std::int64_t id = 1; id <= 5; ++id) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "u" + string at -O3.
        std::string uuid = "u";
        uuid += std::to_string(id);
        // With a limit of 3 the oldest entries leave from the front: after ids 1 to 5 the first
        // one left is 3.
        ledger = withPending(ledger, {"Q", id, 10, uuid, "a.pdf"}, 3);
    }
    ASSERT_EQ(ledger.size(), 3u);
    EXPECT_EQ(ledger.front().id, 3);
    // Job 4 is listed already, so its old entry gives way to the new one at the end and the count
    // stays 3.
    ledger = withPending(ledger, {"Q", 4, 10, "u4", "again.pdf"}, 3);
    ASSERT_EQ(ledger.size(), 3u);
    EXPECT_EQ(ledger.back(), (PendingReceipt{"Q", 4, 10, "u4", "again.pdf"}));
}

TEST(Ledger, SurvivesOnDisk) {
    zr::testing::TempDir dir;
    auto path = ledgerPath(dir.path());
    // A ledger that does not exist yet reads as an empty list, not as a fault.
    EXPECT_TRUE(loadLedger(path).empty());
    std::vector<PendingReceipt> entries = {{"Zerilon_PDF", 41, 1234, kUuid, "a.pdf"}};
    ASSERT_TRUE(saveLedger(path, entries));
    EXPECT_EQ(loadLedger(path), entries);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    // A folder that is gone cannot take it, and says why.
    auto failed = saveLedger(dir / "missing" / "pending-receipts", entries);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("pending-receipts"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace zr::listener
