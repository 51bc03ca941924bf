#include <dlfcn.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <exception>

#include "ocr/engine.h"
#include "ocr/image_pix.h"
#include "ocr/latin_words.h"
#include "ocr/layout.h"
#include "ocr/revision.h"

namespace zr::ocr {

struct Recognizer {
    tesseract::TessBaseAPI api;  // the models that read the page
    bool hangul = false;         // a Hangul model is loaded: lay the page out from white space
    std::unique_ptr<tesseract::TessBaseAPI> latin;  // "eng", for Latin words in Hangul text
    std::unique_ptr<tesseract::TessBaseAPI> osd;    // loaded on the first page that looks sideways
    bool osdTried = false;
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

// Lines as Tesseract writes them, for jobs without Hangul: unchanged from the
// tool's own reading.
void collectTextLines(tesseract::TessBaseAPI& api, std::vector<EngineLine>& lines) {
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        EngineLine line;
        line.text = text.get();
        line.confidencePercent = it->Confidence(tesseract::RIL_TEXTLINE);
        line.corners = {Point{double(left), double(top)}, Point{double(right), double(top)},
                        Point{double(right), double(bottom)}, Point{double(left), double(bottom)}};
        lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
}

// One page image owned here; Leptonica counts references, so a clone is cheap.
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

Bitmap bitmapOf(Pix* binary) {
    if (!binary || pixGetDepth(binary) != 1) return {};
    return Bitmap{int(pixGetWidth(binary)), int(pixGetHeight(binary)), int(pixGetWpl(binary)),
                  pixGetData(binary)};
}

// OSD confidence below which a page that looks sideways is read as it lies;
// sideways English pages scored 20 and more, sideways Korean ones 3.7 to 5.7.
constexpr float kMinOrientationConfidence = 2.0f;

// Clockwise quarter turns that make a page that looks sideways upright: 1 or 3,
// or 0 when Tesseract's orientation model is missing or unsure.
int uprightTurns(Recognizer& recognizer, Pix* pix, int ppi) {
    if (!recognizer.osdTried) {
        recognizer.osdTried = true;
        auto osd = std::make_unique<tesseract::TessBaseAPI>();
        if (osd->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) == 0)
            recognizer.osd = std::move(osd);
    }
    if (!recognizer.osd) return 0;
    tesseract::TessBaseAPI& osd = *recognizer.osd;
    osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd.SetImage(pix);
    if (ppi <= 0) osd.SetSourceResolution(kAssumedPpi);
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    const bool found =
        osd.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    osd.Clear();
    if (!found || confidence < kMinOrientationConfidence) return 0;
    // `degrees` is how far the text is turned counter-clockwise.
    if (degrees == 90) return 3;
    if (degrees == 270) return 1;
    return 0;
}

// A point of the upright page (turned `turns` quarters clockwise from the stored
// one, which is `width` by `height`) in the stored image's pixels.
Point storedPoint(Point upright, int turns, int width, int height) {
    switch (turns) {
        case 1:
            return {upright.y, height - upright.x};
        case 3:
            return {width - upright.y, upright.x};
        default:
            return upright;
    }
}

// The line's box in the stored image, its corners in the image's own order.
void toStored(EngineLine& line, int turns, int width, int height) {
    if (turns == 0) return;
    double x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (const Point& corner : line.corners) {
        const Point p = storedPoint(corner, turns, width, height);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    line.corners = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
}

std::string trimmed(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) out += (*c == '\n' || *c == '\t') ? ' ' : *c;
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The Hangul model reads Latin letters poorly (a product name as digits, an
// abbreviation as other capitals); the English model reads the same pixels well.
// The word's box is stretched to its line's height so that ascenders,
// descenders and the line's baseline are all in view. The engine's word edges
// are estimates: a word's first letter can lie before its box ("time" read as
// "ime") and its last one reaches into the next letter (a stroke of the syllable
// before "2>" read as ")"). So an edge beside a word space moves to that space,
// any other edge to the quietest column near it, and the box then takes in the
// white beside it.
std::string rereadLatin(tesseract::TessBaseAPI& latin, const Bitmap& page, const LatinRun& run,
                        int top, int bottom, std::string word) {
    const int height = bottom - top, reach = height / 4, margin = height / 8, space = height / 6;
    int left = -1, right = -1;
    if (run.spaceBefore)
        left = spaceEdge(page, top, bottom, run.left, run.left - height / 2, run.left + reach / 2,
                         space, Side::start);
    if (left < 0)
        left = quietestColumn(page, top, bottom, run.left, run.left - reach, run.left + reach / 2);
    if (run.spaceAfter)
        right = spaceEdge(page, top, bottom, run.right, run.right - reach, run.right + height / 2,
                          space, Side::end);
    if (right < 0)
        right =
            quietestColumn(page, top, bottom, run.right, run.right - reach, run.right + reach / 2) +
            1;
    for (int i = 0; i < margin && left > 0 && columnInk(page, top, bottom, left - 1) == 0; ++i)
        --left;
    for (int i = 0; i < margin && right < page.width && columnInk(page, top, bottom, right) == 0;
         ++i)
        ++right;
    if (right <= left) return word;
    latin.SetRectangle(left, top, right - left, bottom - top);
    std::unique_ptr<char[]> text(latin.GetUTF8Text());
    if (!text) return word;
    std::string read = trimmed(text.get());
    return read.empty() ? word : read;
}

// Tesseract gives each word of a line about the same confidence; its symbols
// tell a misread syllable apart.
float leastSymbolConfidence(const tesseract::ResultIterator& word) {
    tesseract::ResultIterator it(word);
    float least = 100;
    do least = std::min(least, it.Confidence(tesseract::RIL_SYMBOL));
    while (it.Next(tesseract::RIL_SYMBOL) && !it.IsAtBeginningOf(tesseract::RIL_WORD));
    return least;
}

// The words of the line the iterator is at, leaving it at the next line.
std::vector<Piece> lineWords(tesseract::ResultIterator& it, bool& more) {
    std::vector<Piece> words;
    do {
        std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (text && *text.get() &&
            it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
            words.push_back({text.get(), left, right, leastSymbolConfidence(it)});
        more = it.Next(tesseract::RIL_WORD);
    } while (more && !it.IsAtBeginningOf(tesseract::RIL_TEXTLINE));
    return words;
}

// Replaces in `text` (Tesseract's line text, which keeps its word spacing: a
// Hangul word is several "words" to it) the runs of Latin words that the
// English model reads again (latin_words.h).
void rereadLatinWords(tesseract::TessBaseAPI& latin, const Bitmap& page,
                      const std::vector<Piece>& words, int top, int bottom, std::string& text) {
    std::string read;
    std::size_t copied = 0;  // bytes of `text` before this are in `read`
    for (const LatinRun& run : latinRuns(text, words)) {
        const std::string hangul = text.substr(run.at, run.end - run.at);
        read.append(text, copied, run.at - copied);
        read += withHangulPunctuation(hangul, rereadLatin(latin, page, run, top, bottom, hangul));
        copied = run.end;
    }
    if (copied == 0) return;
    text = read + text.substr(copied);
}

// Lines of the block recognised last, Latin words read again when a Latin model
// is loaded.
void collectLines(Recognizer& recognizer, const Bitmap& page, std::vector<EngineLine>& lines) {
    std::unique_ptr<tesseract::ResultIterator> it(recognizer.api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD)) return;
    bool more = true;
    while (more) {
        EngineLine line;
        int left = 0, top = 0, right = 0, bottom = 0;
        const bool boxed = it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
        line.confidencePercent = it->Confidence(tesseract::RIL_TEXTLINE);
        line.corners = {Point{double(left), double(top)}, Point{double(right), double(top)},
                        Point{double(right), double(bottom)}, Point{double(left), double(bottom)}};
        std::unique_ptr<char[]> lineText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (lineText) line.text = lineText.get();
        const std::vector<Piece> words = lineWords(*it, more);
        if (recognizer.latin)
            rereadLatinWords(*recognizer.latin, page, words, top, bottom, line.text);
        if (boxed) lines.push_back(std::move(line));
    }
}

// Reads a page as a job without Hangul would: Tesseract's automatic layout.
bool readAutomatic(tesseract::TessBaseAPI& api, Pix* pix, int ppi, std::vector<EngineLine>& lines) {
    api.SetImage(pix);
    if (ppi <= 0) api.SetSourceResolution(kAssumedPpi);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    const bool ok = api.Recognize(nullptr) == 0;
    if (ok) collectTextLines(api, lines);
    api.Clear();
    return ok;
}

// Lines of a Hangul reading of a few sample lines that are mostly Hangul; an
// English page read by the Hangul model gives next to no syllables.
constexpr int kSampleLines = 5;

bool sampleHasHangul(tesseract::TessBaseAPI& api, const Bitmap& page) {
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    for (const Rect& line : sampleLines(page, kSampleLines)) {
        api.SetRectangle(line.left, line.top, line.right - line.left, line.bottom - line.top);
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        if (text && hangulShare(text.get()) >= 0.3) return true;
    }
    return false;
}

// Tesseract's automatic layout takes printed Hangul for columns of vertical text
// and diacritics: on clean pages it dropped or scrambled up to three quarters of
// the text, while one uniform block read them well; but one block runs the
// columns of a page together. So the page's blocks come from its white space
// (layout.h), and each is read as one uniform block, in reading order. A page
// whose lines seem to run down the page (and whose sample lines read as no
// Hangul, where that is in doubt) is turned upright first when the orientation
// model agrees; a plainly sideways page it cannot turn is read with the
// automatic layout. When the job also has English, a page whose sample lines
// hold no Hangul is read by the English model alone, as an English job reads it.
bool readHangulPage(Recognizer& recognizer, const Image& image, std::vector<EngineLine>& lines) {
    tesseract::TessBaseAPI& api = recognizer.api;
    const int ppi = imageResolution(image);
    PixPtr page(pixClone(image.pix));
    setPage(api, image);
    PixPtr binary(api.GetThresholdedImage());
    const Direction direction = lineDirection(bitmapOf(binary.get()));
    // On a page that is plainly sideways the sample "lines" are not lines.
    bool hangul = direction != Direction::sideways && sampleHasHangul(api, bitmapOf(binary.get()));
    int turns = 0;
    if (direction == Direction::sideways || (direction == Direction::maybeSideways && !hangul)) {
        turns = uprightTurns(recognizer, page.get(), ppi);
        if (turns == 0 && direction == Direction::sideways)
            return readAutomatic(recognizer.latin ? *recognizer.latin : api, page.get(), ppi,
                                 lines);
    }
    if (turns != 0) {
        page.reset(pixRotateOrth(page.get(), turns));
        if (!page) return false;
        api.SetImage(page.get());
        if (ppi <= 0) api.SetSourceResolution(kAssumedPpi);
        binary.reset(api.GetThresholdedImage());
        hangul = sampleHasHangul(api, bitmapOf(binary.get()));
    }
    bool ok = true;
    if (recognizer.latin && !hangul) {
        binary.reset();
        ok = readAutomatic(*recognizer.latin, page.get(), ppi, lines);
    } else {
        const Bitmap bitmap = bitmapOf(binary.get());
        // Without a thresholded page to lay out, the whole page is one block.
        const std::vector<Rect> blocks =
            binary ? findBlocks(bitmap)
                   : std::vector<Rect>{
                         {0, 0, int(pixGetWidth(page.get())), int(pixGetHeight(page.get()))}};
        if (recognizer.latin) {
            recognizer.latin->SetImage(page.get());
            if (ppi <= 0) recognizer.latin->SetSourceResolution(kAssumedPpi);
            recognizer.latin->SetPageSegMode(tesseract::PSM_SINGLE_WORD);
        }
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        for (const Rect& block : blocks) {
            api.SetRectangle(block.left, block.top, block.right - block.left,
                             block.bottom - block.top);
            if (!(ok = api.Recognize(nullptr) == 0)) break;
            collectLines(recognizer, bitmap, lines);
        }
        if (recognizer.latin) recognizer.latin->Clear();
    }
    for (EngineLine& line : lines) toStored(line, turns, imageWidth(image), imageHeight(image));
    return ok;
}

// Which models serve a job's languages: with a Hangul model and English together,
// Debian's Hangul script model reads the page and the English model re-reads the
// Latin words (README); otherwise the languages as the job names them.
struct ModelPlan {
    std::vector<std::string> page;
    bool latin = false;
};

ModelPlan planModels(const std::vector<std::string>& langs) {
    bool hangul = false, english = false;
    for (const auto& lang : langs) {
        hangul = hangul || isHangulModel(lang);
        english = english || lang == "eng";
    }
    if (!hangul || !english) return {langs, false};
    ModelPlan plan{{}, true};
    for (const auto& lang : langs) {
        if (lang == "eng") continue;
        const std::string model = lang == "kor" ? "Hangul" : lang;
        if (std::find(plan.page.begin(), plan.page.end(), model) == plan.page.end())
            plan.page.push_back(model);
    }
    return plan;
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
        const ModelPlan plan = planModels(langs);
        bool loaded = false;
        if (plan.latin) {
            // Without the Hangul script model (or English) the job's own models
            // read the page, as before.
            auto latin = std::make_unique<tesseract::TessBaseAPI>();
            loaded = latin->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0 &&
                     recognizer->api.Init(nullptr, joinLangs(plan.page).c_str(),
                                          tesseract::OEM_LSTM_ONLY) == 0;
            if (loaded) recognizer->latin = std::move(latin);
        }
        if (!loaded &&
            recognizer->api.Init(nullptr, joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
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
        const bool ok = recognizer.hangul
                            ? readHangulPage(recognizer, image, lines)
                            : readAutomatic(api, image.pix, imageResolution(image), lines);
        api.Clear();
        if (!ok) {
            lines.clear();
            error = "tesseract could not recognise the image";
        }
        return ok;
    } catch (const std::exception& e) {
        api.Clear();
        lines.clear();
        error = std::string("tesseract failed: ") + e.what();
        return false;
    }
}

}  // namespace zr::ocr
