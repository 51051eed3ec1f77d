// Typed words, sticky notes and area names laid out in their handwriting fonts, in sheet
// coordinates (y up): fonts and inks, paragraphs and greedy wrapping, baselines, the caret, the
// selection and hit tests, and the bounded cache every layout goes through. Notes with light
// markup are laid out formatted (FormattedNotes.cpp). Lines are broken on measured letters
// (HandwritingMeasure.h) and shaped only when drawn. Any thread may lay out (the store's worker
// measures notes for sheet.md): the cache is locked and a layout in it never changes; the
// measuring tables are each thread's own, and only the interface thread asks for maths pictures
// (elsewhere maths is laid out as its text). Lines may be drawn on any thread.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"

class QPainter;

namespace core::formatting {
struct NoteLine;
}

namespace canvas::Ink {

// An inline maths picture in a line, over the letter that holds its place.
struct Inset {
  double x = 0;     // from the line's left end
  double rise = 0;  // of its foot above the baseline
  QImage picture;
};

// What lines are cut from, shared by a layout's lines: the letters, their formats (ranges in
// order, covering the letters) and the font they are laid out in.
struct LineText {
  QString text;
  QFont font;
  QList<QTextLayout::FormatRange> formats;
  uint64_t serial = 0;  // names its lines among those kept shaped
};
std::shared_ptr<const LineText> lineText(QString text, QFont font, QList<QTextLayout::FormatRange> formats);

// A line's letters shaped, with their outlines once asked for.
struct ShapedLine;

// One laid-out line: where it stands and which letters it holds. A line of a layout of a few
// lines, or made by makeLine, keeps its letters shaped; the others are shaped when drawn or when a
// caret is placed in them and kept among the lines shaped last, so a long note costs bytes a line.
struct TextLine {
  std::shared_ptr<const LineText> source;
  std::shared_ptr<const ShapedLine> own;  // shaped with the line and kept with it
  std::optional<QImage> picture;          // a display maths picture standing for the line
  std::vector<Inset> insets;              // inline maths pictures
  QPointF baseline;                       // the left end of the baseline
  double width = 0;                       // typographic width
  int from = 0, length = 0;               // the line's letters in `source`
  int start = 0;                          // UTF-16 offset of the line in the stroke's text
  bool hardBreak = false;                 // a newline of the text follows

  QString text() const;
  // The letters shaped on one line, its baseline at (0, ascent); none for a line without source.
  std::shared_ptr<const QTextLayout> shaped() const;
};

// The ascender, descender (negative), leading and x-height of a font, in sheet points.
struct Metrics {
  double ascender = 0, descender = 0, leading = 0, xHeight = 0, pointSize = 0;
};
Metrics metricsOf(const QFont& font);

struct Layout {
  std::vector<TextLine> lines;  // top to bottom: their baselines fall
  QFont font;
  Metrics metrics;
  double reach = 0;  // how far any line's letters or pictures may stand above or below its baseline
};

// The lines of `laid` that may paint within `area` (sheet coordinates) as indexes [first, last);
// all of them without an area.
std::pair<size_t, size_t> linesWithin(const Layout& laid, const std::optional<QRectF>& area);
// Whether the letters of `laid` stand under a sixteenth of a pixel tall on the picture or window
// `painter` draws on: each covers under 1/256 of any pixel and blends to nothing, so they need no
// shaping nor drawing (a sheet's picture shows a long note millions of times smaller). Never for
// a PDF, a printer or a recording, which may be shown larger.
bool tooSmallToMark(const Layout& laid, const QPainter& painter);
// Shapes the lines of `laid` within `area` now, on this thread, for a painter that draws them on
// the pool: a pencil's letters first shaped on a pool thread came out with another grain.
void shapeWithin(const Layout& laid, const std::optional<QRectF>& area);

// The layout of a stroke with text, a note or an area, through the cache. `plain` never uses the
// formatted layout (the text-position operations); drawing and frames pass false.
std::shared_ptr<const Layout> layout(const sheets::Stroke& stroke, bool plain = false);
// The baseline of the last line of layout(stroke), none without lines, and its font's descender:
// what a frame needs, found from a layout of the same text elsewhere without moving its lines.
std::optional<double> lowestBaseline(const sheets::Stroke& stroke, double* descender);

QFont noteFont(bool bold, double size);
QFont wordsFont(sheets::DrawingTool tool, double size);
// The letters' fill: the note ink, the pencil's grain, the highlighter's dark ink or the colour.
QBrush attributes(const sheets::Stroke& stroke);
QColor noteInk();

// The first point of the note being typed into; a change empties the layout cache.
void setEditingNote(std::optional<sheets::Point> point);
std::optional<sheets::Point> editingNote();

// UTF-16 offsets into the stroke's text, on the plain layout.
QRectF caretRect(const sheets::Stroke& stroke, int offset);
std::vector<QRectF> selectionRects(const sheets::Stroke& stroke, int from, int to);
int characterIndex(const sheets::Stroke& stroke, QPointF point);

// The band along an area's top that holds its name; for area strokes with a point.
sheets::Rect areaNameBand(const sheets::Stroke& stroke);
// An area's name on one line, centred in its band.
TextLine areaNameLine(const sheets::Stroke& stroke, QFont* font = nullptr);

// The greedy wrap of one paragraph in `font`: pieces end after their last space or, without one,
// between letters, and hold at least one letter. Linear in the paragraph.
std::vector<QString> wrap(const QString& paragraph, const QFont& font, double width);

// Formatted notes: whether the stroke is laid out formatted, and the lines of its records.
bool isFormatted(const sheets::Stroke& stroke);
// The bytes of notes' texts read line by line for their markup so far. For tests.
uint64_t markupBytesRead();
std::vector<TextLine> formattedLines(const sheets::Stroke& stroke, const QFont& font, const QColor& colour);
std::vector<TextLine> formattedLines(const sheets::Stroke& stroke,
                                     const std::vector<core::formatting::NoteLine>& records,
                                     const QFont& font, const QColor& colour);

// Renders TeX (text, display, colour, point size) to a picture at once, or gives none.
using MathsPicture = std::function<std::optional<QImage>(const QString&, bool, const QColor&, double)>;
void setMathsPicture(MathsPicture renderer);
// Waits until the maths pictures of the strokes' notes are made, then answers whether all were
// made in time; answers true at once while no waiter is set.
using MathsWait = std::function<void(const std::vector<sheets::Stroke>&, std::function<void(bool)>)>;
void setMathsWait(MathsWait waiter);
void waitForMaths(const std::vector<sheets::Stroke>& strokes, std::function<void(bool)> done);

// Shapes `text` with `formats` into a one-line TextLine at `baseline`.
TextLine makeLine(const QString& text, const QFont& font, const QList<QTextLayout::FormatRange>& formats,
                  QPointF baseline, int start, bool hardBreak);
// Draws the line upright with its baseline where the line says, in a y-up painter; `outline`
// (when given) strokes only the letters' edges in that pen instead, or lays them as stroked
// ahead (see OutlinesAhead).
void drawLine(QPainter& painter, const TextLine& line, const QPen* outline = nullptr);
// The line's letters as outlines, in the upright line's coordinates (baseline at y 0), made at
// the first ask and kept with its shaped letters; safe on any thread.
std::shared_ptr<const QPainterPath> letterOutlines(const TextLine& line);

// Empties the layout cache, so text is laid out again (a maths picture came in).
void forgetLayouts();

// How many layouts the cache holds, and how many lines are kept shaped, for tests.
size_t cachedLayouts();
size_t shapedLinesKept();

}  // namespace canvas::Ink
