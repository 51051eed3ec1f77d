// Line drawings that stand for the symbol names the settings sidebar and the quest card's
// postmarks use ("bag", "globe", "scribble" …), drawn from the palette rather than an icon theme,
// so they take the ink or the postmark's red and print the same on every desktop.
#pragma once

#include <QColor>
#include <QPen>
#include <QRectF>
#include <string_view>

class QPainter;
class QPainterPath;

namespace look {

// How a sign is drawn: its name, the square it fills, its colour and the width of its lines in
// points at a 24-point square (they scale with the square).
struct Sign {
  std::string_view symbol;
  QRectF box;
  QColor colour;
  double weight = 2;
};

// Whether `symbol` has a drawing.
bool hasSign(std::string_view symbol);
// Draws the sign centred in its box, keeping its proportions; nothing for a name without one.
void drawSign(QPainter& p, const Sign& sign);
// The pen a sign's lines are drawn with, in the points of its 24-point square.
QPen signPen(const Sign& sign);
// `lines` stroked with signPen and `solid` filled in the sign's colour, both drawn in a 24-point
// square that is centred in the sign's box and scaled to it.
void drawInBox(QPainter& p, const Sign& sign, const QPainterPath& lines, const QPainterPath& solid);

}  // namespace look
