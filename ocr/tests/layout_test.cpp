#include "ocr/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ocr/tests/ink_page.h"

namespace zr::ocr {
namespace {

using Page = testing::InkPage;

bool crosses(const Rect& block, int x) {
    return block.left < x && x < block.right;
}

TEST(Layout, TwoColumnsUnderATitleAreReadLeftColumnFirst) {
    Page page(2000, 1400);
    page.line(100, 60, 1500, 60);  // the title, across both columns
    for (int y = 200; y < 1300; y += 60) page.line(100, y, 940);
    for (int y = 230; y < 1000; y += 60) page.line(1060, y, 1900);  // lines not level with the left
    const std::vector<Rect> blocks = findBlocks(page.bitmap());
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_LT(blocks[0].bottom, 200) << "the title first, alone";
    EXPECT_LE(blocks[1].right, 1000);
    EXPECT_LT(blocks[1].top, 210);
    EXPECT_GT(blocks[1].bottom, 1280) << "the whole left column";
    EXPECT_GE(blocks[2].left, 1000);
    EXPECT_GT(blocks[2].bottom, 980) << "the whole right column";
    EXPECT_FALSE(crosses(blocks[1], 1000));
    EXPECT_FALSE(crosses(blocks[2], 1000));
}

// One long line among short ones, with a word space a line wide where the
// short ones end, is no column: read apart, its end came back after the next
// heading. Two columns whose lines are not level make one band, and are still
// columns.
TEST(Layout, OneLongLineAmongShortOnesIsNoColumn) {
    Page page(2000, 900);
    for (int y = 100; y < 700; y += 60) page.line(100, y, y == 340 ? 940 : 860);
    page.line(1000, 340, 1800);  // the long line's end, past a gap a line wide
    for (const Rect& block : findBlocks(page.bitmap()))
        EXPECT_FALSE(block.left >= 900 && block.right > 1700) << "the line's end alone";
}

// A code block's prompts ("pgupgrade:") line up down the block with a space
// after each as wide as a line is tall: a gap, but the lines go on across it.
// Read as a column of prompts and a column of messages, the prompts came out
// three in a row. A short title atop the left column, beside the right one's
// lines, still starts real columns.
TEST(Layout, PromptsAreReadWithTheirMessagesAndATitleAtopAColumnIsNot) {
    Page code(2000, 900);
    for (int y = 100; y < 300; y += 60) code.line(100, y, 1800);
    for (int y = 400; y < 700; y += 60) code.line(100, y, 400), code.line(450, y, 1100 + y);
    for (const Rect& block : findBlocks(code.bitmap()))
        EXPECT_FALSE(block.top < 690 && block.bottom > 410 && block.right < 430)
            << "prompts apart from their messages";

    Page title(2000, 1400);
    title.line(100, 100, 400, 80);
    for (int y = 100; y < 1300; y += 60) title.line(1060, y, 1900);
    for (int y = 220; y < 1300; y += 60) title.line(100, y, 940);
    const std::vector<Rect> blocks = findBlocks(title.bitmap());
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const Rect& block) {
        return block.left >= 1000 && block.top <= 110 && block.bottom > 1250;
    })) << "the whole right column";
    for (const Rect& block : blocks) EXPECT_FALSE(crosses(block, 1000));
}

// Ruled tables in the left column ink every row they span, and the right
// column's lines joined their rows in bands a table tall; measured from those,
// the usual line was wider than the gutter and the page was read across.
TEST(Layout, TwoColumnsBesideARuledTable) {
    Page page(2000, 1600);
    for (int top : {100, 600, 1100}) {  // three tables, a paragraph beside each
        for (int x : {100, 500, 940}) page.ink(x, top, x + 3, top + 378);
        for (int y = top; y <= top + 375; y += 125) page.ink(100, y, 943, y + 3);
        for (int y = top + 40; y < top + 375; y += 125)
            page.line(120, y, 480), page.line(520, y, 920);
        for (int y = top + 10; y < top + 360; y += 62) page.line(1060, y, 1900);
    }
    const std::vector<Rect> blocks = findBlocks(page.bitmap());
    ASSERT_FALSE(blocks.empty());
    for (const Rect& block : blocks)
        EXPECT_FALSE(block.left < 940 && block.right > 1060) << "across the gutter";
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const Rect& block) {
        return block.left >= 1000 && block.top <= 110 && block.bottom > 1450;
    })) << "the whole right column";
}

// Lines below two columns that lie in the left one alone (reaching a little
// into the gutter, as a scan's lines lean) are more of it, read before the
// right column; a line across the gutter below them comes after both.
TEST(Layout, TheLeftColumnGoingOnBelowTheRightOne) {
    Page page(2000, 1600);
    for (int y = 100; y < 1000; y += 60) page.line(100, y, 940), page.line(1060, y, 1900);
    page.line(120, 1000, 1030), page.line(120, 1060, 700);
    page.line(100, 1300, 1800);
    const std::vector<Rect> blocks = findBlocks(page.bitmap());
    ASSERT_GE(blocks.size(), 3u);
    std::size_t left = 0;
    while (left < blocks.size() && blocks[left].left < 1000) ++left;
    ASSERT_GT(left, 0u);
    for (std::size_t i = 0; i < left; ++i)
        EXPECT_LE(blocks[i].right, 1040) << "clear of the right column";
    EXPECT_GT(blocks[left - 1].bottom, 1080) << "the left column's last lines before the right";
    EXPECT_GE(blocks[left].left, 1000);
    EXPECT_LT(blocks[left].top, 110);
    EXPECT_GT(blocks.back().top, 1200) << "the line across the page last";
    EXPECT_GT(blocks.back().right, 1700);
}

// A copier's specks that the cleaning left in the gutter do not run the
// columns together: seen over the columns' lines, the gutter is still white.
TEST(Layout, TwoColumnsWithSpecksInTheGutter) {
    Page page(2000, 1400);
    for (int y = 100; y < 1300; y += 60) page.line(100, y, 940), page.line(1060, y, 1900);
    for (int y = 130; y < 1200; y += 170) page.ink(980 + y % 40, y, 983 + y % 40, y + 3);
    const std::vector<Rect> blocks = findBlocks(page.bitmap());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(crosses(blocks[0], 1000));
    EXPECT_FALSE(crosses(blocks[1], 1000));
}

// Specks of two lines that lie side by side in the gutter close it, seen over
// both, and cut the columns into two sections; the sections' gaps line up, so
// they are one pair of columns, read left column first: read section by
// section, a two-column copy came back with its halves interleaved.
TEST(Layout, TwoColumnsCutInTwoByTheirGutterSpecks) {
    Page page(2000, 1400);
    for (int y = 100; y < 1300; y += 60) page.line(100, y, 940), page.line(1060, y, 1900);
    page.ink(995, 710, 999, 714);   // in the line at 700
    page.ink(999, 770, 1003, 774);  // in the next one: together 8 pixels wide
    const std::vector<Rect> blocks = findBlocks(page.bitmap());
    ASSERT_GE(blocks.size(), 2u);
    std::size_t left = 0;
    while (left < blocks.size() && blocks[left].right <= 1000) ++left;
    ASSERT_GT(left, 0u);
    for (std::size_t i = left; i < blocks.size(); ++i)
        EXPECT_GE(blocks[i].left, 1000) << "block " << i << ": the right column after the left";
    EXPECT_GT(blocks[left - 1].bottom, 1280) << "the left column down to its end first";
}

