#include <dlfcn.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <exception>
#include <numbers>

#include "ocr/engine.h"
#include "ocr/hangul_page.h"
#include "ocr/image_pix.h"
#include "ocr/revision.h"

namespace zr::ocr {

struct Recognizer {
    tesseract::TessBaseAPI api;  // the models that read the page
    bool hangul = false;         // a Hangul model is loaded: lay the page out from white space
    std::unique_ptr<tesseract::TessBaseAPI> latin;  // "eng", for Latin words in Hangul text
    std::unique_ptr<tesseract::TessBaseAPI> osd;    // loaded on the first page that looks sideways
    bool osdTried = false;
    std::string langs;  // the job's models as named, for the plain reading
    std::unique_ptr<tesseract::TessBaseAPI> plain;  // loaded on the first page read plainly
    bool plainTried = false;
};

namespace {

// The paper's shade (the page's median) is sampled every kPaperSampling pixels
// each way, and ink found lightly is anything darker than kFaintInk of it: a
// photo's thin rules, levelled, lie at two thirds of the paper's shade, which
// the page model's own thresholding breaks into dashes while the models still
// read them.
constexpr int kPaperSampling = 4;
constexpr double kFaintInk = 0.8;

constexpr char kUnrecognised[] = "tesseract could not recognise the image";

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

// Lines as Tesseract writes them, boxes in the page's pixels.
std::vector<WordLine> textLines(tesseract::TessBaseAPI& api) {
    std::vector<WordLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return lines;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        WordLine line{{}, top, bottom, {}};
        line.line.text = text.get();
        line.line.confidencePercent = it->Confidence(tesseract::RIL_TEXTLINE);
        line.line.corners = {Point{double(left), double(top)}, Point{double(right), double(top)},
                             Point{double(right), double(bottom)},
                             Point{double(left), double(bottom)}};
        lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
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

// Lines walked word by word, each with its words; a line without a box is left out.
std::vector<WordLine> wordLines(tesseract::TessBaseAPI& api) {
    std::vector<WordLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD)) return lines;
    bool more = true;
    while (more) {
        WordLine line;
        int left = 0, top = 0, right = 0, bottom = 0;
        const bool boxed = it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
        line.top = top;
        line.bottom = bottom;
        line.line.confidencePercent = it->Confidence(tesseract::RIL_TEXTLINE);
        line.line.corners = {Point{double(left), double(top)}, Point{double(right), double(top)},
                             Point{double(right), double(bottom)},
                             Point{double(left), double(bottom)}};
        std::unique_ptr<char[]> lineText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (lineText) line.line.text = lineText.get();
        line.words = lineWords(*it, more);
        if (boxed) lines.push_back(std::move(line));
    }
    return lines;
}

// Reads a page of a job without Hangul: Tesseract's automatic layout, the lines
// as the tool itself writes them.
Result<std::vector<EngineLine>> readWholePage(tesseract::TessBaseAPI& api, const Image& image) {
    api.SetImage(image.pix);
    if (imageResolution(image) <= 0) api.SetSourceResolution(kAssumedPpi);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    const bool ok = api.Recognize(nullptr) == 0;
    std::vector<EngineLine> lines;
    if (ok)
        for (WordLine& line : textLines(api)) lines.push_back(std::move(line.line));
    api.Clear();
    if (!ok) return Error{kUnrecognised};
    return lines;
}

// One page image owned here; Leptonica counts references, so a clone is cheap.
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// `pix` in shades of grey: a colour image's luminance, any other as it is.
PixPtr greyOf(Pix* pix) {
    return PixPtr(pixGetDepth(pix) == 32 ? pixConvertRGBToLuminance(pix) : pixClone(pix));
}

Bitmap bitmapOf(Pix* binary) {
    if (!binary || pixGetDepth(binary) != 1) return {};
    return Bitmap{int(pixGetWidth(binary)), int(pixGetHeight(binary)), int(pixGetWpl(binary)),
                  pixGetData(binary)};
}

tesseract::PageSegMode segMode(PageEngine::Mode mode) {
    switch (mode) {
        case PageEngine::Mode::singleBlock:
            return tesseract::PSM_SINGLE_BLOCK;
        case PageEngine::Mode::singleLine:
            return tesseract::PSM_SINGLE_LINE;
        case PageEngine::Mode::singleWord:
            return tesseract::PSM_SINGLE_WORD;
        case PageEngine::Mode::automatic:
            break;
    }
    return tesseract::PSM_AUTO;
}

// One page of a Hangul job as the Korean reading (hangul_page.h) sees it. Each
// model is given the page once, on its first read of it; a read of the whole
// page gives it afresh and clears the model after.
class TesseractPage final : public PageEngine {
  public:
    TesseractPage(Recognizer& recognizer, const Image& image)
        : recognizer_(recognizer),
          ppi_(imageResolution(image)),
          stored_(pixClone(image.pix)),
          page_(pixClone(image.pix)) {
        usePage();
    }

