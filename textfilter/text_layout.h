// Lays plain text out on pages of a fixed grid of character cells, as a text printer does: a tab
// moves to the next multiple of eight columns, a line longer than the grid wraps, a form feed
// starts a new page, a backspace lets the next character take the cell before it (nroff's bold and
// underline), and a wide (East Asian) character takes two cells. Pages come out as they fill, so
// a text of any length needs one page in memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::textfilter {

struct Grid {
    int columns = 80;
    int linesPerPage = 66;
};

// A laid-out page: its lines in UTF-8, tabs already turned into spaces.
using Page = std::vector<std::string>;

// Columns a character takes: 2 for a wide one, 0 for one that joins the one before (combining
// marks, Hangul vowel and final jamo), 1 otherwise.
int cellsOf(char32_t c);

class TextLayout {
  public:
    // A tab stop every kTabColumns columns.
    static constexpr int kTabColumns = 8;
    // Characters that take no cell still count towards a bound per line, so that a line of
    // endless combining marks wraps too.
    static constexpr int kCharactersPerCell = 4;

    explicit TextLayout(Grid grid);

    // Lays out the next characters of the text. Line ends are LF, CR LF, a lone CR, NEL, LS and
    // PS; other control characters are left out.
    void add(std::u32string_view text);
    // Ends the text: its last page comes out. A trailing form feed or trailing blank lines after
    // a form feed make no extra page, and an empty text gives one blank page.
    void finish();

    // The pages completed since the last call.
    std::vector<Page> takePages();
    // Every page completed so far, taken or not.
    long pageCount() const { return pageCount_; }

  private:
    void addCharacter(char32_t c);
    void put(char32_t c, int cells);
    void endLine();
    void endPage();

    Grid grid_;
    std::u32string line_;
    std::vector<int> cellsOfLine_;  // per character of line_, for backspace
    int column_ = 0;
    bool overstrike_ = false;
    bool afterCarriageReturn_ = false;
    Page page_;
    bool pageHasText_ = false;     // a line of the page in hand has a visible character
    bool sectionHadPage_ = false;  // the text since the last form feed has filled a page
    std::vector<Page> ready_;
    long pageCount_ = 0;
};

// The pages of a whole text: the layout above in one call, for tests and small inputs.
std::vector<Page> layOut(std::u32string_view text, Grid grid);

}  // namespace zr::textfilter
