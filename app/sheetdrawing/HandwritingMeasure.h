// Widths of handwriting as shaping a piece of it alone gives them, without shaping each piece:
// every letter (grapheme) and every pair of neighbouring letters is shaped once per font and kept,
// and a piece measures as its letters' advances plus what each pair of neighbours within one
// format range adds (kerning, a joined pair). Qt shapes each format range apart, and the faces the
// sheet uses shape no further than a letter's neighbours, so that is the width Qt gives the piece.
// Wrapping a paragraph so costs a lookup or two a letter, where shaping every prefix of every line
// cost the square of the line and the rest of the paragraph again for each line.
// Each thread measures through tables of its own, kept for the thread and emptied when large
// (`trimLetterTables`, between layouts, as a MeasuredText points into them).
#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QFont;

namespace canvas::Ink {

// A letter's advance and the ascent and descent of a line holding it alone. A tab's advance is
// the distance between tab stops: it reaches the next stop from wherever it stands.
struct LetterSize {
  double advance = 0, ascent = 0, descent = 0;
  bool tab = false;
};

// A paragraph's letters measured, each with what it adds after the letter before it.
class MeasuredText {
 public:
  // Measures `text` laid out in `font` with `formats` (ranges in order, covering it without gaps;
  // none: all of it in `font`).
  MeasuredText(QStringView text, const QFont& font, const QList<QTextLayout::FormatRange>& formats = {});
  MeasuredText() = default;
  MeasuredText(const MeasuredText&) = delete;
  MeasuredText& operator=(const MeasuredText&) = delete;
  // Measures another text in place of this one, in the room this one took.
  void measure(QStringView text, const QFont& font, const QList<QTextLayout::FormatRange>& formats = {});

  int letters() const { return static_cast<int>(ends_.size()); }
  // The UTF-16 offsets where letter `i` starts and ends; start(letters()) is the text's length.
  int start(int i) const { return i == 0 ? 0 : ends_[static_cast<size_t>(i) - 1]; }
  int end(int i) const { return ends_[static_cast<size_t>(i)]; }
  // What letter `i` adds to a piece whose letters before it are `x` wide: its advance (a tab's
  // reaches the next stop) and, unless it is the piece's first, what it and the letter before add
  // together beyond their advances (nothing across format ranges or tabs).
  double step(int i, double x, bool first) const;

  // The width of letters [from, to) shaped alone.
  double width(int from, int to) const;
  // The caret's x before letter `at` in letters from `from` shaped alone: the width before it and
  // the pair it closes, which Qt counts in the earlier letter's advance.
  double caretX(int from, int at) const;
  // The ascent and descent of letters [from, to) shaped alone on one line: their tallest, or the
  // font's for no letters.
  std::pair<double, double> extent(int from, int to) const;

 private:
  std::vector<int> ends_;
  std::vector<const LetterSize*> sizes_;  // into the letter tables, which stay while this lives
  std::vector<double> pairs_;
  const LetterSize* empty_ = nullptr;  // a line without letters
};

// The greedy pieces of a measured paragraph, as letter ranges [from, to): while the rest holds
// more than one letter and is wider than the width, a piece is the longest run of letters within
// it (at least one), ending after its last letter past its first that `breaksAfter` takes; the
// first piece within `first`, the others within `further`. The rest is the last piece; no letters
// give one empty piece. Linear in the letters.
std::vector<std::pair<int, int>> wrapLetters(const MeasuredText& measured, QStringView text, double first,
                                             double further, bool (*breaksAfter)(QChar));

// Empties the letter tables once they have grown large; only while no MeasuredText lives.
void trimLetterTables();

// `text` in `font` with `formats`, shaped on one line at (0, 0) without wrapping: the one way the
// handwriting is shaped, counted in shapedLetters().
std::shared_ptr<QTextLayout> shapeLine(const QString& text, const QFont& font,
                                       const QList<QTextLayout::FormatRange>& formats);

// The UTF-16 units shaped so far, for tests that bound the shaping a layout or a frame costs.
uint64_t shapedLetters();

}  // namespace canvas::Ink
