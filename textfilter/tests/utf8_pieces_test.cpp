/*
 * Decodes byte pieces one after another with a single decoder and compares the joined output, so
 * that where the input was cut must not affect the text. Invalid bytes become one U+FFFD each, and
 * so does a NUL.
 */
#include "textfilter/utf8_pieces.h"

#include <gtest/gtest.h>

namespace zr::textfilter {
namespace {

TEST(Utf8Pieces, ACharacterCutBetweenPiecesComesOutWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::u32string want;
    };
    // 한 is ED 95 9C.
    const Case cases[] = {
        {"whole pieces", {"a", "\xED\x95\x9C"}, U"a한"},
        {"cut after the lead byte", {"a\xED", "\x95\x9C"}, U"a한"},
        {"cut before the last byte", {"\xED\x95", "\x9C"}, U"한"},
        {"one byte a piece", {"\xED", "\x95", "\x9C"}, U"한"},
        {"four-byte character cut", {"\xF0\x9F", "\x98\x80"}, U"\U0001F600"},
        {"a cut character never completed", {"a\xED\x95"}, U"a\uFFFD\uFFFD"},
        {"a cut character followed by ASCII", {"\xED\x95", "b"}, U"\uFFFD\uFFFDb"},
        {"stray continuation bytes", {"\x80\xBF", "c"}, U"\uFFFD\uFFFDc"},
        {"bytes never valid", {"\xC0\xAF\xFF"}, U"\uFFFD\uFFFD\uFFFD"},
        {"a NUL byte", {std::string("a\0b", 3)}, U"a\uFFFDb"},
        {"an encoded surrogate", {"\xED\xA0\x80"}, U"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, since it carries unfinished bytes from one piece to the
        // next.
        Utf8Pieces decoder;
        std::u32string got;
        for (const std::string& piece : c.pieces) got += decoder.decode(piece);
        // Bytes still waiting for the rest of their character can come out only here: ED 95 at the
        // end gives two U+FFFD.
        got += decoder.finish();
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
}  // namespace zr::textfilter
