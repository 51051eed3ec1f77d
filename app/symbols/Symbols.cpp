/*
 * Turns a symbol's name into a picture, either painted straight onto a QPainter or wrapped as a
 * QIcon. A name is looked up in one constant table, whose entry holds either a function that fills
 * an Art with paths or the name of a sign that drawSign paints instead. For an Art, drawSymbol
 * cuts the knocked-out strokes from the solid parts and hands lines and solids to drawInBox. Icons
 * take the same road: symbolIcon makes a DrawnIcon, which calls drawSymbol again for whatever size
 * is asked. A name that is not in the table draws nothing and gives a null icon.
 */
#include "app/symbols/Symbols.h"

#include <QIconEngine>
#include <QMimeType>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "app/lookvalues/Look.h"

namespace look {
namespace symbol_art {

// Like the signs, each symbol is drawn on a 24-unit square, y down: lines stroked with round ends,
// solid parts filled; `knockedOut` lines are cut out of the solid parts, so a mark shows through
// a filled shape.
struct Art {
  // The drawing functions append to these paths and never clear them, so they can build on one
  // another. A QPainterPath starts with the odd-even fill rule, under which overlapping solid
  // shapes would leave a hole where they meet; the solids within a drawing therefore do not
  // overlap.
  QPainterPath lines, solid, knockedOut;
};

// Needs at least one point, as the first is read before any check. The moveTo starts a fresh
// subpath, so nothing joins this line to what the path already held.
void polyline(QPainterPath& path, std::initializer_list<QPointF> points) {
  auto at = points.begin();
  path.moveTo(*at);
  for (++at; at != points.end(); ++at) path.lineTo(*at);
}

// Closing the subpath draws the edge back to the first corner, so callers list each corner once.
// It also makes that corner a proper join rather than two line ends lying on each other.
void polygon(QPainterPath& path, std::initializer_list<QPointF> corners) {
  polyline(path, corners);
  path.closeSubpath();
}

void line(QPainterPath& path, QPointF from, QPointF to) {
  path.moveTo(from);
  path.lineTo(to);
}

void circle(QPainterPath& path, QPointF centre, double radius) { path.addEllipse(centre, radius, radius); }

// A shape drawn upright about the origin, turned by `degrees` and set down at `at`.
QPainterPath turned(const QPainterPath& upright, double degrees, QPointF at) {
  // QTransform applies the operation added last to the points first, so a shape is turned about
  // its own origin and then moved. Swapping the two calls would swing `at` itself round the
  // origin. With y down, positive degrees turn clockwise.
  QTransform t;
  t.translate(at.x(), at.y());
  t.rotate(degrees);
  return t.map(upright);
}

// A solid arrow head at `at` pointing along the unit vector `along`.
void head(QPainterPath& solid, QPointF at, QPointF along) {
  // `along` turned by a quarter, giving the direction of the head's width. The tip lies 2.6 ahead
  // of `at` and the base 1.4 behind it, 2.8 to either side: pointing right from the origin gives
  // (2.6, 0), (-1.4, 2.8) and (-1.4, -2.8). A vector not of length one would stretch all of these.
  QPointF across(-along.y(), along.x());
  polygon(solid, {at + along * 2.6, at - along * 1.4 + across * 2.8, at - along * 1.4 - across * 2.8});
}

// A page with its top right corner folded down.
void page(QPainterPath& lines, const QRectF& r = {5.5, 2.5, 13, 19}) {
  // The fold keeps its size whatever the page's, so `r` must be wider and taller than 4.5. The
  // smallest page drawn here is 8 by 9.5.
  const double fold = 4.5;
  polygon(lines, {r.topLeft(),
                  {r.right() - fold, r.top()},
                  {r.right(), r.top() + fold},
                  r.bottomRight(),
                  r.bottomLeft()});
  // The flap's two inner edges and the crease, starting and ending on the corners where the
  // outline above was cut off.
  polyline(lines,
           {{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold}, {r.right(), r.top() + fold}});
}

void rows(QPainterPath& lines, double from, double to, std::initializer_list<double> ys) {
  for (double y : ys) line(lines, {from, y}, {to, y});
}

void chevronLeft(Art& a) { polyline(a.lines, {{15, 5}, {8, 12}, {15, 19}}); }
void chevronRight(Art& a) { polyline(a.lines, {{9, 5}, {16, 12}, {9, 19}}); }
void chevronDown(Art& a) { polyline(a.lines, {{5, 9}, {12, 16}, {19, 9}}); }

// A lens with its handle to the lower right; `plus` adds the upright of its sign.
void magnifier(Art& a, bool plus) {
  circle(a.lines, {10, 10}, 6.5);
  // The handle starts about 6.8 from the lens's centre, just past its radius of 6.5, so it touches
  // the rim without running into the glass.
  line(a.lines, {14.8, 14.8}, {20, 20});
  // Drawn for both signs: alone it is the minus, and with the upright it makes the plus.
  line(a.lines, {7, 10}, {13, 10});
  if (plus) line(a.lines, {10, 7}, {10, 13});
}
void magnifierMinus(Art& a) { magnifier(a, false); }
void magnifierPlus(Art& a) { magnifier(a, true); }

void arrowsApart(Art& a) {
  line(a.lines, {5, 5}, {19, 19});
  polyline(a.lines, {{5, 11}, {5, 5}, {11, 5}});
  polyline(a.lines, {{13, 19}, {19, 19}, {19, 13}});
}

void scissors(Art& a) {
  circle(a.lines, {7, 17.5}, 3);
  circle(a.lines, {17, 17.5}, 3);
  line(a.lines, {8.7, 15}, {16, 3.5});
  line(a.lines, {15.3, 15}, {8, 3.5});
}

void xmark(Art& a) {
  line(a.lines, {6, 6}, {18, 18});
  line(a.lines, {18, 6}, {6, 18});
}

void checkmark(Art& a) { polyline(a.lines, {{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}); }

void plus(Art& a) {
  line(a.lines, {12, 4}, {12, 20});
  line(a.lines, {4, 12}, {20, 12});
}

// A stem from the foot that forks into two arrows, up to the left and up to the right.
void branch(Art& a) {
  line(a.lines, {12, 21}, {12, 12.5});
  line(a.lines, {12, 12.5}, {5, 5.5});
  line(a.lines, {12, 12.5}, {19, 5.5});
  polyline(a.lines, {{5, 10.5}, {5, 5.5}, {10, 5.5}});
  polyline(a.lines, {{14, 5.5}, {19, 5.5}, {19, 10.5}});
}

// A chequered flag on its pole.
void flagCheckered(Art& a) {
  line(a.lines, {5.5, 2.5}, {5.5, 21.5});
  a.lines.addRect(QRectF(5.5, 4, 14, 9));
  // The field of 14 by 9 is split into four columns of 3.5 and two rows of 4.5. Squares with an
  // even sum are filled: columns 0 and 2 in the upper row, 1 and 3 in the lower.
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 4; ++column)
      if ((row + column) % 2 == 0) a.solid.addRect(QRectF(5.5 + column * 3.5, 4 + row * 4.5, 3.5, 4.5));
}

void minusCircle(Art& a) {
  circle(a.lines, {12, 12}, 9.5);
  line(a.lines, {7.5, 12}, {16.5, 12});
}

void checkmarkCircle(Art& a) {
  circle(a.lines, {12, 12}, 9.5);
  polyline(a.lines, {{7.5, 12.5}, {10.5, 15.5}, {16.5, 8.5}});
}

void checkmarkCircleFill(Art& a) {
  // The radius is 10 against 9.5 for the outlined circle, because a stroke reaches half its width
  // beyond the radius while a fill ends on it.
  circle(a.solid, {12, 12}, 10);
  polyline(a.knockedOut, {{7.5, 12.5}, {10.5, 15.5}, {16.5, 8.5}});
}

// The scalloped edge shared by the outlined and the filled seal, as a closed path about the
// square's centre.
QPainterPath seal() {
  QPainterPath edge;
  constexpr int kPoints = 24;
  // Corners alternate between radius 10 and 8.2, which makes twelve points: i = 0 is (22, 12), i =
  // 1 is about (19.9, 14.1). The last step, i = 24, comes back to the first corner, which works
  // only while kPoints is even; an odd count would end on the other radius.
  for (int i = 0; i <= kPoints; ++i) {
    double angle = i * 2 * 3.14159265358979 / kPoints;
    double r = i % 2 ? 8.2 : 10;
    QPointF at(12 + r * std::cos(angle), 12 + r * std::sin(angle));
    if (i == 0)
      edge.moveTo(at);
    else
      edge.lineTo(at);
  }
  edge.closeSubpath();
  return edge;
}

void checkmarkSeal(Art& a) {
  a.lines.addPath(seal());
  polyline(a.lines, {{7.8, 12.3}, {10.6, 15.1}, {16.2, 9}});
}

void checkmarkSealFill(Art& a) {
  a.solid.addPath(seal());
  // The same tick as on the outlined seal, but cut out of the fill. Move the points in both places
  // to keep the pair alike.
  polyline(a.knockedOut, {{7.8, 12.3}, {10.6, 15.1}, {16.2, 9}});
}

void ellipsisCircle(Art& a) {
  circle(a.lines, {12, 12}, 9.5);
  for (double x : {7.5, 12.0, 16.5}) circle(a.solid, {x, 12}, 1.4);
}

void warningTriangle(Art& a) {
  polygon(a.lines, {{12, 3}, {21.5, 20}, {2.5, 20}});
  line(a.lines, {12, 9}, {12, 14});
  circle(a.solid, {12, 17}, 1.2);
}

void warningTriangleFill(Art& a) {
  polygon(a.solid, {{12, 2.5}, {22, 20.5}, {2, 20.5}});
  line(a.knockedOut, {12, 9}, {12, 13.5});
  // A stroke a tenth of a unit long: its round ends turn it into a dot as wide as the pen, which
  // makes the foot of the exclamation mark.
  line(a.knockedOut, {12, 17}, {12, 17.1});
}

// A person's head and shoulders about `x`, the head's centre at `top` below the square's top.
void person(QPainterPath& lines, double x, double top, double size) {
  // `size` scales every measure from the head's centre, but not the thickness of the line. At size
  // 1 with the centre at (8, 8), the head has radius 2.9, the shoulders run from x 2.5 to 13.5 and
  // end at y 18.5.
  circle(lines, {x, top}, 2.9 * size);
  double foot = top + 10.5 * size;
  lines.moveTo(x - 5.5 * size, foot);
  // The control points lie above the curve, which peaks three quarters of the way towards them:
  // 5.25 * size below the head's centre, clear of the head's edge at 2.9 * size.
  lines.cubicTo(x - 5.5 * size, top + 3.5 * size, x + 5.5 * size, top + 3.5 * size, x + 5.5 * size, foot);
}

void twoPeople(Art& a) {
  person(a.lines, 8, 8, 1);
  // The smaller figure's centre is set lower so that both stand on nearly one line: 8 + 10.5 is
  // 18.5, and 9.5 + 10.5 * 0.85 is about 18.4.
  person(a.lines, 16.5, 9.5, 0.85);
}

void threePeople(Art& a) {
  person(a.lines, 5.5, 9.5, 0.7);
  person(a.lines, 18.5, 9.5, 0.7);
  // The middle figure is larger and higher, yet its foot at 16.95 stays level with the outer two
  // at 16.85.
  person(a.lines, 12, 7.5, 0.9);
}

void twoPeopleTalking(Art& a) {
  person(a.lines, 9, 9.5, 0.75);
  person(a.lines, 15, 9.5, 0.75);
  // Both boxes are centred on (0, 9.5), the height of the heads, with radii 2.5 and 4.5. Moving
  // them along x by 3 or 21 gives two arcs about one centre at either side.
  QRectF near(-2.5, 7, 5, 5), far(-4.5, 5, 9, 9);
  for (double side : {-1.0, 1.0}) {
    QPainterPath waves;
    // Qt counts arc angles against the clock from three o'clock. From 140 through 80 degrees is
    // centred on the left, from -40 on the right. Each arcTo needs an arcMoveTo with the same box
    // and angle before it, or a straight line would join it to the previous point.
    waves.arcMoveTo(near.translated(side < 0 ? 3 : 21, 0), side < 0 ? 140 : -40);
    waves.arcTo(near.translated(side < 0 ? 3 : 21, 0), side < 0 ? 140 : -40, 80);
    waves.arcMoveTo(far.translated(side < 0 ? 3 : 21, 0), side < 0 ? 140 : -40);
    waves.arcTo(far.translated(side < 0 ? 3 : 21, 0), side < 0 ? 140 : -40, 80);
    a.lines.addPath(waves);
  }
}

void personCropCircle(Art& a) {
  circle(a.lines, {12, 12}, 9.5);
  circle(a.lines, {12, 9.5}, 2.8);
  a.lines.moveTo(6.4, 18.6);
  a.lines.cubicTo(7.8, 14.6, 16.2, 14.6, 17.6, 18.6);
}

void personCropCircleFill(Art& a) {
  circle(a.solid, {12, 12}, 10);
  // Knocked-out paths are cut as strokes, so what goes is a ring along this circle and not the
  // whole disc inside it.
  circle(a.knockedOut, {12, 9.5}, 2.6);
  a.knockedOut.moveTo(6.8, 18.4);
  a.knockedOut.cubicTo(8.2, 14.8, 15.8, 14.8, 17.2, 18.4);
}

void laptop(Art& a) {
  a.lines.addRoundedRect(QRectF(5, 5, 14, 10), 1.5, 1.5);
  polyline(a.lines, {{2.5, 18.5}, {4, 16.5}, {20, 16.5}, {21.5, 18.5}});
  line(a.lines, {2.5, 18.5}, {21.5, 18.5});
}

void desktop(Art& a) {
  a.lines.addRoundedRect(QRectF(3, 3.5, 18, 12.5), 1.5, 1.5);
  line(a.lines, {12, 16}, {12, 20});
  line(a.lines, {8, 20}, {16, 20});
}

void tablet(Art& a) {
  a.lines.addRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
  line(a.lines, {10.5, 19}, {13.5, 19});
}

void phone(Art& a) {
  a.lines.addRoundedRect(QRectF(7, 2.5, 10, 19), 2.5, 2.5);
  line(a.lines, {10.8, 5}, {13.2, 5});
}

void chain(Art& a) {
  QPainterPath link;
  // Built about the origin because turned() rotates about it. The corner radius is half the
  // height, which makes the ends full half circles.
  link.addRoundedRect(QRectF(-6.5, -3, 13, 6), 3, 3);
  // Turned by -45 degrees, the links rise to the right. Their centres lie on that same diagonal
  // about 8.5 apart; as each is 13 long, they overlap by about 4.5 and look hooked together.
  a.lines.addPath(turned(link, -45, {9, 15}));
  a.lines.addPath(turned(link, -45, {15, 9}));
}

void padlock(Art& a) {
  a.lines.addRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
  a.lines.moveTo(8, 11);
  a.lines.lineTo(8, 7.5);
  // The shackle peaks at about y 3.5, not at the 2.2 of its control points, since a cubic only
  // leans towards them.
  a.lines.cubicTo(8, 2.2, 16, 2.2, 16, 7.5);
  a.lines.lineTo(16, 11);
}

void trash(Art& a) {
  line(a.lines, {4, 6.5}, {20, 6.5});
  polyline(a.lines, {{9.5, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {14.5, 6.5}});
  polyline(a.lines, {{6, 6.5}, {7.2, 21}, {16.8, 21}, {18, 6.5}});
  line(a.lines, {10, 10}, {10, 17.5});
  line(a.lines, {14, 10}, {14, 17.5});
}

// A box with its lid on and a handle slot on its front.
void archiveBox(Art& a) {
  polygon(a.lines, {{3, 4.5}, {21, 4.5}, {21, 9}, {3, 9}});
  polyline(a.lines, {{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}});
  line(a.lines, {9.5, 12.5}, {14.5, 12.5});
}

// One chevron up over one down: a menu that picks one of several.
void chevronUpDown(Art& a) {
  polyline(a.lines, {{7.5, 9.5}, {12, 5}, {16.5, 9.5}});
  polyline(a.lines, {{7.5, 14.5}, {12, 19}, {16.5, 14.5}});
}

void pencil(Art& a) {
  QPainterPath upright;
  // Drawn upright with the point downwards, then turned by 45 degrees clockwise, which brings the
  // tip from (0, 10.5) to about (4.6, 19.4), at the lower left.
  polygon(upright, {{0, 10.5}, {-2.6, 5.5}, {-2.6, -10}, {2.6, -10}, {2.6, 5.5}});
  line(upright, {-2.6, 5.5}, {2.6, 5.5});
  line(upright, {-2.6, -6.5}, {2.6, -6.5});
  a.lines.addPath(turned(upright, 45, {12, 12}));
}

void trayArrowDown(Art& a) {
  // The tray is the same open line as in trayArrowUp, with a gap from x 7.5 to 16.5 for the arrow.
  // A change to one belongs in the other too.
  polyline(a.lines, {{7.5, 10}, {4.5, 10}, {4.5, 21}, {19.5, 21}, {19.5, 10}, {16.5, 10}});
  line(a.lines, {12, 2.5}, {12, 15.5});
  polyline(a.lines, {{8, 11.5}, {12, 15.5}, {16, 11.5}});
}

void trayArrowUp(Art& a) {
  polyline(a.lines, {{7.5, 10}, {4.5, 10}, {4.5, 21}, {19.5, 21}, {19.5, 10}, {16.5, 10}});
  line(a.lines, {12, 15.5}, {12, 2.5});
  polyline(a.lines, {{8, 6.5}, {12, 2.5}, {16, 6.5}});
}

void arrowOutOfBox(Art& a) {
  polyline(
      a.lines,
      {{11, 4.5}, {6.5, 4.5}, {3.5, 7.5}, {3.5, 17.5}, {6.5, 20.5}, {16.5, 20.5}, {19.5, 17.5}, {19.5, 13}});
  line(a.lines, {10.5, 13.5}, {20.5, 3.5});
  polyline(a.lines, {{14, 3.5}, {20.5, 3.5}, {20.5, 10}});
}

void counterclockwise(Art& a) {
  // Against the clock from the lower left round to the upper left, where the head points on.
  QRectF round(4.5, 5, 15, 15);
  // A positive sweep runs against the clock: 190 + 290 is 480 degrees, which is 120 after a full
  // turn. kEnd below must follow if either number changes, or the head comes off the arc.
  a.lines.arcMoveTo(round, 190);
  a.lines.arcTo(round, 190, 290);
  constexpr double kEnd = 120.0 * 3.14159265358979 / 180;
  // The point at 120 degrees on a circle of radius 7.5 about (12, 12.5), the centre of `round`:
  // about (8.25, 6). The sine is subtracted because angles count upwards while y runs down.
  QPointF end(12 + 7.5 * std::cos(kEnd), 12.5 - 7.5 * std::sin(kEnd));
  // The circle's tangent in the direction of travel, which has length one as head() needs. Here it
  // is about (-0.87, 0.5), pointing left and down.
  head(a.solid, end, QPointF(-std::sin(kEnd), -std::cos(kEnd)));
}

// The mirror of the one against the clock: from the lower right round to the upper right.
void clockwise(Art& a) {
  QRectF round(4.5, 5, 15, 15);
  a.lines.arcMoveTo(round, 350);
  a.lines.arcTo(round, 350, -290);
  // The negative sweep runs with the clock: 350 - 290 is 60 degrees, ending at about (15.75, 6).
  // The tangent changes sign with the direction, so the head points right and down.
  constexpr double kEnd = 60.0 * 3.14159265358979 / 180;
  QPointF end(12 + 7.5 * std::cos(kEnd), 12.5 - 7.5 * std::sin(kEnd));
  head(a.solid, end, QPointF(std::sin(kEnd), std::cos(kEnd)));
}

void arrowUpRight(Art& a) {
  line(a.lines, {5.5, 18.5}, {18, 6});
  polyline(a.lines, {{8.5, 6}, {18, 6}, {18, 15.5}});
}

// A paper plane flying to the upper right, its fold cut out of the solid wings.
void paperPlaneFill(Art& a) {
  polygon(a.solid, {{21, 3}, {2.5, 10.5}, {9.5, 14.5}, {13.5, 21.5}});
  line(a.knockedOut, {20, 4}, {9.5, 14.5});
}

void compass(Art& a) {
  circle(a.lines, {12, 12}, 9.5);
  polygon(a.lines, {{16.5, 7.5}, {13.6, 13.6}, {7.5, 16.5}, {10.4, 10.4}});
  // Fills the half of the needle towards the upper right, reusing three corners of the outline so
  // the edges coincide.
  polygon(a.solid, {{16.5, 7.5}, {13.6, 13.6}, {10.4, 10.4}});
}

void cardOnCard(Art& a) {
  // Lines do not hide what lies behind them, so the card at the back is an open line that leaves
  // out the part the front card would cover. The other stacked shapes do the same.
  polyline(a.lines, {{7, 6.5}, {7, 3}, {21, 3}, {21, 16.5}, {18, 16.5}});
  a.lines.addRoundedRect(QRectF(3, 7, 15, 14), 2, 2);
  line(a.lines, {10.5, 10.5}, {10.5, 17.5});
  line(a.lines, {7, 14}, {14, 14});
}

// One opening quotation mark, its dot's centre at `at`, `size` 1 for a full square's.
void quoteMark(Art& a, QPointF at, double size) {
  // The dot is solid and the tail is a line, so `size` shrinks the tail's run but not its
  // thickness. At (7, 14.5) and size 1 the tail goes from (4.3, 14) up to (9.5, 7).
  circle(a.solid, at, 3 * size);
  a.lines.moveTo(at + QPointF(-2.7, -0.5) * size);
  a.lines.cubicTo(at + QPointF(-2.7, -4.5) * size, at + QPointF(-0.5, -6.5) * size,
                  at + QPointF(2.5, -7.5) * size);
}

void quoteOpening(Art& a) {
  quoteMark(a, {7, 14.5}, 1);
  quoteMark(a, {16, 14.5}, 1);
}

void textQuote(Art& a) {
  quoteMark(a, {4.5, 8.5}, 0.55);
  quoteMark(a, {9, 8.5}, 0.55);
  line(a.lines, {13.5, 6.5}, {20.5, 6.5});
  rows(a.lines, 3.5, 20.5, {12.5, 17.5});
}

// The tail hangs 4 below `r`, so the box must leave room for it. For the box {3, 4, 18, 13} with
// the tail on the left, it goes from (6.5, 17) down to (5, 21) and back up to (10.5, 17). The
// other side mirrors these offsets.
void bubble(QPainterPath& lines, const QRectF& r, bool tailLeft) {
  lines.addRoundedRect(r, 4, 4);
  double x = tailLeft ? r.left() + 3.5 : r.right() - 3.5, out = tailLeft ? -1.5 : 1.5, in = tailLeft ? 4 : -4;
  polyline(lines, {{x, r.bottom()}, {x + out, r.bottom() + 4}, {x + in, r.bottom()}});
}

void bubbleLeft(Art& a) { bubble(a.lines, {3, 4, 18, 13}, true); }

void textBubble(Art& a) {
  bubble(a.lines, {3, 4, 18, 13}, true);
  rows(a.lines, 7.5, 16.5, {8.5, 12.5});
}

void quoteBubble(Art& a) {
  bubble(a.lines, {3, 3.5, 18, 14}, true);
  quoteMark(a, {9.5, 11.5}, 0.6);
  quoteMark(a, {14.5, 11.5}, 0.6);
}

void roundBubble(Art& a) {
  a.lines.addEllipse(QRectF(3, 3, 18, 15));
  polyline(a.lines, {{6.5, 15.5}, {4.5, 21}, {10.5, 17.6}});
}

void twoBubbles(Art& a) {
  bubble(a.lines, {2.5, 3, 12.5, 9.5}, true);
  // The second bubble and its tail as one open line. It begins 2 to the right of the first
  // bubble's edge at x 15 and ends 2 below its bottom at y 12.5, so the two never cross.
  polyline(a.lines,
           {{17, 8}, {21.5, 8}, {21.5, 17}, {19, 17}, {19.5, 20.5}, {15.5, 17}, {10, 17}, {10, 14.5}});
}

// A plain bubble to the left before one with lines of words, its tail to the right.
void bubbleAndTextBubble(Art& a) {
  bubble(a.lines, {2.5, 3, 12.5, 9.5}, true);
  polyline(a.lines,
           {{17, 8}, {21.5, 8}, {21.5, 17}, {19, 17}, {19.5, 20.5}, {15.5, 17}, {10, 17}, {10, 14.5}});
  // Short rows, since the words must fit between the first bubble's edge at x 15 and the second's
  // at 21.5.
  rows(a.lines, 17, 19, {11.5, 14.5});
}

void heart(Art& a) {
  // The right half mirrors the left about x 12, each x becoming 24 - x, as 2.8 and 21.2. Control
  // points have to be changed in pairs to keep the heart even.
  a.lines.moveTo(12, 20.5);
  a.lines.cubicTo(4, 15, 2, 11, 2.8, 8);
  a.lines.cubicTo(3.8, 4.3, 9.5, 3.2, 12, 7.5);
  a.lines.cubicTo(14.5, 3.2, 20.2, 4.3, 21.2, 8);
  a.lines.cubicTo(22, 11, 20, 15, 12, 20.5);
}

// A key lying down, its bow to the left and two teeth under its far end.
void key(Art& a) {
  circle(a.lines, {7, 12}, 4.2);
  line(a.lines, {11.2, 12}, {21.5, 12});
  line(a.lines, {17.5, 12}, {17.5, 15.5});
  line(a.lines, {21, 12}, {21, 15});
}

void bookClosed(Art& a) {
  a.lines.addRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
  line(a.lines, {8.5, 2.5}, {8.5, 21.5});
}

void bookOpen(Art& a) {
  // `side` flips the offsets from the spine at x 12, so one set of numbers draws both pages. Each
  // runs from the top of the spine out, down and back to its foot; the spine itself is added once
  // afterwards.
  for (double side : {-1.0, 1.0}) {
    a.lines.moveTo(12, 6.5);
    a.lines.cubicTo(12 + side * 3, 4.5, 12 + side * 6.5, 4, 12 + side * 9.5, 4.5);
    a.lines.lineTo(12 + side * 9.5, 18.5);
    a.lines.cubicTo(12 + side * 6.5, 18, 12 + side * 3, 18.5, 12, 20.5);
  }
  line(a.lines, {12, 6.5}, {12, 20.5});
}

void letterBook(Art& a) {
  bookClosed(a);
  // The letter is centred on x 13.75, midway between the spine line at 8.5 and the cover's edge at
  // 19.
  polyline(a.lines, {{11, 16.5}, {13.75, 7.5}, {16.5, 16.5}});
  line(a.lines, {12, 13.5}, {15.5, 13.5});
}

void doc(Art& a) { page(a.lines); }

// A page in front of another.
void docOnDoc(Art& a) {
  polyline(a.lines, {{8.5, 17.5}, {4.5, 17.5}, {4.5, 2.5}, {15.5, 2.5}, {15.5, 6.5}});
  page(a.lines, {8.5, 6.5, 11, 15});
}

// A page with a zip running down its middle: a zip archive.
void docZipper(Art& a) {
  page(a.lines);
  line(a.lines, {12, 2.5}, {12, 12.5});
  // The teeth alternate, left at 4.5 and 8.5, right at 6.5 and 10.5, so they step down the middle
  // line every 2 units. The pull starts at 13, below the line's end.
  for (double y : {4.5, 8.5}) line(a.lines, {10.5, y}, {12, y});
  for (double y : {6.5, 10.5}) line(a.lines, {12, y}, {13.5, y});
  a.lines.addRoundedRect(QRectF(10.3, 13, 3.4, 4.5), 1, 1);
}

// A page on a clipboard, its clip at the top.
void docOnClipboard(Art& a) {
  polyline(a.lines, {{8.5, 4.5}, {4.5, 4.5}, {4.5, 21.5}, {19.5, 21.5}, {19.5, 4.5}, {15.5, 4.5}});
  a.lines.addRoundedRect(QRectF(8.5, 2.5, 7, 4), 1.2, 1.2);
  page(a.lines, {8, 9, 8, 9.5});
}

void docText(Art& a) {
  page(a.lines);
  rows(a.lines, 8.5, 15.5, {11, 14.5, 18});
}

void docPlainText(Art& a) {
  page(a.lines);
  line(a.lines, {8.5, 7}, {11, 7});
  rows(a.lines, 8.5, 15.5, {11, 14.5});
  line(a.lines, {8.5, 18}, {13, 18});
}

void docRichText(Art& a) {
  page(a.lines);
  a.lines.addRect(QRectF(8.5, 9.5, 7, 5));
  polyline(a.lines, {{8.5, 14.5}, {11, 12}, {12.5, 13.5}, {13.5, 12.5}, {15.5, 14.5}});
  line(a.lines, {8.5, 18}, {15.5, 18});
}

void docClock(Art& a) {
  page(a.lines, {3.5, 2.5, 12, 17});
  rows(a.lines, 6.5, 10.5, {10, 13.5});
  circle(a.lines, {16.5, 16.5}, 5);
  polyline(a.lines, {{16.5, 13.8}, {16.5, 16.5}, {18.5, 17.8}});
}

void newspaper(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 4, 19, 16), 1.5, 1.5);
  line(a.lines, {5.5, 7.5}, {18.5, 7.5});
  a.lines.addRect(QRectF(5.5, 10.5, 5.5, 6));
  rows(a.lines, 13.5, 18.5, {11, 14, 17});
}

void magazine(Art& a) {
  a.lines.addRoundedRect(QRectF(5, 2.5, 14, 19), 1.5, 1.5);
  line(a.lines, {8, 6}, {16, 6});
  a.lines.addRoundedRect(QRectF(8, 9, 8, 9), 1, 1);
}

void filmStrip(Art& a) {
  a.lines.addRoundedRect(QRectF(3, 3.5, 18, 17), 1.5, 1.5);
  line(a.lines, {7, 3.5}, {7, 20.5});
  line(a.lines, {17, 3.5}, {17, 20.5});
  line(a.lines, {7, 12}, {17, 12});
  // Each y is the middle of a hole 1.8 high. The right column mirrors the left: 24 - 4.3 - 1.5 is
  // 18.2.
  for (double y : {6.5, 10.5, 14.5, 18.5}) {
    a.solid.addRect(QRectF(4.3, y - 0.9, 1.5, 1.8));
    a.solid.addRect(QRectF(18.2, y - 0.9, 1.5, 1.8));
  }
}

void movieCamera(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 7, 13, 10), 2, 2);
  polygon(a.lines, {{15.5, 10.5}, {21.5, 7.5}, {21.5, 16.5}, {15.5, 13.5}});
}