    bool hasLatin() const override { return recognizer_.latin != nullptr; }

    bool turnPage(int quarterTurns) override {
        PixPtr turned(pixRotateOrth(page_.get(), quarterTurns));
        if (!turned) return false;
        page_ = std::move(turned);
        usePage();
        return true;
    }

    Bitmap thresholdedPage() override { return bitmapOf(binary_.get()); }

    void removeSpeckles(int size, KeptBeside beside) override {
        if (!binary_ || size <= 0) return;
        // Kept: every piece of ink at least one pixel wider or taller than a speck.
        PixPtr kept(pixSelectBySize(binary_.get(), size + 1, size + 1, 8, L_SELECT_IF_EITHER,
                                    L_SELECT_IF_GTE, nullptr));
        if (!kept) return;
        if (beside.reach > 0) {
            // The specks that a letter's stretch across reaches, filled whole.
            PixPtr letters(pixSelectBySize(kept.get(), beside.letter, beside.letter, 8,
                                           L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr));
            PixPtr reached(letters ? pixDilateBrick(nullptr, letters.get(), 2 * beside.reach + 1, 1)
                                   : nullptr);
            PixPtr specks(pixXor(nullptr, binary_.get(), kept.get()));
            PixPtr seeds(reached && specks ? pixAnd(nullptr, specks.get(), reached.get())
                                           : nullptr);
            PixPtr besideLetters(seeds ? pixSeedfillBinary(nullptr, seeds.get(), specks.get(), 8)
                                       : nullptr);
            if (besideLetters) pixOr(kept.get(), kept.get(), besideLetters.get());
        }
        binary_ = std::move(kept);
        if (pixGetDepth(page_.get()) == 1) usePixels(PixPtr(pixClone(binary_.get())));
    }

    std::optional<Skew> skew() override {
        if (!binary_) return std::nullopt;
        l_float32 degrees = 0, confidence = 0;
        if (pixFindSkew(binary_.get(), &degrees, &confidence) != 0) return std::nullopt;
        // Leptonica's angle is the clockwise turn that levels the lines.
        return Skew{degrees, confidence};
    }

    bool straighten(double degrees) override {
        const auto radians = l_float32(degrees * std::numbers::pi / 180);
        // Area mapping keeps grey strokes smooth; a 1-bit page can only be sampled.
        const l_int32 type = pixGetDepth(page_.get()) == 1 ? L_ROTATE_SAMPLING : L_ROTATE_AREA_MAP;
        PixPtr page(pixRotate(page_.get(), radians, type, L_BRING_IN_WHITE, 0, 0));
        if (!page) return false;
        if (binary_) {
            PixPtr binary(
                pixRotate(binary_.get(), radians, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0));
            if (!binary) return false;
            binary_ = std::move(binary);
        }
        usePixels(std::move(page));
        return true;
    }
    int resolutionX() const override { return int(pixGetXRes(stored_.get())); }
    int resolutionY() const override { return int(pixGetYRes(stored_.get())); }
    bool storedInOneBit() const override { return pixGetDepth(stored_.get()) == 1; }

    double paperLevelShare() override {
        if (paperLevelShare_) return *paperLevelShare_;
        paperLevelShare_ = 0.0;
        PixPtr grey = greyOf(stored_.get());
        NUMA* histogram = grey ? pixGetGrayHistogram(grey.get(), kPaperSampling) : nullptr;
        if (!histogram) return *paperLevelShare_;
        l_float32 total = 0, most = 0;
        numaGetSum(histogram, &total);
        numaGetMax(histogram, &most, nullptr);
        numaDestroy(&histogram);
        if (total > 0) paperLevelShare_ = double(most) / double(total);
        return *paperLevelShare_;
    }

    bool scalePage(double x, double y) override {
        // A 1-bit page (a fax) stays 1-bit, its rows repeated: made grey and
        // interpolated, its strokes came out soft and thresholded worse (on the
        // tune half's faxes 49.9 % character error against 38.8 %).
        PixPtr scaled(pixGetDepth(page_.get()) == 1
                          ? pixScaleBinary(page_.get(), l_float32(x), l_float32(y))
                          : pixScale(page_.get(), l_float32(x), l_float32(y)));
        if (!scaled) return false;
        pixCopyResolution(scaled.get(), page_.get());
        page_ = std::move(scaled);
        usePage();
        return true;
    }

