#include "ocr/lines.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zr::ocr {
namespace {

// Byte length of a white-space character at the start or end of `text`, or 0.
constexpr std::array<std::string_view, 12> kSpaces = {
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",      // next line
    "\xC2\xA0",      // no-break space
    "\xE2\x80\xA8",  // line separator
    "\xE2\x80\xA9",  // paragraph separator
    "\xE3\x80\x80",  // ideographic space
    "\xE2\x80\xAF",  // narrow no-break space
};

size_t leadingSpace(std::string_view text) {
    for (auto space : kSpaces)
        if (text.starts_with(space)) return space.size();
    if (text.starts_with("\xE2\x80") && text.size() >= 3 && uint8_t(text[2]) >= 0x80 &&
        uint8_t(text[2]) <= 0x8A)
        return 3;  // en quad .. hair space
    return 0;
}

size_t trailingSpace(std::string_view text) {
    for (auto space : kSpaces)
        if (text.ends_with(space)) return space.size();
    if (text.size() >= 3) {
        std::string_view last = text.substr(text.size() - 3);
        if (last.starts_with("\xE2\x80") && uint8_t(last[2]) >= 0x80 && uint8_t(last[2]) <= 0x8A)
            return 3;
    }
    return 0;
}

// Whole pixel positions are written as integers.
json::Value number(double value) {
    if (std::abs(value) < 1e15 && value == std::floor(value)) return json::Value(int64_t(value));
    return json::Value(value);
}

}  // namespace

double roundConf(float confidence) {
    return std::round(double(confidence) * 100.0 * 10.0) / 10.0;
}

std::string trimText(std::string_view text) {
    while (size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (size_t n = trailingSpace(text)) text.remove_suffix(n);
    return std::string(text);
}

std::optional<json::Value> lineRecord(const EngineLine& line) {
    std::string text = trimText(line.text);
    if (text.empty()) return std::nullopt;
    json::Value poly = json::Value::array();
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
        {"conf", roundConf(line.confidence)},
        {"bbox", {{"x0", number(x0)}, {"y0", number(y0)}, {"x1", number(x1)}, {"y1", number(y1)}}},
        {"poly", std::move(poly)}};
}

json::Value pageRecord(const std::string& img, int w, int h, const std::vector<EngineLine>& lines) {
    json::Value records = json::Value::array();
    for (const EngineLine& line : lines)
        if (auto record = lineRecord(line)) records.push_back(std::move(*record));
    return json::Value{{"img", img}, {"w", w}, {"h", h}, {"lines", std::move(records)}};
}

}  // namespace zr::ocr
