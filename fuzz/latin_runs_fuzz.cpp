// Any bytes as what the two models read of one line: the Hangul model's line
// text (up to the first NUL), cut into pieces, and the English model's reading
// of a run (the rest). A hostile image makes the engines write anything, so
// besides crashes it checks what holds for every run and every merged reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "ocr/latin_words.h"

namespace {

// Pieces as the engine gives them: the words between spaces, cut every three
// bytes (a Hangul syllable, or a cut through a character), with boxes that may
// overlap and confidences from the bytes themselves. A "#" adds a piece that
// the text lacks.
std::vector<zr::ocr::Piece> piecesOf(std::string_view text) {
    std::vector<zr::ocr::Piece> pieces;
    std::size_t start = 0;
    auto cut = [&](std::size_t end) {
        if (end <= start) return;
        const auto first = static_cast<unsigned char>(text[start]);
        const int left = int(start) * 10;
        pieces.push_back({std::string(text.substr(start, end - start)), left,
                          left + int(end - start) * 10 + first % 20 - 5, float(first * 7 % 101)});
        start = end;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            cut(i);
            start = i + 1;
        } else if (text[i] == '#') {
            pieces.push_back({"zz#", int(i) * 10, int(i) * 10 + 5, 50});
        } else if (i + 1 - start >= 3) {
            cut(i + 1);
        }
    }
    cut(text.size());
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    const std::string english(nul == std::string_view::npos ? "" : input.substr(nul + 1));
    const std::vector<zr::ocr::Piece> pieces = piecesOf(text);
    std::size_t lastEnd = 0, lastPiece = 0;
    for (const zr::ocr::LatinRun& run : zr::ocr::latinRuns(text, pieces)) {
        // Runs are whole pieces, in order, apart, and inside the line.
        if (run.first >= run.last || run.last > pieces.size() || run.first < lastPiece)
            std::abort();
        if (run.at >= run.end || run.end > text.size() || run.at < lastEnd) std::abort();
        if (run.left > run.right) std::abort();
        lastEnd = run.end, lastPiece = run.last;
    }
    const std::string merged = zr::ocr::withHangulPunctuation(text, english);
    // Marks are put back, never more than the Hangul reading holds; a byte that
    // is not UTF-8 may become U+FFFD, and UTF-8 stays UTF-8.
    if (merged.size() > 3 * english.size() + 4 * text.size()) std::abort();
    if (zr::isValidUtf8(text) && zr::isValidUtf8(english) && !zr::isValidUtf8(merged)) std::abort();
    return 0;
}
