/*
 * Checks how a job's options become settings and then a character grid: readTextSettings chooses
 * paper and pitch and collects warnings, and gridOf divides the printable box into cells. A second
 * table maps locale names to the language whose Han forms are used.
 */
#include "textfilter/text_settings.h"

#include <gtest/gtest.h>

namespace zr::textfilter {
namespace {

TEST(TextSettings, FromTheJobsOptions) {
    struct Case {
        const char* options;
        const char* paper;
        double width;
        Grid grid;
        std::vector<std::string> warnings;
    };
    // A4's box is 559 x 806 points: 111 cells of the font's 5 points, or 77 at 10 cpi, and 67
    // lines at 6 lpi.
    constexpr double kFontCell = 5;
    // Parts of a cell or line are dropped: 559 / 5 is 111.8, giving 111 columns, and 806 / 12 is
    // 67.2, giving 67 lines. Letter at 10 cpi fits exactly, 576 / 7.2 = 80, so a rounding error
    // just below 80 would cost a column. Landscape swaps the box to 806 x 559, hence 161 and 46.
    const Case cases[] = {
        {"", "A4", 595, {111, 67}, {}},
        {"cpi=10", "A4", 595, {77, 67}, {}},
        {"PageSize=Letter cpi=10", "Letter", 612, {80, 63}, {}},
        {"media=A5 cpi=12 lpi=8", "A5", 420, {64, 62}, {}},
        {"landscape", "A4", 842, {161, 46}, {}},
        {"cpi=0 lpi=abc",
         "A4",
         595,
         {111, 67},
         {"cpi=0 is not a number from 1 to 100, using the font's width",
          "lpi=abc is not a number from 1 to 100, using 6"}},
        {"cpi=101 lpi=6x",
         "A4",
         595,
         {111, 67},
         {"cpi=101 is not a number from 1 to 100, using the font's width",
          "lpi=6x is not a number from 1 to 100, using 6"}},
        {"cpi=1 lpi=1", "A4", 595, {7, 11}, {}},
        {"cpi=7.5", "A4", 595, {58, 67}, {}},
        {"PageSize=Tabloid", "A4", 595, {111, 67}, {"unknown page size \"Tabloid\", using A4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ReadSettings read = readTextSettings(parseJobOptions(c.options), builtInPapers(), "");
        EXPECT_EQ(read.settings.paper.name, c.paper);
        EXPECT_EQ(read.settings.paper.width, c.width);
        const Grid grid = gridOf(read.settings, kFontCell);
        EXPECT_EQ(grid.columns, c.grid.columns);
        EXPECT_EQ(grid.linesPerPage, c.grid.linesPerPage);
        // A bad value does not fail the job: it falls back and leaves one warning, in the order
        // shown. Trailing characters count as bad too, as in 6x.
        EXPECT_EQ(read.warnings, c.warnings);
    }
}

TEST(TextSettings, HanFormsFollowTheJobsLanguage) {
    struct Case {
        const char* locale;
        const char* want;
    };
    // Japanese and Chinese locales get their own forms, the Chinese ones split by country; the
    // rest, even an empty name, give ko. An encoding or @ suffix makes no difference.
    const Case cases[] = {
        {"", "ko"},
        {"C", "ko"},
        {"ko_KR.UTF-8", "ko"},
        {"en_US.UTF-8", "ko"},
        {"ja_JP.UTF-8", "ja"},
        {"zh_CN.UTF-8", "zh-cn"},
        {"zh_TW", "zh-tw"},
        {"zh_HK.UTF-8", "zh-hk"},
        {"de_DE@euro", "ko"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(hanLanguage(c.locale), c.want);
    }
}

}  // namespace
}  // namespace zr::textfilter
