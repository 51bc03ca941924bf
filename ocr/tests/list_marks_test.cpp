#include "ocr/list_marks.h"

#include <gtest/gtest.h>

namespace zr::ocr {
namespace {

TEST(ListMarks, ALeadingAraeAIsABullet) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"ㆍ 마스터 링크", "• 마스터 링크"},
        {"  ㆍ 마스터 링크", "  • 마스터 링크"},
        {"가ㆍ나 다", "가ㆍ나 다"},  // between words it stays
        {"ㆍ마스터", "ㆍ마스터"},    // not alone
        {"ㆍ", "ㆍ"},
        {"", ""},
        {"• 이미 글머리표", "• 이미 글머리표"},
    };
    for (const Case& c : cases) EXPECT_EQ(withBullet(c.text), c.expected) << c.text;
}

// A bullet seen on the page (at 100..112 on a line 40 pixels tall) begins
// the line, in place of what the engine read for it.
TEST(ListMarks, ABulletSeenBeginsTheLine) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<Piece> pieces;
        const char* expected;
        std::size_t count;  // pieces after, the bullet's among them
    };
    const Piece word{"zlib", 140, 220}, syllables{"지원", 230, 300};
    const Case cases[] = {
        {"read as a full stop",
         ". zlib 지원",
         {{".", 100, 112}, word, syllables},
         "• zlib 지원",
         3},
        {"read as a letter", "e zlib 지원", {{"e", 98, 114}, word, syllables}, "• zlib 지원", 3},
        {"left out", "zlib 지원", {word, syllables}, "• zlib 지원", 3},
        {"a syllable where it lies", "의 zlib", {{"의", 100, 112}, word}, "• 의 zlib", 3},
        {"a word just after it", "zlib", {{"zlib", 116, 200}}, "• zlib", 2},
        {"read right already", "• zlib", {{"•", 100, 112}, word}, "• zlib", 2},
        {"a piece not in the text", "zlib", {{".", 100, 112}, word}, "zlib", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        std::vector<Piece> pieces = c.pieces;
        putBullet(text, pieces, 100, 112, 40);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(pieces.size(), c.count);
    }
}

}  // namespace
}  // namespace zr::ocr
