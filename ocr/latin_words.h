// Which words of a Hangul reading the English model should read again, and how
// its reading and the Hangul model's are put together.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::ocr {

// True for a word of the Hangul model's reading (UTF-8) that holds no Hangul
// syllable but some Latin letter, digit or lone jamo: the model reads Latin
// words as other Latin ("KiB"), as digits ("unlink" as "11") or as jamo ("c" as
// "ㄷ"), which printed Korean, written in syllables, hardly ever holds alone.
// Words of punctuation alone are left as read.
bool isLatinWord(std::string_view text);

// The share of Hangul syllables among the characters of UTF-8 text that are
// not white space; 0 for text without any.
double hangulShare(std::string_view text);

// A word of the Hangul model's reading of one line: its text, its left and
// right edge in pixels and the model's confidence (0-100).
struct Piece {
    std::string text;
    int left = 0;
    int right = 0;
    float confidence = 0;
};

// Where each of `pieces` stands in `text`, the line they were read from, found
// in order, each after the one before: its first byte, or npos for a piece not
// found there (or empty).
std::vector<std::size_t> piecesAt(std::string_view text, const std::vector<Piece>& pieces);

// Pieces [first, last) of a line that the English model reads again as one:
// bytes [at, end) of the line's text, pixels [left, right).
struct LatinRun {
    std::size_t first = 0, last = 0;
    std::size_t at = 0, end = 0;
    int left = 0, right = 0;
    bool spaceBefore = false;  // a word space (or the line's start) is before it
    bool spaceAfter = false;   // and after it
};

// Below this confidence a lone syllable next to Latin letters is taken for a
// misread piece of them: the Hangul model read "sort" as "Ss야t" and "PDF" as
// "PL마" at 41 to 93, while particles after Latin words ("PID는") scored 96
// and more.
constexpr float kWeakSyllable = 95;

// Below this, a syllable beside Latin letters or marks is read again even next
// to another syllable ("PL마는" for "PDF는", "-바" for "-nt"); Hangul syllables
// this unsure came inside Hangul words, where no Latin run reaches them.
constexpr float kMisreadSyllable = 60;

// Below this, a lone syllable written between two Latin words, with no space
// on either side, is a misread piece of one word: the Hangul model read "Word"
// as "W아d" at 96. Printed Korean does not wedge a syllable between Latin
// letters.
constexpr float kWedgedSyllable = 99;

// Digits the Hangul model reads at this confidence or more are kept: it reads
// "2>" and "1024" right, where the English model made "2>" into "2?»". Misread
// Latin words came as digits at 97 and less ("ln" as "1", "uniq" as "'1514'").
constexpr float kSureDigits = 98;

// The runs of a line to read again with the English model. `text` is the line
// as the Hangul model wrote it (its pieces in order, spaced as on the page).
// A run is a stretch of pieces written without a space between them that holds
// a Latin word, with the punctuation and weak lone syllables inside it (between
// pieces that are not Hangul), up to a space or another syllable. Its right
// edge stops where such a syllable begins: the engine stretches a word's last
// letter up to the next one. A run of digits and marks alone, all read with
// confidence, is left as read.
std::vector<LatinRun> latinRuns(std::string_view text, const std::vector<Piece>& pieces);

// Below this confidence (of its least sure letter) a word of the English model's
// reading of a whole line is not taken for a run.
constexpr float kSureContextWord = 97;

// The English model's words for `run` from its reading of the whole line
// (`english`, in the page's pixels), where they fit it; nothing where they do
// not. Read alone, a word loses the line around it, and the model misreads
// a thin face's letters ("Output" as "Jutput", "Word" as "Vord") that it
// reads right in the line. The words taken are those whose middles lie in the
// run, each read at kSureContextWord or more, reaching at most a quarter of
// `lineHeight` into the pieces beside the run; unsure lone syllables right
// after the run that a word covers ("Output" as "0u나") join it, and `run`
// grows to take them in.
std::optional<std::string> fromEnglishLine(std::string_view text, const std::vector<Piece>& pieces,
                                           const std::vector<Piece>& english, int lineHeight,
                                           LatinRun& run);

// `text` from its first ASCII letter or digit to its last, the marks around it
// cut off (a key cap's sides, which the English model reads as "‘" or "|");
// empty when it holds none.
std::string_view trimmedToAsciiAlnum(std::string_view text);

// `text`, a line as the engine wrote it, and its `pieces` (in order) with
// pieces [first, last) replaced by `word`; with `word` put in before piece
// `first` when the range is empty, a space on each side of it between the
// pieces around it. False, and both as they were, when a piece needed is not
// found in `text`.
bool putWord(std::string& text, std::vector<Piece>& pieces, std::size_t first, std::size_t last,
             Piece word);

// The English model's reading of a run, with the punctuation that the Hangul
// model reads better put back: quotation marks at the run's ends (the English
// model reads a straight ' as ‘ and drops or garbles a closing one), and plain
// ASCII marks that it turned into typographic ones ("-" as "—", ">" as "»").
std::string withHangulPunctuation(std::string_view hangul, std::string english);

}  // namespace zr::ocr
