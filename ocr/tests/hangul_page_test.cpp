// The Korean reading's choices over an engine that answers as told: which path a
// page takes and where its boxes land after a turn, which the real models
// cannot be made to show on demand (korean_pages_test.cpp reads real pages).
#include "ocr/hangul_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ocr/tests/ink_page.h"

namespace zr::ocr {
namespace {

using testing::InkPage;
using Model = PageEngine::Model;
using Mode = PageEngine::Mode;

InkPage uprightPage() {
    InkPage page(2000, 2400);
    for (int y = 100; y < 2300; y += 60) page.line(100, y, 1900);
    return page;
}

InkPage sidewaysPage() {
    InkPage page(2400, 2000);
    for (int x = 100; x < 2300; x += 60) page.ink(x, 100, x + 40, 1900);
    return page;
}

WordLine lineAt(std::string text, int left, int top, int right, int bottom,
                std::vector<Piece> words = {}, float confidence = 95) {
    WordLine line;
    line.line.text = std::move(text);
    line.line.confidencePercent = confidence;
    line.line.corners = {Point{double(left), double(top)}, Point{double(right), double(top)},
                         Point{double(right), double(bottom)}, Point{double(left), double(bottom)}};
    line.top = top;
    line.bottom = bottom;
    line.words = std::move(words);
    return line;
}

// Answers as its fields say and notes every request, e.g. "lines latin automatic".
class FakeEngine final : public PageEngine {
  public:
    InkPage stored = uprightPage();
    InkPage upright = uprightPage();  // the page once turned
    bool latin = true;
    std::optional<Orientation> seen;               // what the orientation model says
    std::optional<Skew> skewSeen;                  // what the engine finds of the page's skew
    std::string sample = "가나다라 마바사";        // each sample line's reading
    std::vector<WordLine> blockLines;              // every block's lines
    std::optional<std::vector<WordLine>> oneLine;  // a line's reading; unset: blockLines
    std::optional<std::vector<WordLine>> thresholdedLines;  // from the thresholded page
    // A block's lines by the area asked for; unset: blockLines.
    std::function<std::vector<WordLine>(const Rect&)> linesIn;
    std::string latinWord = "KiB";
    std::string latinLine = "If the file is a directory";  // a line read by the English model
    float latinConfidence = 95;
    std::optional<WordLine> thresholdedLatin;  // the English model's from the thresholded page
    bool failReads = false;
    int resolution[2] = {0, 0};        // the stored image's, across and down
    bool edgeInk = false;              // the page has ink at its edge that is not text
    bool oneBit = false;               // the stored image is 1-bit
    double paperShare = 0.1;           // a scan's grain: most grey levels about as common
    std::vector<WordLine> plainLines;  // the plain reading's lines
    std::vector<std::string> calls;

    bool hasLatin() const override { return latin; }
    bool turnPage(int quarterTurns) override {
        calls.push_back("turn " + std::to_string(quarterTurns));
        turned_ = true;
        return true;
    }
    Bitmap thresholdedPage() override { return current().bitmap(); }
    Bitmap faintInkPage() override { return current().bitmap(); }
    void removeSpeckles(int size, KeptBeside) override {
        calls.push_back("clean " + std::to_string(size));
    }
    std::optional<Skew> skew() override { return skewSeen; }
    bool straighten(double degrees) override {
        calls.push_back("straighten " + std::to_string(int(degrees * 10)));
        return true;
    }
    int resolutionX() const override { return resolution[0]; }
    int resolutionY() const override { return resolution[1]; }
    bool storedInOneBit() const override { return oneBit; }
    double paperLevelShare() override { return paperShare; }
    bool scalePage(double x, double y) override {
        calls.push_back("scale " + std::to_string(int(x * 100)) + " " +
                        std::to_string(int(y * 100)));
        return true;
    }
    bool clearEdgeInk(int, int) override {
        calls.push_back("edge");
        const bool found = edgeInk;
        edgeInk = false;
        return found;
    }
    bool clearPieces(int, int,
                     const std::function<std::optional<Rect>(const Bitmap&, Rect)>&) override {
        calls.push_back("pieces");
        return false;
    }
    std::optional<GreyImage> greyPage(int) override { return std::nullopt; }
    std::optional<Projective> flatten(const Quad&, int, int) override { return std::nullopt; }
    bool levelLight() override {
        calls.push_back("level");
        return true;
    }
    bool paintWhite(const std::vector<Rect>& areas) override {
        calls.push_back("paint " + std::to_string(areas.size()));
        return !areas.empty();
    }
    Result<std::vector<WordLine>> readPlain(Source source) override {
        calls.push_back(source == Source::stored ? "plain" : "plain current");
        return plainLines;
    }
    int pageWidth() const override { return current().width(); }
    int pageHeight() const override { return current().height(); }

