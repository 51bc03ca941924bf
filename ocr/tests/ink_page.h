// A 1-bit page drawn from ink rectangles, stored as Leptonica stores one, for
// the tests of the layout and of the Korean reading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ocr/layout.h"

namespace zr::ocr::testing {

class InkPage {
  public:
    InkPage(int width, int height)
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

    int width() const { return width_; }
    int height() const { return height_; }
    Bitmap bitmap() const { return Bitmap{width_, height_, wpl_, data_.data()}; }

  private:
    int width_, height_, wpl_;
    std::vector<std::uint32_t> data_;
};

}  // namespace zr::ocr::testing
