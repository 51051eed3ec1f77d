/*
 * Turns a stroke's words, a note's text or an area's name into shaped lines with baselines on the
 * sheet, draws them, and finds the caret, selections and clicked letters. `layout` is the way in:
 * it picks formatted or plain lines and keeps them in a table that `setEditingNote` and
 * `forgetLayouts` empty. Offsets count UTF-16 units of the raw text, so the caret, selection and
 * hit functions ask for the plain layout. y grows upward, and `drawLine` flips the painter for Qt.
 * The table and the edited note take no lock, so calls reaching them must not overlap.
 */
#include "app/canvas/HandwritingLayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/canvas/OutlineFont.h"
#include "app/canvas/OutlinesAhead.h"
#include "app/canvas/Primitives.h"
#include "app/look/FontFaces.h"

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

// The origin is part of the key because the lines hold baselines on the sheet: the same words
// moved are laid out anew.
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
  bool operator==(const LayoutKey&) const = default;
};

struct KeyHash {
  size_t operator()(const LayoutKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    // `==` holds 0.0 and -0.0 equal, so both are mixed as 0; equal keys must hash alike.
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
    return h;
  }
};

std::unordered_map<LayoutKey, std::shared_ptr<const Layout>, KeyHash>& cache() {
  // Never destroyed: a font engine freed among the exit handlers, after Qt's font data is gone,
  // crashes; the layouts may hold the last references once a font is added (OutlineFont.h).
  static auto* table = new std::unordered_map<LayoutKey, std::shared_ptr<const Layout>, KeyHash>;
  return *table;
}

std::optional<sheets::Point>& editing() {
  static std::optional<sheets::Point> point;
  return point;
}

// An empty cache keeps its buckets, as emptying by clear() does.
void empty(auto& table) {
  if (!table.empty()) table.clear();
}

QList<QTextLayout::FormatRange> wholeText(const QString& text, const QBrush& ink,
                                          const QFont* font = nullptr) {
  QTextLayout::FormatRange range;
  range.start = 0;
  range.length = static_cast<int>(text.size());
  range.format.setForeground(ink);
  if (font) range.format.setFont(*font);
  return {range};
}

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
    // The point stands at the middle of the x-height: at y 100 with an x-height of 10 the baseline
    // is 95.
    y1 = origin.y() - 0.5 * m.xHeight;
    wrapWidth = stroke.wrap;
  }
  QString text = QString::fromStdString(stroke.text.value_or(""));
  QStringList paragraphs = text.split(QLatin1Char('\n'));
  QFont titleFont = noteFont(true, font.pointSizeF());
  int offset = 0, index = 0;
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    const QFont& paragraphFont = (note && p == 0 && stroke.note->titled.value_or(false)) ? titleFont : font;
    std::vector<QString> pieces =
        wrapWidth ? wrap(paragraphs[p], paragraphFont, *wrapWidth) : std::vector<QString>{paragraphs[p]};
    for (size_t i = 0; i < pieces.size(); ++i) {
      bool last = i + 1 == pieces.size();
      // Only a piece that ends at a newline has a hard break; a wrapped one and the text's last do
      // not, and `selectionRects` relies on this.
      result->lines.push_back(makeLine(pieces[i], paragraphFont, wholeText(pieces[i], ink),
                                       QPointF(x0, y1 - index * lineHeight), offset,
                                       last && p + 1 < paragraphs.size()));
      offset += static_cast<int>(pieces[i].size());
      ++index;
    }
    // Steps over the newline that `split` took out: in "ab\ncd" the second line starts at 3.
    offset += 1;
  }
  if (!note && stroke.wrap) {
    // Wrapped words stand centred on their point both ways.
    double n = static_cast<double>(result->lines.size());
    // The block of lines is centred on the point, the spare height of each line split above and
    // below. Two lines of 30 with letters from 20 to -4 around y 100 get baselines at 107 and 77,
    // so the letters reach from 127 to 73.
    double y0 =
        origin.y() + n * lineHeight * 0.5 - (lineHeight - (m.ascender - m.descender)) * 0.5 - m.ascender;
    QFontMetricsF metrics(font, look::measuringDevice());
    for (size_t i = 0; i < result->lines.size(); ++i) {
      TextLine& line = result->lines[i];
      QString shown = line.text();
      // `wrap` leaves the space it broke at on the piece; it is not counted, so the letters seen
      // are what is centred.
      double w = shown.endsWith(QLatin1Char(' ')) ? metrics.horizontalAdvance(shown.chopped(1)) : line.width;
      line.baseline = QPointF(origin.x() - w / 2, y0 - static_cast<double>(i) * lineHeight);
    }
  }
  result->font = font;
  result->metrics = m;
  return result;
}

