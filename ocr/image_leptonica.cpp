#include <leptonica/allheaders.h>

#include <optional>

#include "common/fileio.h"
#include "ocr/image.h"
#include "ocr/image_pix.h"

namespace zr::ocr {
namespace {

// Far above any page scan (an uncompressed A4 colour page at 600 dpi is about
// 100 MiB); it stops a file that large from filling memory.
constexpr size_t kMaxImageBytes = size_t(1) << 30;

// A small compressed file can claim an enormous raster, which the decoder
// allocates before it reads a pixel. 300 megapixels is above an A3 page
// scanned at 1200 dpi.
constexpr std::int64_t kMaxPixels = 300'000'000;

bool claimsTooManyPixels(const std::uint8_t* data, std::size_t size) {
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, iscmap = 0;
    if (pixReadHeaderMem(data, size, &format, &w, &h, &bps, &spp, &iscmap) != 0) return false;
    return std::int64_t{w} * std::int64_t{h} > kMaxPixels;
}

}  // namespace

void ImageDeleter::operator()(Image* image) const {
    if (!image) return;
    pixDestroy(&image->pix);
    delete image;
}

void silenceImageDecoder() {
    setMsgSeverity(L_SEVERITY_NONE);
}

ImagePtr decodeImage(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) return nullptr;
    if (claimsTooManyPixels(data, size)) return nullptr;
    // For a multi-page TIFF this is the first frame.
    Pix* pix = pixReadMem(data, size);
    if (!pix) return nullptr;
    if (pixGetWidth(pix) <= 0 || pixGetHeight(pix) <= 0) {
        pixDestroy(&pix);
        return nullptr;
    }
    // Transparent pixels would otherwise read as black (or nothing) to the engine.
    if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
        Pix* flat = pixRemoveAlpha(pix);
        pixDestroy(&pix);
        if (!flat) return nullptr;
        pix = flat;
    }
    return ImagePtr(new Image{pix});
}

ImagePtr openImage(const std::string& path) {
    Result<std::string> bytes = readRegularFile(path, kMaxImageBytes);
    if (!bytes) return nullptr;
    return decodeImage(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
}

int imageWidth(const Image& image) {
    return pixGetWidth(image.pix);
}
int imageHeight(const Image& image) {
    return pixGetHeight(image.pix);
}
int imageResolution(const Image& image) {
    return pixGetXRes(image.pix);
}

}  // namespace zr::ocr