void television(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 4.5, 19, 13), 2, 2);
  line(a.lines, {7.5, 20.5}, {16.5, 20.5});
}

void playRectangle(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
  polygon(a.solid, {{10, 8.5}, {16, 12}, {10, 15.5}});
}

void microphone(Art& a) {
  a.lines.addRoundedRect(QRectF(9, 2.5, 6, 11), 3, 3);
  a.lines.moveTo(6, 10);
  // The cradle's lowest point is y 16, three quarters of the way from 10 to the control points'
  // 18. The stand starts just under it.
  a.lines.cubicTo(6, 18, 18, 18, 18, 10);
  line(a.lines, {12, 16.5}, {12, 21});
  line(a.lines, {8.5, 21}, {15.5, 21});
}

void waveform(Art& a) {
  // Pairs of a bar's x and its full height, centred on y 12: {10, 14} runs from 5 to 19.
  const std::pair<double, double> bars[] = {{3, 3}, {6.5, 8}, {10, 14}, {13.5, 9}, {17, 12}, {20.5, 4}};
  for (auto [x, height] : bars) line(a.lines, {x, 12 - height / 2}, {x, 12 + height / 2});
}

void radio(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 8, 19, 13), 2, 2);
  circle(a.lines, {8, 14.5}, 3);
  rows(a.lines, 14, 18.5, {12, 15, 18});
  line(a.lines, {6, 8}, {17, 3});
}

