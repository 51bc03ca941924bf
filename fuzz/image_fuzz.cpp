// Any bytes as an image file handed to "zr-ocr run": the decoder and the size
// query. Besides crashes, it checks that a decoded image has a size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ocr/image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::ocr::silenceImageDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = zr::ocr::decodeImage(data, size);
    if (!image) return 0;
    if (zr::ocr::imageWidth(*image) <= 0 || zr::ocr::imageHeight(*image) <= 0) std::abort();
    if (zr::ocr::imageResolution(*image) < 0) std::abort();
    return 0;
}