// Specks a copier left between the lines are bands of their own, but no
// measure of the lines' height for the columns: taken for one, a few pixels,
// it made word spaces gaps and ran a two-column copy's columns together.
TEST(Layout, TwoColumnsWithSpecksBetweenTheLines) {
    Page page(2000, 1400);
    for (int y = 100; y < 1300; y += 60) {
        page.line(100, y, 940), page.line(1060, y, 1900);
        page.ink(200 + y, y + 47, 205 + y, y + 52);
    }
    const std::vector<Rect> blocks = findBlocks(page.bitmap());
    ASSERT_FALSE(blocks.empty());
    for (const Rect& block : blocks) EXPECT_FALSE(crosses(block, 1000));
    EXPECT_LT(blocks.front().right, 1000) << "the left column first";
    EXPECT_GT(blocks.back().left, 1000);
}

// A table's rules that a photo's threshold keeps in pieces are bands of their
// own, a few pixels tall, one above and below every row. Taken for the usual
// line, they made word spaces gaps and each word a column, read down the page.
TEST(Layout, RulesInPiecesAreNoMeasureOfTheLines) {
    Page page(2000, 800);
    for (int y = 100; y < 700; y += 120) {
        page.line(100, y, 1900);  // its words' spaces line up from line to line
        for (int x = 100; x < 1900; x += 140) page.ink(x, y + 60, x + 100, y + 65);
    }
    for (const Rect& block : findBlocks(page.bitmap()))
        EXPECT_GT(block.right - block.left, 1000) << block.left << ".." << block.right;
}

// Lines of two columns that are not level run together into one band when
// seen across the page: a column's lines are seen in its own block.
TEST(Layout, UsualLineHeightOfColumnsNotLevel) {
    Page page(2000, 1000);
    for (int y = 100; y < 900; y += 60) page.line(100, y, 940), page.line(1060, y + 30, 1900);
    EXPECT_EQ(usualLineHeight(page.bitmap(), {{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}}), 40);
    EXPECT_EQ(usualLineHeight(page.bitmap(), {}), 0);
}

// Letters as a page's ink has them: strokes 4 pixels wide every 16, a quarter
// of the line's box inked, with a word space every 8 strokes.
void strokes(Page& page, int left, int top, int right, int height = 40) {
    for (int x = left; x + 4 <= right; x += 16)
        if ((x - left) / 16 % 8 != 7) page.ink(x, top, x + 4, top + height);
}

// A table of two columns and three rows, its rules whole, its cells' text short
// of the rules.
void ruledTable(Page& p) {
    for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
    for (int y : {80, 160, 240, 327}) p.ink(80, y, 1603, y + 3);
    for (int y : {100, 180, 260}) strokes(p, 100, y, 700), strokes(p, 825, y, 1500);
}

// A table of two columns and three rows as a copier leaves it: its rules broken
// by drop-outs and stepping from row to row where the page was levelled.
void copiedTable(Page& p) {
    for (int x : {80, 800, 1600})
        for (int y = 80; y < 330; y += 30) p.ink(x, y, x + 3, y + 27);
    for (int y : {80, 160, 240, 327})
        for (int x = 80; x < 1600; x += 100) p.ink(x, y + x / 400, x + 97, y + x / 400 + 3);
    for (int y : {100, 180, 260}) strokes(p, 100, y, 700), strokes(p, 825, y, 1500);
}

// Ink that looks like text and that no line of a reading covers is found, one
// box per line; what the reading covered, the tails of its letters, rules of
// a table, specks and solid areas are not.
TEST(Layout, LinesNoReadingCovers) {
    struct Case {
        const char* name;
        void (*draw)(Page&);
        std::vector<Rect> read;
        std::vector<int> tops;  // of the lines expected, each within a few pixels
    };
    const Case cases[] = {
        {"every line read",
         [](Page& p) { strokes(p, 100, 100, 1500), strokes(p, 100, 200, 1500); },
         {{100, 100, 1500, 140}, {100, 200, 1500, 240}},
         {}},
        {"the paragraph after a heading lost",
         [](Page& p) {
             strokes(p, 100, 40, 900, 90);
             strokes(p, 100, 200, 1500), strokes(p, 100, 260, 1200);
         },
         {{100, 40, 900, 130}},
         {200, 260}},
        {"tails of letters below a line's box",
         [](Page& p) { strokes(p, 100, 100, 1500), strokes(p, 100, 150, 1500, 12); },
         {{100, 100, 1500, 140}},
         {}},
        {"cells of a ruled table, one box each",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240, 327}) p.ink(80, y, 1603, y + 3);
             strokes(p, 100, 100, 700), strokes(p, 820, 100, 1500);
             strokes(p, 100, 180, 700), strokes(p, 820, 180, 1500);
             strokes(p, 100, 260, 700);
         },
         {{100, 400, 1500, 440}},
         {100, 100, 180, 180, 260}},
        {"cells filled up to the rule between them, still one box each",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240, 327}) p.ink(80, y, 1603, y + 3);
             for (int y : {100, 180, 260}) strokes(p, 100, y, 780), strokes(p, 825, y, 1500);
         },
         {{100, 400, 1500, 440}},
         {100, 100, 180, 180, 260, 260}},
        {"a copier's rules, broken and stepping from row to row",
         copiedTable,
         {{100, 100, 700, 140}, {100, 180, 700, 220}, {100, 260, 700, 300}},
         {100, 180, 260}},
        {"a speck, a dash and a solid area",
         [](Page& p) {
             p.ink(300, 100, 306, 140);
             p.ink(500, 100, 560, 140), p.ink(570, 100, 630, 140);
             p.ink(100, 300, 900, 340);
         },
         {{100, 400, 1500, 440}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1700, 500);
        c.draw(page);
        const std::vector<Rect> found = uncoveredLines(page.bitmap(), c.read, 40);
        std::vector<int> tops;
        for (const Rect& box : found) tops.push_back(box.top);
        ASSERT_EQ(found.size(), c.tops.size()) << ::testing::PrintToString(tops);
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].top, c.tops[i], 12);
            EXPECT_GT(found[i].bottom, c.tops[i] + 40);
        }
    }
}

