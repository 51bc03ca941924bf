/*
 * Turns a stream of code points into pages of UTF-8 lines on a fixed grid. Characters pass through
 * addCharacter, which handles line ends, tabs, backspaces and form feeds and sends the rest to
 * put; endLine moves the current line to the page, and full or ended pages queue in ready_ until
 * takePages. Text may arrive in any number of add calls, since the state lives in members, and
 * finish must follow the last one to release what is left.
 */
#include "textfilter/text_layout.h"

#include <glib.h>

#include <algorithm>

#include "common/unicode.h"

namespace zr::textfilter {
namespace {

constexpr char32_t kBackspace = 0x08;
constexpr char32_t kTab = 0x09;
constexpr char32_t kLineFeed = 0x0A;
constexpr char32_t kFormFeed = 0x0C;
constexpr char32_t kCarriageReturn = 0x0D;
constexpr char32_t kNextLine = 0x85;
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;
constexpr char32_t kByteOrderMark = 0xFEFF;

// Controls with no meaning on a page (the C0 and C1 sets, DEL) and the byte order mark.
bool isDropped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == kByteOrderMark;
}

}  // namespace

int cellsOf(char32_t c) {
    // Asked first, so that marks and the vowels and finals of conjoining Hangul add nothing to the
    // two cells of their leading consonant.
    if (g_unichar_iszerowidth(c)) return 0;
    return g_unichar_iswide(c) ? 2 : 1;
}

TextLayout::TextLayout(Grid grid) : grid_(grid) {
    // At least one cell and one line: a negative line count, cast to std::size_t in endLine, would
    // be huge and no page would ever fill.
    if (grid_.columns < 1) grid_.columns = 1;
    if (grid_.linesPerPage < 1) grid_.linesPerPage = 1;
}

void TextLayout::add(std::u32string_view text) {
    for (const char32_t c : text) addCharacter(c);
}

void TextLayout::addCharacter(char32_t c) {
    const bool afterCarriageReturn = afterCarriageReturn_;
    // Cleared before any character is handled, so only a line feed directly after the carriage
    // return is swallowed.
    afterCarriageReturn_ = false;
    switch (c) {
        case kLineFeed:
            if (!afterCarriageReturn) endLine();
            return;
        case kCarriageReturn:
            endLine();
            afterCarriageReturn_ = true;
            return;
        case kNextLine:
        case kLineSeparator:
        case kParagraphSeparator:
            endLine();
            return;
        case kFormFeed:
            // Ending the line may itself fill the page; endPage then sees sectionHadPage_ and adds
            // no blank one.
            if (!line_.empty()) endLine();
            endPage();
            return;
        case kBackspace:
            if (!line_.empty()) {
                // Removes one code point and its own width, so erasing a combining mark leaves the
                // column where it was.
                column_ -= cellsOfLine_.back();
                line_.pop_back();
                cellsOfLine_.pop_back();
            }
            return;
        case kTab: {
            // On a full line the tab would otherwise come to zero spaces and vanish.
            if (column_ >= grid_.columns) endLine();
            const int stop = (column_ / kTabColumns + 1) * kTabColumns;
            // From column 3 this gives five spaces; the edge of the grid cuts the last stop short.
            const int spaces = std::min(stop, grid_.columns) - column_;
            for (int i = 0; i < spaces; ++i) put(U' ', 1);
            return;
        }
        default:
            if (isDropped(c)) return;
            put(c, cellsOf(c));
    }
}

void TextLayout::put(char32_t c, int cells) {
    // The second test limits lines of zero-width characters, which never advance the column.
    const bool full = column_ + cells > grid_.columns ||
                      line_.size() >= std::size_t(grid_.columns) * kCharactersPerCell;
    // An empty line takes the character even if it is too wide, as a two-cell one in a one-column
    // grid; ending the line would only add blank ones.
    if (full && !line_.empty()) endLine();
    line_ += c;
    cellsOfLine_.push_back(cells);
    column_ += cells;
}

void TextLayout::endLine() {
    std::size_t end = line_.size();
    while (end > 0 && line_[end - 1] == U' ') --end;
    // Blank lines do not count as text, which lets finish drop a last page made only of them.
    if (end > 0) pageHasText_ = true;
    page_.push_back(zr::utf8Of(std::u32string_view(line_).substr(0, end)));
    line_.clear();
    cellsOfLine_.clear();
    column_ = 0;
    if (page_.size() >= std::size_t(grid_.linesPerPage)) {
        ready_.push_back(std::move(page_));
        page_.clear();
        pageHasText_ = false;
        sectionHadPage_ = true;
        ++pageCount_;
    }
}

void TextLayout::endPage() {
    // A form feed right after a page filled up starts nothing new; any other one ends a page,
    // blank or not.
    if (!page_.empty() || !sectionHadPage_) {
        ready_.push_back(std::move(page_));
        page_.clear();
        pageHasText_ = false;
        ++pageCount_;
    }
    // The next form feed starts afresh, so a second one in a row does give a blank page.
    sectionHadPage_ = false;
}

void TextLayout::finish() {
    if (!line_.empty()) endLine();
    // Empty input still gives one page, while blank lines after the last form feed give none.
    if (pageHasText_ || pageCount_ == 0) {
        ready_.push_back(std::move(page_));
        ++pageCount_;
    }
    page_.clear();
    pageHasText_ = false;
}

std::vector<Page> TextLayout::takePages() {
    std::vector<Page> pages = std::move(ready_);
    ready_.clear();
    return pages;
}

std::vector<Page> layOut(std::u32string_view text, Grid grid) {
    TextLayout layout(grid);
    layout.add(text);
    layout.finish();
    return layout.takePages();
}

}  // namespace zr::textfilter