void radioWaves(Art& a) {
  circle(a.solid, {12, 12}, 2);
  // Two pairs of arcs, each spanning 80 degrees: from -40 to 40 on the right and from 140 to 220
  // on the left.
  for (double r : {5.0, 9.0}) {
    QRectF round(12 - r, 12 - r, 2 * r, 2 * r);
    a.lines.arcMoveTo(round, -40);
    a.lines.arcTo(round, -40, 80);
    a.lines.arcMoveTo(round, 140);
    a.lines.arcTo(round, 140, 80);
  }
}

void envelope(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
  polyline(a.lines, {{3.5, 6.5}, {12, 13}, {20.5, 6.5}});
}

void envelopeOpen(Art& a) {
  polygon(a.lines, {{2.5, 10}, {12, 3}, {21.5, 10}, {21.5, 20.5}, {2.5, 20.5}});
  polyline(a.lines, {{2.5, 10}, {12, 16}, {21.5, 10}});
}

void palette(Art& a) {
  // Each curve starts where the one before it ended, and the last returns to (12, 3), so the
  // outline closes without a closing call. The third curve bends inwards and makes the notch at
  // the lower right.
  a.lines.moveTo(12, 3);
  a.lines.cubicTo(17.5, 3, 21.5, 6.8, 21.5, 11.5);
  a.lines.cubicTo(21.5, 14.5, 19, 15.2, 17, 14.6);
  a.lines.cubicTo(15, 14, 13.5, 15.5, 14.5, 17.5);
  a.lines.cubicTo(15.5, 19.5, 14.5, 21, 12, 21);
  a.lines.cubicTo(6.5, 21, 2.5, 17, 2.5, 12);
  a.lines.cubicTo(2.5, 7, 6.5, 3, 12, 3);
  for (QPointF dot : {QPointF(7.5, 10), QPointF(11.5, 7.3), QPointF(16, 8.5), QPointF(7.5, 15.3)})
    circle(a.solid, dot, 1.6);
}

