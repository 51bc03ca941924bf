// Any bytes as the text, the job options and the PPD that zr-texttopdf reads. The text is fed in
// pieces of a few bytes, so characters are cut between reads, onto a grid its first two bytes
// choose. Besides crashes, it checks what holds for every laid-out page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/unicode.h"
#include "textfilter/job_options.h"
#include "textfilter/paper.h"
#include "textfilter/text_layout.h"
#include "textfilter/utf8_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zr::textfilter;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const JobOptions options = parseJobOptions(bytes);
    const PaperList papers = parsePpdPapers(bytes);
    for (const Paper& p : papers.papers)
        if (!(p.left < p.right && p.bottom < p.top && p.right <= p.width && p.top <= p.height))
            std::abort();
    const Paper chosen = choosePaper(papers, options);
    if (chosen.width <= 0 || chosen.height <= 0) std::abort();

    const Grid grid{size > 0 ? 1 + data[0] % 12 : 8, size > 1 ? 1 + data[1] % 6 : 3};
    TextLayout layout(grid);
    Utf8Pieces decoder;
    constexpr std::size_t kPiece = 5;
    long pages = 0;
    auto check = [&] {
        for (const Page& page : layout.takePages()) {
            ++pages;
            if (page.size() > std::size_t(grid.linesPerPage)) std::abort();
            for (const std::string& line : page) {
                if (!zr::isValidUtf8(line)) std::abort();
                if (!line.empty() && line.back() == ' ') std::abort();
                // A wide character alone may overflow a one-column grid, nothing else.
                int cells = 0;
                std::size_t characters = 0;
                for (const char32_t c : zr::codePoints(line)) {
                    cells += cellsOf(c);
                    ++characters;
                    if (c < 0x20 || c == 0x7F) std::abort();
                }
                if (cells > std::max(grid.columns, 2)) std::abort();
                if (characters > std::size_t(grid.columns) * TextLayout::kCharactersPerCell)
                    std::abort();
            }
        }
    };
    for (std::size_t at = 0; at < size; at += kPiece) {
        layout.add(decoder.decode(bytes.substr(at, kPiece)));
        check();
    }
    layout.add(decoder.finish());
    layout.finish();
    check();
    if (pages < 1 || pages != layout.pageCount()) std::abort();
    return 0;
}
