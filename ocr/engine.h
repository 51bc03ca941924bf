// Text-recognition engine: its revision, the languages it can recognise, and
// recognition of one decoded image into text lines. Nothing here throws or prints.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ocr/image.h"

namespace zr::ocr {

// major * 10000 + minor * 100 + patch of the running engine library.
int engineRevision();

// Recognition languages in the engine's order under its own names; empty on error.
std::vector<std::string> engineLanguages();

struct Point {
    double x = 0;
    double y = 0;
};

// One text line as the engine reports it: pixel corners (top-left origin) in the
// order top-left, top-right, bottom-right, bottom-left, and the engine's own
// confidence as a percentage (0..100), which the record keeps with one decimal.
struct EngineLine {
    std::string text;
    float confidencePercent = 0;
    std::array<Point, 4> corners;
};

struct Recognizer;  // one loaded set of models; use from one thread at a time
struct RecognizerDeleter {
    void operator()(Recognizer* recognizer) const;
};
using RecognizerPtr = std::unique_ptr<Recognizer, RecognizerDeleter>;

// Loads the models of `langs` (in this order) once; on failure returns empty and
// sets `error` to the engine's description.
RecognizerPtr openRecognizer(const std::vector<std::string>& langs, std::string& error);

// Lines in reading order. False, with `error` set, when recognition fails.
bool recognize(Recognizer& recognizer, const Image& image, std::vector<EngineLine>& lines,
               std::string& error);

}  // namespace zr::ocr
