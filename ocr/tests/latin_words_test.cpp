#include "ocr/latin_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::ocr {
namespace {

TEST(LatinWords, WhichWordsTheEnglishModelReadsAgain) {
    struct Case {
        const char* word;
        bool latin;
    };
    const Case cases[] = {
        {"KiB", true},
        {"--debug", true},
        {"inode", true},
        {"11", true},  // "unlink"
                       // misread
        {"ㄷ", true},  // a lone jamo: a misread Latin letter
        {"파일", false},
        {"<파일1>", false},
        {"Linux에서", false},
        {"--", false},
        {"", false},
        {"»", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(isLatinWord(c.word), c.latin);
    }
    EXPECT_DOUBLE_EQ(hangulShare("파일 ab"), 0.5);
    EXPECT_DOUBLE_EQ(hangulShare("The report"), 0.0);
    EXPECT_DOUBLE_EQ(hangulShare(" \n"), 0.0);
    EXPECT_DOUBLE_EQ(hangulShare("\xff\xfe"), 0.0) << "malformed bytes are no Hangul";
}

// Pieces as the Hangul model gave them on Korean documentation pages.
TEST(LatinWords, RunsToReadAgain) {
    struct Run {
        std::string text;
        int left, right;
    };
    struct Case {
        const char* line;
        std::vector<Piece> pieces;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        // A particle ends the run where it begins, though the word's box runs on.
        {"PID는 정수",
         {{"PID", 0, 80, 99}, {"는", 60, 90, 99}, {"정수", 110, 170, 99}},
         {{"PID", 0, 60}}},
        // Syllables the model made up inside a Latin word belong to it.
        {"Z라i110n 문서",
         {{"Z", 0, 30, 97}, {"라", 25, 50, 71}, {"i110n", 50, 130, 90}, {"문서", 150, 210, 99}},
         {{"Z라i110n", 0, 130}}},
        {"'민P6'와",
         {{"'", 0, 5, 95}, {"민", 5, 10, 86}, {"P6'", 10, 90, 92}, {"와", 90, 120, 99}},
         {{"'민P6'", 0, 90}}},
        // One wedged between Latin letters, though fairly sure; not one that is sure.
        {"W아d Wa 을",
         {{"W", 0, 43, 89},
          {"아", 59, 77, 96},
          {"d", 88, 106, 93},
          {"Wa", 124, 318, 89},
          {"을", 273, 315, 99}},
         {{"W아d", 0, 106}, {"Wa", 124, 273}}},
        {"A급B",
         {{"A", 0, 30, 99}, {"급", 30, 70, 100}, {"B", 70, 100, 99}},
         {{"A", 0, 30}, {"B", 70, 100}}},
        // A very unsure one even before a particle; a lone one after a mark.
        {"PL마는",
         {{"PL", 0, 40, 90}, {"마", 40, 70, 41}, {"는", 70, 100, 100}},
         {{"PL마", 0, 70}}},
        {"-바 <파일2>", {{"-", 0, 20, 99}, {"바", 20, 50, 47}}, {{"-바", 0, 50}}},
        // An unsure syllable beside another is Hangul: "<파일2>" keeps "파일".
        {"<파일2>",
         {{"<", 0, 20, 99}, {"파", 22, 150, 80}, {"일", 80, 110, 90}, {"2>", 110, 150, 90}},
         {{"2>", 110, 150}}},
        // Digits read with confidence stay; unsure ones are read again.
        {"1024*1024, <파일1>과",
         {{"1024*1024,", 0, 200, 99},
          {"<", 220, 240, 99},
          {"파", 240, 300, 99},
          {"일", 270, 300, 99},
          {"1>", 300, 360, 99},
          {"과", 340, 370, 99}},
         {}},
        {"'1514'는", {{"'1514'", 0, 100, 93}, {"는", 80, 110, 99}}, {{"'1514'", 0, 80}}},
        {"보고서는 P마 파일로",
         {{"보", 0, 40, 99},
          {"고", 40, 80, 99},
          {"서", 80, 120, 99},
          {"는", 120, 160, 99},
          {"P", 180, 263, 92},
          {"마", 225, 259, 78},
          {"파", 290, 330, 99}},
         {{"P마", 180, 263}}},
        // An unsure particle is still a particle.
        {"10을", {{"10", 0, 72, 92}, {"을", 75, 116, 92}}, {{"10", 0, 72}}},
        // A space ends a run; an unsure syllable after it is not Latin.
        {"KiB 크기",
         {{"KiB", 0, 60, 99}, {"크", 60, 100, 80}, {"기", 100, 130, 99}},
         {{"KiB", 0, 60}}},
        {"파일 도구", {{"파일", 0, 60, 99}, {"도구", 80, 140, 70}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string_view line = c.line;
        std::vector<Run> found;
        for (const LatinRun& run : latinRuns(line, c.pieces))
            found.push_back(
                {std::string(line.substr(run.at, run.end - run.at)), run.left, run.right});
        ASSERT_EQ(found.size(), c.runs.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].text, c.runs[i].text);
            EXPECT_EQ(found[i].left, c.runs[i].left);
            EXPECT_EQ(found[i].right, c.runs[i].right);
        }
    }
}

// The English model's reading of the line around a run, taken for it where its
// words fit the run (a line 62 pixels tall, as on a 14 pt page).
TEST(LatinWords, RunsReadInTheirLine) {
    struct Case {
        const char* name;
        const char* line;
        std::vector<Piece> pieces;
        std::vector<Piece> english;
        std::optional<std::string> read;
        std::string runText;  // the run's text after, grown or not
    };
    const std::vector<Piece> outputLine = {{"순환.", 977, 1092, 99},
                                           {"0u", 1135, 1209, 96},
                                           {"나", 1227, 1293, 83},
                                           {"메", 1329, 1358, 99}};
    const Case cases[] = {
        {"an unsure syllable the word covers joins the run",
         "순환. 0u나 메",
         outputLine,
         {{"et.", 977, 1092, 87}, {"Output", 1112, 1298, 99}, {"A442]", 1316, 1463, 93}},
         "Output",
         "0u나"},
        {"a word reaching into the particle after the run",
         "Wa 을 켜면",
         {{"Wa", 1638, 1832, 89}, {"을", 1787, 1829, 99}, {"켜면", 1849, 1945, 99}},
         {{"WrapS", 1638, 1832, 99}, {"AG", 1849, 1945, 94}},
         std::nullopt,
         "Wa"},
        {"an unsure word",
         "순환. 0u나 메",
         outputLine,
         {{"Output", 1112, 1298, 95}},
         std::nullopt,
         "0u"},
        {"a word astride the run's edge",
         "순환. 0u나 메",
         outputLine,
         {{"Ou", 1100, 1150, 99}, {"tput", 1150, 1330, 99}},
         std::nullopt,
         "0u"},
        {"a mark alone",
         "ㆍ 일치 항목",
         {{"ㆍ", 240, 262, 80}, {"일치", 290, 400, 99}},
         {{"-", 238, 262, 99}, {"AA", 290, 400, 90}},
         std::nullopt,
         "ㆍ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view line = c.line;
        std::vector<LatinRun> runs = latinRuns(line, c.pieces);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(fromEnglishLine(line, c.pieces, c.english, 62, runs[0]), c.read);
        EXPECT_EQ(line.substr(runs[0].at, runs[0].end - runs[0].at), c.runText);
    }
}

// The English model's readings of runs from those pages, the Hangul model's
// beside them.
TEST(LatinWords, PunctuationComesFromTheHangulReading) {
    struct Case {
        const char* hangul;
        const char* english;
        const char* merged;
    };
    const Case cases[] = {
        {"'dircolors", "\u2018dircolors", "'dircolors"},
        {"'t',", "\u2018cat,", "'cat',"},
        {"'민P6'", "\u2018PIPE", "'PIPE'"},
        {"'13!'", "\u201813\u00B0", "'13'"},
        {"\u201Cniq\u201D", "\u201Cuniq\u2014", "\u201Cuniq\u201D"},
        {"(\u201C88\u2019,", "(\u2018dd\u2019,", "(\u2018dd\u2019,"},
        {"--print-", "\u2014\u2014print\u2014", "--print-"},
        {"2>'", "2\u00BB", "2>'"},
        {"it's", "it\u2019s", "it's"},
        {"K|8=K,", "kiB=k,", "kiB=k,"},  // letters are the English model's, case too
        {"Ki38=K,", "KiB=K.", "KiB=K,"},
        {"[MMDDhhmm[[CCIYY]", "[MMDDhhmml[CCI/YY]", "[MMDDhhmm[[CCI/YY]"},
        {"database\u2019", "database", "database\u2019"},
        {"sSu6", "substr", "substr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hangul);
        EXPECT_EQ(withHangulPunctuation(c.hangul, c.english), c.merged);
    }
}

// A key cap's word without its sides, read as marks around it.
TEST(LatinWords, TheMarksAroundAWordCutOff) {
    const std::pair<const char*, const char*> cases[] = {
        {"\u2018Shift", "Shift"}, {"| Alt :", "Alt"}, {"Ctl)", "Ctl"}, {"Page Down", "Page Down"},
        {"\u2014", ""},           {"", ""},           {"F4.", "F4"},   {"(한/영)", ""},
    };
    for (const auto& [text, core] : cases) EXPECT_EQ(trimmedToAsciiAlnum(text), core) << text;
}

// A frame's word put into the line in place of the pieces read in it, or
// between the pieces around it where the Hangul model read none.
TEST(LatinWords, AFramedWordIsPutIn) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<Piece> pieces;
        std::size_t first, last;
        bool put;
        const char* after;
        std::size_t count;  // pieces after
    };
    const std::vector<Piece> line = {
        {"지우려면", 0, 200}, {"(니", 220, 300}, {"+", 310, 330}, {"를", 350, 400}};
    const Case cases[] = {
        {"in place of one piece", "지우려면 (니 + 를", line, 1, 2, true, "지우려면 Ctrl + 를", 4},
        {"in place of two", "지우려면 (니 + 를", line, 1, 3, true, "지우려면 Ctrl 를", 3},
        {"where none was read",
         "지우려면 + 를",
         {line[0], line[2], line[3]},
         1,
         1,
         true,
         "지우려면 Ctrl + 를",
         4},
        {"where none was read, no space after",
         "지우려면+를",
         {line[0], line[2], line[3]},
         1,
         1,
         true,
         "지우려면 Ctrl +를",
         4},
        {"at the line's start", "+ 를", {line[2], line[3]}, 0, 0, true, "Ctrl + 를", 3},
        {"at its end", "지우려면", {line[0]}, 1, 1, true, "지우려면 Ctrl", 2},
        {"a piece not in the text", "지우려면 + 를", line, 1, 2, false, "지우려면 + 를", 4},
        {"a range past the pieces", "지우려면", {line[0]}, 1, 3, false, "지우려면", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        std::vector<Piece> pieces = c.pieces;
        EXPECT_EQ(putWord(text, pieces, c.first, c.last, {"Ctrl", 220, 300, 99}), c.put);
        EXPECT_EQ(text, c.after);
        EXPECT_EQ(pieces.size(), c.count);
        if (c.put) {
            EXPECT_EQ(pieces[c.first].text, "Ctrl");
        }
    }
}

}  // namespace
}  // namespace zr::ocr
