/*
 * Streams text from one descriptor to a PDF on another: each read is decoded, laid out in cells,
 * and drawn as pages fill. At the end of input the stages are finished in the same order, decoder,
 * layout, then PDF, because each may still hold something for the next.
 */
#include "textfilter/text_to_pdf.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/fileio.h"
#include "textfilter/pdf_writer.h"
#include "textfilter/utf8_pieces.h"

namespace zr::textfilter {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// Lays out `codes` and draws each page that fills; an error past the page cap.
Status layOutAndDraw(std::u32string_view codes, TextLayout& layout, PdfWriter& pdf, long maxPages) {
    // pageCount also counts pages already taken, so the cap holds for the whole job, not for one
    // call.
    layout.add(codes);
    // Checked before drawing: one read of form feeds alone is thousands of pages.
    if (layout.pageCount() > maxPages)
        return Error{"the text is longer than " + std::to_string(maxPages) + " pages"};
    for (const Page& page : layout.takePages())
        if (Status s = pdf.addPage(page); !s) return s;
    return {};
}

}  // namespace

Result<long> convertText(int input, int output, const TextSettings& settings,
                         std::string_view title, TextLimits limits) {
    auto pdf = PdfWriter::open(output, settings, title);
    if (!pdf) return pdf.failure();
    // The writer is opened first because the grid needs its cell width.
    TextLayout layout(gridOf(settings, (*pdf)->cellWidth()));
    Utf8Pieces decoder;
    std::string buffer(kReadSize, '\0');
    std::size_t total = 0;
    while (true) {
        const ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError("the text");
        if (n == 0) break;
        total += std::size_t(n);
        // Checked before this read is decoded; a text of exactly maxBytes still passes.
        if (total > limits.maxBytes)
            return Error{"the text is larger than " + std::to_string(limits.maxBytes) + " bytes"};
        const auto codes = decoder.decode(std::string_view(buffer.data(), std::size_t(n)));
        if (Status s = layOutAndDraw(codes, layout, **pdf, limits.maxPages); !s) return s.failure();
    }
    // Input that stops after the bytes E2 82, two thirds of a character, still has both held back
    // here.
    if (Status s = layOutAndDraw(decoder.finish(), layout, **pdf, limits.maxPages); !s)
        return s.failure();
    layout.finish();
    // finish() has just completed the last page, so an empty piece is passed to draw it and to
    // test the cap once more.
    if (Status s = layOutAndDraw({}, layout, **pdf, limits.maxPages); !s) return s.failure();
    if (Status s = (*pdf)->finish(); !s) return s.failure();
    return layout.pageCount();
}

}  // namespace zr::textfilter
