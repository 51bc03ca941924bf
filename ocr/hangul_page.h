// How a page is read when the job has a Hangul model: which way it lies, whether
// it is Korean at all, its blocks from white space, and the Latin words read
// again by the English model. The engine is reached only through `PageEngine`,
// so this file holds the policy and the engine adapter none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "ocr/engine.h"
#include "ocr/latin_words.h"
#include "ocr/layout.h"
#include "ocr/page_outline.h"
#include "ocr/reading_check.h"

namespace zr::ocr {

// Whether `lang` names a model that reads Hangul: "kor", "Hangul",
// "script/Hangul" or one of their vertical variants.
bool isHangulModel(const std::string& lang);

// Which models serve a job's languages. With a Hangul model and English
// together, the Hangul script model reads the page (`page`) and the English
// model, loaded beside it (`latin`), the Latin words and English lines;
// otherwise the languages as the job names them.
struct ModelPlan {
    std::vector<std::string> page;
    bool latin = false;
};
ModelPlan planModels(const std::vector<std::string>& langs);

// What the orientation model says of a page: how far its text is turned
// counter-clockwise (0, 90, 180 or 270) and how sure it is.
struct Orientation {
    int degrees = 0;
    float confidence = 0;
};

// How far a page's text lines lie turned: the clockwise turn, in degrees, that
// levels them, and how sure the engine is of it.
struct Skew {
    double degrees = 0;
    double confidence = 0;
};

// One line of a reading with its words; `top` and `bottom` bound the line.
struct WordLine {
    EngineLine line;
    int top = 0;
    int bottom = 0;
    std::vector<Piece> words;  // each with its least sure symbol's confidence
};

// The engine as the Korean reading uses it, over one page image. Reads see the
// page as last turned (at first as stored); an `area` is a rectangle of it.
class PageEngine {
  public:
    // `page`: the job's models; `latin`: the English model, loaded beside a Hangul
    // one when the job has English too.
    enum class Model { page, latin };
    // How the engine segments what it reads.
    enum class Mode { automatic, singleBlock, singleLine, singleWord };

    virtual ~PageEngine() = default;

    virtual bool hasLatin() const = 0;

    // Makes the stored image turned `quarterTurns` clockwise the page later reads
    // see; false when it cannot be turned.
    virtual bool turnPage(int quarterTurns) = 0;

    // The current page as the page model thresholds it; empty when it has none.
    // Valid until the next turnPage, straighten or removeSpeckles.
    virtual Bitmap thresholdedPage() = 0;

    // The current page thresholded lightly: ink down to faint grey (a photo's thin
    // rules, which the thresholded page holds only in pieces). The thresholded
    // page itself for a 1-bit page; empty on failure. Valid until the next call
    // or change of the page.
    virtual Bitmap faintInkPage() = 0;

    // Specks that lie beside letters stay: within `reach` pixels across of a
    // piece of ink that fits in a `letter` by `letter` square (not a rule).
    struct KeptBeside {
        int reach = 0;  // none stay when 0
        int letter = 0;
    };

    // Takes out of the thresholded page the specks of ink (8-connected) that fit
    // in a `size` by `size` square, but those `kept` beside letters; out of the
    // page the models read too, when that is itself 1-bit (a copy or a fax),
    // since they read it as it is.
    virtual void removeSpeckles(int size, KeptBeside kept) = 0;

    // The skew of the thresholded page's lines; nothing when the engine finds none.
    virtual std::optional<Skew> skew() = 0;

    // Turns the current page and its thresholded page `degrees` clockwise about
    // the centre, keeping their size; false when it cannot be turned.
    virtual bool straighten(double degrees) = 0;

    // The stored image's resolution in pixels per inch, across and down; 0 where
    // the file says nothing.
    virtual int resolutionX() const = 0;
    virtual int resolutionY() const = 0;

    // Whether the stored image is 1-bit (a copy, a fax).
    virtual bool storedInOneBit() const = 0;

    // The share of the stored image's pixels at its commonest grey level: most of
    // them where the paper is one flawless shade (a page rendered, or 1-bit), a
    // few hundredths to a third where a scanner's or a camera's grain lies on it.
    virtual double paperLevelShare() = 0;

    // Scales the current page `x` times across and `y` times down and thresholds
    // it afresh; false when it cannot be scaled.
    virtual bool scalePage(double x, double y) = 0;

    // Takes out of the thresholded page the pieces of ink (8-connected) that come
    // within `reach` pixels of the page's edge (0: touch it) and are at least
    // `minSize` pixels wide or tall (a copier's band, a photo's surround or
    // shadow), and on a page stored in one bit those that lie wholly that close
    // to it (what a copier's light band leaves), and paints them white on the
    // page the models read. False when there is no piece of the first kind.
    virtual bool clearEdgeInk(int minSize, int reach) = 0;