    std::optional<std::string> readText(Model model, Mode mode,
                                        const std::optional<Rect>&) override {
        calls.push_back("text " + name(model, mode));
        return model == Model::latin ? latinWord : sample;
    }

    Result<std::vector<WordLine>> readLines(Model model, Mode mode, const std::optional<Rect>& area,
                                            bool) override {
        calls.push_back("lines " + name(model, mode));
        if (failReads) return Error{"no reading"};
        if (mode == Mode::automatic) return std::vector<WordLine>{lineAt("automatic", 0, 0, 9, 9)};
        if (model == Model::latin)
            return std::vector<WordLine>{lineAt(latinLine, 0, 0, 9, 9, {}, latinConfidence)};
        if (mode == Mode::singleLine && oneLine) return *oneLine;
        if (mode == Mode::singleBlock && area && linesIn) return linesIn(*area);
        return blockLines;
    }

    Result<std::vector<WordLine>> readThresholdedLines(Model model, Mode mode, const Rect&,
                                                       bool) override {
        calls.push_back("thresholded lines " + name(model, mode));
        if (failReads) return Error{"no reading"};
        if (model == Model::latin)
            return thresholdedLatin ? std::vector<WordLine>{*thresholdedLatin}
                                    : std::vector<WordLine>{};
        return thresholdedLines ? *thresholdedLines : blockLines;
    }

    std::optional<Orientation> orientation() override {
        calls.push_back("orientation");
        return seen;
    }

