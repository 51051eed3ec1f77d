#include "app/sheetdrawing/HandwritingLayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/HandwritingMeasure.h"
#include "app/sheetdrawing/OutlineFont.h"
#include "app/sheetdrawing/OutlinesAhead.h"
#include "app/sheetdrawing/PerThread.h"
#include "app/typefaces/FontFaces.h"

namespace canvas {

namespace {
const std::thread::id loadedOn = std::this_thread::get_id();
}

bool onInterfaceThread() { return std::this_thread::get_id() == loadedOn; }

}  // namespace canvas

namespace canvas::Ink {

using sheets::DrawingTool;
using sheets::Stroke;

namespace {

QPointF originOf(const Stroke& stroke) {
  return stroke.points.empty() ? QPointF() : QPointF(stroke.points[0].x, stroke.points[0].y);
}

QColor qcolour(const sheets::RGBA& c) {
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                          static_cast<float>(c.a));
}

struct LayoutKey {
  std::string text;
  DrawingTool tool;
  std::optional<double> size;
  sheets::Point origin;
  std::optional<sheets::Size> note;
  bool titled;
  sheets::RGBA color;
  std::optional<double> wrap;
  bool area;
  bool formatted;
  // Laid out off the interface thread, where a note's maths is laid out as its text.
  bool mathsAsText = false;
  bool operator==(const LayoutKey&) const = default;
};

struct KeyHash {
  size_t operator()(const LayoutKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](double v) { h = h * 1099511628211ULL ^ std::hash<double>()(v == 0 ? 0 : v); };
    mix(static_cast<double>(k.tool));
    mix(k.size.value_or(-1e300));
    mix(k.origin.x);
    mix(k.origin.y);
    if (k.note) {
      mix(k.note->w);
      mix(k.note->h);
    }
    mix(k.titled);
    mix(k.color.r);
    mix(k.color.g);
    mix(k.color.b);
    mix(k.color.a);
    mix(k.wrap.value_or(-1e300));
    mix(k.area);
    mix(k.formatted);
    mix(k.mathsAsText);
    return h;
  }
};

// The layouts of long texts by all of their key but the stroke's point, with the point each was
// laid out at: moved (a note dragged, or placed once measured), such a text keeps its lines,
// moved with it, where laying it out again cost the whole text at each step.
struct Laid {
  sheets::Point origin;
  std::shared_ptr<const Layout> layout;
};

// Either table is emptied past 500 layouts or a million lines: a long note dragged leaves a
// layout at every step.
constexpr size_t kMostLayouts = 500;
constexpr size_t kMostLinesKept = size_t{1} << 20;

// The layouts every thread lays out through, behind one lock: the store's worker lays out every
// note for sheet.md while this thread lays them out to draw, and pool threads draw them. A layout
// is never changed once kept, and is made outside the lock.
struct Layouts {
  std::mutex lock;
  std::unordered_map<LayoutKey, std::shared_ptr<const Layout>, KeyHash> placed;
  std::unordered_map<LayoutKey, Laid, KeyHash> elsewhere;
  size_t linesKept = 0, linesElsewhere = 0;
};

// An empty cache keeps its buckets, as emptying by clear() does.
void empty(auto& table) {
  if (!table.empty()) table.clear();
}

Layouts& layouts() {
  // Never destroyed: a font engine freed among the exit handlers, after Qt's font data is gone,
  // crashes; the layouts may hold the last references once a font is added (OutlineFont.h).
  static auto* kept = new Layouts;
  return *kept;
}

std::shared_ptr<const Layout> placedLayout(const LayoutKey& key) {
  Layouts& all = layouts();
  std::lock_guard hold(all.lock);
  auto found = all.placed.find(key);
  return found != all.placed.end() ? found->second : nullptr;
}

std::optional<Laid> layoutElsewhere(const LayoutKey& unplaced) {
  Layouts& all = layouts();
  std::lock_guard hold(all.lock);
  auto found = all.elsewhere.find(unplaced);
  if (found == all.elsewhere.end()) return std::nullopt;
  return found->second;
}