    bool clearEdgeInk(int minSize, int reach) override {
        if (!binary_ || minSize <= 0 || reach < 0) return false;
        // The ink of a frame `reach` wide (the edge's own pixels at least) grown
        // into the pieces it is part of.
        const int frame = std::max(reach, 1);
        PixPtr seed(pixCreateTemplate(binary_.get()));
        if (!seed) return false;
        pixSetOrClearBorder(seed.get(), frame, frame, frame, frame, PIX_SET);
        pixAnd(seed.get(), seed.get(), binary_.get());
        PixPtr edge(pixSeedfillBinary(nullptr, seed.get(), binary_.get(), 8));
        if (!edge) return false;
        PixPtr large(pixSelectBySize(edge.get(), minSize, minSize, 8, L_SELECT_IF_EITHER,
                                     L_SELECT_IF_GTE, nullptr));
        if (!large) return false;
        if (!storedInOneBit()) return clearMasked(large.get());
        // On a copy, the pieces that lie wholly in the frame too, whatever their
        // size: a light band, thresholded, leaves its specks and a dashed line
        // there. No page's text lies that close to its edge; the layout took
        // the dashes for text and stretched the blocks out to them.
        PixPtr outside(pixCreateTemplate(binary_.get()));
        if (!outside) return false;
        pixSetOrClearBorder(outside.get(), frame, frame, frame, frame, PIX_SET);
        pixInvert(outside.get(), outside.get());
        pixAnd(outside.get(), outside.get(), edge.get());
        PixPtr reaching(pixSeedfillBinary(nullptr, outside.get(), edge.get(), 8));
        if (!reaching) return false;
        pixSubtract(edge.get(), edge.get(), reaching.get());
        // Whether there was a band, a surround or a shadow: the light is
        // levelled for those, not for specks.
        l_int32 band = 0;
        if (pixCountPixels(large.get(), &band, nullptr) != 0) return false;
        pixOr(large.get(), large.get(), edge.get());
        return clearMasked(large.get()) && band > 0;
    }

    bool clearPieces(int minHeight, int maxHeight,
                     const std::function<std::optional<Rect>(const Bitmap&, Rect)>& drop) override {
        if (!binary_ || minHeight < 1 || maxHeight < minHeight) return false;
        // Only pieces tall enough are cut out one by one.
        PixPtr tall(pixSelectBySize(binary_.get(), 0, minHeight, 8, L_SELECT_HEIGHT,
                                    L_SELECT_IF_GTE, nullptr));
        if (!tall) return false;
        PIXA* pieces = nullptr;
        BOXA* boxes = pixConnComp(tall.get(), &pieces, 8);
        boxaDestroy(&boxes);
        const std::unique_ptr<PIXA, void (*)(PIXA*)> found(pieces,
                                                           [](PIXA* p) { pixaDestroy(&p); });
        PixPtr dropped(pixCreateTemplate(binary_.get()));
        if (!found || !dropped) return false;
        for (l_int32 i = 0; i < pixaGetCount(found.get()); ++i) {
            l_int32 x = 0, y = 0, w = 0, h = 0;
            PixPtr piece(pixaGetPix(found.get(), i, L_CLONE));
            if (!piece || pixaGetBoxGeometry(found.get(), i, &x, &y, &w, &h) != 0 || h > maxHeight)
                continue;
            const std::optional<Rect> part = drop(bitmapOf(piece.get()), Rect{x, y, x + w, y + h});
            if (!part) continue;
            const int left = std::clamp(part->left, x, x + w),
                      right = std::clamp(part->right, left, x + w);
            const int top = std::clamp(part->top, y, y + h),
                      bottom = std::clamp(part->bottom, top, y + h);
            pixRasterop(dropped.get(), left, top, right - left, bottom - top, PIX_PAINT,
                        piece.get(), left - x, top - y);
        }
        return clearMasked(dropped.get());
    }

