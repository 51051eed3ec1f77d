#include "app/canvas/VisitorMarks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <array>
#include <chrono>

#include "app/look/Dates.h"

namespace canvas {

namespace visitor_marks {

const QColor kNoteInk = QColor::fromRgbF(0.12f, 0.106f, 0.094f);

QString shownName(const std::string& name) { return QString::fromStdString(name.empty() ? "Someone" : name); }

// Text drawn upright with its top-left at `at` in a y-up painter.
void drawUpright(QPainter& painter, const QPointF& at, const QRectF& box, const QString& text,
                 const QFont& font, const QColor& colour, int flags) {
  painter.save();
  painter.translate(at);
  painter.scale(1, -1);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(box, flags, text);
  painter.restore();
}

}  // namespace visitor_marks

using namespace visitor_marks;

QColor visitorColour(const std::string& name) {
  static constexpr std::array<std::array<float, 3>, 6> palette{{{0.184f, 0.306f, 0.659f},
                                                                {0.9f, 0.3f, 0.5f},
                                                                {0.14f, 0.6f, 0.49f},
                                                                {0.95f, 0.42f, 0.13f},
                                                                {0.53f, 0.41f, 0.85f},
                                                                {0.165f, 0.165f, 0.2f}}};
  uint32_t h = 0;
  for (char32_t scalar : shownName(name).toUcs4()) h = h * 31 + scalar;
  const auto& c = palette[h % 6];
  return QColor::fromRgbF(c[0], c[1], c[2]);
}

void drawVisitorMarker(QPainter& painter, const core::publish::PublishNote& note, bool reading,
                       double scale) {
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
  // The shadow: 1.5 right and 2 down, soft enough as a plain offset fill at this size.
  painter.fillPath(path.translated(1.5 * scale, -2 * scale), QColor::fromRgbF(0, 0, 0, 0.3f));
  painter.fillPath(path, visitorColour(note.name));
  QPen outline(reading ? QColor::fromRgbF(1, 0.83f, 0.3f) : QColor(Qt::white), (reading ? 3 : 2) * scale);
  outline.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(path, outline);
  QFont font;
  font.setPointSizeF(13 * scale);
  font.setWeight(QFont::Black);
  drawUpright(painter, {minX, maxY}, QRectF(0, 0, side, side), shownName(note.name).left(1).toUpper(), font,
              Qt::white, Qt::AlignCenter);
  painter.restore();
}

void drawVisitorCard(QPainter& painter, const core::publish::PublishNote& note, double s) {
  using namespace std::chrono;
  QFont headFont;
  headFont.setPointSizeF(12.5 * s);
  headFont.setWeight(QFont::Black);
  QFont bodyFont;
  bodyFont.setPointSizeF(14 * s);
  const auto created =
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(note.created / 1000)));
  const QString head =
      shownName(note.name) + "  " + QString::fromStdString(look::relativeDate(created, system_clock::now()));
  const double width = 226 * s;
  const double h = QFontMetricsF(headFont).height();
  const double b =
      QFontMetricsF(bodyFont)
          .boundingRect(QRectF(0, 0, width, 10'000), Qt::TextWordWrap, QString::fromStdString(note.body))
          .height();
  const double shown = std::min(230 * s, b);
  const double H = 24 * s + h + 5 * s + shown;
  const QRectF card(note.x + 26 * s + 8 * s, note.y + 26 * s - H, 250 * s, H);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(card, 10 * s, 10 * s);
  painter.fillPath(shape.translated(3, -3), QColor::fromRgbF(0.12f, 0.106f, 0.094f, 0.2f));
  painter.fillPath(shape, QColor::fromRgbF(1, 0.98f, 0.945f));
  painter.strokePath(shape, QPen(kNoteInk, 1.5 * s));
  const QPointF top(card.left() + 12 * s, card.bottom() - 12 * s);
  drawUpright(painter, top, QRectF(0, 0, width, h), head, headFont, kNoteInk, Qt::AlignLeft | Qt::AlignTop);
  drawUpright(painter, top - QPointF(0, h + 5 * s), QRectF(0, 0, width, shown),
              QString::fromStdString(note.body), bodyFont, kNoteInk,
              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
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