    // Takes out of the thresholded page the pixels of each piece of ink
    // (8-connected) from `minHeight` to `maxHeight` pixels tall that lie in the
    // box `drop` gives for it, given the piece's own pixels and its box (none:
    // the piece stays), and paints those pixels white on the page the models
    // read. False when none is taken out.
    virtual bool clearPieces(
        int minHeight, int maxHeight,
        const std::function<std::optional<Rect>(const Bitmap&, Rect)>& drop) = 0;

    // The current page in grey, `factor` times smaller each way; nothing for a
    // 1-bit page (a copy, a fax: no photo) or on failure.
    virtual std::optional<GreyImage> greyPage(int factor) = 0;

    // Maps the quadrilateral `outline` of the current page (its pixels) onto a
    // `width` by `height` page, which later reads see, thresholded afresh; the
    // transform that takes the new page's points back to the old one's, or
    // nothing when it cannot.
    virtual std::optional<Projective> flatten(const Quad& outline, int width, int height) = 0;

    // Levels uneven light on a grey or colour page (its background brought to
    // white) and thresholds it afresh; false for a 1-bit page or on failure.
    virtual bool levelLight() = 0;

    // Paints `areas` (rectangles of the current page) white on the page the
    // models read, leaving the thresholded page as it is; false when there is
    // nothing to paint or it cannot.
    virtual bool paintWhite(const std::vector<Rect>& areas) = 0;

    // Which image a plain reading reads: the image as stored, or the current
    // page (edge ink left out, light levelled, levelled, turned).
    enum class Source { stored, current };

    // The image read the plain way: the job's own models, as named, one
    // uniform block; boxes in that image's pixels.
    virtual Result<std::vector<WordLine>> readPlain(Source source) = 0;

    // The current page's size in pixels.
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;

    // The text the engine writes for `area` (the whole page when none); nothing
    // when it writes none.
    virtual std::optional<std::string> readText(Model model, Mode mode,
                                                const std::optional<Rect>& area) = 0;

    // The lines of `area` (the whole page when none) in the engine's order, boxes
    // in the current page's pixels. With `words`, each line's words too, walked
    // word by word; without, the lines as the engine writes them.
    virtual Result<std::vector<WordLine>> readLines(Model model, Mode mode,
                                                    const std::optional<Rect>& area,
                                                    bool words) = 0;

    // As readLines, `area` read from the current page thresholded whole (its
    // shades of grey left out), as the plain reading sees it; a 1-bit page is
    // read as it is.
    virtual Result<std::vector<WordLine>> readThresholdedLines(Model model, Mode mode,
                                                               const Rect& area, bool words) = 0;

    // The orientation model's view of the current page; nothing when the model
    // is missing or finds none.
    virtual std::optional<Orientation> orientation() = 0;
};

// Clockwise quarter turns that make a page that looks sideways upright: 1 or 3,
// or 0 when the orientation model is unsure or sees it upright or upside down.
int uprightTurns(const Orientation& orientation);

// The clockwise turn, in degrees, that levels a page of this skew; 0 when the
// skew is too small to matter or too unsure to act on.
double levellingTurn(const std::optional<Skew>& skew);

// One turn the reading gave the page: `quarterTurns` quarters clockwise, or
// `degrees` clockwise about the centre, or a scale by `scaleX` across and
// `scaleY` down; the page was `width` by `height` before.
struct PageTurn {
    int quarterTurns = 0;
    double degrees = 0;
    int width = 0;
    int height = 0;
    double scaleX = 1;
    double scaleY = 1;
    std::optional<Projective> flattened = std::nullopt;  // a photo's page mapped onto a rectangle
};

// The line's corners in the stored image, read on the page after `turns` (in
// the order they were made). After a quarter turn the box is axis-aligned,
// corners in the image's own order; after small turns alone the line keeps its
// own corners, turned back with it.
void toStored(EngineLine& line, const std::vector<PageTurn>& turns);

// The plain reading of `source` (readPlain), its lines' boxes in the stored
// image's pixels: a reading of the current page is taken back through `turns`.
Result<std::vector<EngineLine>> readPlainLines(PageEngine& engine, PageEngine::Source source,
                                               const std::vector<PageTurn>& turns);

// The page's own reading before any is set against it: its lines in reading
// order, boxes in the stored image's pixels; whether it took the page for
// Korean; and its score, taken on the page as read.
struct FirstReading {
    std::vector<EngineLine> lines;
    bool korean = true;
    ReadingScore score;
    std::vector<PageTurn> turns;  // from the stored image to the page as read
};
Result<FirstReading> readHangulFirst(PageEngine& engine);

// The page's lines in reading order, boxes in the stored image's pixels: the
// first reading, or the plain one where that looked failed and the plain one
// better.
Result<std::vector<EngineLine>> readHangulPage(PageEngine& engine);

}  // namespace zr::ocr