// Keeps `laid` unless another thread kept one for the key meanwhile; answers the one kept.
std::shared_ptr<const Layout> keep(LayoutKey key, std::shared_ptr<const Layout> laid) {
  Layouts& all = layouts();
  std::lock_guard hold(all.lock);
  auto& table = all.placed;
  if (auto found = table.find(key); found != table.end()) return found->second;
  if (table.size() > kMostLayouts || all.linesKept + laid->lines.size() > kMostLinesKept) {
    empty(table);
    all.linesKept = 0;
  }
  all.linesKept += laid->lines.size();
  return table.emplace(std::move(key), std::move(laid)).first->second;
}

void keepElsewhere(LayoutKey unplaced, sheets::Point origin, std::shared_ptr<const Layout> laid) {
  Layouts& all = layouts();
  std::lock_guard hold(all.lock);
  auto& table = all.elsewhere;
  if (table.size() > kMostLayouts || all.linesElsewhere + laid->lines.size() > kMostLinesKept) {
    empty(table);
    all.linesElsewhere = 0;
  }
  all.linesElsewhere += laid->lines.size();
  table.insert_or_assign(std::move(unplaced), Laid{origin, std::move(laid)});
}

// Set on the interface thread, read on every thread that lays notes out.
std::mutex editingLock;
std::optional<sheets::Point> editingPoint;

QList<QTextLayout::FormatRange> wholeText(const QString& text, const QBrush& ink,
                                          const QFont* font = nullptr) {
  QTextLayout::FormatRange range;
  range.start = 0;
  range.length = static_cast<int>(text.size());
  range.format.setForeground(ink);
  if (font) range.format.setFont(*font);
  return {range};
}

// Layouts of up to so many lines keep their lines shaped.
constexpr size_t kShapedWithLayout = 64;

bool breaksAfterSpace(QChar c) { return c == QLatin1Char(' '); }

// The lines of a stroke without formatting.
std::shared_ptr<Layout> plainLines(const Stroke& stroke) {
  auto result = std::make_shared<Layout>();
  if (stroke.area) {
    result->lines.push_back(areaNameLine(stroke, &result->font));
    result->metrics = metricsOf(result->font);
    return result;
  }
  bool note = stroke.note.has_value();
  QFont font = note ? noteFont(false, stroke.fontSize.value_or(20))
                    : wordsFont(stroke.tool, stroke.fontSize.value_or(28));
  Metrics m = metricsOf(font);
  QBrush ink = attributes(stroke);
  double lineHeight = (m.ascender - m.descender + m.leading) * 1.15;
  QPointF origin = originOf(stroke);
  double x0 = 0, y1 = 0;
  std::optional<double> wrapWidth;
  if (note) {
    x0 = origin.x() + 14;
    y1 = origin.y() - 14 - m.ascender;
    wrapWidth = stroke.note->size.w - 28;
  } else {
    x0 = origin.x();
    y1 = origin.y() - 0.5 * m.xHeight;
    wrapWidth = stroke.wrap;
  }
  const QString text = QString::fromStdString(stroke.text.value_or(""));
  const QFont titleFont = noteFont(true, font.pointSizeF());
  const bool titled = note && stroke.note->titled.value_or(false);
  // Every line points into the whole text; the title's paragraph is shaped in its own font.
  const QList<QTextLayout::FormatRange> inked = wholeText(text, ink);
  const std::shared_ptr<const LineText> body = lineText(text, font, inked);
  const std::shared_ptr<const LineText> title = titled ? lineText(text, titleFont, inked) : body;
  // Wrapped words' widths without one trailing space, which their centring leaves out.
  std::vector<double> shownWidths;
  // A line at least for each paragraph, reserved at once: half a million grown by doubling were
  // copied and their pages touched twice over.
  result->lines.reserve(static_cast<size_t>(text.count(QLatin1Char('\n'))) + 1);
  int index = 0;
  MeasuredText measured;
  for (qsizetype from = 0, p = 0;; ++p) {
    qsizetype to = text.indexOf(QLatin1Char('\n'), from);
    const bool lastParagraph = to < 0;
    if (lastParagraph) to = text.size();
    const QStringView paragraph = QStringView(text).sliced(from, to - from);
    const bool inTitle = titled && p == 0;
    measured.measure(paragraph, inTitle ? titleFont : font);
    const std::vector<std::pair<int, int>> pieces =
        wrapWidth ? wrapLetters(measured, paragraph, *wrapWidth, *wrapWidth, breaksAfterSpace)
                  : std::vector<std::pair<int, int>>{{0, measured.letters()}};
    for (size_t i = 0; i < pieces.size(); ++i) {
      const auto [first, last] = pieces[i];
      TextLine line;
      line.source = inTitle ? title : body;
      line.from = static_cast<int>(from) + measured.start(first);
      line.length = measured.start(last) - measured.start(first);
      line.width = measured.width(first, last);
      line.baseline = QPointF(x0, y1 - index * lineHeight);
      line.start = line.from;
      line.hardBreak = i + 1 == pieces.size() && !lastParagraph;
      if (!note && stroke.wrap)
        shownWidths.push_back(last > first && paragraph[measured.start(last - 1)] == QLatin1Char(' ')
                                  ? measured.width(first, last - 1)
                                  : line.width);
      result->lines.push_back(std::move(line));
      ++index;
    }
    if (lastParagraph) break;
    from = to + 1;
  }
  if (!note && stroke.wrap) {
    // Wrapped words stand centred on their point both ways.
    double n = static_cast<double>(result->lines.size());
    double y0 =
        origin.y() + n * lineHeight * 0.5 - (lineHeight - (m.ascender - m.descender)) * 0.5 - m.ascender;
    for (size_t i = 0; i < result->lines.size(); ++i)
      result->lines[i].baseline =
          QPointF(origin.x() - shownWidths[i] / 2, y0 - static_cast<double>(i) * lineHeight);
  }
  result->font = font;
  result->metrics = m;
  return result;
}