void foldedMap(Art& a) {
  polygon(a.lines,
          {{2.5, 5.5}, {8.5, 3.5}, {15.5, 6}, {21.5, 4}, {21.5, 18.5}, {15.5, 20.5}, {8.5, 18}, {2.5, 20}});
  // The creases end on corners of the outline above, so moving such a corner means moving the
  // crease's end with it.
  line(a.lines, {8.5, 3.5}, {8.5, 18});
  line(a.lines, {15.5, 6}, {15.5, 20.5});
}

void tableCells(Art& a) {
  a.lines.addRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
  rows(a.lines, 3, 21, {9.5, 14.5});
  line(a.lines, {9, 4.5}, {9, 19.5});
  line(a.lines, {15, 4.5}, {15, 19.5});
}

void presentation(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 2.5, 19, 12), 1.5, 1.5);
  a.solid.addRect(QRectF(5.5, 5.5, 13, 6));
  circle(a.solid, {12, 17.2}, 1.9);
  a.solid.moveTo(8, 22);
  a.solid.cubicTo(8, 18.6, 16, 18.6, 16, 22);
  a.solid.closeSubpath();
}

void paragraph(Art& a) {
  a.solid.moveTo(12, 4);
  a.solid.lineTo(9.5, 4);
  a.solid.cubicTo(6.5, 4, 5, 6, 5, 8);
  a.solid.cubicTo(5, 10, 6.5, 12, 9.5, 12);
  a.solid.lineTo(12, 12);
  // Closes the bowl along x 12, where the first upright is then drawn over its straight edge.
  a.solid.closeSubpath();
  line(a.lines, {12, 4}, {12, 20});
  line(a.lines, {16, 4}, {16, 20});
  line(a.lines, {9.5, 4}, {18.5, 4});
}

