/*
 * Converts the application's colours to QColor and paints the tools, desk art and trinkets with a
 * shared set of small path helpers. A drawing fills its parts from back to front and strokes a
 * part's outline after its fills, so that shading does not cover the line. The helpers change the
 * painter's pen freely, and the drawings that use them do so between save and restore. Fixed-size
 * tools use literal coordinates, while the art that takes w and h derives its points from them.
 */
#include "app/look/ToolArt.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace look {

// `alpha` scales the colour's own alpha rather than replacing it: a colour with a = 0.5 and alpha
// 0.6 comes out at 0.3.
QColor qcolour(const Colour& c, double alpha) {
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                          static_cast<float>(c.a * alpha));
}

QColor rgb(double r, double g, double b, double a) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(a));
}

namespace {

// Moves each channel the fraction f of its distance to `to`: 0.8 with f = 0.25 becomes 0.6 toward
// 0 and 0.85 toward 1. Alpha is kept. An invalid colour comes back still invalid, which is why
// highlighter and stickyPad test the result before filling with it.
QColor mixed(const QColor& c, double f, float to) {
  if (!c.isValid()) return c;
  auto m = [&](float v) { return static_cast<float>(v + (to - v) * f); };
  QColor s = c.toRgb();
  return QColor::fromRgbF(m(s.redF()), m(s.greenF()), m(s.blueF()), s.alphaF());
}

}  // namespace

QColor towardBlack(const QColor& c, double f) { return mixed(c, f, 0); }
QColor towardWhite(const QColor& c, double f) { return mixed(c, f, 1); }

namespace art {
namespace {

// Built on the first call and shared from then on, so the outlines of the fixed-colour tools do
// not convert the colour again each time.
const QColor& line() {
  static const QColor c = qcolour(colours::schoolLine);
  return c;
}

QColor white(double a) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(a)); }
QColor black(double a) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(a)); }

QPen strokeOf(const QColor& c, double width, Qt::PenCapStyle cap = Qt::RoundCap,
              Qt::PenJoinStyle join = Qt::RoundJoin) {
  QPen pen(c, width, Qt::SolidLine, cap, join);
  pen.setMiterLimit(10);
  return pen;
}

void outline(QPainter& p, const QPainterPath& path) { p.strokePath(path, strokeOf(line(), 1.1)); }
void heavy(QPainter& p, const QPainterPath& path, const QColor& c) { p.strokePath(path, strokeOf(c, 1.3)); }

QPainterPath rounded(double x, double y, double w, double h, double r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  return path;
}

QPainterPath rect(double x, double y, double w, double h) {
  QPainterPath path;
  path.addRect(QRectF(x, y, w, h));
  return path;
}

QPainterPath polygon(std::initializer_list<QPointF> pts) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(pts)));
  // addPolygon leaves the path open; closing it gives the last corner a proper join instead of two
  // line ends.
  path.closeSubpath();
  return path;
}

// Leaves its pen set on the painter, so it belongs inside a caller's save and restore.
void glint(QPainter& p, QPointF a, QPointF b, const QColor& c, double width) {
  p.setPen(strokeOf(c, width, Qt::RoundCap, Qt::MiterJoin));
  p.drawLine(a, b);
}

void fill(QPainter& p, const QPainterPath& path, const QColor& c) { p.fillPath(path, c); }

}  // namespace

QPainterPath star4(const QRectF& r) {
  double cx = r.center().x(), cy = r.center().y();
  // s is the reach of the points and k puts the curves' control points close to the centre, which
  // pulls the sides inward. For the eraser's 7 × 7 box at (4, 18), s is 3.5 and k 0.42, with the
  // top point at (7.5, 18) and the right one at (11, 21.5).
  double s = std::min(r.width(), r.height()) * 0.5, k = 0.12 * s;
  QPainterPath path({cx, cy - s});
  path.quadTo(cx + k, cy - k, cx + s, cy);
  path.quadTo(cx + k, cy + k, cx, cy + s);
  path.quadTo(cx - k, cy + k, cx - s, cy);
  path.quadTo(cx - k, cy - k, cx, cy - s);
  path.closeSubpath();
  return path;
}

