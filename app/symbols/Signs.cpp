/*
 * Draws small signs looked up by name. find searches kSigns, and the entry's function adds its
 * shapes to two paths on the 24-unit square: one to be stroked, one to be filled. drawInBox then
 * fits that square into the target box and paints both paths in the sign's colour. hasSign uses
 * the same lookup as drawSign, so the two agree on which names exist.
 */
#include "app/symbols/Signs.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <initializer_list>

namespace look {
namespace {

// Each sign is drawn on a 24-unit square, y down: lines stroked with round ends, small solid
// parts (eyes, dots, arrow heads, stars) filled.
struct Strokes {
  // `lines` is painted without a brush, so closed shapes in it stay hollow; `solid` is painted
  // without a pen, so the line weight does not thicken it.
  QPainterPath lines, solid;
};

// The outline through `corners`, closed.
void outline(QPainterPath& path, std::initializer_list<QPointF> corners) {
  path.addPolygon(QPolygonF(corners));
  path.closeSubpath();
}

void arrowHead(QPainterPath& solid, QPointF at, QPointF along) {
  QPointF across(-along.y(), along.x());
  outline(solid, {at + along * 2.8, at - along * 1.2 + across * 2.8, at - along * 1.2 - across * 2.8});
}

void star(QPainterPath& path, QPointF c, double r) {
  // The control points lie close to the centre and pull the four sides inwards, which leaves sharp
  // points at distance r. For r = 7.5, k is 1.2.
  double k = r * 0.16;
  path.moveTo(c.x(), c.y() - r);
  path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
  path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
  path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
  path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
  path.closeSubpath();
}

// A shape drawn upright about the origin, turned by `degrees` and set down at `at`.
QPainterPath placed(const QPainterPath& upright, double degrees, QPointF at) {
  QTransform t;
  // Qt applies the call made last to the points first, so the shape is turned about the origin and
  // then moved. In the other order `at` itself would be turned. Positive degrees turn clockwise on
  // screen: (0, -10) turned by 90 comes to (10, 0).
  t.translate(at.x(), at.y());
  t.rotate(degrees);
  return t.map(upright);
}

void bag(Strokes& s) {
  outline(s.lines, {{5, 9}, {19, 9}, {20, 21}, {4, 21}});
  s.lines.moveTo(8.5, 9);
  // The handle starts and ends on the bag's top edge. A curve does not reach its control points:
  // this one peaks at y 4.65, not 3.2.
  s.lines.cubicTo(8.5, 3.2, 15.5, 3.2, 15.5, 9);
}

void faceSmiling(Strokes& s) {
  // Radius 9.5 spans 2.5 to 21.5, which leaves room inside the square for half the line's width.
  s.lines.addEllipse(QPointF(12, 12), 9.5, 9.5);
  s.lines.moveTo(7.8, 14);
  s.lines.cubicTo(9.5, 17.8, 14.5, 17.8, 16.2, 14);
  s.solid.addEllipse(QPointF(8.9, 9.8), 1.2, 1.6);
  s.solid.addEllipse(QPointF(15.1, 9.8), 1.2, 1.6);
}

void pencilAndScribble(Strokes& s) {
  QPainterPath pencil;
  outline(pencil, {{0, 9}, {-2.2, 5}, {-2.2, -9}, {2.2, -9}, {2.2, 5}});
  pencil.moveTo(-2.2, 5);
  pencil.lineTo(2.2, 5);
  // Turned by 45 degrees, the tip at (0, 9) lands near (6.1, 14.9), down and to the left, just
  // above the scribble.
  s.lines.addPath(placed(pencil, 45, {12.5, 8.5}));
  s.lines.moveTo(3, 21);
  s.lines.cubicTo(6, 16.5, 8, 23.5, 11.5, 20);
  s.lines.cubicTo(15, 16.5, 17, 23, 21, 19);
}

void folder(Strokes& s) {
  outline(s.lines, {{3, 6}, {9.5, 6}, {11.5, 8.5}, {21, 8.5}, {21, 19.5}, {3, 19.5}});
  s.lines.moveTo(3, 11);
  s.lines.lineTo(21, 11);
}

void personCropCircle(Strokes& s) {
  s.lines.addEllipse(QPointF(12, 12), 9.5, 9.5);
  s.lines.addEllipse(QPointF(12, 9.5), 3.3, 3.3);
  s.lines.moveTo(6, 18.8);
  // The shoulders end about 9.1 from the centre, so their strokes meet the circle of radius 9.5.
  s.lines.cubicTo(7.5, 14.5, 16.5, 14.5, 18, 18.8);
}

void circlingArrows(Strokes& s) {
  QRectF round(5, 5, 14, 14);
  constexpr double pi = 3.14159265358979;
  // Angles run counterclockwise from the right and the sweep of -115 goes clockwise: one arc runs
  // from 150 to 35, the other from -30 to -145, leaving two gaps of 65 degrees for the heads.
  for (double from : {150.0, -30.0}) {
    // Without this move, arcTo would draw a straight line from the end of the previous arc.
    s.lines.arcMoveTo(round, from);
    s.lines.arcTo(round, from, -115);
    double end = (from - 115) * pi / 180;
    // The sine is subtracted because y points down. The direction passed below is the clockwise
    // tangent at that point and has length 1, as arrowHead needs.
    QPointF at(12 + 7 * std::cos(end), 12 - 7 * std::sin(end));
    arrowHead(s.solid, at, QPointF(std::sin(end), std::cos(end)));
  }
}

void globe(Strokes& s) {
  s.lines.addEllipse(QPointF(12, 12), 9.5, 9.5);
  s.lines.addEllipse(QPointF(12, 12), 4, 9.5);
  s.lines.moveTo(2.5, 12);
  s.lines.lineTo(21.5, 12);
  // At 5 units from the middle the circle reaches from about x 3.9 to 20.1, so these lines end
  // just inside its edge.
  for (double y : {7.0, 17.0}) {
    s.lines.moveTo(4.2, y);
    s.lines.lineTo(19.8, y);
  }
}

void puzzlePiece(Strokes& s) {
  s.lines.moveTo(4, 8.5);
  s.lines.lineTo(7.5, 8.5);
  // The control points reach past both ends of the curve, which makes the knob wider than its
  // neck; the one on the right side is built the same way.
  s.lines.cubicTo(6, 3.8, 14, 3.8, 12.5, 8.5);
  s.lines.lineTo(16, 8.5);
  s.lines.lineTo(16, 12);
  s.lines.cubicTo(20.7, 10.5, 20.7, 18.5, 16, 17);
  s.lines.lineTo(16, 20.5);
  s.lines.lineTo(4, 20.5);
  s.lines.closeSubpath();
}

void booksVertical(Strokes& s) {
  s.lines.addRect(QRectF(3, 5, 5, 15));
  s.lines.addRect(QRectF(8, 7, 5, 13));
  s.lines.moveTo(3, 8);
  s.lines.lineTo(8, 8);
  s.lines.moveTo(3, 17);
  s.lines.lineTo(8, 17);
  s.lines.moveTo(8, 10);
  s.lines.lineTo(13, 10);
  QPainterPath leaning;
  leaning.addRect(QRectF(-2.3, -7, 4.6, 14));
  // The negative angle tips the top to the left, so this book leans towards the other two.
  s.lines.addPath(placed(leaning, -16, {17.2, 13.2}));
}

void diamond(Strokes& s) { outline(s.lines, {{12, 2.5}, {21, 12}, {12, 21.5}, {3, 12}}); }

void highlighter(Strokes& s) {
  QPainterPath marker;
  marker.addRoundedRect(QRectF(-3, -10, 6, 12), 1.2, 1.2);
  marker.addRect(QRectF(-2.2, 2, 4.4, 3));
  outline(marker, {{-2.2, 5}, {2.2, 5}, {1, 8.5}, {-1.4, 7.5}});
  // The slanted tip comes down near (9.8, 17.2), above the line drawn at y 21.
  s.lines.addPath(placed(marker, 40, {14.5, 10}));
  s.lines.moveTo(3, 21);
  s.lines.lineTo(12, 21);
}

void sparkles(Strokes& s) {
  star(s.solid, {10, 13.5}, 7.5);
  star(s.solid, {18.5, 5.5}, 3.5);
  star(s.solid, {19, 17.5}, 2.4);
}

void infoCircle(Strokes& s) {
  s.lines.addEllipse(QPointF(12, 12), 9.5, 9.5);
  s.lines.moveTo(12, 10.8);
  s.lines.lineTo(12, 17);
  s.solid.addEllipse(QPointF(12, 7.3), 1.4, 1.4);
}

void scribble(Strokes& s) {
  s.lines.moveTo(3, 16);
  s.lines.cubicTo(4.5, 4, 9.5, 4, 9, 12);
  s.lines.cubicTo(8.5, 20.5, 14.5, 20.5, 15, 12);
  s.lines.cubicTo(15.5, 5, 20, 6, 21, 10);
}

void noteText(Strokes& s) {
  s.lines.addRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
  for (auto [y, end] : {std::pair{8.0, 16.0}, {12.0, 16.0}, {16.0, 13.0}}) {
    s.lines.moveTo(8, y);
    s.lines.lineTo(end, y);
  }
}

void pin(Strokes& s) {
  QPainterPath upright;
  upright.addRoundedRect(QRectF(-4.5, -10, 9, 2.6), 1.2, 1.2);
  upright.moveTo(-2.3, -7.4);
  upright.lineTo(-2.3, -3);
  upright.moveTo(2.3, -7.4);
  upright.lineTo(2.3, -3);
  upright.addRoundedRect(QRectF(-5, -3, 10, 2.6), 1.2, 1.2);
  upright.moveTo(0, -0.4);
  upright.lineTo(0, 10);
  // The needle's end at (0, 10) turns to about (6.3, 20.2), so the pin points down and to the
  // left.
  s.lines.addPath(placed(upright, 35, {12, 12}));
}

void handPointing(Strokes& s) {
  QPainterPath hand;
  hand.moveTo(-1.8, 2);
  hand.lineTo(-1.8, -8);
  hand.cubicTo(-1.8, -10.6, 1.8, -10.6, 1.8, -8);
  hand.lineTo(1.8, -1.5);
  hand.cubicTo(1.8, -3.4, 4.7, -3.4, 4.7, -1.2);
  hand.cubicTo(4.7, -2.9, 7.4, -2.9, 7.4, -0.6);
  hand.lineTo(7.4, 4);
  hand.cubicTo(7.4, 8.6, 4.8, 10, 2.2, 10);
  hand.lineTo(0.2, 10);
  hand.cubicTo(-2.2, 10, -3, 8.4, -4.4, 6.2);
  hand.lineTo(-6.4, 3.2);
  hand.cubicTo(-7.2, 1.8, -5.6, 0.6, -4.4, 1.8);
  hand.lineTo(-1.8, 4.4);
  // The path is left open at the finger's left side. Turning by -32 degrees tips the fingertip up
  // and to the left.
  s.lines.addPath(placed(hand, -32, {12.6, 12.4}));
}

void squareStack(Strokes& s) {
  // Two sheets, the one behind showing past the front one's top and right, so the stack reads
  // apart from the bag's box and handle at a postmark's size.
  s.lines.addRoundedRect(QRectF(3, 9, 13, 12), 2.2, 2.2);
  // Only the visible part of the back sheet is traced, from the front sheet's top edge to its
  // right edge. Nothing is filled here, so a whole outline would show through the front sheet.
  s.lines.moveTo(8, 9);
  s.lines.lineTo(8, 6.2);
  s.lines.quadTo(8, 4, 10.2, 4);
  s.lines.lineTo(18.8, 4);
  s.lines.quadTo(21, 4, 21, 6.2);
  s.lines.lineTo(21, 13.8);
  s.lines.quadTo(21, 16, 18.8, 16);
  s.lines.lineTo(16, 16);
}

struct Named {
  std::string_view name;
  void (*draw)(Strokes&);
};
// A new sign needs a drawing function and an entry here. Names are compared whole and with their
// case, and the first match wins.
constexpr Named kSigns[] = {
    {"bag", bag},
    {"face.smiling", faceSmiling},
    {"pencil.and.scribble", pencilAndScribble},
    {"folder", folder},
    {"person.crop.circle", personCropCircle},
    {"arrow.triangle.2.circlepath", circlingArrows},
    {"globe", globe},
    {"puzzlepiece.extension", puzzlePiece},
    {"books.vertical", booksVertical},
    {"diamond", diamond},
    {"highlighter", highlighter},
    {"sparkles", sparkles},
    {"info.circle", infoCircle},
    {"scribble", scribble},
    {"note.text", noteText},
    {"pin", pin},
    {"hand.point.up.left", handPointing},
    {"square.stack", squareStack},
};

const Named* find(std::string_view symbol) {
  for (const auto& named : kSigns)
    if (named.name == symbol) return &named;
  return nullptr;
}

}  // namespace

bool hasSign(std::string_view symbol) { return find(symbol) != nullptr; }

QPen signPen(const Sign& sign) {
  return QPen(sign.colour, sign.weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawInBox(QPainter& p, const Sign& sign, const QPainterPath& lines, const QPainterPath& solid) {
  // The shorter side decides: a box of 48 by 30 gives a scale of 1.25 and a sign 30 units wide and
  // high, centred.
  double scale = std::min(sign.box.width(), sign.box.height()) / 24;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The painter applies these in reverse: the square's middle (12, 12) goes to the origin, is
  // scaled there and then moves to the box's centre. The pen is scaled too, so a weight of 2 in a
  // 48-unit box draws 4 wide.
  p.translate(sign.box.center());
  p.scale(scale, scale);
  p.translate(-12, -12);
  p.setBrush(Qt::NoBrush);
  p.setPen(signPen(sign));
  p.drawPath(lines);
  p.setPen(Qt::NoPen);
  p.setBrush(sign.colour);
  p.drawPath(solid);
  p.restore();
}

void drawSign(QPainter& p, const Sign& sign) {
  const Named* named = find(sign.symbol);
  // An empty box, with a width or height of zero or less, draws nothing; drawInBox does not check
  // this itself.
  if (!named || sign.box.isEmpty()) return;
  Strokes s;
  named->draw(s);
  drawInBox(p, sign, s.lines, s.solid);
}

}  // namespace look
