#include "ocr/formal_endings.h"

#include <gtest/gtest.h>

namespace zr::ocr {
namespace {

TEST(FormalEndings, AMieumBeforeTheEndingIsABieup) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"모든 요소를 갖춤니다.", "모든 요소를 갖춥니다."},
        {"값이 너무 큼니다", "값이 너무 큽니다"},
        {"그룹을 나타냄니다. 무엇임니까?", "그룹을 나타냅니다. 무엇입니까?"},
        {"이미 맞습니다", "이미 맞습니다"},      // spelt right already
        {"남으니까 다니다", "남으니까 다니다"},  // no final before the ending
        {"꿈 니다", "꿈 니다"},                  // apart, not the ending
        {"사람", "사람"},
        {"큼니", "큼니"},
        {"", ""},
        {"\xff큼니다 \x80니다", "\xff큽니다 \x80니다"},  // bytes that are no text stay
    };
    for (const Case& c : cases) EXPECT_EQ(withFormalEndings(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace zr::ocr
