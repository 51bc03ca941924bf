/*
 * Checks the path from a printer description to the sheet a job prints on: parsePpdPapers reads
 * the sizes, choosePaper picks one by the job's options, and wantsLandscape and turned deal with
 * orientation. The shipped PPD serves as the list for the choosing tests, so their expected names
 * depend on the sizes in that file.
 */
#include "textfilter/paper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zr::textfilter {
namespace {

// One margin `m` serves all four sides: A4 at 595 x 842 with 18 has a printable box from 18, 18 to
// 577, 824.
Paper sheet(const char* name, double w, double h, double m) {
    return Paper{name, w, h, m, m, w - m, h - m};
}

// The queue's own PPD, as CUPS hands it to the filter.
PaperList shippedPpd() {
    std::ifstream in(ZR_SOURCE_DIR "/packaging/zerilon-pdf.ppd");
    std::stringstream text;
    text << in.rdbuf();
    return parsePpdPapers(text.str());
}

TEST(Paper, ReadsTheShippedPpd) {
    const PaperList list = shippedPpd();
    EXPECT_EQ(list.defaultName, "A4");
    ASSERT_EQ(list.papers.size(), 5u);
    EXPECT_EQ(list.papers[0], sheet("A4", 595, 842, 18));
    EXPECT_EQ(list.papers[1], sheet("Letter", 612, 792, 18));
    // The built-in sizes are the shipped PPD's, for a filter run without one.
    EXPECT_EQ(builtInPapers().papers, list.papers);
}

// A size is kept only with two positive numbers in quotes, so Bad, Neg and NoQuotes are dropped,
// as is the commented-out line. Wide loses just its area, whose right edge of 600 lies beyond the
// width of 500, and gets the full sheet as its box.
TEST(Paper, KeepsWhatItCanOfABrokenPpd) {
    const PaperList list = parsePpdPapers(
        "*DefaultPageSize: Odd\r\n"
        "*PaperDimension Odd/Odd Size: \"300 400\"\r\n"
        "*ImageableArea Odd/Odd Size: \"10 20 290 380\"\r\n"
        "*PaperDimension Bad/Bad: \"300\"\n"
        "*PaperDimension Neg/Neg: \"-5 100\"\n"
        "*PaperDimension Wide: \"500 300\"\n"
        "*ImageableArea Wide: \"0 0 600 300\"\n"  // larger than its sheet: ignored
        "*% *PaperDimension Comment: \"1 1\"\n"
        "*PaperDimension NoQuotes: 100 100\n");
    // The Odd lines end in CR LF; a carriage return left on the name would fail here.
    EXPECT_EQ(list.defaultName, "Odd");
    ASSERT_EQ(list.papers.size(), 2u);
    EXPECT_EQ(list.papers[0], (Paper{"Odd", 300, 400, 10, 20, 290, 380}));
    EXPECT_EQ(list.papers[1], (Paper{"Wide", 500, 300, 0, 0, 500, 300}));
    EXPECT_TRUE(parsePpdPapers("").papers.empty());
}

TEST(Paper, ChoosesWhatTheJobAsksFor) {
    struct Case {
        const char* options;
        const char* want;
        const char* unknown;  // the name reported as not found, or ""
    };
    // PageSize goes before media, but an unknown PageSize gives way to a media that is found, and
    // then nothing is reported. In a media list the words that name no size are passed over. The
    // 8.5 x 11 inches of the PWG name are 612 x 792 points, which is Letter.
    const Case cases[] = {
        {"", "A4", ""},
        {"PageSize=Letter", "Letter", ""},
        {"PageSize=letter", "Letter", ""},
        {"PageRegion=A5", "A5", ""},
        {"media=Legal", "Legal", ""},
        {"media=Plain,A3,Auto", "A3", ""},
        {"media=na_letter_8.5x11in", "Letter", ""},
        {"media=iso_a5_148x210mm", "A5", ""},
        {"PageSize=A3 media=Letter", "A3", ""},
        {"PageSize=Tabloid media=Letter", "Letter", ""},
        {"PageSize=Tabloid", "A4", "Tabloid"},
        {"media=iso_b5_176x250mm", "A4", "iso_b5_176x250mm"},
        {"media=x_12x", "A4", "x_12x"},
    };
    const PaperList list = shippedPpd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Declared inside the loop so that a name reported by one case cannot show up in the next.
        std::optional<std::string> unknown;
        EXPECT_EQ(choosePaper(list, parseJobOptions(c.options), &unknown).name, c.want);
        EXPECT_EQ(unknown.value_or(""), c.unknown);
    }
    // A default that names no size: the first one.
    PaperList noDefault = list;
    // Changed in a copy, and to a name the list lacks, so the choice has to fall back on the first
    // entry.
    noDefault.defaultName = "Tabloid";
    EXPECT_EQ(choosePaper(noDefault, {}).name, "A4");
    // No sizes at all: the built-in ones.
    EXPECT_EQ(choosePaper(PaperList{}, parseJobOptions("PageSize=Letter")).name, "Letter");
}

TEST(Paper, LandscapeTurnsTheSheetAndItsBox) {
    // Left and bottom trade places, as do right and top: 10, 20, 585, 812 becomes 20, 10, 812,
    // 585. Unequal margins make a mixed-up pair visible.
    const Paper turnedA4 = turned(Paper{"A4", 595, 842, 10, 20, 585, 812});
    EXPECT_EQ(turnedA4, (Paper{"A4", 842, 595, 20, 10, 812, 585}));
    struct Case {
        const char* options;
        bool landscape;
    };
    // An explicit orientation-requested outranks a bare landscape, as the last case shows.
    const Case cases[] = {
        {"", false},
        {"landscape", true},
        {"nolandscape", false},
        {"orientation-requested=4", true},
        {"orientation-requested=5", true},
        {"orientation-requested=3", false},
        {"orientation-requested=3 landscape", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(wantsLandscape(parseJobOptions(c.options)), c.landscape);
    }
}

}  // namespace
}  // namespace zr::textfilter
