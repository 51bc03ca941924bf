// Page layout from white space, for pages whose script Tesseract's own layout
// misreads: text line bands, the columns they form, and whether the page looks
// stored sideways. Pure functions over a 1-bit image; nothing here calls the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zr::ocr {

// A 1-bit image as Leptonica stores one: rows of 32-bit words, the leftmost pixel
// in the most significant bit, a set bit is ink.
struct Bitmap {
    int width = 0;
    int height = 0;
    int wordsPerRow = 0;
    const std::uint32_t* data = nullptr;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
    bool operator==(const Rect&) const = default;
};

// The page's text blocks in reading order: a stretch of lines that share a
// vertical white gap becomes one block per column, left to right (stretches one
// after another whose gaps line up, cut apart where specks in the gutter closed
// it, column by column across them all); the lines
// between such stretches become one block each; a block leaves out the specks
// at either end of its lines (two line heights or more from the line's ink, under
// a sixteenth of a square line of ink). Empty for a page without ink.
std::vector<Rect> findBlocks(const Bitmap& page);

// Boxes of the page's text lines of usual height (not headings or rules), top
// to bottom, at most `count` of them spread evenly over the page: a cheap sample
// of what the page is written in. Lines side by side in columns share one box.
// Bands lower than `minHeight` are not lines at all (the pieces a thresholded
// photo leaves of a faint rule), nor counted in the usual height.
std::vector<Rect> sampleLines(const Bitmap& page, int count, int minHeight = 0);

// The usual height of the text lines of the page's `blocks`: the median height
// of their bands of ink, each block's rows seen across its own width (a table
// held together by its rules is one band, however tall). Seen across the page,
// the lines of two columns, which do not line up, ran into bands two lines tall.
// 0 for blocks without ink.
int usualLineHeight(const Bitmap& page, const std::vector<Rect>& blocks);

// The boxes of the page's rules, with `lineHeight` the usual height of its
// lines: ink running straight down for three line heights or across for twelve
// (no letter's stroke is that long), its gaps up to a quarter line bridged and
// seen a sixteenth of a line to either side (a copier's rules are broken and
// step where the page was levelled), at least 80 % inked. A box takes in that
// window.
std::vector<Rect> findRules(const Bitmap& page, int lineHeight);

// Whether all the ink of `block` lies in `rules` (their boxes taken `reach`
// pixels wider every way, and those across the block's whole width): a band of
// a table's rules, which a photo leaves in pieces its own block. Painted out,
// its blurred edges still read as junk.
bool holdsRulesOnly(const Bitmap& page, const Rect& block, const std::vector<Rect>& rules,
                    int reach);

// Pieces of rules across, from one line height to twelve long, found otherwise
// as findRules finds rules, with no ink just above or below them: all that a fax
// at 98 dpi keeps of a table's thin rules across. No rules by themselves (a
// dash can be a line long).
std::vector<Rect> findRulePieces(const Bitmap& page, int lineHeight);

// Of `pieces` of rules across (findRulePieces), those in line with two others
// at least, each within two lines (`lineHeight`) of the next: a fax's thin rule
// across, dashed, where no table was found for it to make the rows of.
std::vector<Rect> dashedRules(std::vector<Rect> pieces, int lineHeight);

// Of `pieces` of rules across (findRulePieces), those in line with one of the
// rules across among `rules`: their middles within a quarter of a line
// (`lineHeight`) of its middle, and no further than two lines from its ends.
// What a copier's drop-out left of a rule beyond the gap, too short to be one.
std::vector<Rect> piecesInLine(const std::vector<Rect>& pieces, const std::vector<Rect>& rules,
                               int lineHeight);

// Rules down that a table's rows say were lost (a copier's drop-outs leave a
// thin rule in dots): in rows between rules across among `rules` that a rule
// down crosses, two rows or more one below another, a gutter that every row
// has (a thin run of inked columns with clear ones either side, half a line,
// `lineHeight`, wide in all, touching neither end of the row) and no rule down
// runs in, whose ink comes to a quarter of the rows' height and goes on in a
// quarter of the rows of pixels that hold no other ink (between and around the
// rows' lines, where a letter's stroke does not reach). A rule over that ink,
// from the table's first rule across to its last.
std::vector<Rect> gutterRules(const Bitmap& page, const std::vector<Rect>& rules, int lineHeight);