std::vector<int> graphemeEnds(const QString& text) {
  std::vector<int> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
    ends.push_back(static_cast<int>(at));
  return ends;
}

double xAt(const TextLine& line, int units) {
  const auto shaped = line.shaped();
  if (!shaped || shaped->lineCount() == 0) return line.baseline.x();
  return line.baseline.x() + shaped->lineAt(0).cursorToX(units);
}

// Whether the line's letters all run left to right, so that its caret starts at its left end
// and ends after its width.
bool runsLeftToRight(const TextLine& line) {
  if (!line.source || line.picture) return false;
  const QStringView letters = QStringView(line.source->text).sliced(line.from, line.length);
  for (qsizetype i = 0; i < letters.size(); ++i) {
    char32_t c = letters[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < letters.size() && letters[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(letters[i].unicode(), letters[i + 1].unicode());
      ++i;
    }
    switch (QChar::direction(c)) {
      case QChar::DirL:
      case QChar::DirEN:
      case QChar::DirES:
      case QChar::DirET:
      case QChar::DirCS:
      case QChar::DirNSM:
      case QChar::DirBN:
      case QChar::DirS:
      case QChar::DirWS:
      case QChar::DirON:
        break;
      default:
        return false;
    }
  }
  return true;
}

// The formats of a line's letters, from the source's ranges that hold them.
QList<QTextLayout::FormatRange> formatsOf(const LineText& source, int from, int length) {
  QList<QTextLayout::FormatRange> formats;
  auto range = std::partition_point(source.formats.begin(), source.formats.end(),
                                    [from](const auto& r) { return r.start + r.length <= from; });
  for (; range != source.formats.end() && range->start < from + length; ++range) {
    const int s = std::max(range->start, from), e = std::min(range->start + range->length, from + length);
    if (e > s) formats.append({s - from, e - s, range->format});
  }
  return formats;
}

}  // namespace

struct ShapedLine {
  std::shared_ptr<const QTextLayout> layout;
  mutable std::mutex lock;
  mutable std::shared_ptr<const QPainterPath> letters;
};

