#include "app/sheetdrawing/HandwritingMeasure.h"

#include <QFont>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "app/sheetdrawing/PerThread.h"
#include "app/typefaces/FontFaces.h"

namespace canvas::Ink {

namespace handwriting_measure {

std::atomic<uint64_t> shaped{0};

// Letter keys: a code point, or for a letter of several an id of its own past the code points.
constexpr uint32_t kFirstCluster = 0x110000;
constexpr uint32_t kEmptyLine = 0xFFFFFFFF;
constexpr uint32_t kLatin = 0x300;  // code points below it are looked up in an array
constexpr uint32_t kAscii = 0x80;   // pairs of these too
// Entries measured in all the tables past which they are emptied; a table counts as many, for its
// arrays.
constexpr size_t kMostHeld = size_t{1} << 17;
constexpr size_t kTableHeld = 1024;

// One font's letters and pairs, as shaped in that font with that format over it.
struct Table {
  QFont font;
  QTextCharFormat format;
  bool formatted = false;
  std::array<const LetterSize*, kLatin> latin{};
  std::unordered_map<uint32_t, LetterSize> letters;
  std::vector<double> asciiPairs;  // NaN until measured; made at the first such pair
  std::unordered_map<uint64_t, double> pairs;
};

struct Tables {
  std::unordered_map<QString, std::unique_ptr<Table>> byFont;
  QHash<QString, uint32_t> clusters;
  // The tables last asked for by (font, format), so that a layout's many runs skip naming fonts.
  struct Recent {
    QFont font;
    QTextCharFormat format;
    bool formatted;
    Table* table;
  };
  std::vector<Recent> recent;
  size_t held = 0;
};

// Each thread's own (PerThread.h): a measured text keeps pointers into them.
Tables& tables() { return perThread<Tables>(); }

// Everything of a font that moves its letters.
QString identity(const QFont& f) {
  return f.toString() + QLatin1Char('|') + f.families().join(QLatin1Char(',')) + QLatin1Char('|') +
         QString::number(f.hintingPreference()) + QLatin1Char('|') + QString::number(f.wordSpacing()) +
         QLatin1Char('|') + QString::number(f.letterSpacing()) + QLatin1Char('|') +
         QString::number(f.letterSpacingType()) + QLatin1Char('|') + QString::number(f.kerning()) +
         QLatin1Char('|') + QString::number(f.capitalization()) + QLatin1Char('|') +
         QString::number(f.styleStrategy());
}

Table& tableFor(const QFont& font, const QTextCharFormat* format) {
  Tables& all = tables();
  for (const Tables::Recent& r : all.recent)
    if (r.formatted == (format != nullptr) && (!format || r.format == *format) && r.font == font)
      return *r.table;
  std::unique_ptr<Table>& table = all.byFont[identity(format ? format->font().resolve(font) : font)];
  if (!table) {
    all.held += kTableHeld;
    table = std::make_unique<Table>();
    table->font = font;
    if (format) {
      table->format = *format;
      table->formatted = true;
    }
  }
  if (all.recent.size() >= 16) all.recent.erase(all.recent.begin());
  all.recent.push_back({font, format ? *format : QTextCharFormat(), format != nullptr, table.get()});
  return *table;
}

LetterSize measure(const Table& table, QStringView text) {
  const QString piece = text.toString();
  QList<QTextLayout::FormatRange> formats;
  if (table.formatted) formats.append({0, static_cast<int>(piece.size()), table.format});
  const auto laid = shapeLine(piece, table.font, formats);
  const QTextLine line = laid->lineAt(0);
  return {line.horizontalAdvance(), line.ascent(), line.descent(), piece == QLatin1String("\t")};
}

// How far a tab at `x` reaches: to the next stop, as Qt finds it in 1/64ths of a point, with the
// division rounded (a stop closer than about half a point is passed over).
double tabFrom(double x, double stops) {
  const auto at = static_cast<int64_t>(std::llround(x * 64)),
             every = static_cast<int64_t>(std::llround(stops * 64));
  if (every <= 0 || at < 0) return stops;
  const int64_t passed = (at * 64 + every / 2) / every / 64;
  return static_cast<double>(passed + 1) * stops - x;
}

uint32_t keyOf(QStringView letter) {
  if (letter.size() == 1) return letter[0].unicode();
  if (letter.size() == 2 && letter[0].isHighSurrogate() && letter[1].isLowSurrogate())
    return QChar::surrogateToUcs4(letter[0], letter[1]);
  QHash<QString, uint32_t>& clusters = tables().clusters;
  const QString whole = letter.toString();
  auto found = clusters.constFind(whole);
  if (found != clusters.cend()) return *found;
  const auto id = kFirstCluster + static_cast<uint32_t>(clusters.size());
  clusters.insert(whole, id);
  ++tables().held;
  return id;
}

const LetterSize& letterIn(Table& table, uint32_t key, QStringView letter) {
  if (key < kLatin && table.latin[key]) return *table.latin[key];
  auto found = table.letters.find(key);
  if (found == table.letters.end()) {
    found = table.letters.emplace(key, measure(table, letter)).first;
    ++tables().held;
  }
  if (key < kLatin) table.latin[key] = &found->second;
  return found->second;
}

double pairIn(Table& table, uint32_t a, uint32_t b, double advances, QStringView both) {
  double* slot = nullptr;
  if (a < kAscii && b < kAscii) {
    if (table.asciiPairs.empty())
      table.asciiPairs.assign(kAscii * kAscii, std::numeric_limits<double>::quiet_NaN());
    slot = &table.asciiPairs[a * kAscii + b];
    if (!std::isnan(*slot)) return *slot;
  } else {
    auto found = table.pairs.find(uint64_t{a} << 32 | b);
    if (found != table.pairs.end()) return found->second;
  }
  const double adds = measure(table, both).advance - advances;
  if (slot)
    *slot = adds;
  else
    table.pairs.emplace(uint64_t{a} << 32 | b, adds);
  ++tables().held;
  return adds;
}

// Units that are a letter each whatever stands beside them (no mark, joiner, surrogate, line
// break or Hangul jamo), so that text of only these needs no segmenting.
bool standsAlone(char16_t c) {
  return c == u'\t' || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300) || (c >= 0x3041 && c <= 0x3096) ||
         (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

void letterEnds(QStringView text, std::vector<int>& ends) {
  ends.clear();
  if (std::all_of(text.begin(), text.end(), [](QChar c) { return standsAlone(c.unicode()); })) {
    ends.resize(static_cast<size_t>(text.size()));
    for (size_t i = 0; i < ends.size(); ++i) ends[i] = static_cast<int>(i) + 1;
    return;
  }
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
    ends.push_back(static_cast<int>(at));
}

}  // namespace handwriting_measure

MeasuredText::MeasuredText(QStringView text, const QFont& font,
                           const QList<QTextLayout::FormatRange>& formats) {
  measure(text, font, formats);
}

void MeasuredText::measure(QStringView text, const QFont& font,
                           const QList<QTextLayout::FormatRange>& formats) {
  namespace m = handwriting_measure;
  m::letterEnds(text, ends_);
  const size_t n = ends_.size();
  sizes_.resize(n);
  pairs_.assign(n, 0);
  m::Table* table = &m::tableFor(font, nullptr);
  empty_ = &m::letterIn(*table, m::kEmptyLine, {});
  qsizetype range = -1;
  int rangeEnd = formats.isEmpty() ? std::numeric_limits<int>::max() : 0;
  uint32_t before = 0;
  int beforeStart = 0;
  for (size_t i = 0; i < n; ++i) {
    const int from = start(static_cast<int>(i)), to = ends_[i];
    bool first = i == 0;
    while (from >= rangeEnd && range + 1 < formats.size()) {
      const QTextLayout::FormatRange& next = formats[++range];
      rangeEnd = next.start + next.length;
      table = &m::tableFor(font, &next.format);
      first = true;
    }
    const QStringView letter = text.sliced(from, to - from);
    const uint32_t key = m::keyOf(letter);
    sizes_[i] = &m::letterIn(*table, key, letter);
    if (!first && !sizes_[i]->tab && !sizes_[i - 1]->tab)
      pairs_[i] = m::pairIn(*table, before, key, sizes_[i - 1]->advance + sizes_[i]->advance,
                            text.sliced(beforeStart, to - beforeStart));
    before = key;
    beforeStart = from;
  }
}

double MeasuredText::step(int i, double x, bool first) const {
  const LetterSize& size = *sizes_[static_cast<size_t>(i)];
  if (size.tab) return handwriting_measure::tabFrom(x, size.advance);
  return size.advance + (first ? 0 : pairs_[static_cast<size_t>(i)]);
}

double MeasuredText::width(int from, int to) const {
  double sum = 0;
  for (int i = from; i < to; ++i) sum += step(i, sum, i == from);
  return sum;
}

double MeasuredText::caretX(int from, int at) const {
  return width(from, at) + (at > from && at < letters() ? pairs_[static_cast<size_t>(at)] : 0);
}

std::pair<double, double> MeasuredText::extent(int from, int to) const {
  if (from >= to) return {empty_->ascent, empty_->descent};
  double ascent = 0, descent = 0;
  for (int i = from; i < to; ++i) {
    ascent = std::max(ascent, sizes_[static_cast<size_t>(i)]->ascent);
    descent = std::max(descent, sizes_[static_cast<size_t>(i)]->descent);
  }
  return {ascent, descent};
}

std::vector<std::pair<int, int>> wrapLetters(const MeasuredText& measured, QStringView text, double first,
                                             double further, bool (*breaksAfter)(QChar)) {
  std::vector<std::pair<int, int>> pieces;
  const int n = measured.letters();
  int from = 0;
  double width = first;
  while (n - from > 1) {
    // The first letter from `from` on, past the first, with which the piece is too wide: the
    // widths only grow, so none means the rest fits.
    double wide = measured.step(from, 0, true);
    int over = -1;
    for (int i = from + 1; i < n; ++i) {
      wide += measured.step(i, wide, false);
      if (wide > width) {
        over = i;
        break;
      }
    }
    if (over < 0) break;
    int to = over;
    for (int i = to - 1; i > from; --i)
      if (breaksAfter(text[measured.start(i)])) {
        to = i + 1;
        break;
      }
    pieces.emplace_back(from, to);
    from = to;
    width = further;
  }
  pieces.emplace_back(from, n);
  return pieces;
}

void trimLetterTables() {
  handwriting_measure::Tables& all = handwriting_measure::tables();
  if (all.held < handwriting_measure::kMostHeld) return;
  all.recent.clear();
  all.byFont.clear();
  all.clusters.clear();
  all.held = 0;
}

std::shared_ptr<QTextLayout> shapeLine(const QString& text, const QFont& font,
                                       const QList<QTextLayout::FormatRange>& formats) {
  auto laid = std::make_shared<QTextLayout>(text, font, look::measuringDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  laid->setTextOption(option);
  laid->setFormats(formats);
  laid->setCacheEnabled(true);
  laid->beginLayout();
  QTextLine line = laid->createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  laid->endLayout();
  handwriting_measure::shaped += static_cast<uint64_t>(text.size());
  return laid;
}

uint64_t shapedLetters() { return handwriting_measure::shaped.load(); }

}  // namespace canvas::Ink