void hammer(Art& a) {
  QPainterPath head;
  head.addRoundedRect(QRectF(-7, -2.8, 14, 5.6), 1.2, 1.2);
  a.lines.addPath(turned(head, -45, {8.5, 8.5}));
  // The handle starts about 2.83 from the head's centre. Half the head's thickness is 2.8, so it
  // begins right at the edge and does not show inside the head.
  line(a.lines, {10.5, 10.5}, {20.5, 20.5});
}

void lightbulb(Art& a) {
  a.lines.moveTo(9, 16);
  a.lines.cubicTo(9, 13, 5.5, 12, 5.5, 8.5);
  a.lines.cubicTo(5.5, 4.8, 8.5, 2.5, 12, 2.5);
  a.lines.cubicTo(15.5, 2.5, 18.5, 4.8, 18.5, 8.5);
  a.lines.cubicTo(18.5, 12, 15, 13, 15, 16);
  a.lines.closeSubpath();
  line(a.lines, {9, 18.5}, {15, 18.5});
  line(a.lines, {10, 21}, {14, 21});
}

void columns(Art& a) {
  polygon(a.lines, {{2.5, 8}, {12, 3}, {21.5, 8}});
  for (double x : {5.5, 10.0, 14.0, 18.5}) line(a.lines, {x, 10.5}, {x, 17.5});
  line(a.lines, {2.5, 20.5}, {21.5, 20.5});
}