// The cells of the page's ruled tables, from its rules (findRules), the pieces
// of rules across (findRulePieces) and the usual height of its lines: a row is
// the space between two rules across, split by three rules or more down it into
// cells at least a line wide; with one rule down found at least, an end where
// both rules across end, with no rule down there or beyond, counts as one (a
// side too faint to be found), or past the row's text where that goes on beyond
// it (and where it runs off the page, none does). Rows top to bottom, each row's cells left to
// right; a cell's box lies inside its rules. Rules in pieces (a copier's) are
// joined first; pieces in line across three rules down or more, with one piece
// in a column between them at least, are a rule across. Tables side by side
// (one in each column of a page) are found each on its own, their rows in
// turn down the page. Empty without a grid.
std::vector<Rect> tableCells(const Bitmap& page, const std::vector<Rect>& rules,
                             const std::vector<Rect>& pieces, int lineHeight);

// `cells` (tableCells, rows top to bottom) with a row split where no cell's
// line crosses a gap much wider than a cell's lines are apart elsewhere on the
// page, and at least 3/4 of a line (`lineHeight`, or the cells' usual line
// where taller), with two cells or more holding lines above and below it: the
// rule between two rows was lost (a copier's drop-out, a fax's thin rule), and
// the row read cell by cell put a cell's second row before the next cell's
// first. The upper row's cells come first; a cell left without a line is
// dropped. Ink under half a line tall (a speck, what is left of the rule)
// stands in no line.
std::vector<Rect> rowsSplitAtGaps(const Bitmap& page, const std::vector<Rect>& cells,
                                  int lineHeight);

// `blocks`, in order, with each block that holds two or more of `cells` (their
// middles inside it) read as: what lies above them, the cells in their order,
// what lies below them, and what lies between two rows of cells; these strips a
// quarter of a line (`lineHeight`) clear of the table, each only where it is a
// line tall or more. A table's wrapped cells are read on their own, where a
// block read as one runs the lines of a row's cells together. The blocks whose
// middles lie in one table (cells within a line of one another), or in the box
// of those blocks, are first joined into one, where the first of them was: a
// page cut into a block a line, or into columns across a table.
std::vector<Rect> withTableCells(const std::vector<Rect>& blocks, const std::vector<Rect>& cells,
                                 int lineHeight);

// Lines of ink that look like text and that none of `read` (the boxes of the
// lines a reading gave, with `lineHeight` their usual height) covers, top to
// bottom: a band of rows whose ink, outside those boxes, is between half and
// three times a line tall, several pieces in a row at least two heights long,
// neither a speck nor a solid area. One box per stretch of the band, boxes
// padded by a quarter of their height.
std::vector<Rect> uncoveredLines(const Bitmap& page, const std::vector<Rect>& read, int lineHeight);

// The reading order of one block's lines, given their boxes: the first `read`
// as the engine read the block, then lines read on their own. Rows top to
// bottom, the lines side by side in a row left to right. A block is one column,
// so lines side by side in it are a table's cells, which the engine gives
// column by column now and then. Rows the engine read keep its order (a heading
// read as two overlapping pieces); a row read on its own goes before the first
// row at or below it. Indices into `lines`.
std::vector<std::size_t> rowOrder(const std::vector<Rect>& lines, std::size_t read);

// The lines among a block's (in the engine's order) that are the upper half of
// one line of text read as two, the next line its lower half: each under
// seven tenths of `lineHeight` (the page's usual line), the lower one starting
// within an eighth of a line of the upper one's end and sharing its columns,
// both together six to fourteen tenths of a line tall. The engine read a
// note's "낼 수 없음" as "내 aX 어으" over "르 T HA ©€&".
std::vector<std::size_t> halvesOfOneLine(const std::vector<Rect>& lines, int lineHeight);

// The box of the round bullet that begins `line` (a line's box on `page`, as
// the engine gave it, which may leave the bullet out): the first ink in the
// line's rows from a line and a half before its left edge, after half a line
// of white, one solid piece (ink in three fifths of its box) an eighth to half
// of the line tall, about as wide as tall, its middle in the line's middle
// (a full stop sits on the baseline), with a fifth of a line of white after
// it. Nothing when the line begins otherwise. The Hangul model read a list's
// bullets as ".", "ㆍ", "e" or nothing at all.
std::optional<Rect> leadingBullet(const Bitmap& page, const Rect& line);

// The part of `block` for the engine to read: where the ink on `page` takes
// up under half its width or height (a last short line, a block a column's
// width wide), the box of that ink, half a line (`lineHeight`) wider every way
// and inside `block`; else `block` itself, and for a block without ink. Told
// to read the whole block, the engine thresholds it again, and a scan's grain
// in the rest came back as a line of junk (a scan 13.0 % to 5.0 %). Trimmed
// where the ink fills more of the block, paragraphs came back no better.
Rect readingArea(const Bitmap& page, const Rect& block, int lineHeight);