namespace {

// Whether what this thread shapes may be kept for others to draw. Qt's font engines and FreeType's
// faces belong to the thread that loaded them and go when it ends: a note laid out on a plain
// thread that then ended (a sheet read aside) crashed in the glyph cache when it was drawn later.
// Qt's own threads (the interface thread, the pools', kept for the life of the app) have an event
// dispatcher; a plain thread has none, and shapes for itself alone.
bool shapesForOthers() {
  const QThread* here = QThread::currentThread();
  return here && here->eventDispatcher();
}

std::shared_ptr<ShapedLine> shapedAfresh(const TextLine& line) {
  auto made = std::make_shared<ShapedLine>();
  made->layout = shapeLine(line.text(), line.source->font, formatsOf(*line.source, line.from, line.length));
  return made;
}

// The lines shaped last, for drawing and carets: a layout keeps none of its own, so only lines
// that show are shaped and a long note keeps few. Emptied whole when full, as the layouts are.
class ShapedLines {
 public:
  std::shared_ptr<const ShapedLine> of(const TextLine& line) {
    const Key key{line.source->serial, line.from, line.length};
    {
      std::lock_guard guard(lock_);
      if (auto found = kept_.find(key); found != kept_.end()) return found->second;
    }
    auto made = shapedAfresh(line);
    if (!shapesForOthers()) return made;
    std::lock_guard guard(lock_);
    if (kept_.size() >= kMostLines || letters_ >= kMostLetters) {
      kept_.clear();
      letters_ = 0;
    }
    auto [at, added] = kept_.emplace(key, std::move(made));
    if (added) letters_ += static_cast<size_t>(line.length);
    return at->second;
  }

  size_t size() {
    std::lock_guard guard(lock_);
    return kept_.size();
  }

 private:
  // Some 8 KB each: a screenful of notes fits many times over.
  static constexpr size_t kMostLines = 4096;
  static constexpr size_t kMostLetters = size_t{1} << 20;
  struct Key {
    uint64_t serial;
    int from, length;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<uint64_t>()(k.serial * 0x9E3779B97F4A7C15ULL ^ (uint64_t(uint32_t(k.from)) << 24) ^
                                   uint64_t(uint32_t(k.length)));
    }
  };
  std::mutex lock_;
  std::unordered_map<Key, std::shared_ptr<const ShapedLine>, KeyHash> kept_;
  size_t letters_ = 0;
};

ShapedLines& shapedLines() {
  // Never destroyed, as the layouts.
  static auto* kept = new ShapedLines;
  return *kept;
}

std::shared_ptr<const ShapedLine> shapedOf(const TextLine& line) {
  if (line.own) return line.own;
  if (!line.source) return nullptr;
  return shapedLines().of(line);
}

}  // namespace

std::shared_ptr<const LineText> lineText(QString text, QFont font, QList<QTextLayout::FormatRange> formats) {
  static std::atomic<uint64_t> serials{0};
  auto made = std::make_shared<LineText>();
  made->text = std::move(text);
  made->font = std::move(font);
  made->formats = std::move(formats);
  made->serial = ++serials;
  return made;
}

QString TextLine::text() const { return source ? source->text.mid(from, length) : QString(); }

std::shared_ptr<const QTextLayout> TextLine::shaped() const {
  auto made = shapedOf(*this);
  return made ? made->layout : nullptr;
}

size_t shapedLinesKept() { return shapedLines().size(); }

Metrics metricsOf(const QFont& font) {
  QFontMetricsF metrics(font, look::measuringDevice());
  return {metrics.ascent(), -metrics.descent(), metrics.leading(), metrics.xHeight(), font.pointSizeF()};
}

QFont noteFont(bool bold, double size) {
  return bold ? look::faceFont(look::Face::chalkboardBold, size, look::Face::hiraginoBold)
              : look::faceFont(look::Face::chalkboard, size, look::Face::hiragino);
}

