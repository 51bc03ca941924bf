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

}  // namespace
}  // namespace zr::ocr