// Rules of a table, whole or as a copier breaks them, are found to be painted
// out before the page is read; text, a bar and a solid area are not.
TEST(Layout, RulesAreFoundAndTextIsNot) {
    struct Point {
        int x, y;
    };
    struct Case {
        const char* name;
        void (*draw)(Page&);
        std::vector<Point> rules;  // pixels of rules, each in some box
        std::vector<Point> kept;   // pixels of ink in none
    };
    const Case cases[] = {
        {"a ruled table",
         ruledTable,
         {{81, 200}, {801, 120}, {1601, 300}, {1000, 81}, {400, 328}},
         {{101, 101}, {101, 138}, {826, 190}, {1485, 270}}},
        {"a copier's rules, broken and stepping from row to row",
         copiedTable,
         {{81, 200}, {801, 125}, {1000, 83}, {1500, 244}},
         {{101, 101}, {826, 190}, {1485, 270}}},
        {"text, an underline, a bar and a solid area",
         [](Page& p) {
             strokes(p, 100, 100, 1500), strokes(p, 100, 160, 1500, 100);
             p.ink(100, 262, 900, 265);
             p.ink(100, 300, 1500, 312);
             p.ink(100, 400, 900, 440);
         },
         {{500, 263}},
         {{101, 120}, {101, 200}, {500, 306}, {500, 420}}},
        {"a rule blurred to a sixth of a line beside a bar a third of a line wide",
         [](Page& p) {
             p.ink(600, 100, 607, 400);
             p.ink(700, 100, 714, 400);
         },
         {{603, 250}},
         {{707, 250}}},
        {"a shaded box whose faint ink is noise, solid in a few columns",
         [](Page& p) {
             // A fifth of the box's pixels, scattered; every twelfth column whole.
             unsigned seed = 1;
             for (int y = 100; y < 300; ++y)
                 for (int x = 100; x < 1500; ++x) {
                     seed = seed * 1103515245u + 12345u;
                     if ((seed >> 16) % 5 == 0 || x % 12 == 0) p.ink(x, y, x + 1, y + 1);
                 }
         },
         {},
         {{600, 200}, {612, 150}, {1404, 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1700, 500);
        c.draw(page);
        const std::vector<Rect> rules = findRules(page.bitmap(), 40);
        auto covered = [&](Point p) {
            return std::any_of(rules.begin(), rules.end(), [&](const Rect& r) {
                return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
            });
        };
        for (const Point& p : c.rules) EXPECT_TRUE(covered(p)) << p.x << "," << p.y;
        for (const Point& p : c.kept) EXPECT_FALSE(covered(p)) << p.x << "," << p.y;
    }
}

// A ruled table's cells are found from its rules, whole, as a copier breaks
// them or as a fax keeps them, row by row; a box around a note, rules that are
// no grid, and a table ruled only across have none.
TEST(Layout, CellsOfARuledTable) {
    struct Case {
        const char* name;
        void (*draw)(Page&);
        std::vector<Rect> cells;  // each within a few pixels
    };
    const std::vector<Rect> grid = {{83, 83, 800, 160},  {803, 83, 1600, 160},
                                    {83, 163, 800, 240}, {803, 163, 1600, 240},
                                    {83, 243, 800, 327}, {803, 243, 1600, 327}};
    const Case cases[] = {
        {"a ruled table", ruledTable, grid},
        {"a copier's rules, broken and stepping from row to row", copiedTable, grid},
        {"a rule across found in two pieces, far apart and a little out of line",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 240, 327}) p.ink(80, y, 1603, y + 3);
             p.ink(80, 160, 700, 163), p.ink(900, 162, 1603, 165);
         },
         grid},
        {"a rule across that starts short of the table's side",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 327}) p.ink(80, y, 1603, y + 3);
             p.ink(130, 240, 1603, 243);
         },
         grid},
        {"a fax's rules across, kept only in pieces, none in one row's left column",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240, 327})
                 for (int x = y == 240 ? 900 : 90; x < 1560; x += 300) p.ink(x, y, x + 60, y + 3);
             for (int y : {100, 180, 260}) strokes(p, 100, y, 700), strokes(p, 825, y, 1500);
         },
         grid},
        {"a side too faint to be found, where the rules across end",
         [](Page& p) {
             for (int x : {80, 800}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240, 327}) p.ink(80, y, 1603, y + 3);
         },
         {{83, 83, 800, 160},
          {803, 83, 1593, 160},
          {83, 163, 800, 240},
          {803, 163, 1593, 240},
          {83, 243, 800, 327},
          {803, 243, 1593, 327}}},
        {"a rule across cut short by a drop-out, the side beyond it too faint to be found",
         [](Page& p) {
             for (int x : {80, 800}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 240, 327}) p.ink(80, y, 1603, y + 3);
             p.ink(80, 160, 1300, 163);
         },
         {{83, 83, 800, 160},
          {803, 83, 1593, 160},
          {83, 163, 800, 240},
          {803, 163, 1593, 240},
          {83, 243, 800, 327},
          {803, 243, 1593, 327}}},
        {"rules across that end together, short of a side lost, the text going on beyond",
         [](Page& p) {
             for (int x : {80, 800}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240, 327}) p.ink(80, y, 1103, y + 3);
             for (int y : {100, 180, 260}) strokes(p, 100, y, 700), strokes(p, 825, y, 1500);
         },
         {{83, 83, 800, 160},
          {803, 83, 1485, 160},
          {83, 163, 800, 240},
          {803, 163, 1485, 240},
          {83, 243, 800, 327},
          {803, 243, 1485, 327}}},
        {"a fax's rules across made from pieces, a longer rule under the table",
         [](Page& p) {
             for (int x : {80, 800, 1200}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240})
                 for (int x = 90; x < 1160; x += 300) p.ink(x, y, x + 60, y + 3);
             p.ink(80, 327, 1603, 330);
             for (int y : {100, 180, 260}) strokes(p, 100, y, 700), strokes(p, 825, y, 1100);
         },
         {{83, 83, 800, 160},
          {803, 83, 1200, 160},
          {83, 163, 800, 240},
          {803, 163, 1200, 240},
          {83, 243, 800, 327},
          {803, 243, 1200, 327}}},
        {"two tables side by side, their rows in turn down the page",
         [](Page& p) {
             for (int x : {80, 440, 800}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160, 240, 327}) p.ink(80, y, 803, y + 3);
             for (int x : {900, 1250, 1600}) p.ink(x, 100, x + 3, 303);
             for (int y : {100, 200, 300}) p.ink(900, y, 1603, y + 3);
         },
         {{83, 83, 440, 160},
          {443, 83, 800, 160},
          {903, 103, 1250, 200},
          {1253, 103, 1600, 200},
          {83, 163, 440, 240},
          {443, 163, 800, 240},
          {903, 203, 1250, 300},
          {1253, 203, 1600, 300},
          {83, 243, 440, 327},
          {443, 243, 800, 327}}},
        {"a table ruled down between its columns only",
         [](Page& p) {
             p.ink(800, 80, 803, 330);
             for (int y : {80, 160, 327}) p.ink(80, y, 1603, y + 3);
         },
         {{90, 83, 800, 160}, {803, 83, 1593, 160}, {90, 163, 800, 327}, {803, 163, 1593, 327}}},
        {"rules across that stop far short of the table's side",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 160}) p.ink(300, y, 1603, y + 3);
         },
         {}},
        {"a rule down between rules across that end apart",
         [](Page& p) {
             p.ink(800, 80, 803, 330);
             p.ink(80, 80, 1603, 83), p.ink(300, 327, 1300, 330);
         },
         {}},
        {"a box around a note",
         [](Page& p) {
             for (int x : {80, 1600}) p.ink(x, 80, x + 3, 330);
             for (int y : {80, 327}) p.ink(80, y, 1603, y + 3);
             strokes(p, 100, 100, 1500), strokes(p, 100, 160, 1500);
         },
         {}},
        {"a table ruled only across",
         [](Page& p) {
             for (int y : {80, 160, 240, 327}) p.ink(80, y, 1603, y + 3);
             for (int y : {100, 180, 260}) strokes(p, 100, y, 700), strokes(p, 825, y, 1500);
         },
         {}},
        {"rules down the page that stop short of the next rule across",
         [](Page& p) {
             for (int x : {80, 800, 1600}) p.ink(x, 80, x + 3, 200);
             for (int y : {80, 327}) p.ink(80, y, 1603, y + 3);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1700, 500);
        c.draw(page);
        const std::vector<Rect> cells = tableCells(page.bitmap(), findRules(page.bitmap(), 40),
                                                   findRulePieces(page.bitmap(), 40), 40);
        ASSERT_EQ(cells.size(), c.cells.size()) << ::testing::PrintToString(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(cells[i].left, c.cells[i].left, 6);
            EXPECT_NEAR(cells[i].top, c.cells[i].top, 6);
            EXPECT_NEAR(cells[i].right, c.cells[i].right, 6);
            EXPECT_NEAR(cells[i].bottom, c.cells[i].bottom, 6);
        }
    }
}