QFont wordsFont(DrawingTool tool, double size) {
  switch (tool) {
    case DrawingTool::pencil:
      return look::faceFont(look::Face::noteworthy, size, look::Face::hiragino);
    case DrawingTool::highlighter:
      return look::faceFont(look::Face::noteworthyBold, size, look::Face::hiragino);
    default:
      return look::faceFont(look::Face::chalkboard, size, look::Face::hiragino);
  }
}

QColor noteInk() {
  static const QColor ink = QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1);
  return ink;
}

QBrush attributes(const Stroke& stroke) {
  if (stroke.note) return noteInk();
  switch (stroke.tool) {
    case DrawingTool::pencil:
      return pencilBrush(stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a);
    case DrawingTool::highlighter:
      return QColor::fromRgbF(0.2f, 0.18f, 0.17f, 1);
    default:
      return qcolour(stroke.color);
  }
}

TextLine makeLine(const QString& text, const QFont& font, const QList<QTextLayout::FormatRange>& formats,
                  QPointF baseline, int start, bool hardBreak) {
  auto own = std::make_shared<ShapedLine>();
  own->layout = shapeLine(text, font, formats);
  TextLine result;
  const QTextLine line = own->layout->lineAt(0);
  result.width = line.isValid() ? line.horizontalAdvance() : 0;
  result.source = lineText(text, font, formats);
  result.own = std::move(own);
  result.length = static_cast<int>(text.size());
  result.baseline = baseline;
  result.start = start;
  result.hardBreak = hardBreak;
  return result;
}

namespace {

// A letter's outline, made once per font and letter: FreeType loads and hints it afresh on every
// ask, and a sheet's words share few letters. Lines are drawn on pool threads too.
QPainterPath glyphPath(const QRawFont& font, quint32 glyph) {
  static std::mutex lock;
  // Never destroyed, as the layouts.
  static auto& made = *new QHash<std::pair<QRawFont, quint32>, QPainterPath>;
  const std::pair<QRawFont, quint32> key(font, glyph);
  {
    std::lock_guard guard(lock);
    if (auto found = made.constFind(key); found != made.cend()) return *found;
  }
  QPainterPath path = font.pathForGlyph(glyph);
  std::lock_guard guard(lock);
  if (made.size() >= 4096) made.clear();
  made.insert(key, path);
  return path;
}

}  // namespace

std::shared_ptr<const QPainterPath> letterOutlines(const TextLine& line) {
  const auto shaped = shapedOf(line);
  if (!shaped) return std::make_shared<const QPainterPath>();
  std::lock_guard guard(shaped->lock);
  if (!shaped->letters) {
    auto letters = std::make_shared<QPainterPath>();
    if (shaped->layout->lineCount() > 0) {
      for (const QGlyphRun& run : shaped->layout->glyphRuns()) {
        QRawFont font = run.rawFont();
        QList<quint32> glyphs = run.glyphIndexes();
        QList<QPointF> places = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
          letters->addPath(glyphPath(font, glyphs[i]).translated(places[i]));
      }
      letters->translate(0, -shaped->layout->lineAt(0).ascent());
    }
    shaped->letters = std::move(letters);
  }
  return shaped->letters;
}

// A line's shaped text is one QTextLayout shared by every thread that draws the note, and Qt's
// layouts and font engines are not safe to use from two threads at once: drawing one on the pool
// while the interface thread drew it crashed inside the font engine's glyph cache.
static std::recursive_mutex& shapedTextInUse() {
  static std::recursive_mutex* used = new std::recursive_mutex;
  return *used;
}