void mechPencil(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The pencil points up, with its tip at y = 0; toolCursorPicture relies on this when it turns
  // the art. The lead runs to y = 4, half a point under the cone that starts at 3.5, so no gap
  // shows between them.
  fill(p, rect(5.4, 0, 1.2, 4), QColor(128, 128, 128));
  auto cone = polygon({{2.5, 10}, {4.6, 3.5}, {7.4, 3.5}, {9.5, 10}});
  fill(p, cone, qcolour(toolSilver));
  outline(p, cone);
  auto grip = rounded(1.5, 10, 9, 14, 1.5);
  fill(p, grip, QColor::fromRgbF(0.25f, 0.30f, 0.43f));
  // Four ridges, at y = 13, 16, 19 and 22; the step is a whole number, so the comparison with 22
  // is exact.
  for (double y = 13; y <= 22; y += 3) fill(p, rect(2, y, 8, 0.9), QColor::fromRgbF(0.36f, 0.42f, 0.56f));
  outline(p, grip);
  auto barrel = rounded(1.5, 24, 9, 20, 1.5);
  fill(p, barrel, qcolour(toolBlue));
  fill(p, rect(7, 24, 3.5, 20), qcolour(toolBlueShade));
  fill(p, rounded(5.4, 25, 1.8, 13, 0.9), qcolour(toolSilver));
  glint(p, {3.4, 26}, {3.4, 41}, white(0.85), 1.1);
  outline(p, barrel);
  auto end = rounded(2.5, 44, 7, 5.5, 2);
  fill(p, end, Qt::white);
  outline(p, end);
  p.restore();
}

void gelPen(QPainter& p, const QColor& ink) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  auto tip = polygon({{4.5, 0.5}, {6.6, 6}, {2.4, 6}});
  fill(p, tip, qcolour(toolSilver));
  outline(p, tip);
  auto barrel = rounded(1.2, 6, 6.6, 26, 1.5);
  fill(p, barrel, white(0.85));
  // The ink line goes over the translucent barrel but before the cap, which starts at y = 31 and
  // covers the barrel's last point.
  glint(p, {4.5, 8}, {4.5, 30}, ink, 1.8);
  outline(p, barrel);
  auto cap = rounded(0.8, 31, 7.4, 14, 2.5);
  fill(p, cap, ink);
  fill(p, rect(5.4, 32, 2.6, 12), black(0.15));
  glint(p, {2.6, 33}, {2.6, 42}, white(0.6), 1);
  outline(p, cap);
  p.restore();
}

void highlighter(QPainter& p, const QColor& ink) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  auto body = rounded(2, 15, 12, 28, 3.5);
  fill(p, body, QColor::fromRgbF(1.0f, 0.99f, 0.96f));
  fill(p, rect(2, 26, 12, 7), ink);
  fill(p, rect(10, 15, 4, 28), black(0.06));
  outline(p, body);
  auto cap = rounded(1, 1, 14, 16, 4.5);
  fill(p, cap, ink);
  QColor shade = towardBlack(ink, 0.12);
  // towardBlack hands an invalid ink back unchanged, and then the plain ink is used for the shaded
  // side.
  fill(p, rect(10, 2, 4.5, 14), shade.isValid() ? shade : ink);
  glint(p, {4, 4}, {4, 12}, white(0.85), 1.3);
  outline(p, cap);
  p.restore();
}

