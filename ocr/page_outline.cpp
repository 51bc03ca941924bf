#include "ocr/page_outline.h"

#include <algorithm>
#include <cmath>

namespace zr::ocr {
namespace {

// Brightness steps (0-255) that make an edge: the mean of a stretch inside
// the sheet at least kStep above the mean of one outside it, and every stretch
// between the image's edge and the step at least kOutside below the sheet.
// Ink on paper steps down and up again within a stroke; a shaded box inside
// the page has white paper outside it.
constexpr int kStep = 30;
constexpr int kOutside = 25;
// The stretches compared, in pixels of the (reduced) image.
constexpr int kStretch = 4;
// An edge is looked for in the outer part of the image, up to this share of
// its extent from each side.
constexpr double kSearchShare = 0.3;
// A side is found when at least this share of the rows (or columns) along it
// show a step, and the line through them leans at most kMaxLean.
constexpr double kFoundShare = 0.5;
constexpr double kMaxLean = 0.2;
// The outline is kept when it covers at least this share of the image.
constexpr double kMinArea = 0.3;
// A corner may lie off the image by up to this share of its size: a page taken
// close runs past the image's edge, and its side found meets the image's edge
// beyond the next one. Rejected, the photo was read unflattened, its lines
// leaning and its tables' rules broken.
constexpr double kMaxOffImage = 0.1;
// Pixels the outline moves inward: the edge's own shading is not the page.
constexpr double kInset = 2;

// A side's edge as a line: depth (from that side of the image inward) = slope *
// along + offset, along running down the left and right sides and across the top
// and bottom ones.
struct SideLine {
    double slope = 0;
    double offset = 0;
};

enum class Edge { left, right, top, bottom };

struct SideView {
    const GreyImage& image;
    Edge edge;
    int alongSize() const {
        return edge == Edge::left || edge == Edge::right ? image.height : image.width;
    }
    int depthSize() const {
        return edge == Edge::left || edge == Edge::right ? image.width : image.height;
    }
    int at(int along, int depth) const {
        switch (edge) {
            case Edge::left:
                return image
                    .pixels[std::size_t(along) * std::size_t(image.width) + std::size_t(depth)];
            case Edge::right:
                return image.pixels[std::size_t(along) * std::size_t(image.width) +
                                    std::size_t(image.width - 1 - depth)];
            case Edge::top:
                return image
                    .pixels[std::size_t(depth) * std::size_t(image.width) + std::size_t(along)];
            case Edge::bottom:
                break;
        }
        return image.pixels[std::size_t(image.height - 1 - depth) * std::size_t(image.width) +
                            std::size_t(along)];
    }
};

// The depth of the step from dark outside to the sheet on one row (or column),
// or -1.
int stepDepth(const SideView& view, int along) {
    const int depthSize = view.depthSize();
    const int limit = std::min(int(depthSize * kSearchShare), depthSize - kStretch * 2);
    std::vector<int> sums(std::size_t(depthSize) + 1, 0);  // prefix sums of the row
    for (int d = 0; d < depthSize; ++d)
        sums[std::size_t(d) + 1] = sums[std::size_t(d)] + view.at(along, d);
    auto mean = [&](int from, int to) {
        return double(sums[std::size_t(to)] - sums[std::size_t(from)]) / std::max(1, to - from);
    };
    int best = -1;
    double bestStep = kStep;
    double brightestOutside = 0;  // the brightest stretch between the image's edge and `d`
    for (int d = kStretch; d < limit; ++d) {
        const double outside = mean(d - kStretch, d);
        brightestOutside = std::max(brightestOutside, outside);
        const double inside = mean(d, d + kStretch * 2);
        const double step = mean(d, d + kStretch) - outside;
        // Paper anywhere outside: a step there is ink on the page, not its edge.
        if (step >= bestStep && brightestOutside <= inside - kOutside) {
            best = d;
            bestStep = step;
        }
    }
    return best;
}

// The line through the steps of one side, fitted by least squares with the
// points far off it left out; nothing when too few rows show a step.
std::optional<SideLine> findSide(const GreyImage& image, Edge edge) {
    const SideView view{image, edge};
    const int alongSize = view.alongSize();
    // The ends are left out: there the other sides' surround runs across.
    const int from = alongSize / 10, to = alongSize - alongSize / 10;
    std::vector<std::pair<double, double>> points;  // (along, depth)
    for (int a = from; a < to; ++a) {
        const int d = stepDepth(view, a);
        if (d >= 0) points.emplace_back(a, d);
    }
    if (points.size() < std::size_t(kFoundShare * (to - from)) || points.size() < 8)
        return std::nullopt;
    SideLine line;
    for (int round = 0; round < 4; ++round) {
        double sa = 0, sd = 0, saa = 0, sad = 0;
        for (const auto& [a, d] : points) sa += a, sd += d, saa += a * a, sad += a * d;
        const double n = double(points.size());
        const double denominator = n * saa - sa * sa;
        if (denominator == 0) return std::nullopt;
        line.slope = (n * sad - sa * sd) / denominator;
        line.offset = (sd - line.slope * sa) / n;
        std::vector<double> residuals;
        for (const auto& [a, d] : points)
            residuals.push_back(std::abs(d - line.slope * a - line.offset));
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                         sorted.end());
        const double keep = std::max(2.0, 3 * sorted[sorted.size() / 2]);
        std::vector<std::pair<double, double>> kept;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (residuals[i] <= keep) kept.push_back(points[i]);
        if (kept.size() == points.size()) break;
        points = std::move(kept);
    }
    if (points.size() < std::size_t(kFoundShare * (to - from))) return std::nullopt;
    if (std::abs(line.slope) > kMaxLean) return std::nullopt;
    line.offset += kInset;
    return line;
}

// A side's line in image coordinates as a*x + b*y = c.
struct ImageLine {
    double a, b, c;
};

ImageLine inImage(const GreyImage& image, Edge edge, const SideLine& side) {
    const double w = image.width - 1, h = image.height - 1;
    switch (edge) {
        case Edge::left:  // x = slope*y + offset
            return {1, -side.slope, side.offset};
        case Edge::right:  // x = w - (slope*y + offset)
            return {1, side.slope, w - side.offset};
        case Edge::top:  // y = slope*x + offset
            return {-side.slope, 1, side.offset};
        case Edge::bottom:
            break;
    }
    return {side.slope, 1, h - side.offset};  // y = h - (slope*x + offset)
}

std::optional<Point> meet(const ImageLine& p, const ImageLine& q) {
    const double det = p.a * q.b - q.a * p.b;
    if (std::abs(det) < 1e-9) return std::nullopt;
    return Point{(p.c * q.b - q.c * p.b) / det, (p.a * q.c - q.a * p.c) / det};
}

double area(const Quad& quad) {
    double twice = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& p = quad[i];
        const Point& q = quad[(i + 1) % 4];
        twice += p.x * q.y - q.x * p.y;
    }
    return std::abs(twice) / 2;
}

}  // namespace

