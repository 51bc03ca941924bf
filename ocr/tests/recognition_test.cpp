/*
 * Runs recognition on fixture images and compares the text, page sizes, line geometry and errors
 * that come back. Some tests go through a job file: runJob writes it, calls runOcr and reads back
 * the result file, so the envelope and the written pages can be checked against each other. Others
 * call recognizePages or withPageEngine directly, where the number of workers or a single engine
 * value matters. The expected strings are exact, so a change in layout, spacing or line order
 * shows up as a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ocr/engine.h"
#include "ocr/hangul_page.h"
#include "ocr/image.h"
#include "ocr/run.h"
#include "ocr/tests/ocr_test_support.h"

namespace zr::ocr {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::runOcr;

// The two outputs of one job: what runOcr handed back, and the parsed result file. `result` stays
// null when the job left no file, which the failure test relies on.
struct Ran {
    testing::Envelope envelope;
    json::Value result;
};

Ran runJob(const zr::testing::TempDir& dir, const std::vector<std::string>& images,
           const std::vector<std::string>& langs) {
    const std::string out = (dir / "r.json").string();
    // A test may call this several times with one folder. Without the removal, a job that failed
    // would appear to have the result of the job before it.
    fs::remove(out);
    const std::string job = (dir / "job.json").string();
    zr::testing::writeFile(
        job, json::writeCompact(json::Value{{"images", images}, {"out", out}, {"langs", langs}})
                 .value());
    Ran ran;
    ran.envelope = runOcr({"run", "--job=" + job});
    // Read only if present, so a failed job can still be examined through its envelope.
    if (fs::exists(out)) ran.result = json::read(zr::testing::readFile(out)).value();
    return ran;
}

// Each line gets a newline, the last one too, so a page with two lines ends in "\n" and a page
// with none gives an empty string.
std::string pageText(const json::Value& page) {
    std::string text;
    for (const auto& line : page["lines"]) text += line["text"].get<std::string>() + "\n";
    return text;
}

// Every line is well formed: text, confidence in range, corners in the stated
// order inside the image, and a box that is their extent.
void expectWellFormed(const json::Value& page) {
    const double w = page["w"], h = page["h"];
    for (const auto& line : page["lines"]) {
        SCOPED_TRACE(line.dump());
        EXPECT_FALSE(line["text"].get<std::string>().empty());
        EXPECT_GE(line["conf"].get<double>(), 0);
        EXPECT_LE(line["conf"].get<double>(), 100);
        const auto& poly = line["poly"];
        // The assertion leaves this function at once, which keeps the corner lookups below from
        // indexing a shorter array.
        ASSERT_EQ(poly.size(), 4u);
        for (const auto& p : poly) {
            // Both ends are allowed: on a page 800 wide, a corner at x = 800 still passes.
            EXPECT_GE(p[0].get<double>(), 0);
            EXPECT_LE(p[0].get<double>(), w);
            EXPECT_GE(p[1].get<double>(), 0);
            EXPECT_LE(p[1].get<double>(), h);
        }
        // top-left, top-right, bottom-right, bottom-left
        EXPECT_LT(poly[0][0].get<double>(), poly[1][0].get<double>());
        // The comparisons are strict, so a quad collapsed to no width or no height fails even with
        // its corners in the right order.
        EXPECT_LT(poly[1][1].get<double>(), poly[2][1].get<double>());
        EXPECT_GT(poly[2][0].get<double>(), poly[3][0].get<double>());
        EXPECT_GT(poly[3][1].get<double>(), poly[0][1].get<double>());
        const auto& box = line["bbox"];
        // y grows downwards, so the bottom y1 is the largest corner y and x0 the smallest corner
        // x. The match is exact: corners at x 10, 200, 201 and 11 need x0 = 10.
        EXPECT_EQ(box["x0"], std::min({poly[0][0], poly[1][0], poly[2][0], poly[3][0]}));
        EXPECT_EQ(box["y1"], std::max({poly[0][1], poly[1][1], poly[2][1], poly[3][1]}));
    }
}

TEST(Recognition, EnglishKoreanMixedBlankAndTransparentPages) {
    zr::testing::TempDir dir;
    const std::vector<std::string> images = {fixture("en.png"),    fixture("ko.png"),
                                             fixture("mixed.png"), fixture("blank.png"),
                                             fixture("alpha.png"), fixture("en.png")};
    Ran ran = runJob(dir, images, {"kor", "eng"});
    // Checked before the pages are touched; on failure the printed envelope tells why.
    ASSERT_EQ(ran.envelope.status, 0) << ran.envelope.object;
    EXPECT_EQ(ran.envelope.object["pages"], 6);
    const json::Value& pages = ran.result["pages"];
    ASSERT_EQ(pages.size(), 6u);
    size_t lines = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i]["img"], images[i]);
        expectWellFormed(pages[i]);
        lines += pages[i]["lines"].size();
    }
    // The envelope's line count must be the sum over the pages; the blank page adds 0 to it.
    EXPECT_EQ(ran.envelope.object["lines"], lines);
    EXPECT_EQ(pageText(pages[0]), "Invoice 2041 was paid in full\nThank you for your order\n");
    EXPECT_EQ(pageText(pages[1]), "문서를 인쇄하기 전에 확인하세요\n감사합니다\n");
    EXPECT_EQ(pageText(pages[2]), "보고서는 PDF 파일로 보내 주세요\nLinux 에서 확인했습니다\n");
    // The whole object is compared: a page without text keeps its place, with its path, its size
    // and an empty array, and an extra key would fail.
    EXPECT_EQ(
        pages[3],
        json::Value({{"img", images[3]}, {"w", 300}, {"h", 200}, {"lines", json::Value::array()}}));
    EXPECT_EQ(pageText(pages[4]), "Transparent background\n");
    EXPECT_EQ(pages[5], pages[0]) << "the same image twice gives two equal pages";
    EXPECT_EQ(pages[0]["w"], 800);
    EXPECT_EQ(pages[0]["h"], 200);
}

// A page rendered has its paper at one grey level (a copy's white too); a
// photo's grain and falling light spread it over many. Grey, 1-bit and JPEG
// images each decode to a depth of their own.
TEST(Recognition, APagesPaperIsToldRenderedOrPhotographed) {
    const struct {
        const char* image;
        bool rendered;
    } cases[] = {{"ko.png", true},
                 {"ko-copy.png", true},
                 {"ko-fax.tif", true},
                 {"ko-photo.jpg", false},
                 {"ko-photo-table.jpg", false}};
    // One recognizer serves all five images, while withPageEngine is called anew for each.
    Result<RecognizerPtr> recognizer = openRecognizer({"kor", "eng"});
    ASSERT_TRUE(recognizer.ok()) << recognizer.error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ImagePtr image = openImage(fixture(c.image));
        ASSERT_TRUE(image);
        // No share can be negative, so a printed -1 means the callback never set it.
        double share = -1;
        const Status done = withPageEngine(**recognizer, *image, [&](PageEngine& engine) {
            share = engine.paperLevelShare();
            return Status{};
        });
        ASSERT_TRUE(done.ok()) << done.error();
        // The share must be above one half for a rendered page; exactly 0.5 counts as
        // photographed.
        EXPECT_EQ(share > 0.5, c.rendered) << share;
    }
}

TEST(Recognition, EnglishAloneReadsWithItsDefaultLayout) {
    zr::testing::TempDir dir;
    Ran ran = runJob(dir, {fixture("en.png")}, {"eng"});
    ASSERT_EQ(ran.envelope.status, 0) << ran.envelope.object;
    EXPECT_EQ(pageText(ran.result["pages"][0]),
              "Invoice 2041 was paid in full\nThank you for your order\n");
}

TEST(Recognition, UnreadableImagesFailTheRunWithoutAResult) {
    zr::testing::TempDir dir;
    const std::string png = zr::testing::readFile(fixture("en.png"));
    // Half the bytes keep the PNG signature at the front, so the file looks like an image until
    // its data runs out. The next two have only the name of one.
    zr::testing::writeFile(dir / "truncated.png", png.substr(0, png.size() / 2));
    zr::testing::writeFile(dir / "notes.png", "these are notes, not an image\n");
    zr::testing::writeFile(dir / "empty.png", "");
    struct Case {
        std::vector<std::string> images;
        std::string failing;
    };
    // In the second case a readable image comes first, and the job must still leave no result. The
    // last case gives a folder in place of a file.
    const Case cases[] = {
        {{(dir / "truncated.png").string()}, (dir / "truncated.png").string()},
        {{fixture("en.png"), (dir / "notes.png").string()}, (dir / "notes.png").string()},
        {{(dir / "empty.png").string()}, (dir / "empty.png").string()},
        {{(dir / "missing.png").string()}, (dir / "missing.png").string()},
        {{dir.path().string()}, dir.path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Ran ran = runJob(dir, c.images, {"eng"});
        EXPECT_EQ(ran.envelope.status, 1);
        // The message carries the path just as the job gave it, so a caller can tell which image
        // failed.
        EXPECT_EQ(ran.envelope.object["error"], "그림을 열지 못했습니다: " + c.failing);
        EXPECT_TRUE(ran.result.is_null());
        EXPECT_FALSE(fs::exists(dir / "r.json.part"));
    }
}

// One worker sets the reference. Eight workers for five images covers having more workers than
// pages.
TEST(Recognition, WorkersGiveTheSameOutcomeAsOne) {
    const std::vector<std::string> images = {fixture("ko.png"), fixture("en.png"),
                                             fixture("blank.png"), fixture("mixed.png"),
                                             fixture("en.png")};
    Result<std::vector<json::Value>> one = recognizePages(StringList(images), {"kor", "eng"}, 1);
    ASSERT_TRUE(one.ok()) << one.error();
    for (unsigned workers : {2u, 3u, 8u}) {
        Result<std::vector<json::Value>> many =
            recognizePages(StringList(images), {"kor", "eng"}, workers);
        ASSERT_TRUE(many.ok()) << many.error();
        // As JSON arrays the pages compare in order, so the right pages in another order, as they
        // might finish, would fail.
        EXPECT_EQ(json::Value(*many), json::Value(*one)) << workers << " workers";
    }
}

TEST(Recognition, TheFirstFailingImageInJobOrderIsReported) {
    zr::testing::TempDir dir;
    zr::testing::writeFile(dir / "bad1.png", "not an image");
    zr::testing::writeFile(dir / "bad2.png", "not an image either");
    const std::string bad1 = (dir / "bad1.png").string(), bad2 = (dir / "bad2.png").string();
    struct Case {
        std::vector<std::string> images;
        std::string error;
    };
    // The second case puts bad2 before bad1, so neither the name nor the order of creation can
    // decide. In the first, bad2 may be reached by another worker before bad1 has failed, yet bad1
    // must be reported.
    const Case cases[] = {
        {{fixture("en.png"), bad1, fixture("ko.png"), bad2}, bad1},
        {{fixture("ko.png"), fixture("en.png"), bad2, bad1}, bad2},
        {{bad2, bad1, fixture("en.png")}, bad2},
    };
    for (const Case& c : cases) {
        for (unsigned workers : {1u, 2u, 4u}) {
            SCOPED_TRACE(c.error + " with " + std::to_string(workers) + " workers");
            Result<std::vector<json::Value>> outcome =
                recognizePages(StringList(c.images), {"eng"}, workers);
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), "그림을 열지 못했습니다: " + c.error);
        }
    }
}

// The job is written out here because runJob has no way to pass an environment, and
// TESSDATA_PREFIX must point at the folder with the damaged model.
TEST(Recognition, ModelsThatCannotLoadAreARecognitionFailure) {
    // A model file that exists but is damaged: listed, yet it cannot be loaded.
    zr::testing::TempDir models;
    zr::testing::writeFile(models / "broken.traineddata", "not a model");
    zr::testing::TempDir dir;
    const std::string out = (dir / "r.json").string();
    const std::string job = (dir / "job.json").string();
    zr::testing::writeFile(job, R"({"images":[")" + fixture("blank.png") + R"("],"out":")" + out +
                                    R"(","langs":["broken"]})");
    auto envelope = runOcr({"run", "--job=" + job}, {{"TESSDATA_PREFIX", models.path().string()}});
    EXPECT_EQ(envelope.status, 1);
    // Only the start is compared, up to the image's path; the reason after it is left open.
    const std::string prefix = "인식에 실패했습니다(" + fixture("blank.png") + "): ";
    EXPECT_EQ(envelope.object["error"].get<std::string>().substr(0, prefix.size()), prefix);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace zr::ocr
