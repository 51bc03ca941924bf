// Korean pages as real documents are laid out, read with the real models.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ocr/tests/ocr_test_support.h"

namespace zr::ocr {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::runOcr;

json::Value readPage(const zr::testing::TempDir& dir, const std::string& image,
                     const std::vector<std::string>& langs) {
    const std::string out = (dir / "r.json").string();
    fs::remove(out);
    const std::string job = (dir / "job.json").string();
    zr::testing::writeFile(
        job, json::writeCompact(json::Value{{"images", {image}}, {"out", out}, {"langs", langs}})
                 .value());
    const testing::Envelope envelope = runOcr({"run", "--job=" + job});
    EXPECT_EQ(envelope.status, 0) << envelope.object;
    if (!fs::exists(out)) return json::Value::object();
    return json::read(zr::testing::readFile(out)).value()["pages"][0];
}

std::vector<std::string> texts(const json::Value& page) {
    std::vector<std::string> lines;
    for (const auto& line : page.value("lines", json::Value::array()))
        lines.push_back(line["text"].get<std::string>());
    return lines;
}

// Index of the first line holding `part`, or the number of lines.
std::size_t find(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find(part) == std::string::npos) ++i;
    return i;
}

// Printed by a browser in two columns: the heading and the first two paragraphs
// in the left column, the other two in the right one, Latin words among them.
TEST(KoreanPages, TwoColumnsAreReadColumnByColumn) {
    zr::testing::TempDir dir;
    const json::Value page = readPage(dir, fixture("ko-columns.png"), {"kor", "eng"});
    const std::vector<std::string> lines = texts(page);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "파일 도구 안내");
    const std::size_t first = find(lines, "첫째 문장입니다"),
                      second = find(lines, "둘째 문장입니다"),
                      third = find(lines, "셋째 문장입니다"),
                      fourth = find(lines, "넷째 문장입니다");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, fourth);
    EXPECT_LT(fourth, lines.size());
    for (const char* word : {"inode", "KiB", "Linux"})
        EXPECT_LT(find(lines, word), lines.size()) << word << " read as Latin";
    // The column gap lies in the page's middle; no line runs across it.
    const double middle = page["w"].get<double>() / 2;
    for (const auto& line : page["lines"]) {
        SCOPED_TRACE(line.dump());
        const auto& box = line["bbox"];
        EXPECT_TRUE(box["x1"].get<double>() < middle || box["x0"].get<double>() > middle);
    }
}

// Latin words inside Korean sentences, with the particles, quotation marks and
// angle brackets around them, in the font in which the Hangul model made up
// syllables inside Latin words.
TEST(KoreanPages, LatinWordsKeepTheirParticlesAndMarks) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-latin.png"), {"kor", "eng"}));
    ASSERT_EQ(lines.size(), 3u);
    for (const char* part : {"Zerilon PDF는 문서를", "'PIPE'와 같은", "'13' 같은",
                             "<파일1>이 <파일2>보다", "'dircolors --print-database' 명령"})
        EXPECT_LT(find(lines, part), lines.size()) << part;
}

// English text stored turned a quarter either way reads in a Korean job as
// upright text does, with boxes in the stored image's pixels.
TEST(KoreanPages, SidewaysPagesAreTurnedUpright) {
    zr::testing::TempDir dir;
    for (const char* image : {"en-side90.png", "en-side270.png"}) {
        SCOPED_TRACE(image);
        const json::Value page = readPage(dir, fixture(image), {"kor", "eng"});
        const std::vector<std::string> lines = texts(page);
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[0], "The quarterly report was printed on Monday");
        EXPECT_EQ(lines[11], "for all orders above fifty dollars.");
        for (const auto& line : page["lines"]) {
            const auto& box = line["bbox"];
            EXPECT_GT(box["y1"].get<double>() - box["y0"].get<double>(),
                      4 * (box["x1"].get<double>() - box["x0"].get<double>()))
                << "a line runs down the stored image: " << line.dump();
            EXPECT_LE(box["x1"].get<double>(), page["w"].get<double>());
            EXPECT_LE(box["y1"].get<double>(), page["h"].get<double>());
        }
    }
}

}  // namespace
}  // namespace zr::ocr
