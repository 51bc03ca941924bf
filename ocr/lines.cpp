/*
 * Builds a page's JSON from the engine's lines: pageRecord passes each to lineRecord, which trims
 * the text, drops blank lines and derives an upright box from the corners.
 */
#include "ocr/lines.h"

#include <algorithm>
#include <cmath>

#include "common/unicode.h"

namespace zr::ocr {
namespace {

// Whole pixel positions are written as integers.
json::Value number(double value) {
    // The magnitude test comes first so that the cast cannot overflow; NaN and infinities fail it
    // and stay doubles. 12.0 becomes 12, 12.5 stays.
    if (std::abs(value) < 1e15 && value == std::floor(value)) return json::Value(int64_t(value));
    return json::Value(value);
}

}  // namespace

double roundConf(float percent) {
    return std::round(double(percent) * 10.0) / 10.0;
}

std::string trimText(std::string_view text) {
    return std::string(trimWhiteSpace(text));
}

std::optional<json::Value> lineRecord(const EngineLine& line) {
    std::string text = trimText(line.text);
    if (text.empty()) return std::nullopt;
    json::Value poly = json::Value::array();
    // Seeding from a corner, not from zero, keeps the box tight; the corners may come in any
    // order.
    double x0 = line.corners[0].x, y0 = line.corners[0].y;
    double x1 = x0, y1 = y0;
    for (const Point& p : line.corners) {
        poly.push_back(json::Value::array({number(p.x), number(p.y)}));
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return json::Value{
        {"text", std::move(text)},
        {"conf", roundConf(line.confidencePercent)},
        {"bbox", {{"x0", number(x0)}, {"y0", number(y0)}, {"x1", number(x1)}, {"y1", number(y1)}}},
        {"poly", std::move(poly)}};
}

json::Value pageRecord(const std::string& img, int w, int h, const std::vector<EngineLine>& lines) {
    json::Value records = json::Value::array();
    // Skipped blanks shift later records, so an index here may differ from the one in `lines`.
    for (const EngineLine& line : lines)
        if (auto record = lineRecord(line)) records.push_back(std::move(*record));
    return json::Value{{"img", img}, {"w", w}, {"h", h}, {"lines", std::move(records)}};
}

}  // namespace zr::ocr
