#include "ocr/page_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zr::ocr {
namespace {

bool inside(const Quad& quad, double x, double y) {
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& p = quad[i];
        const Point& q = quad[(i + 1) % 4];
        if ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x) < 0) return false;
    }
    return true;
}

struct Photo {
    Quad sheet;              // where the sheet lies; outside it, the surround
    int surround = 60;       // the surround's grey
    int paper = 235;         // the sheet's grey at its lit side
    double falloff = 0;      // the share of light lost from the sheet's left to its right
    bool shadedBox = false;  // a grey box at the sheet's left margin
};

// A 400 by 560 photo of a sheet with lines of text (dark bars every 24 rows).
GreyImage photo(const Photo& p) {
    GreyImage image{400, 560, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            int grey = p.surround;
            if (inside(p.sheet, x, y)) {
                grey = int(p.paper * (1 - p.falloff * x / image.width));
                if (y % 24 < 6 && x % 40 < 30 && x > 60 && x < 340 && y > 60 && y < 500) grey = 30;
                if (p.shadedBox && x > 20 && x < 120 && y > 200 && y < 300) grey = 200;
            }
            image.pixels.push_back(std::uint8_t(grey));
        }
    return image;
}

const Quad kFull{Point{0, 0}, Point{399, 0}, Point{399, 559}, Point{0, 559}};
const Quad kTilted{Point{40, 30}, Point{370, 50}, Point{380, 530}, Point{25, 520}};

TEST(PageOutline, FindsTheSheetInWhatLiesAroundIt) {
    struct Case {
        std::string name;
        Photo photo;
        Quad expected;
    };
    const Case cases[] = {
        {"tilted sheet on a dark desk", {kTilted}, kTilted},
        {"tilted sheet, 40 % darker at its right", {kTilted, 60, 235, 0.4}, kTilted},
        {"sheet on a mid-grey desk", {kTilted, 150}, kTilted},
        // Taken close, the sheet runs off the image at its lower right: its right
        // side meets the image's bottom edge past the image's right one.
        {"a corner off the image",
         {Quad{Point{40, 30}, Point{370, 40}, Point{420, 600}, Point{25, 600}}},
         Quad{Point{40, 30}, Point{370, 40}, Point{416, 559}, Point{26, 559}}},
        // Only the left side shows the desk: the other sides are the image's edges.
        {"a dark band along the left",
         {Quad{Point{50, 0}, Point{399, 0}, Point{399, 559}, Point{50, 559}}},
         Quad{Point{50, 0}, Point{399, 0}, Point{399, 559}, Point{50, 559}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Quad> found = findPageOutline(photo(c.photo));
        ASSERT_TRUE(found.has_value());
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("corner " + std::to_string(i));
            // Within a few pixels: the outline is set a little inside the edge.
            EXPECT_NEAR((*found)[i].x, c.expected[i].x, 5);
            EXPECT_NEAR((*found)[i].y, c.expected[i].y, 5);
        }
    }
}

TEST(PageOutline, NothingWhereThePageFillsTheImage) {
    struct Case {
        std::string name;
        Photo photo;
    };
    const Case cases[] = {
        {"a scan: paper to every edge", {kFull}},
        {"a shaded box at the margin is not an edge", {kFull, 60, 235, 0, true}},
        {"light falling off across a scan", {kFull, 60, 235, 0.4}},
        {"a sheet too small to be the page",
         {Quad{Point{150, 200}, Point{250, 200}, Point{250, 330}, Point{150, 330}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(findPageOutline(photo(c.photo)).has_value());
    }
    EXPECT_FALSE(findPageOutline(GreyImage{400, 560, {}}).has_value()) << "pixels missing";
}

TEST(PageOutline, ProjectedMapsPointsBack) {
    const Projective identity{1, 0, 0, 0, 1, 0, 0, 0};
    const Point p = projected(identity, {12, 34});
    EXPECT_DOUBLE_EQ(p.x, 12);
    EXPECT_DOUBLE_EQ(p.y, 34);
    // Twice as large and moved: (x, y) -> (2x + 5, 2y - 3).
    const Point q = projected(Projective{2, 0, 5, 0, 2, -3, 0, 0}, {10, 20});
    EXPECT_DOUBLE_EQ(q.x, 25);
    EXPECT_DOUBLE_EQ(q.y, 37);
}

}  // namespace
}  // namespace zr::ocr
