// How good a page's reading looks without the text it should have given: the
// signal that decides whether the page is read the plain way too, and which of
// the two readings is kept. Pure functions over the lines; no engine here.
#pragma once

#include <vector>

#include "ocr/engine.h"

namespace zr::ocr {

struct ReadingScore {
    int characters = 0;         // not white space
    double meanConfidence = 0;  // over the characters, 0..100
    double confident = 0;       // characters weighed by the square of their confidence, and
                                // those that are not Hangul syllables by less
    double hangulShare = 0;     // Hangul syllables among the characters
    double sparseShare = 0;     // the share of the lines' length in lines with far too
                                // few characters for their size
    double overlapShare = 0;    // the share of the lines' length in lines lying
                                // over another line
    int lines = 0;
    double meanLineHeight = 0;  // pixels
    double perHeight = 0;       // characters per line height of the lines' length
    double symbolShare = 0;     // characters that are neither Hangul syllables, ASCII
                                // letters or digits nor common punctuation
};

ReadingScore scoreReading(const std::vector<EngineLine>& lines);

// Whether a reading looks failed or doubtful, so that the plain reading is worth
// its cost. `korean`: the reading took the page for Korean, so little Hangul in
// it is a sign of failure too.
bool looksDoubtful(const ReadingScore& score, bool korean);

// Whether the plain reading is to be kept in place of the first one, which
// took the page for Korean when `korean`.
bool plainIsBetter(const ReadingScore& first, const ReadingScore& plain, bool korean);

}  // namespace zr::ocr