void drawLine(QPainter& painter, const TextLine& line, const QPen* outline) {
  painter.save();
  painter.translate(line.baseline);
  painter.scale(1, -1);
  if (line.picture) {
    // A display picture stands on the baseline's line box, its middle on the x-height's.
    QImage picture = *line.picture;
    QSizeF size = picture.deviceIndependentSize();
    painter.drawImage(QRectF(QPointF(0, -size.height()), size), picture);
  } else if (std::lock_guard inUse(shapedTextInUse()); const auto laid = line.shaped()) {
    if (laid->lineCount() == 0) {
      painter.restore();
      return;
    }
    QTextLine shaped = laid->lineAt(0);
    if (outline) {
      // Into a PDF, as letters of a font of their outlines, each written once (OutlineFont.h).
      const bool asText = writesPdf(painter) && drawOutlineAsText(painter, laid->glyphRuns(),
                                                                  QPointF(0, -shaped.ascent()), *outline);
      if (!asText && !layOutlineAhead(painter, line, *outline))
        strokeOnGrid(painter, *letterOutlines(line), *outline);
    } else {
      laid->draw(&painter, QPointF(0, -shaped.ascent()));
      for (const Inset& inset : line.insets) {
        QSizeF size = inset.picture.deviceIndependentSize();
        painter.drawImage(QRectF(QPointF(inset.x, -inset.rise - size.height()), size), inset.picture);
      }
    }
  }
  painter.restore();
}

std::vector<QString> wrap(const QString& paragraph, const QFont& font, double width) {
  trimLetterTables();
  const MeasuredText measured(paragraph, font);
  std::vector<QString> pieces;
  for (const auto& [first, last] : wrapLetters(measured, paragraph, width, width, breaksAfterSpace))
    pieces.push_back(paragraph.mid(measured.start(first), measured.start(last) - measured.start(first)));
  return pieces;
}

std::pair<size_t, size_t> linesWithin(const Layout& laid, const std::optional<QRectF>& area) {
  const size_t n = laid.lines.size();
  if (!area) return {0, n};
  if (area->isEmpty()) return {0, 0};
  const double reach = laid.reach, top = area->bottom(), bottom = area->top();
  auto first = std::partition_point(laid.lines.begin(), laid.lines.end(),
                                    [&](const TextLine& l) { return l.baseline.y() - reach > top; });
  auto last = std::partition_point(first, laid.lines.end(),
                                   [&](const TextLine& l) { return l.baseline.y() + reach >= bottom; });
  return {static_cast<size_t>(first - laid.lines.begin()), static_cast<size_t>(last - laid.lines.begin())};
}

bool tooSmallToMark(const Layout& laid, const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  if (!device || writesPdf(painter)) return false;
  const int type = device->devType();
  if (type != QInternal::Image && type != QInternal::Pixmap && type != QInternal::Widget) return false;
  // The larger of the two axes' scales, so letters stretched one way are measured along it.
  const QTransform t = painter.deviceTransform();
  const double perPoint = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
  return perPoint * (laid.metrics.ascender - laid.metrics.descender) < 1.0 / 16;
}

void shapeWithin(const Layout& laid, const std::optional<QRectF>& area) {
  const auto [first, last] = linesWithin(laid, area);
  for (size_t i = first; i < last; ++i) laid.lines[i].shaped();
}

namespace {

LayoutKey keyOf(const Stroke& stroke, bool plain) {
  bool formatted = !plain && isFormatted(stroke);
  return LayoutKey{stroke.text.value_or(""),
                   stroke.tool,
                   stroke.fontSize,
                   stroke.points.empty() ? sheets::Point{} : stroke.points[0],
                   stroke.note ? std::optional(stroke.note->size) : std::nullopt,
                   stroke.note && stroke.note->titled.value_or(false),
                   stroke.color,
                   stroke.wrap,
                   stroke.area.has_value(),
                   formatted};
}

}  // namespace

namespace {

// Off the interface thread a formatted note's maths is laid out as its text (only that thread asks
// for maths pictures): such a layout is kept under a key of its own, and the interface thread's
// is taken where there is one.
bool mathsAsTextHere(const LayoutKey& key) {
  return key.formatted && !onInterfaceThread() && key.text.find('$') != std::string::npos;
}

// The layout kept for the key, or for it with its maths as text where that is what this thread makes.
std::shared_ptr<const Layout> keptLayout(LayoutKey key) {
  if (auto found = placedLayout(key)) return found;
  if (!mathsAsTextHere(key)) return nullptr;
  key.mathsAsText = true;
  return placedLayout(key);
}

std::optional<Laid> keptElsewhere(LayoutKey unplaced) {
  if (auto found = layoutElsewhere(unplaced)) return found;
  if (!mathsAsTextHere(unplaced)) return std::nullopt;
  unplaced.mathsAsText = true;
  return layoutElsewhere(unplaced);
}

}  // namespace

