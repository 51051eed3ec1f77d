/*
 * Paints the notes with QPainter: the bubbles first, then at most one card over them. The
 * painter's y grows upwards while Qt lays text out downwards, so text goes through the drawUpright
 * pair, which flips the axis for that one call. Name, initial and colour start from shownName, so
 * nameless notes share the same ones. The card takes its place from the bubble's side of 26, so
 * the two must change together.
 */
#include "app/canvas/VisitorMarks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <array>
#include <chrono>

#include "app/dates/Dates.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/typefaces/FontFaces.h"

namespace canvas {

namespace visitor_marks {

const QColor kNoteInk = QColor::fromRgbF(0.12f, 0.106f, 0.094f);

QString shownName(const std::string& name) { return QString::fromStdString(name.empty() ? "Someone" : name); }

// Text drawn upright with its top-left at `at` in a y-up painter.
void drawUpright(QPainter& painter, const QPointF& at, const QRectF& box, const QString& text,
                 const QFont& font, const QColor& colour, int flags) {
  // The flip makes y run downwards from `at`, so `box` is given in that flipped space and hangs
  // below the point; restore takes back flip, font and pen for the caller.
  painter.save();
  painter.translate(at);
  painter.scale(1, -1);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(box, flags, text);
  painter.restore();
}

// A layout's lines drawn upright with the top-left of the layout at `at` in a y-up painter.
void drawUpright(QPainter& painter, const QPointF& at, const QTextLayout& layout, int lines,
                 const QColor& colour) {
  painter.save();
  painter.translate(at);
  painter.scale(1, -1);
  painter.setPen(colour);
  for (int i = 0; i < lines; ++i) layout.lineAt(i).draw(&painter, QPointF());
  painter.restore();
}

// `text` laid out in lines of `width` sheet points, measured as the sheet measures.
void layOut(QTextLayout& layout, double width) {
  // A line has its height only once its width is set, so the width comes first, and each line
  // starts where the last one ended: heights of 20 give tops at 0, 20, 40.
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
}

}  // namespace visitor_marks

using namespace visitor_marks;

QString visitorInitial(const std::string& name) {
  const QString shown = shownName(name);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
  // toNextBoundary answers -1 when there is none, and then the whole name is taken. Upper-casing
  // follows the cut, so "ß" comes out as two letters, "SS".
  const qsizetype firstEnd = graphemes.toNextBoundary();
  return shown.left(firstEnd > 0 ? firstEnd : shown.size()).toUpper();
}

QColor visitorColour(const std::string& name) {
  static constexpr std::array<std::array<float, 3>, 6> palette{{{0.184f, 0.306f, 0.659f},
                                                                {0.9f, 0.3f, 0.5f},
                                                                {0.14f, 0.6f, 0.49f},
                                                                {0.95f, 0.42f, 0.13f},
                                                                {0.53f, 0.41f, 0.85f},
                                                                {0.165f, 0.165f, 0.2f}}};
  // The same name gives the same colour on every run, and the unsigned sum simply wraps on
  // overflow. For "Bo", 66 * 31 + 111 = 2157, and 2157 % 6 = 3 picks the fourth entry. Reordering
  // the palette recolours visitors.
  uint32_t h = 0;
  for (char32_t scalar : shownName(name).toUcs4()) h = h * 31 + scalar;
  const auto& c = palette[h % 6];
  return QColor::fromRgbF(c[0], c[1], c[2]);
}

void drawVisitorMarker(QPainter& painter, const core::publish::PublishNote& note, bool reading,
                       double scale) {
  // With r at half the side the curves meet without straight runs between them, and the corner at
  // (minX, minY), the note's own point, stays square.
  const double side = 26 * scale, r = side / 2;
  const double minX = note.x, minY = note.y, maxX = note.x + side, maxY = note.y + side;
  QPainterPath path;
  path.moveTo(minX, minY);
  path.lineTo(maxX - r, minY);
  path.cubicTo(maxX - 0.45 * r, minY, maxX, minY + 0.45 * r, maxX, minY + r);
  path.cubicTo(maxX, maxY - 0.45 * r, maxX - 0.45 * r, maxY, maxX - r, maxY);
  path.cubicTo(minX + 0.55 * r, maxY, minX, maxY - 0.45 * r, minX, maxY - r);
  path.closeSubpath();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The shadow is the fill's alone: the outline and the letter cast none.
  fillWithShadow(painter, path, visitorColour(note.name), QPointF(1.5, -2), 2,
                 QColor::fromRgbF(0, 0, 0, 0.3f));
  QPen outline(reading ? QColor::fromRgbF(1, 0.83f, 0.3f) : QColor(Qt::white), (reading ? 3 : 2) * scale);
  outline.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(path, outline);
  QFont font;
  font.setPointSizeF(13 * scale);
  font.setWeight(QFont::Black);
  drawUpright(painter, {minX, maxY}, QRectF(0, 0, side, side), visitorInitial(note.name), font, Qt::white,
              Qt::AlignCenter);
  painter.restore();
}

void drawVisitorCard(QPainter& painter, const core::publish::PublishNote& note, double s) {
  using namespace std::chrono;
  QPaintDevice* sheet = look::measuringDevice();
  // The head: the name, two spaces, then how long ago in smaller, fainter letters.
  QFont nameFont;
  nameFont.setPointSizeF(12.5 * s);
  nameFont.setWeight(QFont::Black);
  QFont timeFont = nameFont;
  timeFont.setPointSizeF(11 * s);
  timeFont.setWeight(QFont::Medium);
  const auto created =
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(note.created / 1000)));
  const QString name = shownName(note.name) + "  ";
  const QString ago = QString::fromStdString(look::relativeDate(created, system_clock::now()));
  QTextLayout head(name + ago, nameFont, sheet);
  // The range starts at name.size(), which includes the two spaces, so it covers the age alone.
  QTextLayout::FormatRange faint{static_cast<int>(name.size()), static_cast<int>(ago.size()), {}};
  faint.format.setFont(timeFont);
  QColor faintInk = kNoteInk;
  faintInk.setAlphaF(0.55f);
  faint.format.setForeground(faintInk);
  head.setFormats({faint});
  const double width = 226 * s;
  layOut(head, width);
  QTextLayout body(QString::fromStdString(note.body), Ink::noteFont(false, 14 * s), sheet);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  body.setTextOption(wrap);
  layOut(body, width);
  const double h = head.lineCount() ? head.lineAt(0).height() : 0;
  const double b = body.boundingRect().height();
  // At scale 1, a head 18 high and a body of 300 give shown = 230 and H = 24 + 18 + 5 + 230 = 277.
  const double shown = std::min(230 * s, b);
  const double H = 24 * s + h + 5 * s + shown;
  // card.bottom() is the greater y, so on the sheet it is the upper edge, level with the bubble's
  // top; a longer body grows the card downwards.
  const QRectF card(note.x + 26 * s + 8 * s, note.y + 26 * s - H, 250 * s, H);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(card, 10 * s, 10 * s);
  QColor shadow = kNoteInk;
  shadow.setAlphaF(0.2f);
  fillWithShadow(painter, shape, QColor::fromRgbF(1, 0.98f, 0.945f), QPointF(3, -3), 0, shadow);
  painter.strokePath(shape, QPen(kNoteInk, 1.5 * s));
  const QPointF top(card.left() + 12 * s, card.bottom() - 12 * s);
  drawUpright(painter, top, head, std::min(head.lineCount(), 1), kNoteInk);
  // As many of the body's lines as fit; when some are left over, the last shown ends in an ellipsis.
  int fit = 0;
  while (fit < body.lineCount() && body.lineAt(fit).rect().bottom() <= shown + 0.01) ++fit;
  const bool cut = fit < body.lineCount() && fit > 0;
  drawUpright(painter, top - QPointF(0, h + 5 * s), body, cut ? fit - 1 : fit, kNoteInk);
  if (cut) {
    const QTextLine last = body.lineAt(fit - 1);
    const QFontMetricsF metrics(body.font(), sheet);
    // Takes everything from the last fitting line on, not just that line, so that there is more
    // than fits and the ellipsis appears; simplified() turns line breaks into spaces.
    const QString rest = body.text().mid(last.textStart());
    QTextLayout tail(metrics.elidedText(rest.simplified(), Qt::ElideRight, width), body.font(), sheet);
    // Twice the width keeps the elided text, already cut to `width`, from wrapping onto a second
    // line.
    layOut(tail, width * 2);
    tail.lineAt(0).setPosition(QPointF(0, last.y()));
    drawUpright(painter, top - QPointF(0, h + 5 * s), tail, 1, kNoteInk);
  }
  painter.restore();
}

void drawVisitorMarks(QPainter& painter, const std::vector<core::publish::PublishNote>& notes,
                      const std::optional<std::string>& reading, double scale) {
  for (const auto& note : notes) drawVisitorMarker(painter, note, reading == note.id, scale);
  if (!reading) return;
  for (const auto& note : notes)
    if (note.id == *reading) return drawVisitorCard(painter, note, scale);
}

}  // namespace canvas
