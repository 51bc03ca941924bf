// How the Linux decoder holds an image; only the Linux engine looks inside.
#pragma once

struct Pix;

namespace zr::ocr {

struct Image {
    Pix* pix = nullptr;
};

}  // namespace zr::ocr
