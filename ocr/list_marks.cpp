/*
 * Rewrites the start of a list item's line so that it begins with a bullet, either from the text
 * alone or from a mark located on the page. The second way edits the text and its pieces together,
 * and every early return comes before the first edit, so the two never part.
 */
#include "ocr/list_marks.h"

#include <string_view>

#include "common/unicode.h"

namespace zr::ocr {
namespace {

constexpr std::string_view kBullet = "\u2022";

}  // namespace

std::string withBullet(const std::string& text) {
    constexpr std::string_view kAraeA = "\u318D";
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return text;
    const std::string_view rest = std::string_view(text).substr(start);
    // The size test comes before the index, so a lone "ㆍ" is never read past its end.
    if (!rest.starts_with(kAraeA) || rest.size() == kAraeA.size() || rest[kAraeA.size()] != ' ')
        return text;
    return text.substr(0, start) + std::string(kBullet) + std::string(rest.substr(kAraeA.size()));
}

void putBullet(std::string& text, std::vector<Piece>& pieces, int bulletLeft, int bulletRight,
               int lineHeight) {
    if (trimWhiteSpace(text).starts_with(kBullet)) return;
    std::size_t drop = 0;
    while (drop < pieces.size()) {
        const Piece& piece = pieces[drop];
        // With bulletRight 40 and lineHeight 20 the limit is 45: a piece from 38 to 50 (middle 44)
        // can go, one from 40 to 52 (middle 46) ends the run.
        if ((piece.left + piece.right) / 2 > bulletRight + lineHeight / 4 ||
            hangulShare(piece.text) > 0 || codePoints(piece.text).size() > 2)
            break;
        ++drop;
    }
    std::size_t from = 0;
    if (drop > 0) {
        const std::vector<std::size_t> at = piecesAt(text, pieces);
        if (at[drop - 1] == std::string_view::npos) return;
        from = at[drop - 1] + pieces[drop - 1].text.size();
    }
    const std::string_view rest = trimWhiteSpace(std::string_view(text).substr(from));
    // `rest` views `text`'s own buffer, so the new string is built whole before the assignment
    // replaces it.
    text = rest.empty() ? std::string(kBullet) : std::string(kBullet) + " " + std::string(rest);
    pieces.erase(pieces.begin(), pieces.begin() + std::ptrdiff_t(drop));
    pieces.insert(pieces.begin(), Piece{std::string(kBullet), bulletLeft, bulletRight, 100});
}

}  // namespace zr::ocr
