#include <dlfcn.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <exception>

#include "ocr/engine.h"
#include "ocr/image_pix.h"
#include "ocr/revision.h"

namespace zr::ocr {

struct Recognizer {
    tesseract::TessBaseAPI api;
    bool hangul = false;  // a Hangul model is loaded: choose the segmentation per page
};

namespace {

// Tesseract guesses a resolution per page from the text size when the file has
// none, which makes layout analysis unstable; scans and renders are mostly 300.
constexpr int kAssumedPpi = 300;

std::string joinLangs(const std::vector<std::string>& langs) {
    std::string joined;
    for (const auto& lang : langs) {
        if (!joined.empty()) joined += '+';
        joined += lang;
    }
    return joined;
}

// Pages already run one per core, so Tesseract's OpenMP teams (four threads per
// line) only contend with the other workers: a page took several times longer
// on a busy machine. OMP_THREAD_LIMIT cannot do this from inside: libgomp reads
// it once while loading, before main (and before a pre-initialiser can set it,
// since the C library rebuilds the environment after those run). With no active
// nesting level allowed, every parallel region of this thread runs on one thread.
// The setting belongs to the calling thread, so each worker makes it. Looked up
// at run time so a Tesseract built without OpenMP needs nothing.
void keepEngineOnThisThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) setLevels(0);
}

bool isHangulModel(const std::string& lang) {
    return lang == "kor" || lang == "kor_vert" || lang == "Hangul" || lang == "Hangul_vert" ||
           lang == "script/Hangul" || lang == "script/Hangul_vert";
}

void setPage(tesseract::TessBaseAPI& api, const Image& image) {
    api.SetImage(image.pix);
    if (imageResolution(image) <= 0) api.SetSourceResolution(kAssumedPpi);
}

struct LayoutShape {
    int lines = 0;
    int fragments = 0;     // lines hardly wider than they are tall
    bool wideGap = false;  // some line has a gap of over two line heights between words
};

// Layout analysis of the page set last, in the mode set last, without recognition;
// a Recognize that follows reuses it.
LayoutShape analyseLayout(tesseract::TessBaseAPI& api) {
    LayoutShape shape;
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it || it->Empty(tesseract::RIL_WORD)) return shape;
    int lineHeight = 0, previousRight = 0;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) &&
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
            ++shape.lines;
            lineHeight = bottom - top;
            if (right - left < 3 * lineHeight) ++shape.fragments;
            previousRight = left;
        }
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        if (left - previousRight > 2 * lineHeight) shape.wideGap = true;
        previousRight = right;
    } while (it->Next(tesseract::RIL_WORD));
    return shape;
}

// Tesseract's automatic layout takes printed Hangul for columns of vertical text
// and diacritics: on clean pages it dropped or scrambled up to three quarters of
// the text, while one uniform block read the same pages at under 1% character
// error (bench/ocr_korean.sh, README). One block would merge the columns of a
// multi-column page, though. So a page with Hangul models is laid out as one
// block first; only when some line of it has a gap that could separate columns
// is the automatic layout tried (it is the slow part), and kept when it splits
// the block's lines into more lines without breaking them into fragments.
// Leaves the chosen layout in place for Recognize.
void layOutHangulPage(tesseract::TessBaseAPI& api, const Image& image) {
    setPage(api, image);
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    LayoutShape block = analyseLayout(api);
    if (!block.wideGap) return;
    setPage(api, image);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    LayoutShape automatic = analyseLayout(api);
    if (automatic.lines > block.lines && automatic.fragments * 20 <= automatic.lines) return;
    setPage(api, image);
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
}

}  // namespace

int engineRevision() {
    const char* version = tesseract::TessBaseAPI::Version();
    return parseRevision(version ? version : "");
}

std::vector<std::string> engineLanguages() {
    std::vector<std::string> langs;
    try {
        tesseract::TessBaseAPI api;
        // The model folder is known only after an Init; it is set even when the
        // default model is missing, so the result of Init does not matter here.
        api.Init(nullptr, nullptr, tesseract::OEM_LSTM_ONLY);
        std::vector<std::string> all;
        api.GetAvailableLanguagesAsVector(&all);
        for (auto& lang : all)
            if (lang != "osd") langs.push_back(std::move(lang));
        api.End();
    } catch (const std::exception&) {
        langs.clear();
    }
    return langs;
}

void RecognizerDeleter::operator()(Recognizer* recognizer) const {
    delete recognizer;
}

RecognizerPtr openRecognizer(const std::vector<std::string>& langs, std::string& error) {
    const std::string joined = joinLangs(langs);
    try {
        RecognizerPtr recognizer(new Recognizer);
        for (const auto& lang : langs)
            recognizer->hangul = recognizer->hangul || isHangulModel(lang);
        if (recognizer->api.Init(nullptr, joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            error = "tesseract could not load the models for " + joined;
            return nullptr;
        }
        // The "kor" model carries this setting in its own configuration; without
        // it (the Hangul script model, or "kor" after another language) Tesseract
        // breaks Hangul words apart at every syllable, a quarter of the characters.
        if (recognizer->hangul) recognizer->api.SetVariable("preserve_interword_spaces", "1");
        return recognizer;
    } catch (const std::exception& e) {
        error = std::string("tesseract could not load the models: ") + e.what();
        return nullptr;
    }
}

bool recognize(Recognizer& recognizer, const Image& image, std::vector<EngineLine>& lines,
               std::string& error) {
    lines.clear();
    tesseract::TessBaseAPI& api = recognizer.api;
    keepEngineOnThisThread();
    try {
        if (recognizer.hangul) {
            layOutHangulPage(api, image);
        } else {
            setPage(api, image);
            api.SetPageSegMode(tesseract::PSM_AUTO);
        }
        if (api.Recognize(nullptr) != 0) {
            api.Clear();
            error = "tesseract could not recognise the image";
            return false;
        }
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!text ||
                    !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                EngineLine line;
                line.text = text.get();
                line.confidencePercent = it->Confidence(tesseract::RIL_TEXTLINE);
                line.corners = {Point{double(left), double(top)}, Point{double(right), double(top)},
                                Point{double(right), double(bottom)},
                                Point{double(left), double(bottom)}};
                lines.push_back(std::move(line));
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        api.Clear();
        return true;
    } catch (const std::exception& e) {
        api.Clear();
        lines.clear();
        error = std::string("tesseract failed: ") + e.what();
        return false;
    }
}

}  // namespace zr::ocr