std::vector<int> graphemeEnds(const QString& text) {
  std::vector<int> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // The finder answers -1 after the last boundary, so an empty text gives no ends. A base letter
  // with a combining accent gives one end, two units on.
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
    ends.push_back(static_cast<int>(at));
  return ends;
}

double xAt(const TextLine& line, int units) {
  if (!line.string || line.string->lineCount() == 0) return line.baseline.x();
  return line.baseline.x() + line.string->lineAt(0).cursorToX(units);
}

}  // namespace

QString TextLine::text() const { return string ? string->text() : QString(); }

Metrics metricsOf(const QFont& font) {
  QFontMetricsF metrics(font, look::measuringDevice());
  // Qt gives the descent as a positive depth; here it is negated, so `ascender - descender` is the
  // full height from top to bottom.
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
  auto shaped = std::make_shared<QTextLayout>(text, font, look::measuringDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  shaped->setTextOption(option);
  shaped->setFormats(formats);
  // Qt otherwise drops most of the shaping after `endLayout`, and would shape again when the line
  // is drawn or its caret places are asked for.
  shaped->setCacheEnabled(true);
  shaped->beginLayout();
  QTextLine line = shaped->createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  shaped->endLayout();
  TextLine result;
  result.width = line.isValid() ? line.horizontalAdvance() : 0;
  result.string = std::move(shaped);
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
    // Copied out under the lock, since another thread's `clear` may drop the entry right after;
    // the path's data is shared, so the copy is cheap.
    if (auto found = made.constFind(key); found != made.cend()) return *found;
  }
  // Made outside the lock so that other threads need not wait. Two may make the same outline; the
  // later insert replaces an equal one.
  QPainterPath path = font.pathForGlyph(glyph);
  std::lock_guard guard(lock);
  if (made.size() >= 4096) made.clear();
  made.insert(key, path);
  return path;
}

}  // namespace

const QPainterPath& letterOutlines(const TextLine& line) {
  if (!line.letters) {
    auto letters = std::make_shared<QPainterPath>();
    if (line.string && line.string->lineCount() > 0) {
      for (const QGlyphRun& run : line.string->glyphRuns()) {
        QRawFont font = run.rawFont();
        QList<quint32> glyphs = run.glyphIndexes();
        QList<QPointF> places = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
          letters->addPath(glyphPath(font, glyphs[i]).translated(places[i]));
      }
      // Glyph places count from the top of the layout; lifting by the ascent puts the baseline at
      // 0, where `drawLine` has its origin.
      letters->translate(0, -line.string->lineAt(0).ascent());
    }
    line.letters = std::move(letters);
  }
  return *line.letters;
}