// What a fax keeps of a thin rule across, runs of a line or more, are pieces
// of rules; a stroke with a letter on it, a bar, a rule long enough to be one
// by itself and a run under a line long are not.
// A table's rule down that a copier left in dots is found from the gutter its
// rows share; a gutter with no rule in it, letters lined up in it, a rule
// found whole and a table with no rule down at all give none.
TEST(Layout, RulesDownThatATablesRowsLost) {
    struct Case {
        const char* name;
        void (*middle)(Page&);  // what runs down between the table's columns
        bool leftSide;
        bool found;
    };
    const Case cases[] = {
        {"a rule in dots",
         [](Page& p) {
             for (int y = 80; y < 330; y += 12) p.ink(800, y, 803, y + 5);
         },
         true, true},
        {"no rule: a gutter alone", [](Page&) {}, true, false},
        {"letters lined up in the gutter",
         [](Page& p) {
             for (int y : {100, 180, 260}) p.ink(800, y, 803, y + 40);
         },
         true, false},
        {"a rule found whole", [](Page& p) { p.ink(800, 80, 803, 330); }, true, false},
        {"a rule in dots, but no rule down found",
         [](Page& p) {
             for (int y = 80; y < 330; y += 12) p.ink(800, y, 803, y + 5);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1700, 400);
        if (c.leftSide) page.ink(80, 80, 83, 330);
        for (int y : {80, 160, 240, 327}) page.ink(80, y, 1603, y + 3);
        for (int y : {100, 180, 260}) strokes(page, 100, y, 700), strokes(page, 825, y, 1500);
        c.middle(page);
        const std::vector<Rect> rules = findRules(page.bitmap(), 40);
        const std::vector<Rect> lost = gutterRules(page.bitmap(), rules, 40);
        ASSERT_EQ(lost.size(), c.found ? 1u : 0u);
        if (!c.found) continue;
        EXPECT_LE(lost[0].left, 801);
        EXPECT_GE(lost[0].right, 803);
        EXPECT_LE(lost[0].top, 84);
        EXPECT_GE(lost[0].bottom, 326);
        std::vector<Rect> all = rules;
        all.push_back(lost[0]);
        EXPECT_EQ(tableCells(page.bitmap(), all, {}, 40).size(), 6u);
    }
}

// A block's lines: a fax's line broken across in two pieces is one line, and a
// speck below it goes with it.
TEST(Layout, LinesOfABlock) {
    Page page(1000, 400);
    page.ink(100, 100, 900, 115), page.ink(100, 120, 900, 140);  // one line in two pieces
    page.ink(400, 160, 404, 164);                                // a speck
    page.line(100, 220, 900);
    const std::vector<Rect> lines = linesOf(page.bitmap(), {50, 50, 950, 350}, 40);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].top, 50);
    EXPECT_GT(lines[0].bottom, 164);
    EXPECT_LT(lines[0].bottom, 220);
    EXPECT_EQ(lines[1].top, lines[0].bottom);
    EXPECT_EQ(lines[1].bottom, 350);
    EXPECT_EQ(lines[1].left, 50);
    EXPECT_EQ(lines[1].right, 950);
}

// A fax's thin rule across comes out in dashes: three in a row at least, each
// within two lines of the next, are a rule; fewer, or far apart, are not.
TEST(Layout, DashedRulesAcross) {
    struct Case {
        const char* name;
        std::vector<int> dashes;  // left ends of dashes 60 wide, in one row
        std::size_t found;
    };
    const Case cases[] = {
        {"a row of dashes", {100, 200, 300, 400}, 4},
        {"three", {100, 200, 300}, 3},
        {"two", {100, 200}, 0},
        {"three, the last far beyond", {100, 200, 600}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1000, 400);
        for (int x : c.dashes) page.ink(x, 200, x + 60, 203);
        page.line(100, 100, 900);  // text above, a line clear of the dashes
        EXPECT_EQ(dashedRules(findRulePieces(page.bitmap(), 40), 40).size(), c.found);
    }
    Page two(1000, 400);  // two rows of two dashes each, in line with neither
    for (int x : {100, 200}) two.ink(x, 100, x + 60, 103), two.ink(x + 50, 300, x + 110, 303);
    EXPECT_TRUE(dashedRules(findRulePieces(two.bitmap(), 40), 40).empty());
}

