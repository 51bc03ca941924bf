// Korean pages as real documents are laid out, read with the real models.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ocr/image.h"
#include "ocr/image_pix.h"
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

// English menu names in a Korean sentence, in a thin face: read word by word,
// the English model made "Output" "Jutput" and "Word" "Vord"; read in the line
// around them, it reads them right.
TEST(KoreanPages, MenuNamesAreReadInTheirLine) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-menu.png"), {"kor", "eng"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(find(lines, "순환. Output 메뉴의 Word Wrap"), lines.size()) << lines[0];
}

// Key caps in a sentence, the caps of "F", "A" and "Home" touched by the
// particle after them: each key comes back as its name, none lost.
TEST(KoreanPages, KeyCapsAreReadAsTheirKeys) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-keys.png"), {"kor", "eng"}));
    std::string text;
    for (const std::string& line : lines)
        for (char c : line)
            if (c != ' ') text += c;
    for (const char* part : {"찾으려면Ctrl+F를", "고르려면Ctrl+A를", "End를", "Home을"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

constexpr const char* kLatinPageParts[] = {"Zerilon PDF는 문서를", "<파일1>이 <파일2>보다 새로운지",
                                           "'dircolors --print-database' 명령으로 알아보십시오."};

// The Latin-word page as a copier leaves it (one bit, speckled, turned 0.6
// degrees), whose speckles once made it read as English: read as Korean.
TEST(KoreanPages, ACopiedPageIsReadAsKorean) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-copy.png"), {"kor", "eng"}));
    ASSERT_EQ(lines.size(), 3u);
    for (const char* part : kLatinPageParts) EXPECT_LT(find(lines, part), lines.size()) << part;
}

// A copy's specks far past the end of a short line, inside the width of the
// longer lines around it, came back as a mark at the line's end, and the line's
// box ran on to them.
TEST(KoreanPages, SpecksFarAlongALineAreNoText) {
    zr::testing::TempDir dir;
    const json::Value page = readPage(dir, fixture("ko-specks.png"), {"kor", "eng"});
    const auto& lines = page.value("lines", json::Value::array());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["text"].get<std::string>(),
              "자세한 내용은 'dircolors --print-database' 명령으로 알아보십시오.");
    EXPECT_LT(lines[2]["bbox"]["x1"].get<double>(), 1400) << "the specks lie from 1500 on";
}

// A whole English sentence between Korean ones is read by the English model.
TEST(KoreanPages, AnEnglishSentenceIsReadAsEnglish) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-english.png"), {"kor", "eng"}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "이 명령은 주어진 파일의 크기와 이름을 차례로 출력합니다.");
    EXPECT_EQ(lines[1],
              "If the file is a directory, list the hidden entries held in it with details.");
    EXPECT_EQ(lines[2], "자세한 내용은 설명서를 참고하십시오.");
}

// Pages as copiers, phones and faxes make them: a copy with a dark band along
// its long edge (once taken for sideways or read as English), the same band a
// few pixels inside the edge (read as junk with the text), a photo with a
// grey surround and a darker side (read as English), a fax at 204 by 98 dpi and
// a shaded note box, and a scanned note with a bar down its side (which joined
// its two lines into one band, read as junk). Each reads as Korean, in order,
// boxes on the stored image.
TEST(KoreanPages, CopiesPhotosAndFaxesReadAsKorean) {
    struct Case {
        const char* image;
        std::vector<const char*> parts;  // in this order, each in some line
    };
    const Case cases[] = {
        {"ko-band.png", {"문서를 엽니다", "<파일1>이 <파일2>보다", "명령으로 알아보십시오."}},
        {"ko-band-inset.png", {"문서를 엽니다", "<파일1>이 <파일2>보다", "자세한 내용은"}},
        {"ko-photo.jpg", {"문서를 엽니다", "<파일1>이 <파일2>보다", "명령으로 알아보십시오."}},
        // The fax's full stops are specks as large as its noise.
        {"ko-fax.tif",
         {"이 명령은 주어진 파일의 크기와", "If the file is a directory", "with details.",
          "자세한 내용은 설명서를"}},
        {"ko-note.png",
         {"되돌리기", "편집 메뉴에서 되돌리기를 고르면", "참고: 저장하지 않은 문서는",
          "저장한 문서는 다시 열 수 있습니다."}},
        {"ko-note-bar.png",
         {"1. 매개변수 문자열을", "값을 완전히 변환하지 않았습니다", "다음 인자 빠짐",
          "종료 상태 값은"}},
    };
    zr::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const json::Value page = readPage(dir, fixture(c.image), {"kor", "eng"});
        const std::vector<std::string> lines = texts(page);
        std::size_t last = 0;
        for (const char* part : c.parts) {
            const std::size_t at = find(lines, part);
            ASSERT_LT(at, lines.size()) << part;
            EXPECT_GE(at, last) << part << " out of order";
            last = at;
        }
        for (const auto& line : page.value("lines", json::Value::array())) {
            const auto& box = line["bbox"];
            EXPECT_LE(box["x1"].get<double>(), page["w"].get<double>()) << line.dump();
            EXPECT_LE(box["y1"].get<double>(), page["h"].get<double>()) << line.dump();
        }
    }
}