void drawLine(QPainter& painter, const TextLine& line, const QPen* outline) {
  painter.save();
  painter.translate(line.baseline);
  // Past this flip y runs downward as Qt draws letters, so heights over the baseline are negative.
  painter.scale(1, -1);
  if (line.picture) {
    // A display picture stands on the baseline's line box, its middle on the x-height's.
    QImage picture = *line.picture;
    QSizeF size = picture.deviceIndependentSize();
    painter.drawImage(QRectF(QPointF(0, -size.height()), size), picture);
  } else if (line.string && line.string->lineCount() > 0) {
    QTextLine shaped = line.string->lineAt(0);
    if (outline) {
      // Into a PDF, as letters of a font of their outlines, each written once (OutlineFont.h).
      const bool asText = writesPdf(painter) && drawOutlineAsText(painter, line.string->glyphRuns(),
                                                                  QPointF(0, -shaped.ascent()), *outline);
      if (!asText && !layOutlineAhead(painter, line, *outline))
        strokeOnGrid(painter, letterOutlines(line), *outline);
    } else {
      line.string->draw(&painter, QPointF(0, -shaped.ascent()));
      for (const Inset& inset : line.insets) {
        QSizeF size = inset.picture.deviceIndependentSize();
        painter.drawImage(QRectF(QPointF(inset.x, -inset.rise - size.height()), size), inset.picture);
      }
    }
  }
  painter.restore();
}

std::vector<QString> wrap(const QString& paragraph, const QFont& font, double width) {
  QFontMetricsF metrics(font, look::measuringDevice());
  std::vector<QString> pieces;
  QString rest = paragraph;
  // A paragraph that fits, an empty one included, skips the loop and comes back as one piece, so a
  // blank line is kept.
  while (metrics.horizontalAdvance(rest) > width) {
    std::vector<int> ends = graphemeEnds(rest);
    // The longest fitting prefix, tried from two letters up; at least one letter.
    size_t fit = 1;
    for (size_t n = 2; n <= ends.size(); ++n) {
      if (metrics.horizontalAdvance(rest.left(ends[n - 1])) > width) break;
      fit = n;
    }
    int length = ends.empty() ? static_cast<int>(rest.size()) : ends[fit - 1];
    // Breaks after the last space that fits, which stays on its piece, so the pieces add up to the
    // paragraph and `plainLines` can count offsets by their sizes. Of "hello world" with room for
    // "hello wo", "hello " goes first. With no such space the word is cut between letters.
    qsizetype space = rest.left(length).lastIndexOf(QLatin1Char(' '));
    if (space > 0) length = static_cast<int>(space) + 1;
    pieces.push_back(rest.left(length));
    rest = rest.mid(length);
    // Without this a paragraph used up by the last cut would end in an extra empty line.
    if (rest.isEmpty()) return pieces;
  }
  pieces.push_back(rest);
  return pieces;
}

std::shared_ptr<const Layout> layout(const Stroke& stroke, bool plain) {
  bool formatted = !plain && isFormatted(stroke);
  LayoutKey key{stroke.text.value_or(""),
                stroke.tool,
                stroke.fontSize,
                stroke.points.empty() ? sheets::Point{} : stroke.points[0],
                stroke.note ? std::optional(stroke.note->size) : std::nullopt,
                stroke.note && stroke.note->titled.value_or(false),
                stroke.color,
                stroke.wrap,
                stroke.area.has_value(),
                formatted};
  auto& table = cache();
  if (auto found = table.find(key); found != table.end()) return found->second;
  std::shared_ptr<Layout> made;
  if (formatted) {
    made = std::make_shared<Layout>();
    made->font = noteFont(false, stroke.fontSize.value_or(20));
    made->metrics = metricsOf(made->font);
    made->lines = formattedLines(stroke, made->font, noteInk());
  } else {
    made = plainLines(stroke);
  }
  if (table.size() > 500) empty(table);
  table.emplace(std::move(key), made);
  return made;
}

size_t cachedLayouts() { return cache().size(); }

// `isFormatted` answers false for a note at this point, so its raw text is shown. Setting the same
// point again keeps the cached layouts.
void setEditingNote(std::optional<sheets::Point> point) {
  if (editing() == point) return;
  editing() = point;
  empty(cache());
}

std::optional<sheets::Point> editingNote() { return editing(); }

void forgetLayouts() { empty(cache()); }

