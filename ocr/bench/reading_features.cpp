// Both readings of one page of a Hangul job, with what the safety net sees of
// each, for tuning offline when the plain reading is worth its cost and which
// one is kept (bench/ocr_reading_features.py). Prints one JSON object:
//   reading_features IMAGE [LANG...]        (the languages default to kor eng)
// "first" is the page's own reading, "plain" the stored image read as one
// uniform block, "plainCurrent" the page as the first reading left it (edge ink
// out, light and lines levelled) read the same way; each with its score, its
// lines (boxes in the stored image's pixels) and the CPU seconds it took.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "ocr/engine.h"
#include "ocr/hangul_page.h"
#include "ocr/image.h"
#include "ocr/reading_check.h"

namespace {

using namespace zr;
using namespace zr::ocr;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

json::Value described(const std::vector<EngineLine>& lines, double cpu) {
    const ReadingScore score = scoreReading(lines);
    json::Value records = json::Value::array();
    for (const EngineLine& line : lines) {
        double x0 = line.corners[0].x, y0 = line.corners[0].y, x1 = x0, y1 = y0;
        for (const Point& p : line.corners) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        records.push_back(
            {{"text", line.text}, {"conf", line.confidencePercent}, {"box", {x0, y0, x1, y1}}});
    }
    return {{"cpu", cpu},
            {"characters", score.characters},
            {"meanConfidence", score.meanConfidence},
            {"confident", score.confident},
            {"hangulShare", score.hangulShare},
            {"sparseShare", score.sparseShare},
            {"overlapShare", score.overlapShare},
            {"lineCount", score.lines},
            {"meanLineHeight", score.meanLineHeight},
            {"perHeight", score.perHeight},
            {"symbolShare", score.symbolShare},
            {"lines", std::move(records)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reading_features IMAGE [LANG...]\n");
        return 2;
    }
    silenceImageDecoder();
    std::vector<std::string> langs(argv + 2, argv + argc);
    if (langs.empty()) langs = {"kor", "eng"};
    const ImagePtr image = openImage(argv[1]);
    if (!image) {
        std::fprintf(stderr, "reading_features: cannot open %s\n", argv[1]);
        return 1;
    }
    double start = threadSeconds();
    Result<RecognizerPtr> recognizer = openRecognizer(langs);
    if (!recognizer) {
        std::fprintf(stderr, "reading_features: %s\n", recognizer.error().c_str());
        return 1;
    }
    json::Value out{{"image", argv[1]}, {"loadCpu", threadSeconds() - start}};
    const Status done = withPageEngine(**recognizer, *image, [&](PageEngine& engine) -> Status {
        start = threadSeconds();
        Result<FirstReading> first = readHangulFirst(engine);
        if (!first) return Error{first.error()};
        out["first"] = described(first->lines, threadSeconds() - start);
        out["first"]["korean"] = first->korean;
        out["first"]["scoredAsRead"] = {{"meanConfidence", first->score.meanConfidence},
                                        {"confident", first->score.confident},
                                        {"sparseShare", first->score.sparseShare},
                                        {"overlapShare", first->score.overlapShare}};
        using Source = PageEngine::Source;
        for (const auto& [key, source] :
             {std::pair{"plainCurrent", Source::current}, std::pair{"plain", Source::stored}}) {
            start = threadSeconds();
            Result<std::vector<EngineLine>> plain = readPlainLines(engine, source, first->turns);
            if (!plain) return Error{plain.error()};
            out[key] = described(*plain, threadSeconds() - start);
        }
        return {};
    });
    if (!done) {
        std::fprintf(stderr, "reading_features: %s\n", done.error().c_str());
        return 1;
    }
    Result<std::string> text = json::writeCompact(out);
    if (!text) return 1;
    std::printf("%s\n", text->c_str());
    return 0;
}