void schoolEraser(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  auto body = rounded(1, 1, 14, 32, 3);
  fill(p, body, Qt::white);
  p.save();
  // The sleeve's rectangles reach past the body, from x = 0 to 16.5 against its 1 to 15, and the
  // clip trims them to the rounded shape. Intersecting keeps any clip the caller has set. The
  // inner restore must come before the body's outline, or the outer half of that line would be cut
  // off.
  p.setClipPath(body, Qt::IntersectClip);
  fill(p, rect(0, 12, 16, 22), qcolour(toolBlue));
  fill(p, rect(10.5, 12, 6, 22), qcolour(toolBlueShade));
  fill(p, star4(QRectF(4, 18, 7, 7)), Qt::white);
  QPainterPath edge({0, 12});
  edge.lineTo(16, 12);
  outline(p, edge);
  p.restore();
  outline(p, body);
  p.restore();
}

void tweezers(QPainter& p, const QColor& lineColour, const QColor& metal) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // s mirrors one arm about x = 7: the inner top corner falls at 6.4 for -1 and at 7.6 for 1. The
  // band drawn afterwards hides the arms' ends at y = 40.
  for (double s : {-1.0, 1.0}) {
    QPainterPath arm({7 + 0.6 * s, 2});
    arm.lineTo(7 + 1.6 * s, 2);
    arm.quadTo(7 + 6.5 * s, 16, 7 + 5.5 * s, 40);
    arm.lineTo(7 + 2.5 * s, 40);
    arm.quadTo(7 + 3.5 * s, 16, 7 + 0.6 * s, 2);
    arm.closeSubpath();
    fill(p, arm, metal);
    heavy(p, arm, lineColour);
  }
  auto band = rounded(1, 38, 12, 5, 2);
  fill(p, band, metal);
  heavy(p, band, lineColour);
  glint(p, {3.2, 22}, {2.6, 32}, white(0.8), 1);
  p.restore();
}

void magnifyingGlass(QPainter& p, const QColor& lineColour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor brass = QColor::fromRgbF(0.84f, 0.66f, 0.3f);
  auto handle = rounded(14, 0, 8, 25, 3.5);
  fill(p, handle, QColor::fromRgbF(0.62f, 0.2f, 0.15f));
  heavy(p, handle, lineColour);
  glint(p, {16.3, 3}, {16.3, 20}, white(0.45), 1);
  auto collar = rounded(12.5, 22, 11, 6, 1.5);
  fill(p, collar, brass);
  heavy(p, collar, lineColour);
  QPainterPath outer, inner;
  outer.addEllipse(QRectF(3, 27, 30, 30));
  inner.addEllipse(QRectF(6.5, 30.5, 23, 23));
  QPainterPath ring = outer;
  ring.addPath(inner);
  // Odd-even filling leaves the inner circle out of the brass, so the glass, filled at alpha 0.35,
  // tints whatever lies behind the lens and not the ring's colour.
  ring.setFillRule(Qt::OddEvenFill);
  fill(p, ring, brass);
  heavy(p, outer, lineColour);
  fill(p, inner, QColor::fromRgbF(0.72f, 0.88f, 1.0f, 0.35f));
  heavy(p, inner, lineColour);
  // Qt's angles run counter-clockwise on screen, so y-down angles are negated.
  QPainterPath shine;
  // -195 is the same direction as 165, just above the leftmost point; sweeping -55 runs clockwise
  // to 110, a little left of the top.
  shine.arcMoveTo(QRectF(10, 34, 16, 16), -195);
  shine.arcTo(QRectF(10, 34, 16, 16), -195, -55);
  p.strokePath(shine, strokeOf(white(0.9), 2, Qt::RoundCap, Qt::MiterJoin));
  QPainterPath dot;
  dot.addEllipse(QRectF(21.5, 46, 2.4, 2.4));
  fill(p, dot, white(0.75));
  p.restore();
}

// Only moves the origin and never scales: a 12 × 50 drawing in a 20 × 60 box at (0, 0) shifts by
// (4, 5). A drawing larger than the box gets a negative shift and overhangs both sides equally.
// `draw` must not be empty, since calling an empty std::function throws.
void centred(QPainter& p, QSizeF size, const QRectF& box, const std::function<void(QPainter&)>& draw) {
  p.save();
  p.translate(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2);
  draw(p);
  p.restore();
}