QRectF caretRect(const Stroke& stroke, int offset) {
  auto laid = layout(stroke, true);
  const Metrics& m = laid->metrics;
  if (laid->lines.empty()) {
    QPointF origin = originOf(stroke);
    return {origin.x() + 1, origin.y() + m.descender, std::max(m.pointSize / 16, 1.5),
            m.ascender - m.descender};
  }
  // Ends as the last line starting at or before the offset, so at a wrap the caret goes to the
  // start of the next line. In "ab\ncd" offset 2 stays at the end of the first line and 3 opens
  // the second.
  const TextLine* line = &laid->lines.front();
  for (const TextLine& candidate : laid->lines)
    if (candidate.start <= offset) line = &candidate;
  int k = std::clamp(offset - line->start, 0, static_cast<int>(line->text().size()));
  double x = xAt(*line, k) + 1;
  // The rect starts at the descender, its lowest edge, and rises. The width is 1.5 up to 24 points
  // and 2 at 32.
  return {x, line->baseline.y() + m.descender, std::max(m.pointSize / 16, 1.5), m.ascender - m.descender};
}

std::vector<QRectF> selectionRects(const Stroke& stroke, int from, int to) {
  auto laid = layout(stroke, true);
  const Metrics& m = laid->metrics;
  std::vector<QRectF> rects;
  for (const TextLine& line : laid->lines) {
    int length = static_cast<int>(line.text().size());
    int s = line.start, e = s + length;
    if (e < from) continue;
    if (s >= to && !(s == to && from < s)) continue;
    int a = std::clamp(std::max(from, s) - s, 0, length);
    int b = std::clamp(std::min(e, to) - s, 0, length);
    // A selection running on over a newline shows it as a strip of 0.3 of the size, 6 at 20
    // points, so a blank line inside it is seen too.
    double x1 = xAt(line, b) + ((e < to && line.hardBreak) ? 0.3 * m.pointSize : 0);
    double x0 = xAt(line, a);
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
      // Measured to the middle of the x-height; with equal distances the earlier line stays.
      double d = std::abs(line.baseline.y() + 0.5 * laid->metrics.xHeight - point.y());
      if (d < nearest) {
        nearest = d;
        best = &line;
      }
    }
  }
  int chosen = 0;
  double nearest = std::abs(xAt(*best, 0) - point.x());
  // Only ends of whole letters are tried besides the line's start, so the answer never falls
  // inside a letter of several units.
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
  // The name's strip lies along the area's top edge, never higher than the area. In an area tall
  // enough, a size of 16 gives round(30.4) = 30, the same as with no size set.
  double m = stroke.fontSize ? std::min(area.h, std::round(*stroke.fontSize * 1.9)) : std::min(area.h, 30.0);
  return {area.x, area.y + area.h - m, area.w, m};
}

TextLine areaNameLine(const Stroke& stroke, QFont* fontOut) {
  QFont font = noteFont(true, stroke.fontSize.value_or(16));
  QString text =
      QString::fromStdString(stroke.text.value_or("")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Dark ink goes on light colours and light ink on dark ones: yellow (1, 1, 0) gives 0.93 and
  // dark ink, blue (0, 0, 1) gives 0.07 and light.
  double luminance = 0.2126 * stroke.color.r + 0.7152 * stroke.color.g + 0.0722 * stroke.color.b;
  QColor ink =
      luminance > 0.6 ? QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1) : QColor::fromRgbF(1.0f, 0.99f, 0.96f, 1);
  sheets::Rect band = areaNameBand(stroke);
  Metrics m = metricsOf(font);
  if (fontOut) *fontOut = font;
  // The letters' middle sits on the band's: with an ascender of 20 and a descender of -4 the
  // baseline is 8 below it, and the letters reach 12 both ways.
  return makeLine(text, font, wholeText(text, ink),
                  QPointF(band.minX() + 0.7 * m.pointSize, band.midY() - (m.ascender + m.descender) / 2), 0,
                  false);
}

}  // namespace canvas::Ink