    bool called(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

  private:
    const InkPage& current() const { return turned_ ? upright : stored; }

    static std::string name(Model model, Mode mode) {
        const char* modes[] = {"automatic", "block", "line", "word"};
        return std::string(model == Model::latin ? "latin " : "page ") + modes[int(mode)];
    }

    bool turned_ = false;
};

TEST(HangulPage, WhichWayAPageIsRead) {
    struct Case {
        const char* name;
        bool sideways;
        bool latin;
        std::optional<Orientation> seen;
        const char* sample;
        const char* turn;  // the turn asked for, or nothing
        const char* read;  // the read that gives the page's lines
    };
    const Case cases[] = {
        {"an upright Korean page in blocks", false, true, std::nullopt, "가나다라", nullptr,
         "lines page block"},
        {"an upright page without Hangul, as an English job reads it", false, true, std::nullopt,
         "the quick fox", nullptr, "lines latin automatic"},
        {"without English, such a page in blocks still", false, false, std::nullopt,
         "the quick fox", nullptr, "lines page block"},
        {"a sideways page the orientation model turns", true, true, Orientation{90, 5}, "가나다",
         "turn 3", "lines page block"},
        {"turned the other way", true, true, Orientation{270, 5}, "가나다", "turn 1",
         "lines page block"},
        {"a sideways page the model is unsure of, as it lies", true, true, Orientation{90, 1.5f},
         "가나다", nullptr, "lines latin automatic"},
        {"no orientation model, without English", true, false, std::nullopt, "가나다", nullptr,
         "lines page automatic"},
        {"upside down is left as it lies", true, true, Orientation{180, 30}, "가나다", nullptr,
         "lines latin automatic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        if (c.sideways) engine.stored = sidewaysPage();
        engine.latin = c.latin;
        engine.seen = c.seen;
        engine.sample = c.sample;
        engine.blockLines = {lineAt(c.sample, 100, 100, 400, 140)};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_FALSE(lines->empty());
        EXPECT_TRUE(engine.called(c.read));
        EXPECT_EQ(engine.called("orientation"), c.sideways);
        EXPECT_EQ(engine.called("text page line"), !c.sideways || c.turn != nullptr)
            << "a plainly sideways page is sampled only once turned";
        if (c.turn)
            EXPECT_TRUE(engine.called(c.turn));
        else
            EXPECT_EQ(
                std::count_if(engine.calls.begin(), engine.calls.end(),
                              [](const std::string& call) { return call.starts_with("turn"); }),
                0);
    }
}

// No page-level language gamble: a page whose sample lines hold no Hangul goes
// the English way only when the Hangul model's reading of the whole page holds
// none either.
TEST(HangulPage, OnlyAPageWithoutHangulGoesTheEnglishWay) {
    struct Case {
        const char* blocks;  // the Hangul model's reading of the page
        bool english;
    };
    const Case cases[] = {{"편집 메뉴에서 Undo 를 고르면", false}, {"The quick fox", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        FakeEngine engine;
        engine.sample = "~ . - qo";  // a dark band's junk
        engine.blockLines = {lineAt(c.blocks, 100, 100, 500, 140)};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_TRUE(engine.called("lines page block"));
        EXPECT_EQ(engine.called("lines latin automatic"), c.english);
        ASSERT_FALSE(lines->empty());
        EXPECT_EQ(lines->front().text, c.english ? "automatic" : c.blocks);
    }
}

// The safety net: only a reading that looks failed pays for the plain reading,
// and the plain one is kept only when it is plainly better.
TEST(HangulPage, ADoubtfulReadingIsSetAgainstThePlainOne) {
    const WordLine good =
        lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140);
    struct Case {
        const char* name;
        std::vector<WordLine> blocks;
        std::vector<WordLine> plain;
        bool plainRead;
        const char* first;  // the text of the line kept first
        std::optional<std::vector<WordLine>> oneLine = std::nullopt;  // a line read alone
    };
    const Case cases[] = {
        {"a confident Korean reading", {good}, {good}, false, "편집 메뉴에서"},
        {"an unsure reading, the plain one better",
         {lineAt("4, EFQ! 편집 Aope wey", 100, 100, 1100, 140, {}, 40)},
         {good},
         true,
         "편집 메뉴에서"},
        {"lines read apart, lying over each other",
         {lineAt("뉴 돌리기를 은", 100, 100, 1100, 140), lineAt("편집", 100, 100, 180, 140),
          lineAt("메뉴", 200, 100, 280, 140)},
         {good},
         true,
         "편집 메뉴에서"},
        {"a paragraph read as junk in pieces, the plain one whole",
         {lineAt("편 집", 100, 100, 1100, 140, {}, 75),
          lineAt("메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 200, 1100, 240, {}, 75)},
         {lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140, {}, 78)},
         true,
         "편집 메뉴에서",
         std::vector<WordLine>{}},
        {"an unsure reading, the plain one sure of a third of it",
         {lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140, {}, 70),
          lineAt("취소됩니다 다시 하려면 같은 메뉴를 고르십시오", 100, 200, 1100, 240, {}, 70)},
         {lineAt("편집 메뉴에서", 100, 100, 400, 140, {}, 92)},
         true,
         "편집 메뉴에서 되돌리기를",
         std::vector<WordLine>{}},
        {"a sparse reading, the plain one nothing",
         {lineAt("가나다", 100, 100, 1900, 140)},
         {},
         true,
         "가나다",
         std::vector<WordLine>{}},
        {"a reading a little unsure, the plain one surer with Korean words as Latin",
         {lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140, {}, 78)},
         {lineAt("편집 HLS에서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140, {}, 92)},
         true,
         "편집 메뉴에서"},
        {"a failed reading, the plain one surer with a few syllables fewer",
         {lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이 취소됩니다", 100, 100, 1100, 140,
                 {}, 40)},
         {lineAt("편집 Ode에서 되돌리기를 고르면 마지막 작업이 취소됩니다", 100, 100, 1100, 140, {},
                 85)},
         true,
         "편집 Ode에서"},
        // A serif fax: the plain reading surer, with a third less Hangul.
        {"a failed reading, the plain one surer with far fewer syllables",
         {lineAt("편집 메뉴에서 되돌리기를 고르면", 100, 100, 1100, 140, {}, 40)},
         {lineAt("편집 Ode에서 ABCDE를 고르면", 100, 100, 1100, 140, {}, 85)},
         true,
         "편집 메뉴에서"},
        {"a failed reading of two columns, the plain one surer, reading across them",
         {lineAt("편집 메뉴에서 되돌리기를", 100, 100, 500, 140, {}, 40),
          lineAt("고르면 마지막 작업이", 600, 100, 1000, 140, {}, 40)},
         {lineAt("편집 메뉴에서 고르면 마지막", 100, 100, 1000, 150, {}, 55),
          lineAt("되돌리기를 작업이", 100, 110, 1000, 160, {}, 55)},
         true,
         "편집 메뉴에서 되돌리기를"},
        {"an unsure reading, the plain one surer of the lines it kept",
         {lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140, {}, 70),
          lineAt("취소됩니다 다시 하려면", 100, 200, 500, 240, {}, 70)},
         {lineAt("편집 메뉴애서 되돌리기를 고르면 마지막 작업이", 100, 100, 1100, 140, {}, 90)},
         true,
         "편집 메뉴에서",
         std::vector<WordLine>{}},
        {"lines lying over each other, the plain one's too but surer",
         {lineAt("뉴에서 편집 되돌리", 100, 100, 700, 140, {}, 75),
          lineAt("기를 고르면 마지막", 100, 110, 700, 150, {}, 75)},
         {lineAt("편집 메뉴에서 되돌리기를", 100, 100, 700, 160, {}, 80),
          lineAt("고르면 마지막 작업이", 100, 120, 700, 180, {}, 80)},
         true,
         "편집 메뉴에서",
         std::vector<WordLine>{}},
        {"a table's sparse header, the plain reading its Korean lines alone",
         {lineAt("원문 번역", 100, 100, 1900, 140),
          lineAt("Unable to stat the mount point 정보를 읽을 수 없습니다", 100, 200, 1500, 240)},
         {lineAt("정보를 읽을 수 없습니다", 100, 200, 600, 240)},
         true,
         "원문 번역",
         std::vector<WordLine>{}},
        {"an unsure reading, the plain one no better",
         {lineAt("편집 메뉴에서 되돌리기를", 100, 100, 700, 140, {}, 60)},
         {lineAt("펀집 메뉴에서 뇌돌리기를", 100, 100, 700, 140, {}, 62)},
         true,
         "편집 메뉴에서"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.latin = false;
        engine.blockLines = c.blocks;
        engine.oneLine = c.oneLine;
        engine.plainLines = c.plain;
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_EQ(engine.called("plain"), c.plainRead);
        ASSERT_FALSE(lines->empty());
        EXPECT_TRUE(lines->front().text.starts_with(c.first)) << lines->front().text;
    }
}

// A line the engine read as its upper and lower halves ("내 aX 어으" over
// "르 T HA" for "낼 수 없음") is read again as one line, and that reading kept
// where the engine is surer of it than of either half.
TEST(HangulPage, ALineReadAsTwoHalvesIsReadWhole) {
    struct Case {
        const char* name;
        float wholeConfidence;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the whole line surer", 90, {"참고: 상태를 나타", "낼 수 없음"}},
        {"the whole line no surer", 60, {"참고: 상태를 나타", "내 aX 어으", "르 T HA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.latin = false;
        engine.stored = InkPage(2400, 600);
        engine.stored.line(100, 90, 1500, 80);
        engine.stored.line(100, 200, 800, 80);
        engine.blockLines = {lineAt("참고: 상태를 나타", 100, 90, 1500, 170),
                             lineAt("내 aX 어으", 100, 200, 800, 242, {}, 64),
                             lineAt("르 T HA", 100, 242, 800, 280, {}, 1)};
        engine.oneLine =
            std::vector<WordLine>{lineAt("낼 수 없음", 100, 200, 800, 280, {}, c.wholeConfidence)};
        Result<FirstReading> first = readHangulFirst(engine);
        ASSERT_TRUE(first.ok()) << first.error();
        std::vector<std::string> texts;
        for (const EngineLine& line : first->lines) texts.push_back(line.text);
        EXPECT_EQ(texts, c.expected);
    }
}

// A block of one line that the engine read, as a uniform block, as several
// pieces is read again as one line; kept where the engine is surer of it (a
// table's header read cell by cell stays as read).
TEST(HangulPage, ABlockOfOneLineReadInPiecesIsReadWhole) {
    struct Case {
        const char* name;
        float piecesConfidence;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"pieces of junk", 40, {"문자열을 표준 출력에 나타냅니다"}},
        {"cells read surely", 96, {"문자열을", "표준 출력에"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.latin = false;
        engine.stored = InkPage(2400, 600);
        engine.stored.line(100, 200, 1500, 60);
        engine.blockLines = {lineAt("문자열을", 100, 200, 500, 260, {}, c.piecesConfidence),
                             lineAt("표준 출력에", 700, 200, 1500, 260, {}, c.piecesConfidence)};
        engine.oneLine = std::vector<WordLine>{
            lineAt("문자열을 표준 출력에 나타냅니다", 100, 200, 1500, 260, {}, 90)};
        Result<FirstReading> first = readHangulFirst(engine);
        ASSERT_TRUE(first.ok()) << first.error();
        std::vector<std::string> texts;
        for (const EngineLine& line : first->lines) texts.push_back(line.text);
        EXPECT_EQ(texts, c.expected);
    }
}

// A block of a grey page that the engine is unsure of is read again from the
// page thresholded whole, and that kept only where the engine is plainly surer
// of it; a sure block, and a copy's (already one bit), are read once.
TEST(HangulPage, AnUnsureBlockIsReadAgainThresholded) {
    struct Case {
        const char* name;
        bool oneBit;
        double paperShare;
        float confidence, thresholdedConfidence;
        bool askedAgain;
        const char* kept;
    };
    const Case cases[] = {
        {"unsure, the thresholded reading surer", false, 0.1, 40, 85, true, "-t, --text"},
        {"unsure, the thresholded reading a little surer", false, 0.1, 40, 43, true, "As"},
        {"sure", false, 0.1, 92, 99, false, "As"},
        {"a copy", true, 0.9, 40, 85, false, "As"},
        {"a render, its paper one flawless shade", false, 0.9, 40, 85, false, "As"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.latin = false;
        engine.oneBit = c.oneBit;
        engine.paperShare = c.paperShare;
        engine.stored = InkPage(2400, 600);
        engine.stored.line(100, 200, 1500, 60);
        engine.blockLines = {lineAt("As", 100, 200, 1500, 260, {}, c.confidence)};
        engine.thresholdedLines = std::vector<WordLine>{
            lineAt("-t, --text", 100, 200, 1500, 260, {}, c.thresholdedConfidence)};
        Result<FirstReading> first = readHangulFirst(engine);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_EQ(first->lines.size(), 1u);
        EXPECT_EQ(first->lines[0].text, c.kept);
        const bool asked = std::find(engine.calls.begin(), engine.calls.end(),
                                     "thresholded lines page block") != engine.calls.end();
        EXPECT_EQ(asked, c.askedAgain);
    }
}

// A copy's or a fax's block the engine is unsure of is read again line by line,
// and so is one on any page read as many more lines than it holds: a cell of
// clean lines came back as columns of syllables read down it.
TEST(HangulPage, AnUnsureBlockOfACopyOrInFragmentsIsReadLineByLine) {
    struct Case {
        const char* name;
        bool oneBit;
        int fragments;  // lines the block's reading gives, for its two
        float confidence, lineConfidence;
        bool askedAgain;
        std::vector<std::string> kept;
    };
    const std::vector<std::string> each = {"아카이브 헤더를", "디스크에서 색인"};
    const std::vector<std::string> block = {"아 를 혈"};
    const Case cases[] = {
        {"a copy, unsure, each line surer", true, 1, 49, 89, true, each},
        {"a copy, unsure, each line a little surer", true, 1, 49, 55, true, block},
        {"a copy, sure", true, 1, 85, 95, false, block},
        {"a grey page, unsure", false, 1, 49, 89, false, block},
        {"a grey page, unsure, in fragments", false, 5, 49, 89, true, each},
        {"a grey page, sure, in fragments", false, 5, 85, 95, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.latin = false;
        engine.oneBit = c.oneBit;
        engine.paperShare = 0.9;
        engine.stored = InkPage(2400, 600);
        engine.stored.line(100, 200, 1500, 60);
        engine.stored.line(100, 300, 1500, 60);
        int lineReads = 0;
        engine.linesIn = [&](const Rect& area) {
            if (area.bottom - area.top > 150) {
                std::vector<WordLine> read;
                for (int k = 0; k < c.fragments; ++k)
                    read.push_back(lineAt("아 를 혈", 100 + 300 * k, 200, 380 + 300 * k, 360, {},
                                          c.confidence));
                return read;
            }
            ++lineReads;
            const bool first = area.top < 250;
            return std::vector<WordLine>{lineAt(first ? "아카이브 헤더를" : "디스크에서 색인", 100,
                                                first ? 200 : 300, 1500, first ? 260 : 360, {},
                                                c.lineConfidence)};
        };
        Result<FirstReading> first = readHangulFirst(engine);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(lineReads, c.askedAgain ? 2 : 0);
        if (c.kept.empty()) continue;  // the engine's fragments, whatever the page makes of them
        std::vector<std::string> texts;
        for (const EngineLine& line : first->lines) texts.push_back(line.text);
        EXPECT_EQ(texts, c.kept);
    }
}

// A fax stored at 204 by 98 dpi is read scaled square, its boxes scaled back;
// its larger specks are taken out (a page at its own resolution keeps 2).
TEST(HangulPage, AFaxIsReadSquare) {
    FakeEngine engine;
    engine.resolution[0] = 204;
    engine.resolution[1] = 98;
    engine.blockLines = {lineAt("가나다", 100, 208, 1900, 250)};
    Result<std::vector<EngineLine>> lines = readHangulPage(engine);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_TRUE(engine.called("scale 100 208"));
    EXPECT_TRUE(engine.called("clean 4"));
    EXPECT_FALSE(engine.called("clean 2"));
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_NEAR(lines->front().corners[0].y, 208 * 98.0 / 204, 1e-6);
    EXPECT_NEAR(lines->front().corners[2].y, 250 * 98.0 / 204, 1e-6);
    EXPECT_EQ(lines->front().corners[2].x, 1900);
}

// A copy's or a fax's doubtful reading is set against the plain reading of the
// page as it was cleaned and made square, not of the stored image (its edge
// band and half height read far worse); the lines kept are in the stored
// image's pixels all the same. A grey page's plain reading reads the image.
TEST(HangulPage, AOneBitPageIsReadPlainlyAsCleaned) {
    for (bool oneBit : {false, true}) {
        SCOPED_TRACE(oneBit);
        FakeEngine engine;
        engine.latin = false;
        engine.oneBit = oneBit;
        engine.resolution[0] = 204;
        engine.resolution[1] = 98;
        engine.blockLines = {lineAt("4, EFQ! 편집 Aope wey", 100, 208, 1100, 250, {}, 40)};
        engine.plainLines = {
            lineAt("편집 메뉴에서 되돌리기를 고르면 마지막 작업이", 100, 208, 1100, 250)};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_EQ(engine.called("plain current"), oneBit);
        EXPECT_EQ(engine.called("plain"), !oneBit);
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_TRUE(lines->front().text.starts_with("편집 메뉴에서"));
        // The stored image's own boxes are left as read; the square page's are
        // scaled back to its half height.
        EXPECT_NEAR(lines->front().corners[2].y, oneBit ? 250 * 98.0 / 204 : 250, 1e-6);
    }
}

// Ink at the page's edge that is not the page is left out first; where there
// was some, the light is levelled and the edge looked at again.
TEST(HangulPage, InkAtTheEdgeIsLeftOutBeforeAnythingElse) {
    for (bool edgeInk : {false, true}) {
        SCOPED_TRACE(edgeInk);
        FakeEngine engine;
        engine.edgeInk = edgeInk;
        engine.resolution[0] = engine.resolution[1] = 300;
        engine.blockLines = {lineAt("가나다", 100, 100, 400, 140)};
        ASSERT_TRUE(readHangulPage(engine).ok());
        ASSERT_FALSE(engine.calls.empty());
        EXPECT_EQ(engine.calls.front(), "edge");
        EXPECT_EQ(engine.called("level"), edgeInk);
        EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "edge"), edgeInk ? 2 : 1);
        EXPECT_FALSE(engine.called("scale 100 100"));
        EXPECT_TRUE(engine.called("clean 2"));
    }
}

// A page that may be a sideways one is asked about only when it does not read
// as Korean: two lines whose word gaps line up look like columns of text.
TEST(HangulPage, AMaybeSidewaysPageThatReadsAsKoreanIsNotTurned) {
    for (const char* sample : {"가나다라", "the quick fox"}) {
        SCOPED_TRACE(sample);
        FakeEngine engine;
        engine.stored = InkPage(800, 200);
        engine.stored.line(40, 40, 760, 48);
        engine.stored.line(40, 110, 760, 48);
        engine.latin = false;
        engine.sample = sample;
        engine.seen = Orientation{90, 5};
        ASSERT_TRUE(readHangulPage(engine).ok());
        EXPECT_EQ(engine.called("orientation"), std::string(sample) == "the quick fox");
    }
}

// Boxes read on the turned page are boxes of the stored image.
TEST(HangulPage, BoxesOfATurnedPageLandOnTheStoredImage) {
    struct Case {
        int degrees;
        Point topLeft, bottomRight;  // in the stored 2400 x 2000 image
    };
    // The line lies at x 100..1900, y 200..240 of the upright 2000 x 2400 page.
    const Case cases[] = {
        {90, {2400 - 240, 100}, {2400 - 200, 1900}},   // turned 3 quarters to read
        {270, {200, 2000 - 1900}, {240, 2000 - 100}},  // turned 1 quarter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        FakeEngine engine;
        engine.stored = sidewaysPage();
        engine.seen = Orientation{c.degrees, 5};
        engine.blockLines = {lineAt("가나다", 100, 200, 1900, 240)};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), 1u);
        const auto& corners = lines->front().corners;
        EXPECT_EQ(corners[0].x, c.topLeft.x);
        EXPECT_EQ(corners[0].y, c.topLeft.y);
        EXPECT_EQ(corners[2].x, c.bottomRight.x);
        EXPECT_EQ(corners[2].y, c.bottomRight.y);
        EXPECT_EQ(corners[1].x, c.bottomRight.x);
        EXPECT_EQ(corners[1].y, c.topLeft.y);
    }
}

// The English model's reading of a Latin word takes its place in the line, the
// Hangul around it as the Hangul model read it; without English, as read.
TEST(HangulPage, LatinWordsAreReadAgainByTheEnglishModel) {
    for (bool latin : {true, false}) {
        SCOPED_TRACE(latin);
        FakeEngine engine;
        engine.latin = latin;
        engine.blockLines = {
            lineAt("크기는 K|B 단위", 100, 100, 1900, 140,
                   {{"크기는", 100, 400, 96}, {"K|B", 520, 700, 80}, {"단위", 800, 1000, 96}})};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_EQ(lines->front().text, latin ? "크기는 KiB 단위" : "크기는 K|B 단위");
        EXPECT_EQ(engine.called("text latin word"), latin);
    }
}

// A line without a syllable is an English sentence, read again whole by the
// English model, with the plain marks the Hangul model read ("-" where the
// English model read an option's dash as "—"); a line with Hangul keeps its
// reading, Latin runs aside.
TEST(HangulPage, EnglishLinesAreReadByTheEnglishModel) {
    struct Case {
        const char* read;                                    // the Hangul model's reading
        bool latin;                                          // the job has English
        const char* text;                                    // the line's text in the end
        const char* english = "If the file is a directory";  // the English model's
    };
    const Case cases[] = {
        {"It the Tile IS a airectory", true, "If the file is a directory"},
        {"It the Tile IS a airectory", false, "It the Tile IS a airectory"},
        {"파일이 디렉터리면", true, "파일이 디렉터리면"},
        {"1. 2024", true, "1. 2024"},
        {"-t, --tcxt", true, "-t, --text", "\u2014t, --text"},
        {"a \u2014 b", true, "a \u2014 b", "a \u2014 b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        FakeEngine engine;
        engine.latin = c.latin;
        engine.latinLine = c.english;
        engine.blockLines = {lineAt(c.read, 100, 100, 1900, 140)};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_EQ(lines->front().text, c.text);
    }
}

// An English line the English model is unsure of on a scan or a photo is read
// again from the page thresholded whole, as blocks are: a photo's "-t, --text"
// came back from the grey page as "aU, a-TLeXE".
TEST(HangulPage, AnUnsureEnglishLineIsReadAgainThresholded) {
    struct Case {
        const char* name;
        bool oneBit;
        double paperShare;
        float thresholdedConfidence;
        const char* text;
    };
    const Case cases[] = {
        {"a photo, the thresholded reading surer", false, 0.1, 90, "-t, --text"},
        {"a photo, the thresholded reading a little surer", false, 0.1, 33, "aU, a-TLeXE"},
        {"a render", false, 0.9, 90, "aU, a-TLeXE"},
        {"a copy", true, 0.9, 90, "aU, a-TLeXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.oneBit = c.oneBit;
        engine.paperShare = c.paperShare;
        engine.latinLine = "aU, a-TLeXE";
        engine.latinConfidence = 30;
        engine.thresholdedLatin = lineAt("-t, --text", 0, 0, 9, 9, {}, c.thresholdedConfidence);
        engine.blockLines = {lineAt("-t, --tcxt", 100, 100, 1900, 140)};
        Result<std::vector<EngineLine>> lines = readHangulPage(engine);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_EQ(lines->front().text, c.text);
    }
}

// A skewed page is levelled before it is laid out, and its boxes are turned
// back onto the stored image: the line's corners, not a box around them.
TEST(HangulPage, BoxesOfALevelledPageLandOnTheStoredImage) {
    FakeEngine engine;
    engine.skewSeen = Skew{2.0, 4};
    // On the 2000 x 2400 page, levelled about its centre (1000, 1200).
    engine.blockLines = {lineAt("가나다", 100, 200, 1900, 240)};
    Result<std::vector<EngineLine>> lines = readHangulPage(engine);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_TRUE(engine.called("straighten 20"));
    ASSERT_EQ(lines->size(), 1u);
    const auto& corners = lines->front().corners;
    // Turned back 2 degrees counter-clockwise: the left end lower than it was
    // read, the right end higher, the line as long as before.
    const double c = std::cos(2 * std::numbers::pi / 180), s = std::sin(2 * std::numbers::pi / 180);
    EXPECT_NEAR(corners[0].x, 1000 + (100 - 1000) * c + (200 - 1200) * s, 1e-6);
    EXPECT_NEAR(corners[0].y, 1200 - (100 - 1000) * s + (200 - 1200) * c, 1e-6);
    EXPECT_GT(corners[0].y, corners[1].y);
    EXPECT_NEAR(std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y), 1800, 1e-6);
}

// Turned back, a line that reaches the levelled page's corner would stand
// partly off the stored image; its corners stay on it.
TEST(HangulPage, CornersOfALevelledPageStayOnTheStoredImage) {
    FakeEngine engine;
    engine.skewSeen = Skew{2.0, 4};
    engine.blockLines = {lineAt("가나다", 0, 0, 2000, 60)};
    Result<std::vector<EngineLine>> lines = readHangulPage(engine);
    ASSERT_TRUE(lines.ok()) << lines.error();
    ASSERT_EQ(lines->size(), 1u);
    for (const Point& corner : lines->front().corners) {
        EXPECT_GE(corner.x, 0);
        EXPECT_LE(corner.x, 2000);
        EXPECT_GE(corner.y, 0);
        EXPECT_LE(corner.y, 2400);
    }
}

TEST(HangulPage, LevellingTurns) {
    struct Case {
        std::optional<Skew> skew;
        double degrees;
    };
    const Case cases[] = {
        {std::nullopt, 0}, {Skew{1.3, 4}, 1.3}, {Skew{-2, 2}, -2}, {Skew{1.3, 1.9}, 0},  // unsure
        {Skew{0.2, 9}, 0},  // too small to matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skew ? std::to_string(c.skew->degrees) : "none");
        EXPECT_EQ(levellingTurn(c.skew), c.degrees);
    }
}

TEST(HangulPage, AFailedReadFailsThePage) {
    for (bool sideways : {false, true}) {
        SCOPED_TRACE(sideways);
        FakeEngine engine;
        if (sideways) engine.stored = sidewaysPage();
        engine.failReads = true;
        EXPECT_FALSE(readHangulPage(engine).ok());
    }
}

TEST(HangulPage, OrientationTurns) {
    struct Case {
        Orientation seen;
        int turns;
    };
    const Case cases[] = {
        {{90, 5}, 3}, {{270, 5}, 1}, {{90, 1.9f}, 0}, {{270, 2}, 1}, {{0, 30}, 0}, {{180, 30}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seen.degrees) + " at " + std::to_string(c.seen.confidence));
        EXPECT_EQ(uprightTurns(c.seen), c.turns);
    }
}

// Hangul with English: the Hangul script model in place of "kor", English beside
// it; anything else as the job names it.
TEST(HangulPage, ModelsForAJobsLanguages) {
    struct Case {
        std::vector<std::string> langs;
        std::vector<std::string> page;
        bool latin;
    };
    const Case cases[] = {
        {{"kor", "eng"}, {"Hangul"}, true},
        {{"eng", "kor", "Hangul"}, {"Hangul"}, true},
        {{"kor_vert", "eng", "jpn"}, {"kor_vert", "jpn"}, true},
        {{"kor"}, {"kor"}, false},
        {{"eng", "deu"}, {"eng", "deu"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.langs.front());
        const ModelPlan plan = planModels(c.langs);
        EXPECT_EQ(plan.page, c.page);
        EXPECT_EQ(plan.latin, c.latin);
    }
}

}  // namespace
}  // namespace zr::ocr