void paperClip(QPainter& p, double w, double h, const QColor& lineColour, const QColor& metal) {
  // Four upright legs at x1 to x4, joined by three bends; the wire starts at the inner end on x3
  // and finishes on x1. Leg heights follow h but the bends' depth follows w, so the proportions
  // matter. A bend reaches three quarters of its control offset: with w = 10 and h = 50, the outer
  // top bend peaks at 7 - 5.85 = 1.15.
  double x1 = 0.18 * w, x2 = 0.42 * w, x3 = 0.62 * w, x4 = 0.82 * w;
  double y1 = 0.14 * h, y2 = 0.26 * h, y3 = 0.84 * h;
  QPainterPath wire({x3, 0.58 * h});
  wire.lineTo(x3, y2);
  wire.cubicTo(x3, y2 - 0.28 * w, x2, y2 - 0.28 * w, x2, y2);
  wire.lineTo(x2, y3);
  wire.cubicTo(x2, y3 + 0.5 * w, x4, y3 + 0.5 * w, x4, y3);
  wire.lineTo(x4, y1);
  wire.cubicTo(x4, y1 - 0.78 * w, x1, y1 - 0.78 * w, x1, y1);
  wire.lineTo(x1, 0.72 * h);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The wide stroke must come first; the metal one on top leaves 0.85 of the line colour showing
  // along each side.
  p.strokePath(wire, strokeOf(lineColour, 3.4));
  p.strokePath(wire, strokeOf(metal, 1.7));
  p.restore();
}

void pushpin(QPainter& p, double w, double h, const QColor& lineColour, const QColor& head) {
  // The head sits low and the needle points up. With w = 20 and h = 40, r is 0.42 × 16 = 6.72 and
  // the head's centre (10, 28.8), while the needle ends at y = 5.6.
  double r = std::min(0.4 * h, w) * 0.42, cx = 0.5 * w, cy = 0.72 * h;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath needle({cx, cy - r});
  needle.lineTo(cx, 0.14 * h);
  p.strokePath(needle, strokeOf(lineColour, 2.4, Qt::RoundCap, Qt::MiterJoin));
  p.strokePath(needle, strokeOf(QColor::fromRgbF(0.86f, 0.88f, 0.93f), 1, Qt::RoundCap, Qt::MiterJoin));
  QPainterPath ball;
  ball.addEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));
  fill(p, ball, head);
  p.strokePath(ball, strokeOf(lineColour, 1.4, Qt::FlatCap, Qt::MiterJoin));
  QPainterPath shine;
  shine.addEllipse(QRectF(cx - 0.05 * r, cy + 0.1 * r, 0.6 * r, 0.5 * r));
  fill(p, shine, white(0.8));
  p.restore();
}