// Whether the ink of `block` is one line of text: its inked rows span at most
// one and a half of `lineHeight` (the page's usual line). Read as a uniform
// block, such a line once came back as a column of pieces ("<문 르 그 oH" over
// "결 >", "즈", ...) that the engine read well as one line.
bool holdsOneLine(const Bitmap& page, const Rect& block, int lineHeight);

// `area` cut into its text lines, top to bottom, each as wide as it and reaching
// halfway to the next: runs of inked rows under a quarter of a line
// (`lineHeight`) apart are one line, and a run under half a line tall goes with
// the one next to it.
std::vector<Rect> linesOf(const Bitmap& page, const Rect& area, int lineHeight);

// Whether a block's lines are one line of text read in pieces that lie over
// each other (a large heading came back as "1. 맨 끝에 있는" over "끝에 있는 /를
// 지움니다"): every two of them share more than half the lower one's height,
// and some two overlap across too.
bool readInPiecesOverOneAnother(const std::vector<Rect>& lines);

// The heights, in pixels, of the frames wordFrameIn may find on a page whose
// lines are `lineHeight` tall: [first, second].
std::pair<int, int> wordFrameHeights(int lineHeight);

// The box of the frame drawn around a word (a key cap, a boxed term) in
// `piece`, one piece of ink (8-connected, its own pixels only) lying at `at` on
// `page` whose lines are `lineHeight` tall: about a line tall
// (wordFrameHeights), at least half as wide as tall, its ink kept to a border a
// sixth of its height thick (a ring's, an "O"'s, is not) and along nearly all
// of each side, and other ink inside it (a Hangul "ㅁ" or an empty box has
// none). Letters that touch the frame's sides from outside (a particle right
// after a cap, "F를") are part of the piece but not of the box. Nothing when
// the piece holds no such frame. The engine read a frame's sides as letters
// ("{Ctrl}" for "Ctrl").
std::optional<Rect> wordFrameIn(const Bitmap& page, const Bitmap& piece, Rect at, int lineHeight);

// The height, in pixels, of the shortest bar isBar may find on a page whose
// lines are `lineHeight` tall.
int shortestBar(int lineHeight);

// Whether `piece`, one piece of ink (8-connected, its own pixels only) lying at
// `at` on `page`, is a bar beside text on a page whose lines are `lineHeight`
// tall: one and a half lines tall or more, `thinnest` pixels wide or more (a
// table's rule, broken off the rules across on a photo, is thinner) but at most
// half a line and a third as wide as tall, solid (ink in four fifths of its
// box), with no ink within half a line to either side (a large heading's "ㅣ"
// has its consonant there). A note's border down its side joined the note's
// lines into one band, which the layout took for a heading and the engine, so
// read, ran together.
bool isBar(const Bitmap& page, const Bitmap& piece, Rect at, int lineHeight, int thinnest);

// Which of a block's lines (their boxes and the engine's confidence in each,
// 0..100) are not there: a line the engine is under 50 sure of that lies within
// the rows of a line it shares columns with and is 30 points surer of, or any
// line lying within the box of a line 5 points surer (the same ink read twice).
// The engine found such lines over a large heading ("(>)" over "2. (설명 없음)",
// "HEAHSH A" over "3. utf-8에서 읽기 오류가 발생했습니다").
std::vector<bool> phantomLines(const std::vector<Rect>& lines,
                               const std::vector<float>& confidence);

// The column of [from, to) whose pixels in rows [top, bottom) hold the least
// ink, the nearest to `x` among equals: where the edge of a word whose box the
// engine only estimated most likely falls. `x` itself when the range is empty.
int quietestColumn(const Bitmap& page, int top, int bottom, int x, int from, int to);

// Where a word begins (`Side::start`: the end of a white stretch) or ends
// (`Side::end`: the beginning of one), taking the white stretch of at least
// `minSpace` columns (rows [top, bottom)) within [from, to) nearest `x`: a
// word space beside a word whose edge the engine only estimated. -1 when the
// range holds no such stretch.
enum class Side { start, end };
int spaceEdge(const Bitmap& page, int top, int bottom, int x, int from, int to, int minSpace,
              Side side);

// The ink pixels of column `x` in rows [top, bottom); 0 outside the page.
int columnInk(const Bitmap& page, int top, int bottom, int x);

// Which way the page's text lines seem to run. `sideways`: the ink lies in many
// stripes much narrower than its bands, as text does on a page stored turned by
// a quarter. `maybeSideways`: many more stripes than bands, which a few upright
// lines whose word spaces line up also give; worth asking the orientation model
// only when the page does not read as upright text.
enum class Direction { upright, maybeSideways, sideways };
Direction lineDirection(const Bitmap& page);

}  // namespace zr::ocr
