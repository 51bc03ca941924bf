#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <leptonica/allheaders.h>

#include <vector>

#include "ocr/image.h"
#include "ocr/image_pix.h"

namespace zr::ocr {
namespace {

// Far above any page scan (an uncompressed A4 colour page at 600 dpi is about
// 100 MiB); it stops a device or an endless file from filling memory.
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

std::vector<std::uint8_t> readAll(const std::string& path, bool& ok) {
    std::vector<std::uint8_t> bytes;
    ok = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + size_t(n) > kMaxImageBytes) break;
        if (n == 0) {
            ok = true;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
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
    bool ok = false;
    std::vector<std::uint8_t> bytes = readAll(path, ok);
    if (!ok) return nullptr;
    return decodeImage(bytes.data(), bytes.size());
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
