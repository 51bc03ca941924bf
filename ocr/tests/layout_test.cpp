#include "ocr/layout.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zr::ocr