TEST(Layout, PiecesOfRulesAcross) {
    struct Case {
        const char* name;
        void (*draw)(Page&);
        std::size_t pieces;
    };
    const Case cases[] = {
        {"a fax's rule across",
         [](Page& p) {
             for (int x = 100; x < 1300; x += 300) p.ink(x, 200, x + 60, 203);
         },
         4},
        {"a stroke with a letter on it",
         [](Page& p) {
             p.ink(100, 200, 160, 203), p.ink(110, 175, 114, 199), p.ink(140, 175, 144, 199);
         },
         0},
        {"a bar", [](Page& p) { p.ink(100, 200, 160, 214); }, 0},
        {"a rule by itself", [](Page& p) { p.ink(100, 200, 600, 203); }, 0},
        {"a dash", [](Page& p) { p.ink(100, 200, 130, 203); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1700, 500);
        c.draw(page);
        EXPECT_EQ(findRulePieces(page.bitmap(), 40).size(), c.pieces);
    }
}

// What a copier's drop-out left of a rule across beyond the gap is too short to
// be a rule; in line with the rest of it, it is one.
TEST(Layout, PiecesInLineWithARuleAcross) {
    const std::vector<Rect> rules = {{600, 500, 1900, 504}, {1000, 400, 1004, 900}};
    struct Case {
        const char* name;
        Rect piece;
        bool inLine;
    };
    const Case cases[] = {
        {"beyond the rule's start, past a drop-out", {400, 501, 540, 505}, true},
        {"beyond its end, a little out of line", {1950, 505, 2000, 509}, true},
        {"a dash in a line of text below it", {400, 560, 540, 564}, false},
        {"in line but far from its ends", {100, 501, 200, 505}, false},
        {"within the rule itself", {700, 501, 800, 505}, false},
        {"beside the rule down only", {1010, 700, 1100, 704}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(piecesInLine({c.piece}, rules, 40).size(), c.inLine ? 1u : 0u);
    }
    EXPECT_TRUE(piecesInLine({{400, 501, 540, 505}}, rules, 0).empty());
}

// A block that holds a table is read as what lies above it, its cells row by
// row, and what lies below it, clear of its outer rules; other blocks, and one
// with a single cell in it, are left as they are. A strip above or below too
// low for a line, where an outer rule's blurred edge is all there is, is not
// read.
TEST(Layout, ABlockWithATableIsReadCellByCell) {
    const std::vector<Rect> cells = {{100, 300, 500, 400},
                                     {500, 300, 900, 400},
                                     {100, 400, 500, 500},
                                     {500, 400, 900, 500},
                                     {1100, 300, 1500, 400}};
    const std::vector<Rect> blocks = {
        {80, 50, 920, 700}, {1000, 50, 1900, 200}, {1000, 250, 1900, 700}};
    const std::vector<Rect> expected = {{80, 50, 920, 290},
                                        cells[0],
                                        cells[1],
                                        cells[2],
                                        cells[3],
                                        {80, 510, 920, 700},
                                        {1000, 50, 1900, 200},
                                        {1000, 250, 1900, 700}};
    EXPECT_EQ(withTableCells(blocks, cells, 40), expected);
    EXPECT_EQ(withTableCells(blocks, {}, 40), blocks);
    const std::vector<Rect> tight = {{80, 280, 920, 525}};
    EXPECT_EQ(withTableCells(tight, cells, 40),
              std::vector<Rect>(cells.begin(), cells.begin() + 4));
    // A row between two found (its cells not found) is read across.
    const std::vector<Rect> gapped = {
        cells[0], cells[1], {100, 500, 500, 600}, {500, 500, 900, 600}};
    const std::vector<Rect> across = {
        cells[0], cells[1], {80, 410, 920, 490}, gapped[2], gapped[3]};
    EXPECT_EQ(withTableCells({{80, 280, 920, 625}}, gapped, 40), across);
}

// A page cut into a block a line (rules in pieces make each line taller than
// the usual band), or into columns across a table, holds a table's cells over
// blocks with one cell's middle each, or none: the blocks whose middles lie in
// one table, or in the box of those, are read as one, cell by cell, where the
// first of them was.
// A row of two cells whose lines stand a line apart is two rows whose rule
// was lost: read cell by cell, the first cell's second row came before the
// next cell's first.
TEST(Layout, RowsWhoseRuleWasLost) {
    const Rect left{100, 100, 500, 300}, right{500, 100, 900, 300};
    struct Case {
        const char* name;
        void (*draw)(Page&);
        std::vector<Rect> cells;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"two rows",
         [](Page& page) {
             for (int y : {110, 190}) page.line(110, y, 450), page.line(510, y, 850);
         },
         {left, right},
         {{100, 100, 500, 170}, {500, 100, 900, 170}, {100, 170, 500, 300}, {500, 170, 900, 300}}},
        {"two rows with a speck and what is left of the rule between",
         [](Page& page) {
             for (int y : {110, 190}) page.line(110, y, 450), page.line(510, y, 850);
             page.ink(300, 158, 304, 162);
             page.ink(520, 169, 880, 172);
         },
         {left, right},
         {{100, 100, 500, 170}, {500, 100, 900, 170}, {100, 170, 500, 300}, {500, 170, 900, 300}}},
        {"a row of wrapped cells",
         [](Page& page) {
             for (int y : {110, 166}) page.line(110, y, 450), page.line(510, y, 850);
         },
         {left, right},
         {left, right}},
        {"one cell of two lines beside a cell of one",
         [](Page& page) {
             page.line(110, 110, 450), page.line(110, 190, 450), page.line(510, 110, 850);
         },
         {left, right},
         {left, right}},
        // A fax's table whose rules across came out in pieces is found as one
        // row: its gaps between rows outnumber its wraps.
        {"a table found as one row, more rows than wraps",
         [](Page& page) {
             for (int y : {110, 200, 290, 345, 435}) page.line(110, y, 450), page.line(510, y, 850);
         },
         {{100, 100, 500, 500}, {500, 100, 900, 500}},
         {{100, 100, 500, 175},
          {500, 100, 900, 175},
          {100, 175, 500, 265},
          {500, 175, 900, 265},
          {100, 265, 500, 410},
          {500, 265, 900, 410},
          {100, 410, 500, 500},
          {500, 410, 900, 500}}},
        // Gaps as wide as the table's other gaps between a cell's lines are its
        // leading.
        {"a table with wide leading",
         [](Page& page) {
             for (int top : {100, 300, 500})
                 for (int y : {top + 10, top + 90}) page.line(110, y, 450), page.line(510, y, 850);
         },
         {left,
          right,
          {100, 300, 500, 500},
          {500, 300, 900, 500},
          {100, 500, 500, 700},
          {500, 500, 900, 700}},
         {left,
          right,
          {100, 300, 500, 500},
          {500, 300, 900, 500},
          {100, 500, 500, 700},
          {500, 500, 900, 700}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1000, 800);
        c.draw(page);
        EXPECT_EQ(rowsSplitAtGaps(page.bitmap(), c.cells, 40), c.expected);
    }
}

TEST(Layout, BlocksSplittingATableAreReadAsOne) {
    // One table at the lower left, another at the upper right.
    const std::vector<Rect> cells = {{100, 800, 500, 1000},
                                     {500, 800, 900, 1000},
                                     {1100, 100, 1500, 300},
                                     {1500, 100, 1900, 300}};
    const Rect left{80, 50, 920, 780}, right{1080, 350, 1920, 1000};
    struct Case {
        const char* name;
        std::vector<Rect> blocks;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        // Tables apart stay apart: joined, the block between the first table's
        // last row and the second's first took in the left column's text.
        {"a block a line",
         {left,
          {80, 810, 920, 860},
          {80, 870, 920, 920},
          {1080, 110, 1920, 160},
          {1080, 170, 1920, 220},
          right},
         {left,
          {100, 810, 500, 920},
          {500, 810, 900, 920},
          {1100, 110, 1500, 220},
          {1500, 110, 1900, 220},
          right}},
        // Joined only one after another, the columns' first blocks lay over the
        // right column's last one, read twice.
        {"columns across a table",
         {left, {80, 805, 490, 995}, {510, 805, 920, 900}, right, {510, 900, 920, 995}},
         {left, {100, 805, 500, 995}, {500, 805, 900, 995}, right}},
        // Beside a column of a table, a column of what lies above and below it:
        // read with the table, once, not in the table's strips and again alone.
        {"what lies above and below beside a column",
         {{80, 700, 490, 790},
          {80, 790, 490, 1000},
          {510, 700, 920, 1100},
          {80, 1000, 490, 1100},
          right},
         {{80, 700, 920, 790}, cells[0], cells[1], {80, 1010, 920, 1100}, right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withTableCells(c.blocks, cells, 40), c.expected);
    }
}

TEST(Layout, BandsOfRulesAlone) {
    Page page(2000, 1000);
    page.ink(600, 500, 1900, 504);                                      // found from 600 on
    for (int x = 100; x < 600; x += 60) page.ink(x, 501, x + 30, 504);  // its faint start
    page.ink(1000, 400, 1004, 900);                                     // a rule down
    page.line(100, 600, 1900);
    const std::vector<Rect> rules = {{600, 500, 1900, 504}, {1000, 400, 1004, 900}};
    struct Case {
        Rect block;
        bool rulesOnly;
    };
    const Case cases[] = {
        {{80, 490, 1920, 515}, true},   // the rule across, its start and the rule down
        {{80, 590, 1920, 650}, false},  // a line of text
        {{80, 490, 1920, 650}, false},  // the rule with the line under it
        {{80, 300, 1920, 380}, false},  // no ink at all
        {{900, 420, 1100, 480}, true},  // a piece of the rule down
    };
    for (const Case& c : cases)
        EXPECT_EQ(holdsRulesOnly(page.bitmap(), c.block, rules, 2), c.rulesOnly)
            << c.block.top << ".." << c.block.bottom;
    EXPECT_FALSE(holdsRulesOnly(page.bitmap(), {80, 490, 1920, 515}, {}, 2));
}

TEST(Layout, OneColumnStaysOneBlockAndHeadingsGetTheirOwn) {
    struct Case {
        const char* name;
        std::vector<int> heights;  // line heights, top to bottom
        std::size_t blocks;
    };
    const Case cases[] = {
        {"body lines only", {40, 40, 40, 40, 40, 40}, 1},
        {"a large heading over body lines", {90, 40, 40, 40, 40}, 2},
        {"a heading between two paragraphs", {40, 40, 40, 80, 40, 40, 40}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1600, 1000);
        int y = 50;
        for (int height : c.heights) {
            page.line(100, y, 1500, height);  // word gaps line up, as they can
            y += height + 25;
        }
        const std::vector<Rect> blocks = findBlocks(page.bitmap());
        ASSERT_EQ(blocks.size(), c.blocks);
        for (std::size_t i = 1; i < blocks.size(); ++i)
            EXPECT_LE(blocks[i - 1].bottom, blocks[i].top) << "top to bottom, no overlap";
    }
}

// A copy's specks far beyond the end of its lines are left out of their block
// (the engine read a line with specks two lines past its end as junk); ink
// nearer, or more of it (a rule down a table's side), stays in.
TEST(Layout, BlocksLeaveOutSpecksFarFromTheirLines) {
    struct Case {
        const char* name;
        Rect ink;         // drawn beside lines of text from x 100 to 900, 40 pixels tall
        int left, right;  // where the block's ink should begin and end
    };
    const Case cases[] = {
        {"a speck far to the right", {1500, 300, 1504, 304}, 100, 900},
        {"a speck far to the left", {10, 300, 14, 304}, 100, 900},
        {"a speck a line beyond", {950, 300, 954, 304}, 100, 954},
        {"a mark far off with more ink", {1500, 300, 1530, 330}, 100, 1530},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1600, 700);
        for (int y = 100; y < 600; y += 60) page.line(100, y, 900);
        page.ink(c.ink.left, c.ink.top, c.ink.right, c.ink.bottom);
        const std::vector<Rect> blocks = findBlocks(page.bitmap());
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_LE(blocks[0].left, c.left);
        EXPECT_GT(blocks[0].left, c.left - 40) << "half a line's pad at most";
        EXPECT_GE(blocks[0].right, c.right);
        EXPECT_LT(blocks[0].right, c.right + 40);
    }
}

TEST(Layout, EmptyPageHasNoBlocksAndNoSample) {
    Page page(300, 200);
    EXPECT_TRUE(findBlocks(page.bitmap()).empty());
    EXPECT_TRUE(sampleLines(page.bitmap(), 5).empty());
    EXPECT_EQ(lineDirection(page.bitmap()), Direction::upright);
    EXPECT_TRUE(findBlocks(Bitmap{}).empty());
}

TEST(Layout, SampleLinesSkipHeadingsAndSpreadOverThePage) {
    Page page(1600, 2000);
    page.line(100, 40, 1500, 100);  // a heading
    for (int y = 200; y < 1900; y += 60) page.line(100, y, 1500);
    const std::vector<Rect> sample = sampleLines(page.bitmap(), 5);
    ASSERT_EQ(sample.size(), 5u);
    EXPECT_GT(sample.front().top, 150);
    EXPECT_GT(sample.back().top, 1400);
    for (const Rect& line : sample) EXPECT_LT(line.bottom - line.top, 80);
}

// A photo's faint rules, thresholded, are rows of short dashes in bands of their
// own, more of them than text lines: as low as they are, they are no sample.
TEST(Layout, SampleLinesAreNotPiecesOfRules) {
    Page page(1600, 2000);
    for (int y = 200; y < 1800; y += 240) {
        page.line(100, y, 1500);
        for (int rule : {y + 70, y + 120, y + 170})
            for (int x = 100; x < 1500; x += 50) page.ink(x, rule, x + 30, rule + 10);
    }
    const std::vector<Rect> sample = sampleLines(page.bitmap(), 5, 30);
    ASSERT_EQ(sample.size(), 5u);
    for (const Rect& line : sample) EXPECT_GE(line.bottom - line.top, 40) << "at " << line.top;
}

TEST(Layout, DirectionOfTheLines) {
    Page upright(2000, 2400), sideways(2400, 2000), label(800, 200);
    for (int y = 100; y < 2300; y += 60) upright.line(100, y, 1900);
    for (int x = 100; x < 2300; x += 60) sideways.ink(x, 100, x + 40, 1900);
    label.line(40, 40, 760, 48);  // two lines whose word gaps line up
    label.line(40, 110, 760, 48);
    EXPECT_EQ(lineDirection(upright.bitmap()), Direction::upright);
    EXPECT_EQ(lineDirection(sideways.bitmap()), Direction::sideways);
    EXPECT_EQ(lineDirection(label.bitmap()), Direction::maybeSideways);
}

// A block's lines in reading order: a table's cells, however they were read,
// come back row by row; lines one below another keep the order they were read in.
TEST(Layout, RowOrderOfABlocksLines) {
    using Order = std::vector<std::size_t>;
    const Rect leftA{0, 0, 400, 40}, rightA{500, 2, 900, 38};
    const Rect leftB{0, 60, 300, 100}, rightB{500, 62, 800, 98};
    const Rect below{0, 130, 900, 170}, overLeftA{10, 8, 390, 48};
    const struct {
        const char* what;
        std::vector<Rect> lines;
        std::size_t read;
        Order order;
    } cases[] = {
        {"nothing", {}, 0, {}},
        {"one below another", {leftA, leftB, below}, 3, {0, 1, 2}},
        {"cells the engine read column by column",
         {leftA, leftB, rightA, rightB, below},
         5,
         {0, 2, 1, 3, 4}},
        {"a cell right of the first, read first", {rightA, leftA}, 2, {1, 0}},
        {"lines the engine read over each other keep its order", {overLeftA, leftA}, 2, {0, 1}},
        {"cells read on their own after the engine's lines",
         {leftA, below, rightB, rightA, leftB},
         2,
         {0, 3, 4, 2, 1}},
        {"a line read on its own goes before the first at or below it", {below, leftA}, 1, {1, 0}},
        {"a line read on its own that starts lower goes after", {leftA, overLeftA}, 1, {0, 1}},
        {"the engine's order, wrong or not, when nothing is side by side",
         {below, leftA},
         2,
         {0, 1}},
    };
    for (const auto& row : cases) EXPECT_EQ(rowOrder(row.lines, row.read), row.order) << row.what;
}

TEST(Layout, OneLineReadInPiecesOverOneAnother) {
    const struct {
        const char* what;
        std::vector<Rect> lines;
        bool pieces;
    } cases[] = {
        {"nothing", {}, false},
        {"one line", {{0, 0, 800, 60}}, false},
        {"a heading read twice over", {{0, 10, 500, 70}, {200, 8, 900, 72}}, true},
        {"a heading read in two pieces that touch", {{0, 10, 420, 70}, {400, 0, 900, 80}}, true},
        {"cells side by side", {{0, 0, 400, 40}, {500, 2, 900, 38}}, false},
        {"two lines, one below the other", {{0, 0, 800, 40}, {0, 30, 800, 70}}, false},
        {"a piece over a line below another",
         {{0, 0, 800, 40}, {0, 10, 800, 50}, {0, 60, 800, 100}},
         false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(readInPiecesOverOneAnother(row.lines), row.pieces) << row.what;
}

TEST(Layout, BlocksHoldingOneLine) {
    Page page(2000, 800);
    page.line(100, 100, 1900);                                // a line 40 tall
    page.line(100, 300, 1900), page.line(100, 350, 1900);     // two lines
    page.ink(100, 520, 110, 525), page.line(130, 530, 1900);  // a mark just above a line
    struct Case {
        const char* name;
        Rect block;
        bool one;
    };
    const Case cases[] = {
        {"one line", {80, 80, 1920, 160}, true},
        {"two lines", {80, 280, 1920, 410}, false},
        {"a line with a mark above it", {80, 500, 1920, 590}, true},
        {"no ink", {80, 650, 1920, 750}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holdsOneLine(page.bitmap(), c.block, 40), c.one);
    }
}

void ring(Page& page, int left, int top, int size);

// A filled disc `size` pixels across at (left, top).
void disc(Page& page, int left, int top, int size) {
    const double middle = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::hypot(x - middle, y - middle) <= size / 2.0)
                page.ink(left + x, top + y, left + x + 1, top + y + 1);
}

// A list's round bullet before a line (its box from 300, 40 pixels tall, at
// 100) is found, inside the box or left out of it; a full stop on the
// baseline, a dash, a ring, a bullet with text just before it or right after
// it, and a line of text alone are not.
TEST(Layout, BulletsBeforeLines) {
    struct Case {
        const char* what;
        void (*draw)(Page&);
        bool bullet;
    };
    const Case cases[] = {
        {"a bullet in the line's box", [](Page& p) { disc(p, 300, 114, 12); }, true},
        {"a bullet the box left out", [](Page& p) { disc(p, 262, 114, 12); }, true},
        {"a full stop on the baseline", [](Page& p) { disc(p, 300, 128, 12); }, false},
        {"a dash", [](Page& p) { p.ink(300, 118, 324, 124); }, false},
        {"a ring, an \"o\"", [](Page& p) { ring(p, 300, 110, 18); }, false},
        {"text just before it", [](Page& p) { p.ink(230, 104, 280, 136), disc(p, 290, 114, 12); },
         false},
        {"text right after it", [](Page& p) { disc(p, 300, 114, 12), p.ink(314, 104, 330, 136); },
         false},
        {"no bullet", [](Page&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(1000, 300);
        c.draw(page);
        page.line(340, 104, 900, 32);  // the line's text
        const std::optional<Rect> bullet = leadingBullet(page.bitmap(), {300, 100, 900, 140});
        EXPECT_EQ(bullet.has_value(), c.bullet);
    }
}

// A block much wider or taller than its ink is read where the ink is; a block
// its ink fills, or one without ink, is read whole.
TEST(Layout, TheAreaOfABlockToRead) {
    struct Case {
        const char* what;
        Rect ink;  // none when empty
        Rect area;
    };
    const Rect block{0, 0, 1000, 200};
    const Case cases[] = {
        {"a last short line", {100, 60, 200, 100}, {80, 40, 220, 120}},
        {"ink near the block's edges, padded only inside it", {5, 5, 300, 190}, {0, 0, 320, 200}},
        {"a paragraph across the block", {100, 20, 900, 180}, block},
        {"a line as wide as the block, a tenth as tall", {100, 90, 700, 110}, {80, 70, 720, 130}},
        {"no ink", {}, block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(1000, 200);
        if (c.ink.right > c.ink.left) page.ink(c.ink.left, c.ink.top, c.ink.right, c.ink.bottom);
        EXPECT_EQ(readingArea(page.bitmap(), block, 40), c.area);
    }
}

TEST(Layout, HalvesOfOneLine) {
    struct Case {
        const char* name;
        std::vector<Rect> lines;
        std::vector<std::size_t> upper;
    };
    const Case cases[] = {
        {"a line read as its halves", {{100, 100, 800, 140}, {100, 140, 800, 175}}, {0}},
        {"after a whole line",
         {{100, 0, 1800, 80}, {100, 100, 800, 140}, {100, 141, 800, 175}},
         {1}},
        {"two lines, white between them", {{100, 100, 800, 140}, {100, 160, 800, 200}}, {}},
        {"side by side, not one above the other",
         {{100, 100, 800, 140}, {900, 140, 1600, 175}},
         {}},
        {"halves of lines as tall as the usual one",
         {{100, 100, 800, 180}, {100, 180, 800, 260}},
         {}},
        {"too low together to be a line", {{100, 100, 800, 120}, {100, 120, 800, 140}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(halvesOfOneLine(c.lines, 80), c.upper);
    }
    EXPECT_TRUE(halvesOfOneLine({{100, 100, 800, 140}, {100, 140, 800, 175}}, 0).empty());
}

// A line the engine is unsure of, lying in the rows of a line it shares
// columns with and is far surer of, is a phantom; so is any line lying within
// a surer line's box, its columns too (the same ink read twice). One in rows of
// its own, one beside a surer line, or one only a little less sure, is a line.
TEST(Layout, PhantomLinesOverASurerLine) {
    struct Case {
        const char* name;
        Rect line;
        float confidence;
        bool phantom;
    };
    const Rect heading{100, 100, 900, 166};  // read at 96
    const Case cases[] = {
        {"over the heading's start", {100, 101, 160, 125}, 31, true},
        {"reaching a little past its rows", {300, 96, 400, 170}, 40, true},
        {"in rows of its own", {100, 200, 600, 240}, 31, false},
        {"beside the heading", {950, 110, 1200, 150}, 31, false},
        {"reaching before its start, only 20 points less sure", {60, 101, 160, 125}, 76, false},
        {"reaching before its start, unsure, but surer than 50", {60, 101, 160, 125}, 55, false},
        {"reaching before its start, unsure", {60, 101, 160, 125}, 31, true},
        {"within the heading's box, 20 points less sure", {400, 104, 600, 150}, 76, true},
        {"within its box to an eighth of its height", {92, 96, 908, 170}, 85, true},
        {"within its box, as sure", {400, 104, 600, 150}, 93, false},
        {"in its rows, past its end", {700, 104, 1000, 150}, 76, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<bool> phantom = phantomLines({heading, c.line}, {96, c.confidence});
        ASSERT_EQ(phantom.size(), 2u);
        EXPECT_FALSE(phantom[0]);
        EXPECT_EQ(phantom[1], c.phantom);
    }
    EXPECT_TRUE(phantomLines({}, {}).empty());
}

// A word's edge, estimated inside a letter, moves to the white between letters.
TEST(Layout, QuietestColumnNearAnEdge) {
    Page page(200, 60);
    page.ink(10, 10, 40, 50);  // a letter
    page.ink(44, 10, 70, 50);  // the next one, 4 pixels on
    page.ink(70, 45, 80, 50);  // a stroke that joins it to a third
    page.ink(80, 10, 100, 50);
    const Bitmap bitmap = page.bitmap();
    EXPECT_EQ(quietestColumn(bitmap, 10, 50, 38, 30, 50), 40) << "the gap nearest the estimate";
    EXPECT_EQ(quietestColumn(bitmap, 10, 50, 90, 66, 95), 79) << "the least ink, nearest";
    EXPECT_EQ(quietestColumn(bitmap, 10, 50, 150, 120, 180), 150) << "white all round";
    EXPECT_EQ(quietestColumn(bitmap, 10, 50, 5, 300, 400), 5) << "a range off the page";
    page.ink(130, 10, 160, 50);  // a word after a space of 30
    const Bitmap spaced = page.bitmap();
    EXPECT_EQ(spaceEdge(spaced, 10, 50, 135, 110, 140, 7, Side::start), 130)
        << "a word's first letter lies before the estimate";
    EXPECT_EQ(spaceEdge(spaced, 10, 50, 95, 90, 125, 7, Side::end), 100);
    EXPECT_EQ(spaceEdge(spaced, 10, 50, 42, 30, 60, 7, Side::start), -1)
        << "a gap between letters is no word space";
    EXPECT_EQ(columnInk(bitmap, 0, 60, 20), 40);
    EXPECT_EQ(columnInk(bitmap, 0, 60, -1), 0);
}

// A key cap's frame at (left, top): sides `stroke` thick, each corner cut
// `round` pixels deep and joined across, as a rounded corner thresholds;
// `open` leaves the right side out (a bracket).
void keyCap(Page& page, int left, int top, int width, int height, int round = 6,
            bool open = false) {
    const int stroke = 3, right = left + width, bottom = top + height;
    page.ink(left + round, top, right - round, top + stroke);
    page.ink(left + round, bottom - stroke, right - round, bottom);
    page.ink(left, top + round, left + stroke, bottom - round);
    if (!open) page.ink(right - stroke, top + round, right, bottom - round);
    for (int i = 0; i < round; ++i) {
        const int upper = top + round - 1 - i, lower = bottom - round - stroke + 1 + i;
        page.ink(left + i, upper, left + i + stroke, upper + stroke);
        page.ink(left + i, lower, left + i + stroke, lower + stroke);
        if (open) continue;
        page.ink(right - stroke - i, upper, right - i, upper + stroke);
        page.ink(right - stroke - i, lower, right - i, lower + stroke);
    }
}

// A ring as tall as its box, 3 pixels thick: a circled letter's circle.
void ring(Page& page, int left, int top, int size) {
    const double middle = (size - 1) / 2.0, radius = size / 2.0 - 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::abs(std::hypot(x - middle, y - middle) - radius) < 1.5)
                page.ink(left + x, top + y, left + x + 1, top + y + 1);
}

// Letters inside a box: two strokes clear of its sides.
void letters(Page& page, int left, int top, int width, int height) {
    page.ink(left + width / 4, top + height / 4, left + width / 4 + 6, top + height * 3 / 4);
    page.ink(left + width / 2, top + height / 4, left + width / 2 + 6, top + height * 3 / 4);
}

// A frame about a line tall drawn round a word is a word's frame, also with
// letters touching its sides from outside, which its box leaves out; an empty
// box (a check box, a "ㅁ"), a ring round a letter, a bracket, a box much
// shorter or taller than a line, a narrow one, or one a letter touches inside
// is not.
TEST(Layout, WordFramesAreFramesRoundWords) {
    using Draw = void (*)(Page&, int, int, int, int);
    struct Case {
        const char* what;
        int width, height;
        Draw piece;   // the piece of ink itself
        Draw inside;  // what else lies inside it, if anything
        bool frame;
        int left = 0, right = 0;  // the frame's columns in the piece, when not all of it
    };
    const Draw cap = [](Page& p, int x, int y, int w, int h) { keyCap(p, x, y, w, h); };
    const Case cases[] = {
        {"a key cap round a word", 150, 72, cap, letters, true},
        {"a square box round a word", 150, 72,
         [](Page& p, int x, int y, int w, int h) { keyCap(p, x, y, w, h, 0); }, letters, true},
        {"a key cap as tall as two lines", 150, 118, cap, letters, true},
        {"an empty box", 150, 72, cap, nullptr, false},
        {"a ring round a letter", 72, 72,
         [](Page& p, int x, int y, int, int h) { ring(p, x, y, h); }, letters, false},
        {"a bracket", 150, 72,
         [](Page& p, int x, int y, int w, int h) { keyCap(p, x, y, w, h, 6, true); }, letters,
         false},
        {"half a line tall", 150, 30, cap, letters, false},
        {"a box round a paragraph", 300, 200, cap, letters, false},
        {"a narrow box", 30, 72, cap, letters, false},
        {"a letter touching its frame", 150, 72,
         [](Page& p, int x, int y, int w, int h) {
             keyCap(p, x, y, w, h);
             p.ink(x + w / 2, y, x + w / 2 + 6, y + h / 2);
         },
         nullptr, false},
        {"a particle touching the cap's right side", 210, 72,
         [](Page& p, int x, int y, int, int h) {
             keyCap(p, x, y, 150, h);
             p.ink(x + 150, y + 20, x + 200, y + 24), p.ink(x + 170, y + 20, x + 174, y + 52);
         },
         letters, true, 0, 150},
        {"a plus touching its left side, a particle its right", 250, 72,
         [](Page& p, int x, int y, int, int h) {
             p.ink(x, y + 34, x + 40, y + 38), p.ink(x + 18, y + 20, x + 22, y + 52);
             keyCap(p, x + 40, y, 150, h);
             p.ink(x + 190, y + 20, x + 240, y + 24);
         },
         [](Page& p, int x, int y, int, int h) { letters(p, x + 40, y, 150, h); }, true, 40, 190},
        {"a syllable's tall stroke touching an empty box", 200, 72,
         [](Page& p, int x, int y, int, int h) {
             keyCap(p, x, y, 150, h);
             p.ink(x + 150, y + 20, x + 170, y + 24), p.ink(x + 170, y + 4, x + 174, y + 68);
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(500, 400), piece(c.width, c.height);
        c.piece(page, 100, 100, c.width, c.height);
        c.piece(piece, 0, 0, c.width, c.height);
        if (c.inside) c.inside(page, 100, 100, c.width, c.height);
        const std::optional<Rect> frame = wordFrameIn(
            page.bitmap(), piece.bitmap(), {100, 100, 100 + c.width, 100 + c.height}, 60);
        ASSERT_EQ(frame.has_value(), c.frame);
        if (!frame) continue;
        // A column either way: a touching letter's ink beside a side is seen with it.
        EXPECT_NEAR(frame->left, 100 + c.left, 1);
        EXPECT_NEAR(frame->right, 100 + (c.right ? c.right : c.width), 1);
        EXPECT_EQ(frame->top, 100);
        EXPECT_EQ(frame->bottom, 100 + c.height);
    }
    EXPECT_EQ(wordFrameHeights(60), std::make_pair(42, 120));
}

// A note's border down its side beside its lines is a bar; a large heading's
// "ㅣ" beside its consonant, a table's thin rule, a stroke a line tall, a wide
// block, or a hollow box is not. Lines 40 pixels tall, bars 3 pixels wide at
// least.
TEST(Layout, BarsBesideText) {
    struct Case {
        const char* what;
        Rect bar;
        bool hollow = false;
        Rect beside{};  // other ink, if any
        bool isBar;
    };
    const Case cases[] = {
        {"a note's border", {100, 100, 110, 220}, false, {140, 110, 600, 150}, true},
        {"a note's border, a line and a half tall", {100, 100, 110, 160}, false, {}, true},
        {"a heading's vowel stroke beside its consonant",
         {100, 100, 110, 220},
         false,
         {60, 120, 95, 180},
         false},
        {"text just after it", {100, 100, 110, 220}, false, {115, 110, 600, 150}, false},
        {"a table's thin rule", {100, 100, 102, 220}, false, {}, false},
        {"a stroke a line tall", {100, 100, 110, 150}, false, {}, false},
        {"wider than half a line", {100, 100, 125, 220}, false, {}, false},
        {"a hollow box", {100, 100, 118, 220}, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(800, 400);
        const int width = c.bar.right - c.bar.left, height = c.bar.bottom - c.bar.top;
        Page piece(width, height);
        piece.ink(0, 0, width, height);
        if (c.hollow) {
            Page ring(width, height);
            ring.ink(0, 0, width, 2), ring.ink(0, height - 2, width, height);
            ring.ink(0, 0, 2, height), ring.ink(width - 2, 0, width, height);
            piece = ring;
            page.ink(c.bar.left, c.bar.top, c.bar.right, c.bar.top + 2);
            page.ink(c.bar.left, c.bar.bottom - 2, c.bar.right, c.bar.bottom);
            page.ink(c.bar.left, c.bar.top, c.bar.left + 2, c.bar.bottom);
            page.ink(c.bar.right - 2, c.bar.top, c.bar.right, c.bar.bottom);
        } else {
            page.ink(c.bar.left, c.bar.top, c.bar.right, c.bar.bottom);
        }
        if (c.beside.right > c.beside.left)
            page.ink(c.beside.left, c.beside.top, c.beside.right, c.beside.bottom);
        EXPECT_EQ(isBar(page.bitmap(), piece.bitmap(), c.bar, 40, 3), c.isBar);
    }
    EXPECT_EQ(shortestBar(40), 60);
}

}  // namespace
}  // namespace zr::ocr