void stickyPad(QPainter& p, double w, double h, const QColor& colour, const QColor& lineColour) {
  QColor shade = towardBlack(colour, 0.18);
  if (!shade.isValid()) shade = colour;
  QColor faint = lineColour;
  faint.setAlphaF(0.6f);
  QColor ruled = lineColour;
  ruled.setAlphaF(0.35f);
  // t is the sheets' top, s their side and c the cut of the folded corner. With w = 54 and h = 100
  // they are 51, 50 and 13.
  double t = 0.55 * h - 4, s = w - 4, c = 0.26 * s;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The lower sheet is drawn first so that the next one covers it. d takes its values from the
  // same literals it is compared with, so the equality test is exact.
  for (double d : {3.6, 1.8}) {
    auto note = rect(d == 3.6 ? 3 : 1.5, t + d, s, s);
    fill(p, note, shade);
    p.strokePath(note, strokeOf(faint, 0.9, Qt::FlatCap, Qt::MiterJoin));
  }
  auto top = polygon({{c, t}, {s, t}, {s, s + t}, {0, s + t}, {0, c + t}});
  fill(p, top, colour);
  fill(p, rect(0, 0.8 * s + t, s, 0.2 * s), black(0.08));
  p.setPen(strokeOf(ruled, 1, Qt::RoundCap, Qt::MiterJoin));
  // Each pair is a rule's height and length as fractions of s: with s = 50 the first rule lies 15
  // below the top edge and runs from x = 9 to 40.
  const double rules[3][2] = {{0.3, 0.62}, {0.46, 0.48}, {0.62, 0.56}};
  for (const auto& r : rules)
    p.drawLine(QPointF(0.18 * s, r[0] * s + t), QPointF(0.18 * s + r[1] * s, r[0] * s + t));
  p.strokePath(top, strokeOf(lineColour, 1.2, Qt::FlatCap, Qt::RoundJoin));
  // The fold fills the space between the sheet's diagonal cut and a curve bulging into the sheet.
  // It comes after the sheet's outline so that its own edge lies on top.
  QPainterPath corner({c, t});
  corner.quadTo(0.9 * c, t + 0.9 * c, 0, c + t);
  corner.lineTo(c, t);
  corner.closeSubpath();
  fill(p, corner, shade);
  p.strokePath(corner, strokeOf(lineColour, 1.1, Qt::FlatCap, Qt::RoundJoin));
  p.restore();
}

void zipTeeth(QPainter& p, double w, double h, const QColor& lineColour) {
  double a = h * 0.5 - 3.5;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, a, w, 7), QColor::fromRgbF(0.87f, 0.89f, 0.93f));
  for (double b = 0; b < w; b += 4.2) p.fillRect(QRectF(b, a, 2.2, 7), QColor::fromRgbF(0.74f, 0.77f, 0.83f));
  p.setPen(QPen(lineColour, 1));
  p.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
  p.restore();
}

void plaidLining(QPainter& p, double w, double h, Fabric fabric) {
  auto fc = fabricColours(fabric);
  p.fillRect(QRectF(0, 0, w, h), qcolour(fc.lining));
  double m = std::max(w, h);
  if (m <= 0) return;
  QPainterPath stripes;
  // With winding fill the crossings stay filled, where odd-even would leave holes. Gathering the
  // stripes in one path also keeps the crossings at the same 0.13 alpha; separate fills would
  // darken them.
  stripes.setFillRule(Qt::WindingFill);
  for (double x = 0; x == 0 || x < m; x += 14) {
    stripes.addRect(QRectF(x, 0, 3, h));
    stripes.addRect(QRectF(0, x, w, 3));
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  fill(p, stripes, qcolour(fc.colour, 0.13));
  p.restore();
}

void badgePin(QPainter& p, const QRectF& box, const QColor& fillColour, const QColor& lineColour,
              const std::function<void(QPainter&, const QRectF&)>& content) {
  // The disc is the largest circle that fits, centred: a 30 × 20 box gives a diameter of 20 with
  // its left edge 5 in.
  double d = std::min(box.width(), box.height());
  QRectF disc(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(disc);
  fill(p, circle, fillColour);
  // `content` receives the whole box, not the disc, and nothing clips it to the circle. It is
  // drawn under the rim and the shine, and a transform it leaves set would move both of them too.
  // An empty function is skipped.
  if (content) content(p, box);
  p.strokePath(circle, strokeOf(lineColour, 1.8, Qt::FlatCap, Qt::MiterJoin));
  // The outline runs from the rightmost point through the bottom; 0.55…0.72 of it is upper left.
  QRectF inset = disc.adjusted(3, 3, -3, -3);
  QPainterPath arc;
  arc.arcMoveTo(inset, -0.55 * 360);
  arc.arcTo(inset, -0.55 * 360, -0.17 * 360);
  p.strokePath(arc, strokeOf(white(0.75), 1.4, Qt::RoundCap, Qt::MiterJoin));
  p.restore();
}

}  // namespace art
}  // namespace look