std::optional<double> lowestBaseline(const Stroke& stroke, double* descender) {
  LayoutKey key = keyOf(stroke, false);
  auto lowest = [&](const Layout& laid, double shift) -> std::optional<double> {
    if (descender) *descender = laid.metrics.descender;
    if (laid.lines.empty()) return std::nullopt;
    return laid.lines.back().baseline.y() + shift;
  };
  if (auto found = keptLayout(key)) return lowest(*found, 0);
  // A layout of the same text elsewhere tells it without its lines moved here.
  const sheets::Point origin = key.origin;
  key.origin = {};
  if (auto found = keptElsewhere(key)) return lowest(*found->layout, origin.y - found->origin.y);
  return lowest(*layout(stroke), 0);
}

std::shared_ptr<const Layout> layout(const Stroke& stroke, bool plain) {
  LayoutKey key = keyOf(stroke, plain);
  if (auto found = keptLayout(key)) return found;
  key.mathsAsText = mathsAsTextHere(key);
  LayoutKey unplaced = key;
  unplaced.origin = {};
  if (auto found = keptElsewhere(unplaced)) {
    auto moved = std::make_shared<Layout>(*found->layout);
    const QPointF by(key.origin.x - found->origin.x, key.origin.y - found->origin.y);
    for (TextLine& line : moved->lines) line.baseline += by;
    return keep(std::move(key), moved);
  }
  trimLetterTables();
  std::shared_ptr<Layout> made;
  if (key.formatted) {
    made = std::make_shared<Layout>();
    made->font = noteFont(false, stroke.fontSize.value_or(20));
    made->metrics = metricsOf(made->font);
    made->lines = formattedLines(stroke, made->font, noteInk());
  } else {
    made = plainLines(stroke);
  }
  // Headings, fallback faces and accents stand taller than the font; pictures as tall as they are.
  const Metrics& m = made->metrics;
  made->reach = 1.5 * (m.ascender - m.descender) + m.pointSize;
  for (const TextLine& line : made->lines) {
    if (line.picture)
      made->reach = std::max(made->reach, line.picture->deviceIndependentSize().height() + m.pointSize);
    for (const Inset& inset : line.insets)
      made->reach =
          std::max(made->reach, std::abs(inset.rise) + inset.picture.deviceIndependentSize().height() +
                                    m.ascender - m.descender + m.pointSize);
  }
  // A layout of a few lines is shaped here, on the thread that lays it out, and keeps its letters:
  // painters on the pool draw them unshaped there (see shapeWithin). Not on a plain thread, whose
  // shaping goes with it.
  if (made->lines.size() <= kShapedWithLayout && shapesForOthers())
    for (TextLine& line : made->lines)
      if (!line.own && line.source) line.own = shapedAfresh(line);
  if (made->lines.size() > kShapedWithLayout) keepElsewhere(std::move(unplaced), key.origin, made);
  return keep(std::move(key), made);
}

size_t cachedLayouts() {
  Layouts& all = layouts();
  std::lock_guard hold(all.lock);
  return all.placed.size();
}

void setEditingNote(std::optional<sheets::Point> point) {
  {
    std::lock_guard guard(editingLock);
    if (editingPoint == point) return;
    editingPoint = point;
  }
  forgetLayouts();
}

std::optional<sheets::Point> editingNote() {
  std::lock_guard guard(editingLock);
  return editingPoint;
}

void forgetLayouts() {
  Layouts& all = layouts();
  std::lock_guard hold(all.lock);
  empty(all.placed);
  empty(all.elsewhere);
  all.linesKept = all.linesElsewhere = 0;
}

