/*
 * Checks two ways of learning which print job is in progress: parseLpq reads it from lpq's text,
 * and jobInProgress picks it from a list of job records. Each has a table of rows pairing an input
 * with its expected result, and one test that walks the table and tags failures with the row's
 * label. The rows are independent, so a new case needs only a new row.
 */
#include "listener/jobname.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zr::listener {
namespace {

struct LpqCase {
    const char* what;
    std::string output;
    // An empty optional means parseLpq must return no job at all, which differs from a job with an
    // empty name; the id is then not compared.
    std::optional<std::string> name;
    // The default fits rows whose active line carries job 17. Rows built with listing() must give
    // 41, and an unreadable number such as "x17" still yields a job, with id 0.
    std::int64_t id = 17;
};

// The header and a line for job 41 as lpq prints them, each name cut to 31 bytes.
std::string listing(const std::string& active, const std::string& next = "next.pdf") {
    // The two heading lines do not begin with "active", so the parser has to pass over them. The
    // name is followed by a single space, so a row that wants lpq's column padding includes it in
    // the name.
    return "Zerilon_PDF is ready and printing\n"
           "Rank    Owner   Job     File(s)                         Total Size\n"
           "active  root    41      " +
           active + " 4016 bytes\n1st     root    42      " + next + " 77 bytes\n";
}

// "분기 보고서 — 2026년 4분기 최종본.txt" after lpq's cut at 31 bytes: the last
// byte is the first of the three of "분".
const std::string kCutKorean = "분기 보고서 — 2026년 4\xeb";

// The name runs from column 3 up to the last all-digit column at index 4 or later. In "active user
// 17 Minutes 3 March 904 bytes" that is 904 at index 6, so columns 3 to 5 give "Minutes 3 March";
// the 3 at index 4 stays in the name. Without such a column everything from column 3 is kept, but
// a line needs at least five columns to qualify.
const LpqCase kLpqCases[] = {
    {"plain name", "active user 17 Quarterly report.pdf 904 bytes\n", "Quarterly report.pdf"},
    {"column 3 starts with a digit", "active user 17 2nd edition 904 bytes", "2nd edition"},
    {"last digit column is the size", "active user 17 Minutes 3 March 904 bytes",
     "Minutes 3 March"},
    {"five columns, size at index 4", "active user 17 Report 904", "Report"},
    {"no size column", "active user 17 Report bytes", "Report bytes"},
    {"four columns only", "active user 17 Report", std::nullopt},
    {"runs of spaces become one", "active  user  17  Quarterly  report.pdf   904 bytes",
     "Quarterly report.pdf"},
    {"tabs separate columns", "active\tuser\t17\tQuarterly\t\treport.pdf\t904\tbytes",
     "Quarterly report.pdf"},
    {"no active line", "Zerilon_PDF is ready\nno entries\n", std::nullopt},
    {"empty output", "", std::nullopt},
    {"later line with enough columns", "active user 17 Short\nactive user 18 Long name 904 bytes\n",
     "Long name", 18},
    {"only the first qualifying line counts",
     "active user 17 First 904 bytes\nactive user 18 Second 905 bytes\n", "First"},
    {"upper-case rank is not active", "Active user 17 Report 904 bytes", std::nullopt},
    {"rank must begin the line", " active user 17 Report 904 bytes", std::nullopt},
    {"real listing with header lines", listing("Quarterly  report.pdf          "),
     "Quarterly report.pdf", 41},
    {"Korean name", "active user 17 분기 보고서.pdf 904 bytes", "분기 보고서.pdf"},
    {"Arabic-Indic digits are a size column", "active user 17 Report \u0669\u0660\u0664 bytes",
     "Report"},
    {"superscript two is no decimal digit", "active user 17 Report \u00b2 bytes",
     "Report \u00b2 bytes"},
    {"no-break spaces are trimmed", "active user 17 \u00a0Report\u3000 904 bytes", "Report"},
    {"a name of spaces alone ends the search",
     "active user 17 \u00a0\u3000 904 bytes\nactive user 18 Other 904 bytes", std::nullopt},
    {"a job number that is no number gives id 0", "active user x17 Report 904 bytes", "Report", 0},

    // lpq cuts names at 31 bytes, often inside a character.
    {"cut Korean title keeps its whole characters", listing(kCutKorean), "분기 보고서 — 2026년 4",
     41},
    {"another job's cut title leaves the active one", listing("Quarterly.pdf", kCutKorean),
     "Quarterly.pdf", 41},
    {"cut four-byte character", listing("Emoji \xf0\x9f\x98"), "Emoji", 41},
    {"cut ASCII title with double spaces, 31 bytes", listing("Board  minutes  of  the  annual"),
     "Board minutes of the annual", 41},
    {"a cut piece at the end of the output", "active user 17 Report 904 \xe2\x82", "Report"},
    {"invalid byte elsewhere still rejects the listing", listing("Quarterly.pdf", "Re\xffport.pdf"),
     std::nullopt},
    {"a cut piece inside a word is no cut", "active user 17 Re\xe2\x82port 904 bytes",
     std::nullopt},
    {"a stray continuation byte", "active user 17 Report\x82 904 bytes", std::nullopt},
    {"an overlong start is no cut character", "active user 17 Report\xe0\x80 904 bytes",
     std::nullopt},
    {"a surrogate start is no cut character", "active user 17 Report\xed\xa0 904 bytes",
     std::nullopt},
};

TEST(ParseLpq, Cases) {
    for (const auto& c : kLpqCases) {
        SCOPED_TRACE(c.what);
        auto job = parseLpq(c.output);
        // A mismatch here ends the whole test, leaving later rows unrun, because the comparisons
        // below dereference both optionals.
        ASSERT_EQ(job.has_value(), c.name.has_value()) << (job ? job->name : "");
        if (!job) continue;
        EXPECT_EQ(job->name, *c.name);
        EXPECT_EQ(job->id, c.id);
    }
}

struct InProgressCase {
    const char* what;
    std::vector<PrintJob> jobs;
    // Three outcomes are told apart: nothing processing, a job processing whose name cannot be
    // used, and a job processing with its details.
    InProgress expected;
};

// Unlike parseLpq, jobInProgress leaves runs of spaces in a name untouched. PrintJob lists owner
// before uuid while QueueJob lists uuid before owner, so the last two strings swap places between
// input and expectation.
const InProgressCase kInProgressCases[] = {
    {"no jobs", {}, {}},
    {"only waiting jobs", {{7, "a.pdf", false}, {8, "b.pdf", false}}, {}},
    {"the processing one among waiting ones",
     {{7, "waiting.pdf", false}, {8, "Quarterly  report.pdf", true}, {9, "next", false}},
     {true, QueueJob{"Quarterly  report.pdf", 8}}},
    {"the name is kept exactly, spaces and all",
     {{3, "  a  b  ", true}},
     {true, QueueJob{"  a  b  ", 3}}},
    // lpq would show "unknown", or its size column in place of an empty name.
    {"a withheld name", {{8, std::nullopt, true}, {9, "mine.pdf", false}}, {true, std::nullopt}},
    {"an empty name", {{8, "", true}}, {true, std::nullopt}},
    {"its owner and uuid come along",
     {{8, "mine.pdf", true, "kim", "urn:uuid:6f1c"}},
     {true, QueueJob{"mine.pdf", 8, "urn:uuid:6f1c", "kim"}}},
    {"a name that is not UTF-8", {{8, "Re\xffport", true}}, {true, std::nullopt}},
};

TEST(JobInProgress, Cases) {
    for (const auto& c : kInProgressCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(jobInProgress(c.jobs), c.expected);
    }
}

}  // namespace
}  // namespace zr::listener