    std::optional<GreyImage> greyPage(int factor) override {
        const int depth = pixGetDepth(page_.get());
        if ((depth != 8 && depth != 32) || pixGetColormap(page_.get()) || factor < 1)
            return std::nullopt;
        PixPtr grey = greyOfPage();
        if (!grey) return std::nullopt;
        const auto scale = l_float32(1.0 / factor);
        PixPtr small(factor == 1 ? pixClone(grey.get())
                                 : pixScaleAreaMap(grey.get(), scale, scale));
        if (!small || pixGetDepth(small.get()) != 8) return std::nullopt;
        GreyImage image{int(pixGetWidth(small.get())), int(pixGetHeight(small.get())), {}};
        image.pixels.reserve(std::size_t(image.width) * std::size_t(image.height));
        const l_int32 wpl = pixGetWpl(small.get());
        const l_uint32* data = pixGetData(small.get());
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.pixels.push_back(std::uint8_t(GET_DATA_BYTE(data + y * wpl, x)));
        return image;
    }

    std::optional<Projective> flatten(const Quad& outline, int width, int height) override {
        if (width < 2 || height < 2 || width > pageWidth() || height > pageHeight())
            return std::nullopt;
        using PtaPtr = std::unique_ptr<PTA, void (*)(PTA*)>;
        auto destroy = [](PTA* pta) { ptaDestroy(&pta); };
        PtaPtr flat(ptaCreate(4), destroy), tilted(ptaCreate(4), destroy);
        if (!flat || !tilted) return std::nullopt;
        const Point corners[] = {
            {0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
        for (std::size_t i = 0; i < 4; ++i) {
            ptaAddPt(flat.get(), l_float32(corners[i].x), l_float32(corners[i].y));
            ptaAddPt(tilted.get(), l_float32(outline[i].x), l_float32(outline[i].y));
        }
        // Coefficients that take each point of the flat page to where it lies now,
        // as the warp itself looks pixels up.
        l_float32* found = nullptr;
        if (getProjectiveXformCoeffs(flat.get(), tilted.get(), &found) != 0 || !found)
            return std::nullopt;
        Projective back;
        for (std::size_t i = 0; i < back.size(); ++i) back[i] = found[i];
        PixPtr grey = greyOfPage();
        PixPtr warped(grey ? pixProjective(grey.get(), found, L_BRING_IN_WHITE) : nullptr);
        LEPT_FREE(found);
        if (!warped) return std::nullopt;
        BOX* box = boxCreate(0, 0, width, height);
        PixPtr page(box ? pixClipRectangle(warped.get(), box, nullptr) : nullptr);
        boxDestroy(&box);
        if (!page) return std::nullopt;
        pixCopyResolution(page.get(), page_.get());
        page_ = std::move(page);
        usePage();
        return back;
    }

    bool levelLight() override {
        const int depth = pixGetDepth(page_.get());
        if (depth == 1) return false;
        PixPtr source(depth == 8 || depth == 32 ? pixClone(page_.get())
                                                : pixConvertTo8(page_.get(), 0));
        if (!source || pixGetColormap(source.get())) return false;
        PixPtr level(pixBackgroundNormSimple(source.get(), nullptr, nullptr));
        if (!level) return false;
        pixCopyResolution(level.get(), page_.get());
        page_ = std::move(level);
        usePage();
        return true;
    }

    bool paintWhite(const std::vector<Rect>& areas) override {
        const int depth = pixGetDepth(page_.get());
        if (areas.empty() || pixGetColormap(page_.get()) ||
            (depth != 1 && depth != 8 && depth != 32))
            return false;
        // A copy: a 1-bit page and its thresholded page may share their pixels.
        PixPtr page(pixCopy(nullptr, page_.get()));
        if (!page) return false;
        for (const Rect& area : areas) {
            BOX* box =
                boxCreate(area.left, area.top, area.right - area.left, area.bottom - area.top);
            if (!box) return false;
            // White is a clear bit on a 1-bit page, every bit set on a grey or colour one.
            const l_ok failed =
                depth == 1 ? pixClearInRect(page.get(), box) : pixSetInRect(page.get(), box);
            boxDestroy(&box);
            if (failed != 0) return false;
        }
        usePixels(std::move(page));
        return true;
    }

    Bitmap faintInkPage() override {
        const int depth = pixGetDepth(page_.get());
        if (depth == 1 || pixGetColormap(page_.get())) return thresholdedPage();
        PixPtr grey(depth == 8 || depth == 32 ? greyOfPage().release()
                                              : pixConvertTo8(page_.get(), 0));
        l_uint32 paper = 0;
        if (!grey || pixGetDepth(grey.get()) != 8 ||
            pixGetRankValue(grey.get(), kPaperSampling, 0.5f, &paper) != 0)
            return {};
        faint_.reset(pixThresholdToBinary(grey.get(), l_int32(paper * kFaintInk)));
        return bitmapOf(faint_.get());
    }

    Result<std::vector<WordLine>> readPlain(Source source) override {
        if (!recognizer_.plainTried) {
            recognizer_.plainTried = true;
            auto plain = std::make_unique<tesseract::TessBaseAPI>();
            if (plain->Init(nullptr, recognizer_.langs.c_str(), tesseract::OEM_LSTM_ONLY) == 0)
                recognizer_.plain = std::move(plain);
        }
        if (!recognizer_.plain) return Error{kUnrecognised};
        tesseract::TessBaseAPI& plain = *recognizer_.plain;
        plain.SetImage(source == Source::stored ? stored_.get() : page_.get());
        if (ppi_ <= 0) plain.SetSourceResolution(kAssumedPpi);
        plain.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        const bool ok = plain.Recognize(nullptr) == 0;
        std::vector<WordLine> lines;
        if (ok) lines = textLines(plain);
        plain.Clear();
        if (!ok) return Error{kUnrecognised};
        return lines;
    }

    int pageWidth() const override { return int(pixGetWidth(page_.get())); }
    int pageHeight() const override { return int(pixGetHeight(page_.get())); }

    std::optional<std::string> readText(Model model, Mode mode,
                                        const std::optional<Rect>& area) override {
        tesseract::TessBaseAPI& api = aim(model, area);
        api.SetPageSegMode(segMode(mode));
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        if (!area) clear(model);
        if (!text) return std::nullopt;
        return std::string(text.get());
    }

    Result<std::vector<WordLine>> readLines(Model model, Mode mode, const std::optional<Rect>& area,
                                            bool words) override {
        tesseract::TessBaseAPI& api = aim(model, area);
        api.SetPageSegMode(segMode(mode));
        if (api.Recognize(nullptr) != 0) {
            if (!area) clear(model);
            return Error{kUnrecognised};
        }
        std::vector<WordLine> lines = words ? wordLines(api) : textLines(api);
        if (!area) clear(model);
        return lines;
    }

    Result<std::vector<WordLine>> readThresholdedLines(Model model, Mode mode, const Rect& area,
                                                       bool words) override {
        if (pixGetDepth(page_.get()) == 1) return readLines(model, mode, area, words);
        if (!thresholded_) {
            // The page as the engine thresholds it whole, not block by block.
            tesseract::TessBaseAPI& page = recognizer_.api;
            setImage(page);
            thresholded_.reset(page.GetThresholdedImage());
            if (!thresholded_) return Error{kUnrecognised};
            pixCopyResolution(thresholded_.get(), page_.get());
        }
        // Only the model asked holds the thresholded page for this reading: the
        // other keeps the page it has, and the next reading does not set it again.
        readThresholded_ = true;
        hasPage_[int(model)] = false;
        Result<std::vector<WordLine>> lines = readLines(model, mode, area, words);
        readThresholded_ = false;
        hasPage_[int(model)] = false;
        return lines;
    }

    std::optional<Orientation> orientation() override {
        if (!recognizer_.osdTried) {
            recognizer_.osdTried = true;
            auto osd = std::make_unique<tesseract::TessBaseAPI>();
            if (osd->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) == 0)
                recognizer_.osd = std::move(osd);
        }
        if (!recognizer_.osd) return std::nullopt;
        tesseract::TessBaseAPI& osd = *recognizer_.osd;
        osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
        setImage(osd);
        Orientation orientation;
        const char* script = nullptr;
        float scriptConfidence = 0;
        const bool found = osd.DetectOrientationScript(
            &orientation.degrees, &orientation.confidence, &script, &scriptConfidence);
        osd.Clear();
        if (!found) return std::nullopt;
        return orientation;
    }

  private:
    tesseract::TessBaseAPI& api(Model model) {
        return model == Model::latin && recognizer_.latin ? *recognizer_.latin : recognizer_.api;
    }

    void setImage(tesseract::TessBaseAPI& api) {
        api.SetImage(readThresholded_ && thresholded_ ? thresholded_.get() : page_.get());
        if (ppi_ <= 0) api.SetSourceResolution(kAssumedPpi);
    }

    // Takes `mask`'s ink out of the thresholded page and paints it white on the
    // page the models read; false when the mask is empty.
    bool clearMasked(Pix* mask) {
        l_int32 count = 0;
        if (pixCountPixels(mask, &count, nullptr) != 0 || count == 0) return false;
        pixSubtract(binary_.get(), binary_.get(), mask);
        PixPtr page(pixCopy(nullptr, page_.get()));
        if (!page) return false;
        // White in every depth: all bits set, which pixSetMasked clips to the depth.
        if (pixGetDepth(page.get()) == 1)
            pixSubtract(page.get(), page.get(), mask);
        else if (!pixGetColormap(page.get()))
            pixSetMasked(page.get(), mask, 0xffffffff);
        usePixels(std::move(page));
        return true;
    }

    // The page the models read from now on, its thresholded page kept as it is.
    void usePixels(PixPtr page) {
        pixCopyResolution(page.get(), page_.get());
        page_ = std::move(page);
        giveModelsThePage();
    }

    // The current page given to the page model, to the English one when it
    // reads next, and thresholded whole afresh when a reading asks for it.
    void giveModelsThePage() {
        thresholded_.reset();
        setImage(recognizer_.api);
        hasPage_[int(Model::page)] = true;
        hasPage_[int(Model::latin)] = false;
    }

    // The page in shades of grey as a colour page's luminance: what the outline
    // search looks at and what a flattened photo is read in.
    PixPtr greyOfPage() const { return greyOf(page_.get()); }

    // The page model is given the page and thresholds it at once, so the bitmap
    // is of the whole page whatever is read later.
    void usePage() {
        giveModelsThePage();
        binary_.reset(recognizer_.api.GetThresholdedImage());
    }

    tesseract::TessBaseAPI& aim(Model model, const std::optional<Rect>& area) {
        tesseract::TessBaseAPI& target = api(model);
        if (!area || !hasPage_[int(model)]) setImage(target);
        hasPage_[int(model)] = true;
        if (area)
            target.SetRectangle(area->left, area->top, area->right - area->left,
                                area->bottom - area->top);
        return target;
    }

    void clear(Model model) {
        api(model).Clear();
        hasPage_[int(model)] = false;
    }

    Recognizer& recognizer_;
    const int ppi_;
    PixPtr stored_;  // the image as decoded, for the plain reading
    PixPtr page_;
    PixPtr binary_;
    PixPtr faint_;                           // the page thresholded lightly, as last asked for
    PixPtr thresholded_;                     // the current page thresholded whole, once asked for
    bool readThresholded_ = false;           // the models read `thresholded_`, not the page
    std::optional<double> paperLevelShare_;  // of `stored_`, once asked for
    bool hasPage_[2] = {false, false};
};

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

Result<RecognizerPtr> openRecognizer(const std::vector<std::string>& langs) {
    const std::string joined = joinLangs(langs);
    try {
        RecognizerPtr recognizer(new Recognizer);
        recognizer->langs = joined;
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
            return Error{"tesseract could not load the models for " + joined};
        }
        // The "kor" model carries this setting in its own configuration; without
        // it (the Hangul script model, or "kor" after another language) Tesseract
        // breaks Hangul words apart at every syllable, a quarter of the characters.
        if (recognizer->hangul) recognizer->api.SetVariable("preserve_interword_spaces", "1");
        return recognizer;
    } catch (const std::exception& e) {
        return Error{std::string("tesseract could not load the models: ") + e.what()};
    }
}

Result<std::vector<EngineLine>> recognize(Recognizer& recognizer, const Image& image) {
    tesseract::TessBaseAPI& api = recognizer.api;
    keepEngineOnThisThread();
    try {
        Result<std::vector<EngineLine>> lines = Error{kUnrecognised};
        if (recognizer.hangul) {
            TesseractPage page(recognizer, image);
            lines = readHangulPage(page);
            if (recognizer.latin) recognizer.latin->Clear();
        } else {
            lines = readWholePage(api, image);
        }
        api.Clear();
        // Every way a page fails to read is the same to the caller.
        if (!lines) return Error{kUnrecognised};
        return lines;
    } catch (const std::exception& e) {
        api.Clear();
        return Error{std::string("tesseract failed: ") + e.what()};
    }
}

Status withPageEngine(Recognizer& recognizer, const Image& image,
                      const std::function<Status(PageEngine&)>& use) {
    if (!recognizer.hangul) return Error{"the models read no Hangul"};
    keepEngineOnThisThread();
    Status status;
    try {
        TesseractPage page(recognizer, image);
        status = use(page);
    } catch (const std::exception& e) {
        status = Error{std::string("tesseract failed: ") + e.what()};
    }
    if (recognizer.latin) recognizer.latin->Clear();
    recognizer.api.Clear();
    return status;
}

}  // namespace zr::ocr
