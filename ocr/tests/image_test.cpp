#include <gtest/gtest.h>

#include "ocr/image.h"
#include "ocr/tests/ocr_test_support.h"

namespace zr::ocr {
namespace {

using testing::fixture;

TEST(ImageDecoder, EveryPromisedFormatGivesItsStoredSize) {
    silenceImageDecoder();
    // The TIFF's second frame is 60 x 30: only the first one counts.
    for (const char* name : {"png", "jpg", "tif", "webp", "bmp", "pgm", "gif", "jp2"}) {
        SCOPED_TRACE(name);
        ImagePtr image = openImage(fixture(std::string("formats/small.") + name));
        ASSERT_TRUE(image);
        EXPECT_EQ(imageWidth(*image), 40);
        EXPECT_EQ(imageHeight(*image), 20);
        EXPECT_GE(imageResolution(*image), 0);
    }
}

TEST(ImageDecoder, BytesThatAreNoImage) {
    silenceImageDecoder();
    const std::string png = zr::testing::readFile(fixture("en.png"));
    const std::string cases[] = {
        "",
        "plain text, not a picture",
        png.substr(0, 8),               // the PNG signature alone
        png.substr(0, png.size() / 2),  // cut in the middle of the pixels
        "BM",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(
            decodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    EXPECT_FALSE(decodeImage(nullptr, 0));
    EXPECT_FALSE(openImage(fixture("no-such-file.png")));
    EXPECT_FALSE(openImage(fixture("formats")));
}

// 75 KB of PNG that is a valid 20000 x 20000 picture: decoding it would take
// hundreds of megabytes and seconds before recognition even starts.
TEST(ImageDecoder, RefusesRastersOverTheCap) {
    silenceImageDecoder();
    EXPECT_FALSE(openImage(fixture("huge.png")));
}

}  // namespace
}  // namespace zr::ocr