// A light band along a copy's edge leaves dashes in the edge's first pixels,
// each too short to be a band: they were read as marks before the lines and as
// lines of marks of their own ("|", ";   자세한 내용은"). The page's three lines
// are read as they are, and nothing else.
TEST(KoreanPages, DashesALightBandLeftAtTheEdgeAreNotRead) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-band-dashes.png"), {"kor", "eng"}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Zerilon", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("<파일1>이 <파일2>보다", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("자세한 내용은", 0), 0u) << lines[2];
}

// A heading over a ruled table: the rules joined the rows into one tall block,
// whose reading dropped every row. Each cell is read now, in order, between
// the heading and the short command after the table, row by row: cells read
// on their own were put beside the line below that shares their columns.
TEST(KoreanPages, NoRowOfATableIsLost) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-table.png"), {"kor", "eng"}));
    std::size_t last = 0;
    for (const char* part : {"오류 메시지", "Unable to stat the mount point", "정보를 읽을 수",
                             "Unable to correct dependencies", "의존성을 바로잡을 수 없습니다",
                             "Could not determine the socket", "소켓의 이름을 알아낼 수",
                             "apt-get check", "잠금 파일을 열 수 없습니다"}) {
        const std::size_t at = find(lines, part);
        ASSERT_LT(at, lines.size()) << part << " lost";
        EXPECT_GE(at, last) << part << " out of order";
        last = at;
    }
}

// A phone photo of a ruled table, whose faint rules the page's threshold keeps
// in pieces: every rule was a band of its own, a few pixels tall. Taken for
// the usual line, it made word spaces columns; its blocks, one a line, held a
// cell's middle each and were read across the rows; and the rules' bands came
// back as junk ("| 옵션 | 설명"). The reading check then kept the plain one.
TEST(KoreanPages, APhotosTableIsReadCellByCell) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-photo-table.jpg"), {"kor", "eng"}));
    std::size_t last = 0;
    for (const char* line :
         {"<시기> 값에 따라 질문합니다. 해당 값:", "모든 인자를 디렉터리 이름으로 취급합니다.",
          "비슷하지만 1024배수가 아닌 1000배수를", "활용합니다"}) {
        const auto at = std::find(lines.begin(), lines.end(), line);
        ASSERT_NE(at, lines.end()) << line << " not a line of its own";
        EXPECT_GE(std::size_t(at - lines.begin()), last) << line << " out of order";
        last = std::size_t(at - lines.begin());
    }
}

// A copied table whose rule between two rows was lost: read as one row cell by
// cell, the second row's option came before the first row's description.
TEST(KoreanPages, RowsWhoseRuleACopierLostAreReadRowByRow) {
    zr::testing::TempDir dir;
    const std::vector<std::string> lines =
        texts(readPage(dir, fixture("ko-copy-rows.png"), {"kor", "eng"}));
    const std::size_t option = find(lines, "--pset="), description = find(lines, "ARG로 설정"),
                      next = find(lines, "--file=FILENAME");
    ASSERT_LT(next, lines.size());
    EXPECT_LT(option, description);
    EXPECT_LT(description, next);
}

bool inside(const json::Value& poly, double x, double y) {
    // The corners go round the line one way: inside is on the same side of all four edges.
    int sides = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double x0 = poly[i][0].get<double>(), y0 = poly[i][1].get<double>();
        const double x1 = poly[(i + 1) % 4][0].get<double>(),
                     y1 = poly[(i + 1) % 4][1].get<double>();
        sides += (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) >= 0 ? 1 : -1;
    }
    return sides == 4 || sides == -4;
}

// The same page scanned turned 2 degrees, whose lines overlap in every pixel
// row, is read levelled; photographed (corners moved, a surround, light falling
// off), it is found in its surround and read flattened. Either way its lines'
// corners go back onto the stored image, where they take in the ink of the text.
TEST(KoreanPages, LevelledAndFlattenedPagesKeepTheirBoxesOnTheirInk) {
    struct Case {
        const char* image;
        l_uint32 ink;  // darker than this is ink (a photo's surround is dark grey)
    };
    const Case cases[] = {{"ko-skew.png", 128}, {"ko-photo.jpg", 60}};
    zr::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const json::Value page = readPage(dir, fixture(c.image), {"kor", "eng"});
        const std::vector<std::string> lines = texts(page);
        ASSERT_EQ(lines.size(), 3u);
        for (const char* part : kLatinPageParts) EXPECT_LT(find(lines, part), lines.size()) << part;
        ImagePtr image = openImage(fixture(c.image));
        ASSERT_TRUE(image);
        int ink = 0, covered = 0;
        for (int y = 0; y < imageHeight(*image); y += 2)
            for (int x = 0; x < imageWidth(*image); x += 2) {
                l_uint32 value = 255;
                pixGetPixel(image->pix, x, y, &value);
                if (value >= c.ink) continue;
                ++ink;
                for (const auto& line : page["lines"])
                    if (inside(line["poly"], x, y)) {
                        ++covered;
                        break;
                    }
            }
        ASSERT_GT(ink, 1000);
        // Boxes left in the levelled page's pixels covered three quarters of it.
        EXPECT_GT(covered, ink * 97 / 100) << covered << " of " << ink << " ink pixels in a line";
    }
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
