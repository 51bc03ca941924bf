#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnicodeTrim, WhiteSpaceAndLineBreaks) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  Hello world \n", "Hello world"},
        {"\t\v\f\r\n", ""},
        {"a\n b", "a\n b"},
        {"\xC2\x85x\xC2\xA0", "x"},          // next line, no-break space
        {"\xE1\x9A\x80x\xE2\x81\x9F", "x"},  // ogham space mark, medium math space
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},  // line and paragraph separators
        {"\xE3\x80\x80감사합니다\xE2\x80\xAF", "감사합니다"},        // ideographic, narrow no-break
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // zero-width: not space
        {"", ""},
        // Bytes that are not UTF-8 stop the trimming and stay.
        {" \xFF x \x80", "\xFF x \x80"},
        {" \xE2\x80", "\xE2\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(zr::trimWhiteSpace(c.in), c.out);
    }
}

TEST(UnicodeTrim, SpaceSeparatorsKeepLineBreaks) {
    EXPECT_EQ(zr::trimSpaceSeparators("\t\xE1\x9A\x80 name\xE3\x80\x80 "), "name");
    EXPECT_EQ(zr::trimSpaceSeparators("\nname\r"), "\nname\r");
}

TEST(UnicodeCodePoints, RoundTripAndMalformedBytes) {
    EXPECT_EQ(zr::codePoints("a파\u2018\U0001F600"), U"a파\u2018\U0001F600");
    EXPECT_EQ(zr::utf8Of(U"a파\u2018\U0001F600"), "a파\u2018\U0001F600");
    EXPECT_EQ(zr::codePoints("a\xff\xe1\x9a"), U"a\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(zr::utf8Of(U"a\xD800"
                         U"b"),
              "ab")
        << "a lone surrogate is no character";
}

// A character cut short at the end is told from bytes that are no UTF-8 at all.
TEST(UnicodeLeadingChar, WholeCutOrNone) {
    struct Case {
        const char* what;
        std::string_view text;
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {"ASCII", "ab", 1},
        {"Hangul, whole", "\xEB\xB6\x84x", 3},
        {"Hangul cut after two bytes", "\xEB\xB6", 0},
        {"a lead byte alone", "\xF0", 0},
        {"a stray continuation byte", "\x82", std::nullopt},
        {"an overlong start", "\xE0\x80", std::nullopt},
        {"a surrogate start", "\xED\xA0", std::nullopt},
        {"past U+10FFFF", "\xF4\x90", std::nullopt},
        {"a lead that never starts a character", "\xC0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zr::leadingCharLength(c.text), c.length);
    }
}

TEST(UnicodeLetterOrDigit, MarksHoldNone) {
    struct Case {
        std::string_view text;
        bool holds;
    };
    const Case cases[] = {
        {".", false},      {"|", false},      {"'", false},
        {"\u2014", false}, {"\u2018", false},  // em dash, left quotation mark
        {"\u00b0", false}, {"\u300a", false},  // degree sign, left double angle bracket
        {"", false},       {"\xff", false},    // no UTF-8: no letter
        {"a", true},       {"7", true},       {"파", true},
        {"\u3131", true},  {"\u00e9", true},  // a lone jamo, a Latin letter with accent
        {"(-l)", true},    {"/]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zr::hasLetterOrDigit(c.text), c.holds);
    }
}

}  // namespace
