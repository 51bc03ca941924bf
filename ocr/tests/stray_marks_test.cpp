/*
 * Checks the two steps that clean specks out of a recognized line. strayMarks takes the words with
 * their left and right edges and the line height, and flags the ones to drop; withoutWords takes
 * the line's text, the same kind of word list and such flags, and cuts those words out. Both are
 * table tests, and the flags pair with the words by index, so the two lists must stay equally
 * long.
 */
#include "ocr/stray_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::ocr {
namespace {

// The confidence is fixed at 90; cases where it matters spell out the Piece instead.
Piece word(const char* text, int left, int right) {
    return {text, left, right, 90};
}

// Lines 40 pixels tall: a mark 80 pixels or more from every word is a speck.
TEST(StrayMarks, MarksFarFromTheLinesWords) {
    struct Case {
        const char* what;
        std::vector<Piece> words;
        std::vector<bool> stray;
    };
    // Distance is the gap between facing edges: 179 - 100 = 79 keeps the colon, 180 - 100 = 80
    // drops it. It is measured to words, not to other marks, and a line with marks alone loses
    // nothing. Letters go only when short, unsure and outside the words: "oo" at 84 goes, "ID" at
    // 96 and the longer "name" at 70 stay, and so does "K|B", 120 from the word on either side.
    const Case cases[] = {
        {"a speck far past the end",
         {word("파일을", 0, 120), word("엽니다", 140, 260), word(".", 900, 906)},
         {false, false, true}},
        {"a speck far before the start", {word("|", 0, 4), word("옵션", 300, 380)}, {true, false}},
        {"two specks between two words far apart",
         {word("설명", 0, 80), word("|", 400, 404), word("'", 700, 703), word("끝", 1200, 1240)},
         {false, true, true, false}},
        {"a mark just short of two lines from a word",
         {word("abc", 0, 100), word(":", 179, 183)},
         {false, false}},
        {"a mark two lines from a word", {word("abc", 0, 100), word(":", 180, 184)}, {false, true}},
        {"a mark beside its word", {word("값:", 0, 60), word("-", 75, 85)}, {false, false}},
        {"a mark near a mark near a word: the far one stays near nothing",
         {word("끝", 0, 40), word(".", 50, 54), word(".", 300, 304)},
         {false, false, true}},
        {"a line of marks alone (the end of a wrapped cell)",
         {word("/]", 0, 30), word(".", 500, 504)},
         {false, false}},
        {"digits are no marks", {word("파일", 0, 80), word("2", 800, 820)}, {false, false}},
        {"specks read as letters far past the end",
         {word("맞지", 0, 80),
          word("않습니다.", 100, 300),
          {"oo", 600, 630, 84},
          {"sO", 900, 930, 88}},
         {false, false, true, true}},
        {"specks read as letters far before the start",
         {{"Ce", 0, 30, 85}, word("설명", 300, 380)},
         {true, false}},
        {"a misread word far between two words stays",
         {word("크기는", 0, 120), {"K|B", 240, 300, 80}, word("단위", 420, 500)},
         {false, false, false}},
        {"a short word read surely far past the end stays",
         {word("번호", 0, 80), {"ID", 600, 640, 96}},
         {false, false}},
        {"a long word read unsurely far past the end stays",
         {word("번호", 0, 80), {"name", 600, 700, 70}},
         {false, false}},
        {"no words", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(strayMarks(c.words, 40), c.stray);
    }
}

TEST(StrayMarks, TextWithoutTheDroppedWords) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Piece> words;
        std::vector<bool> drop;
        std::string kept;
    };
    // The edges here are only rising numbers, as the cases turn on the order of the words. That
    // order picks the second "." in ". 값 .". Dropping an end word also takes the spaces next to
    // it, and the line's newline in the first case; dropping an inner one leaves 6 of the 12
    // spaces around it. With nothing dropped, the double space in "a  b" survives.
    const Case cases[] = {
        {"the last word and the spaces before it",
         "파일을 엽니다          .\n",
         {word("파일을", 0, 1), word("엽니다", 2, 3), word(".", 4, 5)},
         {false, false, true},
         "파일을 엽니다"},
        {"the first word",
         "|     옵션 설명",
         {word("|", 0, 1), word("옵션", 2, 3), word("설명", 4, 5)},
         {true, false, false},
         "옵션 설명"},
        {"a word inside keeps one side's spaces",
         "설명      |      끝",
         {word("설명", 0, 1), word("|", 2, 3), word("끝", 4, 5)},
         {false, true, false},
         "설명      끝"},
        {"the same text twice: the one at the word's place",
         ". 값 .",
         {word(".", 0, 1), word("값", 2, 3), word(".", 4, 5)},
         {false, false, true},
         ". 값"},
        {"a word not in the text leaves it as it is",
         "abc def",
         {word("abc", 0, 1), word("xyz", 2, 3)},
         {false, true},
         "abc def"},
        {"nothing dropped", "a  b", {word("a", 0, 1), word("b", 2, 3)}, {false, false}, "a  b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withoutWords(c.text, c.words, c.drop), c.kept);
    }
}

}  // namespace
}  // namespace zr::ocr