void mortarboard(Art& a) {
  polygon(a.lines, {{12, 4}, {22, 9}, {12, 14}, {2, 9}});
  a.lines.moveTo(6, 11);
  a.lines.lineTo(6, 15.5);
  a.lines.cubicTo(9, 19, 15, 19, 18, 15.5);
  a.lines.lineTo(18, 11);
  line(a.lines, {20.5, 10}, {20.5, 15.5});
}

void code(Art& a) {
  polyline(a.lines, {{8, 7}, {3, 12}, {8, 17}});
  polyline(a.lines, {{16, 7}, {21, 12}, {16, 17}});
  line(a.lines, {14, 4.5}, {10, 19.5});
}

void layersUp(Art& a) {
  polygon(a.lines, {{12, 3}, {21, 8}, {12, 13}, {3, 8}});
  polyline(a.lines, {{3, 12}, {12, 17}, {21, 12}});
  polyline(a.lines, {{3, 16}, {12, 21}, {21, 16}});
}

void picture(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 2, 2);
  polyline(a.lines, {{2.5, 17}, {8.5, 11}, {13, 15.5}, {16, 12.5}, {21.5, 18}});
  circle(a.solid, {16, 9}, 1.8);
}

// A picture with a plus at its lower right: pictures to add.
void pictureBadgePlus(Art& a) {
  // The frame is left open at the lower right, stopping at (13.5, 17.5) and (19.5, 11.5), to make
  // room for the plus centred on (18.5, 17.5).
  polyline(a.lines, {{13.5, 17.5}, {2.5, 17.5}, {2.5, 3.5}, {19.5, 3.5}, {19.5, 11.5}});
  polyline(a.lines, {{2.5, 15}, {7.5, 10}, {11, 13.5}});
  circle(a.solid, {14.5, 8}, 1.6);
  line(a.lines, {18.5, 13.5}, {18.5, 21.5});
  line(a.lines, {14.5, 17.5}, {22.5, 17.5});
}

void braces(Art& a) {
  for (double side : {-1.0, 1.0}) {
    // Lets both braces share the left one's numbers: for side -1 it returns `at` unchanged, for
    // side 1 it returns 24 - at, so 4.5 becomes 19.5.
    auto x = [side](double at) { return 12 + side * (12 - at); };
    a.lines.moveTo(x(9.5), 3.5);
    a.lines.cubicTo(x(6.5), 3.5, x(7.5), 5.5, x(7.5), 9);
    a.lines.cubicTo(x(7.5), 11, x(7), 12, x(4.5), 12);
    a.lines.cubicTo(x(7), 12, x(7.5), 13, x(7.5), 15);
    a.lines.cubicTo(x(7.5), 18.5, x(6.5), 20.5, x(9.5), 20.5);
  }
}

void alignLeft(Art& a) {
  line(a.lines, {4, 6}, {20, 6});
  line(a.lines, {4, 10}, {15, 10});
  line(a.lines, {4, 14}, {20, 14});
  line(a.lines, {4, 18}, {12, 18});
}

void bulletList(Art& a) {
  a.lines.addRoundedRect(QRectF(2.5, 3.5, 19, 17), 2.5, 2.5);
  for (double y : {8.5, 12.0, 15.5}) {
    circle(a.solid, {7, y}, 1.1);
    line(a.lines, {10, y}, {18, y});
  }
}

void paperclip(Art& a) {
  a.lines.moveTo(15.5, 8);
  a.lines.lineTo(15.5, 17);
  a.lines.cubicTo(15.5, 21.5, 8.5, 21.5, 8.5, 17);
  a.lines.lineTo(8.5, 5.5);
  a.lines.cubicTo(8.5, 2.3, 13, 2.3, 13, 5.5);
  a.lines.lineTo(13, 16);
  a.lines.cubicTo(13, 17.8, 11, 17.8, 11, 16);
  a.lines.lineTo(11, 8);
}

