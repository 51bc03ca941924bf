#include "ocr/reading_check.h"

#include <gtest/gtest.h>

namespace zr::ocr {
namespace {

ReadingScore score(int characters, double confidence, double hangul) {
    ReadingScore s;
    s.characters = characters;
    s.meanConfidence = confidence;
    s.hangulShare = hangul;
    return s;
}

// A surer plain reading is kept for its confidence only where it read about as
// much of the page: one surer of less dropped what it could not read, or wrote
// it as a few confident Latin letters ("WSs" for a Korean word).
TEST(ReadingCheck, ASurerPlainReadingOfLessTextIsNotKept) {
    const struct {
        const char* name;
        ReadingScore first, plain;
        bool kept;
    } cases[] = {
        {"as much text, 10 points surer", score(950, 81, 0.61), score(930, 91.5, 0.62), true},
        {"a twelfth less text, 10 points surer", score(950, 81, 0.61), score(877, 91.5, 0.62),
         false},
        {"a fifth less text, 14 points surer", score(530, 71, 0.6), score(423, 85, 0.6), false},
        {"as much text, 5 points surer", score(950, 81, 0.61), score(950, 86, 0.62), false},
        {"as much text, surer, less Hangul", score(950, 81, 0.61), score(950, 91.5, 0.55), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainIsBetter(c.first, c.plain, true), c.kept);
    }
}

}  // namespace
}  // namespace zr::ocr
