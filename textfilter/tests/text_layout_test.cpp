/*
 * Checks the layout in two ways: layOut on whole strings against complete lists of pages, and
 * TextLayout driven by hand with its text cut into pieces. Because pages are compared line by
 * line, a stray blank page, a missed wrap or a trailing space also fails. The hand-driven tests
 * take pages between calls to add and after finish, which shows when each page becomes ready.
 */
#include "textfilter/text_layout.h"

#include <gtest/gtest.h>

#include "common/unicode.h"

namespace zr::textfilter {
namespace {

using Pages = std::vector<Page>;

TEST(TextLayout, LaysOutLikeATextPrinter) {
    struct Case {
        const char* name;
        const char* text;  // UTF-8
        Grid grid;
        Pages want;
    };
    // Ten cells by three lines, so that short strings already wrap and turn pages. The second tab
    // stop, 16, lies outside this grid.
    const Grid small{10, 3};
    // Two cases need tracing. With the tab at the end of the grid, nine letters leave one cell;
    // the tab fills it with a space that is trimmed later, and X wraps. After ten letters the line
    // is full, so the tab starts a new line and puts eight spaces before Y. With endless combining
    // marks, the one-column line ends after four characters, the letter and three marks, although
    // the marks take no cell.
    const Case cases[] = {
        {"empty text: one blank page", "", small, {{}}},
        {"one line without a line end", "abc", small, {{"abc"}}},
        {"line ends LF, CR LF, CR, NEL, LS",
         "a\nb\r\nc\rd\u0085e\u2028f",
         {10, 9},
         {{"a", "b", "c", "d", "e", "f"}}},
        {"blank lines are kept", "a\n\nb\n", small, {{"a", "", "b"}}},
        {"a full page starts the next", "1\n2\n3\n4\n", small, {{"1", "2", "3"}, {"4"}}},
        {"exactly one page", "1\n2\n3\n", small, {{"1", "2", "3"}}},
        {"long line wraps at the grid", "abcdefghijKLM", small, {{"abcdefghij", "KLM"}}},
        {"wrapping fills pages too",
         "abcdefghijklmnopqrstuvwxyz0123456789",
         small,
         {{"abcdefghij", "klmnopqrst", "uvwxyz0123"}, {"456789"}}},
        {"tab to the next multiple of eight",
         "a\tb\n\tc\nabcdefgh\td",
         {20, 5},
         {{"a       b", "        c", "abcdefgh        d"}}},
        {"tab at the end of the grid",
         "abcdefghi\tX\nabcdefghij\tY",
         small,
         {{"abcdefghi", "X", "abcdefghij"}, {"        Y"}}},
        {"trailing blanks are left out", "a   \t\nb", small, {{"a", "b"}}},
        {"form feed ends the page", "a\fb", small, {{"a"}, {"b"}}},
        {"form feed after a line end", "a\n\fb\n", small, {{"a"}, {"b"}}},
        {"two form feeds: a blank page", "a\f\fb", small, {{"a"}, {}, {"b"}}},
        {"leading form feed: a blank first page", "\fa", small, {{}, {"a"}}},
        {"trailing form feed: no extra page", "a\f", small, {{"a"}}},
        {"trailing form feed and blank lines: no extra page", "a\f\n\n", small, {{"a"}}},
        {"form feed right after a full page: no blank page",
         "1\n2\n3\n\fb",
         small,
         {{"1", "2", "3"}, {"b"}}},
        {"only form feeds", "\f\f", small, {{}, {}}},
        {"wide characters take two cells", "한국어문서입니다", small, {{"한국어문서", "입니다"}}},
        {"a wide character never splits", "abcdefghi한", small, {{"abcdefghi", "한"}}},
        {"Hanja and Latin mixed", "漢字 ok 韓國", small, {{"漢字 ok 韓", "國"}}},
        {"combining marks take no cell",
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
         "e\u0301e\u0301x",
         small,
         {{"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "x"}}},
        {"Hangul jamo join their syllable",
         "\u1100\u1161\u11A8\u1100\u1161\u11A8",
         {2, 3},
         {{"\u1100\u1161\u11A8", "\u1100\u1161\u11A8"}}},
        {"endless combining marks still wrap",
         "a\u0301\u0301\u0301\u0301\u0301\u0301\u0301",
         {1, 5},
         {{"a\u0301\u0301\u0301", "\u0301\u0301\u0301\u0301"}}},
        {"backspace overstrikes (nroff bold and underline)",
         "N\bNA\bAM\bME\bE _\bx",
         small,
         {{"NAME x"}}},
        {"backspace over a wide character", "한\b한", small, {{"한"}}},
        {"backspace at a line start does nothing", "\bab", small, {{"ab"}}},
        {"controls and the byte order mark are left out",
         "\uFEFFa\x01\x1b[0m\x7f\u0090b",
         small,
         {{"a[0mb"}}},
        {"the replacement character is one cell", "\uFFFD\uFFFD", {2, 1}, {{"\uFFFD\uFFFD"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // layOut works on code points, so the UTF-8 of the table is decoded first; the pages it
        // returns are UTF-8 again.
        EXPECT_EQ(layOut(zr::codePoints(c.text), c.grid), c.want);
    }
}

TEST(TextLayout, HandsOutPagesAsTheyFill) {
    TextLayout layout(Grid{10, 2});
    layout.add(U"1\n2\n3");
    // The 3 has no line end yet and stays behind, so only the full first page is ready.
    EXPECT_EQ(layout.takePages(), (Pages{{"1", "2"}}));
    // Taking pages empties the queue; a second call must not hand out the same page again.
    EXPECT_EQ(layout.takePages(), Pages{});
    // The leading line feed closes the line of the 3, and the one after 4 fills the second page.
    layout.add(U"\n4\n5");
    EXPECT_EQ(layout.takePages(), (Pages{{"3", "4"}}));
    layout.finish();
    // The 5 has neither a line end nor a full page, so only finish can release it.
    EXPECT_EQ(layout.takePages(), (Pages{{"5"}}));
    // The count covers the pages already taken, not just those waiting.
    EXPECT_EQ(layout.pageCount(), 3);
}

TEST(TextLayout, ACrLfCutBetweenTwoPiecesIsOneLineEnd) {
    TextLayout layout(Grid{10, 5});
    layout.add(U"a\r");
    // The carriage return has already ended the line of the a. Unless it is remembered across
    // calls to add, this line feed would put a blank line between a and b.
    layout.add(U"\nb");
    layout.finish();
    EXPECT_EQ(layout.takePages(), (Pages{{"a", "b"}}));
}

}  // namespace
}  // namespace zr::textfilter
