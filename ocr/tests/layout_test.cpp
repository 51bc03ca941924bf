#include "ocr/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ocr/latin_words.h"

namespace zr::ocr {
namespace {

// A 1-bit page drawn from ink rectangles, stored as Leptonica stores one.
class Page {
  public:
    Page(int width, int height)
        : width_(width),
          height_(height),
          wpl_((width + 31) / 32),
          data_(std::size_t(wpl_) * std::size_t(height), 0) {}

    void ink(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                data_[std::size_t(y) * std::size_t(wpl_) + std::size_t(x / 32)] |=
                    0x80000000u >> (x % 32);
    }

    // A text line of `height` from `left` to `right`: words of 120 pixels
    // with 20 pixels between them, as at 12 pt and 300 dpi.
    void line(int left, int top, int right, int height = 40) {
        for (int x = left; x < right; x += 140) ink(x, top, std::min(x + 120, right), top + height);
    }

    Bitmap bitmap() const { return Bitmap{width_, height_, wpl_, data_.data()}; }

  private:
    int width_, height_, wpl_;
    std::vector<std::uint32_t> data_;
};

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

TEST(LatinWords, WhichWordsTheEnglishModelReadsAgain) {
    struct Case {
        const char* word;
        bool latin;
    };
    const Case cases[] = {
        {"KiB", true},
        {"--debug", true},
        {"inode", true},
        {"11", true},  // "unlink"
                       // misread
        {"ㄷ", true},  // a lone jamo: a misread Latin letter
        {"파일", false},
        {"<파일1>", false},
        {"Linux에서", false},
        {"--", false},
        {"", false},
        {"»", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(isLatinWord(c.word), c.latin);
    }
    EXPECT_DOUBLE_EQ(hangulShare("파일 ab"), 0.5);
    EXPECT_DOUBLE_EQ(hangulShare("The report"), 0.0);
    EXPECT_DOUBLE_EQ(hangulShare(" \n"), 0.0);
    EXPECT_DOUBLE_EQ(hangulShare("\xff\xfe"), 0.0) << "malformed bytes are no Hangul";
}

}  // namespace
}  // namespace zr::ocr