// The folder of the signs, as one outline.
void folderOutline(QPainterPath& path) {
  polygon(path, {{3, 6}, {9.5, 6}, {11.5, 8.5}, {21, 8.5}, {21, 19.5}, {3, 19.5}});
}

void folderFill(Art& a) {
  // Filled and also stroked along the same outline. The stroke rounds the corners and adds half
  // its width all round, so the folder is as large as the outlined one in folderPlus.
  folderOutline(a.solid);
  folderOutline(a.lines);
}

void folderPlus(Art& a) {
  folderOutline(a.lines);
  line(a.lines, {12, 11.5}, {12, 17});
  line(a.lines, {9.25, 14.25}, {14.75, 14.25});
}

void squareOnSquare(Art& a) {
  polyline(a.lines, {{8.5, 8.5}, {8.5, 2.5}, {21.5, 2.5}, {21.5, 15.5}, {15.5, 15.5}});
  a.lines.addRoundedRect(QRectF(2.5, 8.5, 13, 13), 2, 2);
}

void dashedRectangle(Art& a) {
  const QRectF r(3, 5, 18, 14);
  const double dash = 2.6, gap = 2.4;
  // Lays the dashes as separate lines in the path, since the pen is shared by the whole drawing.
  // `from` and `to` must differ, as the direction is divided by their distance.
  auto dashes = [&](QPointF from, QPointF to) {
    QPointF along = to - from;
    double length = std::hypot(along.x(), along.y());
    along /= length;
    // Each step is 2.6 + 2.4 = 5. A side of 18 gets dashes at 0, 5, 10 and 15, the last ending at
    // 17.6; a side of 14 gets three. The min keeps a last dash inside the side for other lengths:
    // at 16 it would run from 15 to 16.
    for (double at = 0; at < length; at += dash + gap)
      line(a.lines, from + along * at, from + along * std::min(at + dash, length));
  };
  dashes(r.topLeft(), r.topRight());
  dashes(r.topRight(), r.bottomRight());
  dashes(r.bottomRight(), r.bottomLeft());
  dashes(r.bottomLeft(), r.topLeft());
}

void dashedCircle(Art& a) {
  QRectF round(2.5, 2.5, 19, 19);
  // Ten arcs of 20 degrees, one every 36, leaving gaps of 16 and closing evenly after the full
  // turn.
  for (int i = 0; i < 10; ++i) {
    a.lines.arcMoveTo(round, i * 36.0);
    a.lines.arcTo(round, i * 36.0, 20);
  }
}

void letters(Art& a) {
  polyline(a.lines, {{3, 19}, {8, 5}, {13, 19}});
  line(a.lines, {5, 14.5}, {11, 14.5});
  // The bowl's right edge, 17.3 + 2.9 = 20.2, is the x of the upright drawn next, so the two
  // touch.
  a.lines.addEllipse(QPointF(17.3, 15.7), 2.9, 3.3);
  line(a.lines, {20.2, 11.8}, {20.2, 19});
}

// An eye wide open: its lids meet at the corners round the iris and its pupil.
void eye(Art& a) {
  a.lines.moveTo(2.5, 12);
  // The lids reach about y 7.1 and 16.9 at the middle, leaving room for the iris, which spans 8.4
  // to 15.6.
  a.lines.cubicTo(6, 5.5, 18, 5.5, 21.5, 12);
  a.lines.cubicTo(18, 18.5, 6, 18.5, 2.5, 12);
  circle(a.lines, {12, 12}, 3.6);
  circle(a.solid, {12, 12}, 1.3);
}

// The eye struck through from its upper left: what is shown gets hidden.
void eyeSlash(Art& a) {
  eye(a);
  line(a.lines, {4, 3.5}, {20, 20.5});
}

// One row of the table. When `draw` is null, `sign` must name the sign to paint in its place; when
// `draw` is set, `sign` is not read.
struct Named {
  std::string_view name;
  void (*draw)(Art&) = nullptr;
  std::string_view sign = {};  // drawn by the signs instead
};

// Names sharing a drawing are the names the Zotero item types and the cards give the same thing.
const Named kSymbols[] = {
    // The cards' kinds.
    {"globe", nullptr, "globe"},
    {"play.rectangle", playRectangle},
    {"book.closed", bookClosed},
    {"doc.text", docText},
    {"chevron.left.forwardslash.chevron.right", code},
    {"bubble.left", bubbleLeft},
    {"photo", picture},
    {"doc.richtext", docRichText},
    {"quote.opening", quoteOpening},
    {"diamond", nullptr, "diamond"},
    {"rectangle.stack", nullptr, "square.stack"},
    {"doc.plaintext", docPlainText},
    // The viewers' bar buttons.
    {"chevron.left", chevronLeft},
    {"xmark", xmark},
    {"safari", compass},
    {"plus.rectangle.on.rectangle", cardOnCard},
    {"arrow.counterclockwise", counterclockwise},
    {"arrow.up.forward.app", arrowOutOfBox},
    {"pencil", pencil},
    {"checkmark", checkmark},
    {"text.quote", textQuote},
    {"minus.magnifyingglass", magnifierMinus},
    {"plus.magnifyingglass", magnifierPlus},
    {"arrow.up.left.and.arrow.down.right", arrowsApart},
    {"doc.on.doc", docOnDoc},
    {"scissors", scissors},
    // Zotero's item types.
    {"paintpalette", palette},
    {"waveform", waveform},
    {"paragraphsign", paragraph},
    {"text.bubble", textBubble},
    {"book", bookOpen},
    {"hammer", hammer},
    {"person.2.wave.2", twoPeopleTalking},
    {"tablecells", tableCells},
    {"character.book.closed", letterBook},
    {"doc", doc},
    {"envelope", envelope},
    {"books.vertical", nullptr, "books.vertical"},
    {"film", filmStrip},
    {"bubble.left.and.bubble.right", twoBubbles},
    {"person.3", threePeople},
    {"message", roundBubble},
    {"mic", microphone},
    {"envelope.open", envelopeOpen},
    {"magazine", magazine},
    {"pencil.and.scribble", nullptr, "pencil.and.scribble"},
    {"map", foldedMap},
    {"newspaper", newspaper},
    {"lightbulb", lightbulb},
    {"dot.radiowaves.left.and.right", radioWaves},
    {"doc.badge.clock", docClock},
    {"rectangle.inset.filled.and.person.filled", presentation},
    {"radio", radio},
    {"checkmark.seal", checkmarkSeal},
    {"building.columns", columns},
    {"graduationcap", mortarboard},
    {"tv", television},
    {"video", movieCamera},
    // The import panel's rows and sources.
    {"square.stack.3d.up", layersUp},
    {"highlighter", nullptr, "highlighter"},
    // The export panel's buttons and the import panel's paperclip.
    {"text.alignleft", alignLeft},
    {"quote.bubble", quoteBubble},
    {"curlybraces", braces},
    {"list.bullet.rectangle", bulletList},
    {"square.and.arrow.down", trayArrowDown},
    {"square.and.arrow.up", trayArrowUp},
    {"paperclip", paperclip},
    // The Sync section's and the account's.
    {"exclamationmark.triangle", warningTriangle},
    {"person.2", twoPeople},
    {"checkmark.circle", checkmarkCircle},
    {"ellipsis.circle", ellipsisCircle},
    {"checkmark.seal.fill", checkmarkSealFill},
    {"person.crop.circle.fill", personCropCircleFill},
    {"laptopcomputer", laptop},
    {"pc", desktop},
    {"desktopcomputer", desktop},
    {"ipad", tablet},
    {"iphone", phone},
    {"link", chain},
    {"lock", padlock},
    {"minus.circle", minusCircle},
    {"plus", plus},
    {"arrow.triangle.branch", branch},
    {"flag.checkered", flagCheckered},
    {"doc.zipper", docZipper},
    {"doc.on.clipboard", docOnClipboard},
    {"photo.badge.plus", pictureBadgePlus},
    // The layers panel's rows.
    {"chevron.right", chevronRight},
    {"chevron.down", chevronDown},
    {"square.on.square", squareOnSquare},
    {"rectangle.dashed", dashedRectangle},
    {"circle.dashed", dashedCircle},
    {"textformat", letters},
    {"note.text", nullptr, "note.text"},
    {"face.smiling", nullptr, "face.smiling"},
    {"scribble", nullptr, "scribble"},
    // The settings' and the welcome's.
    {"trash", trash},
    {"archivebox", archiveBox},
    {"chevron.up.chevron.down", chevronUpDown},
    {"folder", nullptr, "folder"},
    {"folder.fill", folderFill},
    {"folder.badge.plus", folderPlus},
    {"arrow.triangle.2.circlepath", nullptr, "arrow.triangle.2.circlepath"},
    // The publish tab's password field.
    {"eye", eye},
    {"eye.slash", eyeSlash},
    // The publish tab's buttons, flash, trouble, option rows and password.
    {"arrow.up.right", arrowUpRight},
    {"paperplane.fill", paperPlaneFill},
    {"arrow.clockwise", clockwise},
    {"person.crop.circle", personCropCircle},
    {"exclamationmark.triangle.fill", warningTriangleFill},
    {"bubble.left.and.text.bubble.right", bubbleAndTextBubble},
    {"heart", heart},
    {"key", key},
    {"checkmark.circle.fill", checkmarkCircleFill},
};