std::optional<Quad> findPageOutline(const GreyImage& image) {
    if (image.width < 32 || image.height < 32 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return std::nullopt;
    constexpr Edge kEdges[] = {Edge::left, Edge::top, Edge::right, Edge::bottom};
    std::array<ImageLine, 4> lines;
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<SideLine> side = findSide(image, kEdges[i]);
        any = any || side.has_value();
        lines[i] = inImage(image, kEdges[i], side.value_or(SideLine{}));
    }
    if (!any) return std::nullopt;
    // left, top, right, bottom: the corners where neighbours meet.
    const auto tl = meet(lines[0], lines[1]), tr = meet(lines[1], lines[2]),
               br = meet(lines[2], lines[3]), bl = meet(lines[3], lines[0]);
    if (!tl || !tr || !br || !bl) return std::nullopt;
    Quad quad{*tl, *tr, *br, *bl};
    const double offX = kMaxOffImage * image.width, offY = kMaxOffImage * image.height;
    for (Point& p : quad) {
        if (p.x < -offX || p.y < -offY || p.x > image.width - 1 + offX ||
            p.y > image.height - 1 + offY)
            return std::nullopt;
        // Off the image only where the page runs past its edge; within a pixel, on it.
        if (p.x >= -1 && p.x <= image.width) p.x = std::clamp(p.x, 0.0, image.width - 1.0);
        if (p.y >= -1 && p.y <= image.height) p.y = std::clamp(p.y, 0.0, image.height - 1.0);
    }
    if (area(quad) < kMinArea * image.width * image.height) return std::nullopt;
    // The corners in order and the outline convex: each turn the same way.
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& p = quad[i];
        const Point& q = quad[(i + 1) % 4];
        const Point& r = quad[(i + 2) % 4];
        if ((q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x) <= 0) return std::nullopt;
    }
    return quad;
}

Point projected(const Projective& c, Point p) {
    const double divisor = c[6] * p.x + c[7] * p.y + 1;
    if (divisor == 0) return p;
    return {(c[0] * p.x + c[1] * p.y + c[2]) / divisor, (c[3] * p.x + c[4] * p.y + c[5]) / divisor};
}

}  // namespace zr::ocr
