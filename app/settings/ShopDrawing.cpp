/*
 * Measures and paints wrapped text, titles with captions, and cards. Measuring and painting use
 * the same fonts and the same word wrap, so the height from titledHeight is the height drawTitled
 * fills at that width. Each function that changes the painter's state saves and restores it, so
 * the caller's pen, font and hints survive.
 */
#include "app/settings/ShopDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/look/Paper.h"

namespace settings {
namespace paper = look::paper;

QFont rounded(double size, QFont::Weight weight, const QPaintDevice* device) {
  return paper::font(paper::Type{look::Face::rounded, size, weight, false}, device);
}

double textHeight(const QFont& font, const QString& text, double width) {
  if (text.isEmpty()) return 0;
  // The height of 1e6 leaves only the width to limit the wrapping.
  return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

void drawText(QPainter& p, const QRectF& rect, const QFont& font, const QString& text, double opacity,
              int align) {
  p.save();
  p.setFont(font);
  p.setPen(paper::tint(paper::ink, opacity));
  p.drawText(rect, align | Qt::TextWordWrap, text);
  p.restore();
}

void drawCard(QPainter& p, const QRectF& rect, double border, double shadowOpacity) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect, 14, 14);
  // The shadow is filled first, so the white shape leaves only its right and lower edge in sight.
  // The stroke is centred on the path: a border of 2 reaches 1 outside `rect`.
  p.fillPath(shape.translated(3, 3), paper::tint(paper::ink, shadowOpacity));
  p.fillPath(shape, Qt::white);
  QPen pen(paper::tint(paper::ink), border, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.strokePath(shape, pen);
  p.restore();
}

namespace {

struct TitledFonts {
  QFont title, caption;
  double spacing;
};
TitledFonts fontsOf(const Titled& t, const QPaintDevice* device) {
  if (t.header) return {rounded(26, QFont::Black, device), rounded(13, QFont::Medium, device), 4};
  return {rounded(18, QFont::Black, device), rounded(12, QFont::Medium, device), 3};
}

}  // namespace

// Pass the device that will be painted on, since drawTitled takes its fonts from the painter's own
// device.
double titledHeight(const Titled& t, double width, const QPaintDevice* device) {
  auto f = fontsOf(t, device);
  double h = textHeight(f.title, t.title, width);
  if (!t.caption.isEmpty()) h += f.spacing + textHeight(f.caption, t.caption, width);
  return h;
}

void drawTitled(QPainter& p, const Titled& t, QPointF topLeft, double width) {
  auto f = fontsOf(t, p.device());
  double h = textHeight(f.title, t.title, width);
  drawText(p, QRectF(topLeft, QSizeF(width, h)), f.title, t.title);
  if (t.caption.isEmpty()) return;
  QPointF below = topLeft + QPointF(0, h + f.spacing);
  drawText(p, QRectF(below, QSizeF(width, textHeight(f.caption, t.caption, width))), f.caption, t.caption,
           0.7);
}

}  // namespace settings