// Compares exact names from the top, so a name entered twice would always give its first row. The
// pointer leads into the constant table and stays valid while the program runs; it is null for an
// unknown name.
const Named* find(std::string_view symbol) {
  for (const auto& named : kSymbols)
    if (named.name == symbol) return &named;
  return nullptr;
}

// Paints a drawing in ink, so it keeps its look at whatever size a view asks for.
class DrawnIcon : public QIconEngine {
 public:
  // Keeps a view and copies no characters, so it must be given the table's own name and not a
  // string that goes away.
  explicit DrawnIcon(std::string_view symbol) : symbol_(symbol) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // The ink is read at each paint and not stored in the icon. Disabled icons get 35% of its
    // opacity; the other modes look the same as the normal one.
    const Colour& ink = colours::paperInk;
    float opacity = float(ink.a * (mode == QIcon::Disabled ? 0.35 : 1));
    drawSymbol(
        *p, {symbol_, QRectF(rect), QColor::fromRgbF(float(ink.r), float(ink.g), float(ink.b), opacity), 2});
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // `size` is multiplied to get real pixels: 16 by 16 at a scale of 1.5 makes a pixmap of 24 by
    // 24.
    QPixmap drawn((QSizeF(size) * scale).toSize());
    // A new pixmap's contents are undefined, so it has to be cleared before the symbol is painted
    // over it.
    drawn.fill(Qt::transparent);
    {
      // The inner block ends the painter before the pixmap is changed and returned. The pixel
      // ratio is set only afterwards: while it is 1, drawn.rect() matches the painter's
      // coordinates, but with the ratio already set the symbol would be scaled twice.
      QPainter p(&drawn);
      paint(&p, drawn.rect(), mode, state);
    }
    drawn.setDevicePixelRatio(scale);
    return drawn;
  }
  // The symbol can be drawn at any size, so there is no nearest available one to offer.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // The copy shares the same view of the table's name. The caller owns the new engine.
  QIconEngine* clone() const override { return new DrawnIcon(symbol_); }
  QString key() const override { return QStringLiteral("vovadavare.symbol"); }
  // A string view need not end in a null character, so its length is passed along.
  QString iconName() override { return QString::fromUtf8(symbol_.data(), qsizetype(symbol_.size())); }
  // symbolIcon creates an engine only for a name it has found, so there is always something to
  // draw.
  bool isNull() override { return false; }

 private:
  std::string_view symbol_;  // a name of the table, which lives as long as the program
};

}  // namespace symbol_art

// Also true for names that are painted by the signs, since they have rows in the same table.
bool hasSymbol(std::string_view symbol) { return symbol_art::find(symbol) != nullptr; }

void drawSymbol(QPainter& p, const Sign& sign) {
  const auto* named = symbol_art::find(sign.symbol);
  // An unknown name or an empty box leaves the painter untouched; callers who need to know
  // beforehand can ask hasSymbol.
  if (!named || sign.box.isEmpty()) return;
  // Passes everything on but the name, which may differ: "rectangle.stack" is painted as the sign
  // "square.stack".
  if (!named->draw) return drawSign(p, {named->sign, sign.box, sign.colour, sign.weight});
  symbol_art::Art art;
  named->draw(art);
  QPainterPath solid = art.solid;
  // Subtraction works on areas, so the knocked-out lines are first widened into the shape that the
  // sign's pen would leave. The result has real holes, through which whatever is already behind
  // the symbol shows. Drawings with nothing to cut skip the work.
  if (!art.knockedOut.isEmpty())
    solid = solid.subtracted(QPainterPathStroker(signPen(sign)).createStroke(art.knockedOut));
  drawInBox(p, sign, art.lines, solid);
}

QIcon symbolIcon(const QString& symbol) {
  // The temporary string lives only until the end of this statement. The icon below is therefore
  // given named->name, which belongs to the table, and not the text that was searched for. The
  // QIcon takes ownership of the engine.
  const auto* named = symbol_art::find(symbol.toStdString());
  return named ? QIcon(new symbol_art::DrawnIcon(named->name)) : QIcon();
}

QIcon fileTypeIcon(const QMimeType& type) {
  // The desktop's own for the type where it has one: that is the icon its file manager shows.
  if (type.isValid()) {
    // The exact name is tried before the general one: for a zip archive, "application-zip" and
    // then "package-x-generic".
    for (const QString& name : {type.iconName(), type.genericIconName()})
      if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  // Reached for an invalid type or when the theme has neither icon. "doc" is in the table, so the
  // result is never a null icon.
  return symbolIcon(QStringLiteral("doc"));
}

}  // namespace look
