// Where the page lies in a photo of it: the sheet lit, what is around it (a desk,
// a lap, the shadow of a hand) darker, the sheet's edges straight lines that the
// camera's angle has tilted into a quadrilateral. Pure functions over a grey image;
// nothing here calls the engine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/engine.h"

namespace zr::ocr {

// An 8-bit grey image, row after row; 0 is black.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Point, 4>;

// The page's outline in the image's pixels, where at least one of its sides is a
// straight step from something darker outside to the sheet inside; a side
// without one is the image's own edge. Nothing when no side has one (a scan, a
// render: the page fills the image) or the outline found is no plausible page.
std::optional<Quad> findPageOutline(const GreyImage& image);

// Where a point of a page mapped from a quadrilateral (by a projective transform
// whose 8 coefficients take the new page's points to the old one's) was before.
using Projective = std::array<double, 8>;
Point projected(const Projective& transform, Point point);

}  // namespace zr::ocr
