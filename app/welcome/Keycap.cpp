/*
 * Measures and paints keycaps, singly or in a row. keycapSize decides each cap's box, and the
 * painting, the row's width and the step from one cap to the next all take it from there, so a row
 * measured for a device is as wide as the one painted on it.
 */
#include "app/welcome/Keycap.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include "app/look/Paper.h"
#include "app/settings/ShopDrawing.h"

namespace welcome {
namespace {

namespace paper = look::paper;

// Counts graphemes, so a letter with a combining accent is one character. The finder answers -1
// past the end, which ends the loop; an empty label counts 0.
int characters(const QString& label) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

}  // namespace

QSizeF keycapSize(const QString& label, const QPaintDevice* device) {
  QFontMetricsF m(settings::rounded(13, QFont::Black, device));
  double width = std::max(26.0, std::ceil(m.horizontalAdvance(label)));
  // Added after the minimum, so a longer label gets at least 38: text 20 wide is raised to 26,
  // then padded to 38.
  if (characters(label) > 1) width += 12;
  return {width, 26};
}

void drawKeycap(QPainter& p, QPointF topLeft, const QString& label) {
  QRectF rect(topLeft, keycapSize(label, p.device()));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect, 6, 6);
  // The shadow reaches 2 points below the size that keycapSize reports.
  p.fillPath(shape.translated(0, 2), paper::tint(paper::ink, 0.9));
  p.fillPath(shape, paper::tint(paper::kraft));
  QPen pen(paper::tint(paper::ink), 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.strokePath(shape, pen);
  settings::drawText(p, rect, settings::rounded(13, QFont::Black, p.device()), label, 1, Qt::AlignCenter);
  p.restore();
}

double keycapsWidth(const std::vector<QString>& labels, double spacing, const QPaintDevice* device) {
  double width = 0;
  // Spacing goes before each cap but the first: three caps 26 wide, 6 apart, give 90, and an empty
  // list gives 0.
  for (size_t i = 0; i < labels.size(); ++i)
    width += keycapSize(labels[i], device).width() + (i ? spacing : 0);
  return width;
}

double drawKeycaps(QPainter& p, QPointF left, double middle, const std::vector<QString>& labels,
                   double spacing) {
  double x = left.x();
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) x += spacing;
    drawKeycap(p, QPointF(x, middle - 13), labels[i]);
    x += keycapSize(labels[i], p.device()).width();
  }
  return x - left.x();
}

}  // namespace welcome
