// zr-texttopdf run as CUPS runs it, its PDF read back with poppler's tools and Tesseract.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace zr::textfilter {
namespace {

using zr::testing::run;
using zr::testing::RunOptions;
using zr::testing::RunResult;
using zr::testing::TempDir;

const std::string kFilter = ZR_TEXTFILTER_BIN;
const std::string kPpd = ZR_SOURCE_DIR "/packaging/zerilon-pdf.ppd";

// Hangul, Hanja and Latin, a tab, a form feed and a byte that is not UTF-8.
const std::string kText =
    "Hello from a newcomer\n"
    "안녕하세요, 한국어 문서입니다.\n"
    "漢字 韓國語\n"
    "name\tvalue\n"
    "\f두 번째 쪽 second page \xFF\n";
// What pdftotext -layout reads back: the tab as spaces to column 8, U+FFFD for the bad byte, a
// form feed after each page.
const std::string kReadBack =
    "Hello from a newcomer\n"
    "안녕하세요, 한국어 문서입니다.\n"
    "漢字 韓國語\n"
    "name    value\n"
    "\f두 번째 쪽 second page \uFFFD\n"
    "\f";

RunResult tool(const std::string& program, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    // Tools whose words are read answer in English; C.UTF-8 keeps pdftotext's output UTF-8.
    options.setEnv = {{"LC_ALL", "C.UTF-8"}};
    return run(program, options);
}

// A value of pdfinfo's, such as "Pages" or "Page size".
std::string pdfInfo(const std::string& pdf, const std::string& key) {
    // A leading line end, so that the first line is found as every other.
    std::string out(1, '\n');
    out += tool("/usr/bin/pdfinfo", {pdf}).out;
    std::string label(1, '\n');
    label += key + ":";
    const auto at = out.find(label);
    if (at == std::string::npos) return "";
    auto value = out.substr(at + key.size() + 2);
    value = value.substr(value.find_first_not_of(' '));
    return value.substr(0, value.find('\n'));
}

struct FilterRun {
    RunResult result;
    std::string pdf;  // where standard output was saved
};

FilterRun runFilter(const TempDir& dir, std::vector<std::string> args,
                    std::map<std::string, std::string> env = {{"PPD", kPpd}},
                    std::optional<std::string> input = std::nullopt) {
    RunOptions options;
    options.args = std::move(args);
    options.setEnv = std::move(env);
    options.setEnv["TMPDIR"] = dir.path().string();
    options.stdinText = std::move(input);
    options.timeout = std::chrono::seconds(120);
    FilterRun r{run(kFilter, options), (dir / "out.pdf").string()};
    zr::testing::writeFile(r.pdf, r.result.out);
    return r;
}

TEST(FilterProgram, KoreanTextComesBackAsTextInEmbeddedFonts) {
    TempDir dir;
    zr::testing::writeFile(dir / "korean.txt", kText);
    const FilterRun r =
        runFilter(dir, {"7", "kim", "한국어 메모", "1", "", (dir / "korean.txt").string()});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_EQ(r.result.out.substr(0, 5), "%PDF-");
    EXPECT_EQ(r.result.err, "INFO: 2 pages of text\n");

    EXPECT_EQ(tool("/usr/bin/pdftotext", {"-layout", r.pdf, "-"}).out, kReadBack);
    EXPECT_EQ(pdfInfo(r.pdf, "Pages"), "2");
    EXPECT_EQ(pdfInfo(r.pdf, "Title"), "한국어 메모");
    EXPECT_EQ(pdfInfo(r.pdf, "Page size").substr(0, 13), "595 x 842 pts");

    // Every font embedded (a subset) with its map back to Unicode.
    const RunResult fonts = tool("/usr/bin/pdffonts", {r.pdf});
    ASSERT_EQ(fonts.status, 0);
    int rows = 0;
    std::istringstream lines(fonts.out);
    std::string line;
    for (int header = 0; header < 2 && std::getline(lines, line); ++header) {
    }
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        ++rows;
        // name type encoding emb sub uni object-id generation
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        ASSERT_GE(w.size(), 6u);
        EXPECT_EQ(w[w.size() - 5], "yes") << "embedded";
        EXPECT_EQ(w[w.size() - 3], "yes") << "ToUnicode";
    }
    EXPECT_GE(rows, 1);

