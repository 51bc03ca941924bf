#include "textfilter/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/fileio.h"
#include "common/unicode.h"

namespace zr::textfilter {
namespace {

// PDF user space is in points, so Pango measures in points too.
constexpr double kPointsPerInch = 72;
// The family asked of fontconfig; its fallback supplies every script the family lacks.
constexpr const char* kFamily = "monospace";
constexpr const char* kCreator = "zr-texttopdf";
// The line height as a multiple of the font size: Hangul fills its em, and needs air between lines.
constexpr double kLineHeightPerSize = 1.2;
// Samples of the narrow and the wide characters, with the cells each takes on the grid.
constexpr std::pair<const char*, double> kCellSamples[] = {
    {"0123456789", 10},
    {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52},
    {"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC\uC544\uC790\uCC28", 20},
};

template <auto destroy>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        if (p) destroy(p);
    }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_destroy>>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_destroy>>;
using FontDescriptionPtr =
    std::unique_ptr<PangoFontDescription, Deleter<pango_font_description_free>>;
using MetricsPtr = std::unique_ptr<PangoFontMetrics, Deleter<pango_font_metrics_unref>>;
using GObjectPtr = std::unique_ptr<void, Deleter<g_object_unref>>;

}  // namespace

struct PdfWriter::State {
    int fd = -1;
    Status written;  // the first write error, which Cairo only knows as "write error"
    Paper paper;
    double lineHeight = 0;
    double cellWidth = 0;
    double ascent = 0;
    SurfacePtr surface;
    CairoPtr cr;
    GObjectPtr context;
    GObjectPtr layout;
    FontDescriptionPtr font;
    bool finished = false;

    Status status() const {
        if (!written) return written;
        if (cairo_status_t s = cr ? cairo_status(cr.get()) : cairo_surface_status(surface.get());
            s != CAIRO_STATUS_SUCCESS)
            return Error{std::string("drawing the PDF failed: ") + cairo_status_to_string(s)};
        return {};
    }
};

namespace {

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
    auto* state = static_cast<PdfWriter::State*>(closure);
    if (!state->written) return CAIRO_STATUS_WRITE_ERROR;
    state->written =
        writeFull(state->fd, std::string_view(reinterpret_cast<const char*>(data), length));
    return state->written ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

PdfWriter::PdfWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

PdfWriter::~PdfWriter() = default;

Result<std::unique_ptr<PdfWriter>> PdfWriter::open(int fd, const TextSettings& settings,
                                                   std::string_view title) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.fd = fd;
    s.paper = settings.paper;
    s.surface.reset(cairo_pdf_surface_create_for_stream(writeToFd, &s, settings.paper.width,
                                                        settings.paper.height));
    if (Status st = s.status(); !st) return st.failure();
    // Valid UTF-8 only: a title that is not would make the metadata unreadable.
    const std::string cleanTitle = zr::utf8Of(zr::codePoints(title));
    cairo_pdf_surface_set_metadata(s.surface.get(), CAIRO_PDF_METADATA_TITLE, cleanTitle.c_str());
    cairo_pdf_surface_set_metadata(s.surface.get(), CAIRO_PDF_METADATA_CREATOR, kCreator);
    s.cr.reset(cairo_create(s.surface.get()));
    cairo_set_source_rgb(s.cr.get(), 0, 0, 0);

    PangoContext* context = pango_cairo_create_context(s.cr.get());
    s.context.reset(context);
    pango_cairo_context_set_resolution(context, kPointsPerInch);
    // Unhinted outlines and unrounded advances: the page is scaled by whoever views it.
    FontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options.get());
    PangoLanguage* language = pango_language_from_string(settings.language.c_str());
    pango_context_set_language(context, language);

    PangoLayout* layout = pango_layout_new(context);
    s.layout.reset(layout);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    s.font.reset(pango_font_description_from_string(kFamily));
    // Fontconfig answers "monospace" per script, so Latin letters (asked for in English) and
    // digits or Hangul (in the settings' language) could come from two fonts of unequal width.
    // The one family it gives for the language leads for every script instead: a Korean coding
    // font has Latin at exactly half the width of Hangul.
    {
        GObjectPtr font(pango_context_load_font(context, s.font.get()));
        if (font) {
            FontDescriptionPtr found(pango_font_describe(static_cast<PangoFont*>(font.get())));
            if (const char* family = pango_font_description_get_family(found.get())) {
                const std::string families = std::string(family) + "," + kFamily;
                pango_font_description_set_family(s.font.get(), families.c_str());
            }
        }
    }

    // A cell is the widest of a digit, a Latin letter and half a Hangul syllable, as set in the
    // fonts the family and its fallback really give, so that a line of the grid never runs past
    // the printable box whichever fonts this machine has. The size fills the line height with
    // room between lines, and shrinks to fit a narrower cell when the job sets cpi.
    constexpr double kProbeSize = 12;
    pango_font_description_set_absolute_size(s.font.get(), kProbeSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, s.font.get());
    double probeCell = 0;
    for (const auto& [sample, cells] : kCellSamples) {
        pango_layout_set_text(layout, sample, -1);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        probeCell = std::max(probeCell, double(logical.width) / PANGO_SCALE / cells);
    }
    if (probeCell <= 0) return Error{"no font found for the monospace family (fontconfig)"};
    s.lineHeight = kPointsPerInch / settings.linesPerInch;
    double size = s.lineHeight / kLineHeightPerSize;
    if (settings.charactersPerInch)
        size =
            std::min(size, kProbeSize * kPointsPerInch / *settings.charactersPerInch / probeCell);
    s.cellWidth = probeCell * size / kProbeSize;
    pango_font_description_set_absolute_size(s.font.get(), size * PANGO_SCALE);
    pango_layout_set_font_description(layout, s.font.get());
    MetricsPtr metrics(pango_context_get_metrics(context, s.font.get(), language));
    s.ascent = double(pango_font_metrics_get_ascent(metrics.get())) / PANGO_SCALE;
    if (Status st = s.status(); !st) return st.failure();
    return std::unique_ptr<PdfWriter>(new PdfWriter(std::move(state)));
}

double PdfWriter::cellWidth() const {
    return state_->cellWidth;
}

Status PdfWriter::addPage(const Page& page) {
    State& s = *state_;
    auto* layout = static_cast<PangoLayout*>(s.layout.get());
    // The PPD's box is measured from the bottom; Cairo's page from the top.
    const double top = s.paper.height - s.paper.top;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i].empty()) continue;
        pango_layout_set_text(layout, page[i].c_str(), int(page[i].size()));
        // Every line's baseline on the grid, whatever fallback font its characters took.
        const double baseline = top + s.ascent + double(i) * s.lineHeight;
        cairo_move_to(s.cr.get(), s.paper.left,
                      baseline - double(pango_layout_get_baseline(layout)) / PANGO_SCALE);
        pango_cairo_show_layout(s.cr.get(), layout);
    }
    cairo_show_page(s.cr.get());
    return s.status();
}

Status PdfWriter::finish() {
    State& s = *state_;
    if (Status st = s.status(); !st) return st;
    s.layout.reset();
    s.context.reset();
    s.cr.reset();
    cairo_surface_finish(s.surface.get());
    if (!s.written) return s.written;
    if (cairo_status_t st = cairo_surface_status(s.surface.get()); st != CAIRO_STATUS_SUCCESS)
        return Error{std::string("finishing the PDF failed: ") + cairo_status_to_string(st)};
    s.finished = true;
    return {};
}

}  // namespace zr::textfilter
