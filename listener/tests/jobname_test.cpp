#include "listener/jobname.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zr::listener {
namespace {

struct LpqCase {
    const char* what;
    std::string output;
    std::optional<std::string> name;
};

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
     "Long name"},
    {"only the first qualifying line counts",
     "active user 17 First 904 bytes\nactive user 18 Second 905 bytes\n", "First"},
    {"upper-case rank is not active", "Active user 17 Report 904 bytes", std::nullopt},
    {"rank must begin the line", " active user 17 Report 904 bytes", std::nullopt},
    {"real listing with header lines",
     "Zerilon_PDF is ready and printing\n"
     "Rank    Owner   Job     File(s)                         Total Size\n"
     "active  root    1       Quarterly  report.pdf           4016 bytes\n"
     "1st     root    2       next.pdf                        77 bytes\n",
     "Quarterly report.pdf"},
    {"Korean name", "active user 17 분기 보고서.pdf 904 bytes", "분기 보고서.pdf"},
    {"Arabic-Indic digits are a size column", "active user 17 Report \u0669\u0660\u0664 bytes",
     "Report"},
    {"superscript two is no decimal digit", "active user 17 Report \u00b2 bytes",
     "Report \u00b2 bytes"},
    {"no-break spaces are trimmed", "active user 17 \u00a0Report\u3000 904 bytes", "Report"},
    {"a name of spaces alone ends the search",
     "active user 17 \u00a0\u3000 904 bytes\nactive user 18 Other 904 bytes", std::nullopt},
    {"invalid UTF-8", "active user 17 Re\xffport 904 bytes", std::nullopt},
    {"a truncated multi-byte character", "active user 17 Report \xe2\x82", std::nullopt},
};

TEST(ParseLpq, Cases) {
    for (const auto& c : kLpqCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseLpq(c.output), c.name);
    }
}

}  // namespace
}  // namespace zr::listener