QRectF caretRect(const Stroke& stroke, int offset) {
  auto laid = layout(stroke, true);
  const Metrics& m = laid->metrics;
  if (laid->lines.empty()) {
    QPointF origin = originOf(stroke);
    return {origin.x() + 1, origin.y() + m.descender, std::max(m.pointSize / 16, 1.5),
            m.ascender - m.descender};
  }
  const TextLine* line = &laid->lines.front();
  for (const TextLine& candidate : laid->lines)
    if (candidate.start <= offset) line = &candidate;
  int k = std::clamp(offset - line->start, 0, line->length);
  double x = xAt(*line, k) + 1;
  return {x, line->baseline.y() + m.descender, std::max(m.pointSize / 16, 1.5), m.ascender - m.descender};
}

std::vector<QRectF> selectionRects(const Stroke& stroke, int from, int to) {
  auto laid = layout(stroke, true);
  const Metrics& m = laid->metrics;
  std::vector<QRectF> rects;
  for (const TextLine& line : laid->lines) {
    int length = line.length;
    int s = line.start, e = s + length;
    if (e < from) continue;
    if (s >= to && !(s == to && from < s)) continue;
    int a = std::clamp(std::max(from, s) - s, 0, length);
    int b = std::clamp(std::min(e, to) - s, 0, length);
    // A line picked whole is not shaped: a long note picked whole shows only a few of them.
    const bool whole = a == 0 && b == length && runsLeftToRight(line);
    double x1 = (whole ? line.baseline.x() + line.width : xAt(line, b)) +
                ((e < to && line.hardBreak) ? 0.3 * m.pointSize : 0);
    double x0 = whole ? line.baseline.x() : xAt(line, a);
    if (x1 > x0) rects.emplace_back(x0, line.baseline.y() + m.descender, x1 - x0, m.ascender - m.descender);
  }
  return rects;
}

int characterIndex(const Stroke& stroke, QPointF point) {
  auto laid = layout(stroke, true);
  if (laid->lines.empty()) return 0;
  const TextLine* best = &laid->lines.front();
  if (laid->lines.size() > 1) {
    double nearest = INFINITY;
    for (const TextLine& line : laid->lines) {
      double d = std::abs(line.baseline.y() + 0.5 * laid->metrics.xHeight - point.y());
      if (d < nearest) {
        nearest = d;
        best = &line;
      }
    }
  }
  int chosen = 0;
  double nearest = std::abs(xAt(*best, 0) - point.x());
  for (int end : graphemeEnds(best->text())) {
    double d = std::abs(xAt(*best, end) - point.x());
    if (d < nearest) {
      nearest = d;
      chosen = end;
    }
  }
  return best->start + chosen;
}

sheets::Rect areaNameBand(const Stroke& stroke) {
  sheets::Point p = stroke.points.empty() ? sheets::Point{} : stroke.points[0];
  sheets::Size size = stroke.area ? stroke.area->size : sheets::Size{};
  sheets::Rect area{p.x, p.y - size.h, size.w, size.h};
  double m = stroke.fontSize ? std::min(area.h, std::round(*stroke.fontSize * 1.9)) : std::min(area.h, 30.0);
  return {area.x, area.y + area.h - m, area.w, m};
}

TextLine areaNameLine(const Stroke& stroke, QFont* fontOut) {
  QFont font = noteFont(true, stroke.fontSize.value_or(16));
  QString text =
      QString::fromStdString(stroke.text.value_or("")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  double luminance = 0.2126 * stroke.color.r + 0.7152 * stroke.color.g + 0.0722 * stroke.color.b;
  QColor ink =
      luminance > 0.6 ? QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1) : QColor::fromRgbF(1.0f, 0.99f, 0.96f, 1);
  sheets::Rect band = areaNameBand(stroke);
  Metrics m = metricsOf(font);
  if (fontOut) *fontOut = font;
  return makeLine(text, font, wholeText(text, ink),
                  QPointF(band.minX() + 0.7 * m.pointSize, band.midY() - (m.ascender + m.descender) / 2), 0,
                  false);
}

}  // namespace canvas::Ink
