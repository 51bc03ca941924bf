// Image decoder: the first image of a file or of bytes in memory, as stored
// (no orientation applied), flattened onto white when it has an alpha channel.
// Every failure is an empty pointer; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zr::ocr {

struct Image;  // decoder-owned pixels
struct ImageDeleter {
    void operator()(Image* image) const;
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

// Decodes PNG, JPEG, TIFF (first frame), WebP, BMP, PNM, GIF and JPEG 2000; refuses
// an image of more than 300 megapixels before allocating it.
ImagePtr decodeImage(const std::uint8_t* data, std::size_t size);

// Reads the whole file and decodes it; empty when it cannot be read or decoded.
ImagePtr openImage(const std::string& path);

int imageWidth(const Image& image);
int imageHeight(const Image& image);

// Pixels per inch stored in the file, or 0 when it carries none.
int imageResolution(const Image& image);

// The resolution taken for an image that names none: scans and renders are mostly
// 300, and the engine guessing one per page from the text size makes its layout
// analysis unstable.
inline constexpr int kAssumedPpi = 300;

// Keeps the decoder library quiet for the rest of the process.
void silenceImageDecoder();

}  // namespace zr::ocr
