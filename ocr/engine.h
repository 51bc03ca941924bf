// Text-recognition engine: its revision, the languages it can recognise, and
// recognition of one decoded image into text lines. Nothing here throws or prints.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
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

// Loads the models of `langs` (in this order) once; on failure, the engine's
// description of it.
Result<RecognizerPtr> openRecognizer(const std::vector<std::string>& langs);

// The image's lines in reading order, or why recognition failed.
Result<std::vector<EngineLine>> recognize(Recognizer& recognizer, const Image& image);

class PageEngine;  // hangul_page.h

// Runs `use` over the engine a Hangul job's page is read with, on this thread
// as `recognize` runs it: for benchmarks that take a reading's steps apart.
// Fails when the recognizer has no Hangul model.
Status withPageEngine(Recognizer& recognizer, const Image& image,
                      const std::function<Status(PageEngine&)>& use);

}  // namespace zr::ocr