    // The rendering shows Hangul, not empty boxes: Tesseract's Korean model reads the line.
    ASSERT_EQ(tool("/usr/bin/pdftoppm", {"-r", "300", "-gray", "-png", "-singlefile", "-f", "1",
                                         "-l", "1", r.pdf, (dir / "page").string()})
                  .status,
              0);
    const RunResult ocr =
        tool("/usr/bin/tesseract", {(dir / "page.png").string(), "stdout", "-l", "kor+eng"});
    EXPECT_NE(ocr.out.find("안녕하세요"), std::string::npos) << ocr.out;
    EXPECT_NE(ocr.out.find("문서입니다"), std::string::npos) << ocr.out;
}

TEST(FilterProgram, FollowsTheJobAndTheQueue) {
    struct Case {
        const char* name;
        std::string options;
        std::map<std::string, std::string> env;
        const char* pageSize;  // pdfinfo's
        const char* err;       // standard error, whole
    };
    const Case cases[] = {
        {"A4 by default", "", {{"PPD", kPpd}}, "595 x 842", "INFO: 1 page of text\n"},
        {"PageSize from the PPD",
         "PageSize=Letter",
         {{"PPD", kPpd}},
         "612 x 792",
         "INFO: 1 page of text\n"},
        {"media by its PWG name",
         "media=iso_a5_148x210mm",
         {{"PPD", kPpd}},
         "420 x 595",
         "INFO: 1 page of text\n"},
        {"landscape",
         "orientation-requested=4",
         {{"PPD", kPpd}},
         "842 x 595",
         "INFO: 1 page of text\n"},
        {"an unknown size",
         "PageSize=Tabloid",
         {{"PPD", kPpd}},
         "595 x 842",
         "WARNING: unknown page size \"Tabloid\", using A4\nINFO: 1 page of text\n"},
        {"no PPD: built-in sizes", "PageSize=Legal", {}, "612 x 1008", "INFO: 1 page of text\n"},
        {"a PPD that cannot be read",
         "",
         {{"PPD", "/nonexistent/x.ppd"}},
         "595 x 842",
         "WARNING: cannot read the printer description (/nonexistent/x.ppd: No such file or "
         "directory); using A4 and the other built-in sizes\nINFO: 1 page of text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // From standard input, as CUPS hands text to the first filter of a chain.
        const FilterRun r =
            runFilter(dir, {"7", "kim", "memo", "1", c.options}, c.env, "한글 text\n");
        ASSERT_EQ(r.result.status, 0) << r.result.err;
        EXPECT_EQ(r.result.err, c.err);
        EXPECT_EQ(pdfInfo(r.pdf, "Page size").substr(0, std::string(c.pageSize).size()),
                  c.pageSize);
        EXPECT_EQ(tool("/usr/bin/pdftotext", {"-layout", r.pdf, "-"}).out, "한글 text\n\f");
    }
}

TEST(FilterProgram, FailsClearlyAndSendsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        const char* err;  // the start of standard error
    };
    const std::string formFeeds(10001, '\f');
    const Case cases[] = {
        {"too few arguments", {"7", "kim", "memo", "1"}, "", "Usage: zr-texttopdf job-id user"},
        {"too many arguments", {"7", "kim", "memo", "1", "", "a", "b"}, "", "Usage:"},
        {"a file that is not there",
         {"7", "kim", "memo", "1", "", "/nonexistent/memo.txt"},
         "",
         "ERROR: cannot open the text: /nonexistent/memo.txt: No such file or directory"},
        {"a folder for a file", {"7", "kim", "memo", "1", "", "/"}, "", "ERROR: "},
        {"over the page cap",
         {"7", "kim", "memo", "1", ""},
         formFeeds,
         "ERROR: the text is longer than 10000 pages; nothing printed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const FilterRun r = runFilter(dir, c.args, {{"PPD", kPpd}}, c.input);
        EXPECT_EQ(r.result.status, 1);
        EXPECT_EQ(r.result.out, "");
        EXPECT_EQ(r.result.err.substr(0, std::string(c.err).size()), c.err) << r.result.err;
    }
}

}  // namespace
}  // namespace zr::textfilter
