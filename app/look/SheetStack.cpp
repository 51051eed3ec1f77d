/*
 * Computes the pile of sheets in its own 64 × 70 space, turns it to face its screen edge and
 * paints it, and turns wheel movement into steps through the list. drawStack sets the transform
 * from pileToPanel, then paints what pileSheets lays out, one drawSheetEdge per sheet. Lift and
 * bob are passed in, so the caller can animate them. The pile functions keep no state, while
 * ScrollFlipper carries the distance scrolled from one event to the next.
 */
#include "app/look/SheetStack.h"

#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/look/Springs.h"
#include "app/look/ToolArt.h"

namespace look {

// An empty pile still shows one sheet. Clamping comes before the cast, so a huge count cannot
// overflow the int.
int stackCount(const StackState& s) { return static_cast<int>(std::clamp<size_t>(s.sheets, 1, 5)); }

// The resting lift runs from 9 closed to 26 fully open, 17.5 at half, so hovering over a fully
// open pile moves nothing.
double stackLift(const StackState& s) {
  if (s.hovering || s.pull > 0 || s.invite) return 26;
  return 9 + 17 * s.openness;
}

bool stackBobs(const StackState& s) { return s.invite && !s.reduceMotion && s.pull == 0 && !s.hovering; }

double bobOffset(double t) {
  using K = Keyframe::Kind;
  // The durations add up to 1.6, the period used in fmod below; change one and the other must
  // follow, or the cycle is cut short or stands still at its end.
  static const Keyframe keys[] = {{K::linear, 0, 0.9, {}},
                                  {K::spring, 12, 0.25, Spring::duration(0.5, 0.15)},
                                  {K::spring, 0, 0.45, Spring::duration(0.5, 0.3)}};
  return trackValue(0, keys, std::fmod(std::max(t, 0.0), 1.6));
}

double stackScale(ZazezSize size) {
  return size == ZazezSize::small ? 0.8 : size == ZazezSize::large ? 1.25 : 1.0;
}

std::vector<PileSheet> pileSheets(const StackState& s, double lift) {
  int n = stackCount(s);
  std::vector<PileSheet> out;
  // Counts down so that the front sheet, i = 0, comes last and is painted over the others.
  for (int i = n - 1; i >= 0; --i) {
    // With three sheets, lift 26 and no pull, the heights are 36, 33 and 30 from front to back.
    // Frames start at y = -10, so their bottoms hang at 26, 23 and 20.
    double h = lift + 10 - 3 * i + (i == 0 ? s.pull : 0);
    double x = 7 + 2.5 * i - 1.2 * (n - 1);
    double turn = i == 0 ? -1.5 * s.pull / 40 : (i % 2 ? -2.0 : 2.0);
    out.push_back({QRectF(x, -10, 50, h), turn, i == 0});
  }
  return out;
}

QSizeF stackPanelSize(const StackState& s) {
  double k = stackScale(s.size);
  bool side = s.edge == shell::ZazezEdge::left || s.edge == shell::ZazezEdge::right;
  return side ? QSizeF(70 * k, 64 * k) : QSizeF(64 * k, 70 * k);
}

QTransform pileToPanel(const StackState& s) {
  double k = stackScale(s.size);
  QSizeF panel = stackPanelSize(s);
  double angle = 0;
  switch (s.edge) {
    case shell::ZazezEdge::left:
      angle = -90;
      break;
    case shell::ZazezEdge::right:
      angle = 90;
      break;
    case shell::ZazezEdge::top:
      angle = 0;
      break;
    case shell::ZazezEdge::bottom:
      angle = 180;
      break;
  }
  QTransform t;
  // QTransform applies the last call first: scale, move the pile's centre (32, 35) to the origin,
  // turn, then move to the panel's centre. On the right edge the top line's middle (32, 0) lands
  // at (70k, 32k), on the panel's right side.
  t.translate(panel.width() / 2, panel.height() / 2);
  t.rotate(angle);
  t.translate(-32 * k, -35 * k);
  t.scale(k, k);
  return t;
}

void drawSheetEdge(QPainter& p, const QRectF& r, ZazezTheme theme, bool ruled) {
  bool pixel = theme == ZazezTheme::pixel;
  QColor paper = pixel ? qcolour(colours::paper) : QColor(Qt::white);
  Colour ink = pixel ? colours::pixelLine : colours::schoolLine;
  QPainterPath shape;
  // Square top corners, rounded bottom ones.
  double rad = std::min({3.0, r.width() / 2, r.height() / 2});
  shape.moveTo(r.topLeft());
  shape.lineTo(r.topRight());
  shape.lineTo(r.right(), r.bottom() - rad);
  shape.quadTo(r.bottomRight(), QPointF(r.right() - rad, r.bottom()));
  shape.lineTo(r.left() + rad, r.bottom());
  shape.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - rad));
  shape.closeSubpath();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(shape.translated(1.5, 1.5), qcolour(ink, 0.18));
  p.fillPath(shape, paper);
  if (ruled) {
    p.save();
    // Intersecting keeps any clip the caller has set, and the save around it leaves the outline
    // below unclipped.
    p.setClipPath(shape, Qt::IntersectClip);
    QPainterPath lines;
    if (!pixel) {
      for (double y = 16; y < r.height(); y += 6) {
        lines.moveTo(r.left(), r.top() + y);
        lines.lineTo(r.right(), r.top() + y);
      }
      p.strokePath(lines, QPen(QColor::fromRgbF(0.55f, 0.7f, 0.92f, 0.7f), 0.8));
      QPainterPath margin;
      margin.moveTo(r.left() + 9, r.top());
      margin.lineTo(r.left() + 9, r.bottom());
      p.strokePath(margin, QPen(QColor::fromRgbF(0.94f, 0.45f, 0.5f, 0.8f), 0.8));
    } else {
      for (double y = 14; y < r.height(); y += 5) {
        lines.moveTo(r.left(), r.top() + y);
        lines.lineTo(r.right(), r.top() + y);
      }
      for (double x = 3; x < r.width(); x += 5) {
        lines.moveTo(r.left() + x, r.top() + 14);
        lines.lineTo(r.left() + x, r.bottom());
      }
      p.strokePath(lines, QPen(QColor::fromRgbF(0.55f, 0.8f, 1.0f, 0.6f), 0.6));
    }
    p.restore();
  }
  QPen outline(qcolour(ink), 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  outline.setMiterLimit(10);
  p.strokePath(shape, outline);
  p.restore();
}

void drawStack(QPainter& p, const StackState& s, double lift, double bob) {
  p.save();
  p.setTransform(pileToPanel(s), true);
  // The bob is applied in pile coordinates, so it moves away from the edge whichever edge that is,
  // and scales with the pile.
  p.translate(0, bob);
  for (const auto& sheet : pileSheets(s, lift)) {
    p.save();
    // Each sheet swings about its top centre, so its lower end moves most.
    QPointF pivot(sheet.frame.center().x(), sheet.frame.top());
    p.translate(pivot);
    p.rotate(sheet.turn);
    p.translate(-pivot);
    drawSheetEdge(p, sheet.frame, s.theme, sheet.ruled);
    p.restore();
  }
  p.restore();
}

std::optional<int> ScrollFlipper::feed(bool precise, double d, Phase phase) {
  // Momentum is dropped before it reaches the running sum, so a flick stops flipping once the
  // fingers lift.
  if (phase == Phase::momentum) return std::nullopt;
  if (!precise) {
    if (d == 0) return std::nullopt;
    return d > 0 ? -1 : 1;
  }
  // Steps of 12 flip on the third, at 36; the 6 left over are discarded. Exactly 30 does not flip.
  // Without a began phase, the remainder of an earlier scroll still counts.
  if (phase == Phase::began) scrolled = 0;
  scrolled += d;
  if (std::abs(scrolled) <= 30) return std::nullopt;
  int step = scrolled > 0 ? -1 : 1;
  scrolled = 0;
  return step;
}

std::optional<int> ScrollFlipper::feed(const QWheelEvent& e) {
  Phase phase = Phase::none;
  switch (e.phase()) {
    case Qt::ScrollBegin:
      phase = Phase::began;
      break;
    case Qt::ScrollUpdate:
      phase = Phase::changed;
      break;
    case Qt::ScrollEnd:
      phase = Phase::ended;
      break;
    case Qt::ScrollMomentum:
      phase = Phase::momentum;
      break;
    case Qt::NoScrollPhase:
      break;
  }
  QPoint pixels = e.pixelDelta(), angle = e.angleDelta();
  // Both axes must be whole multiples of 120. An event with no movement passes this test too, and
  // feed then returns none for its zero delta.
  bool notch = angle.x() % 120 == 0 && angle.y() % 120 == 0;
  if (!pixels.isNull()) return feed(true, pixels.x() + pixels.y(), phase);
  // An angle of 60 counts as 15, so the third such event, at 45, is the first to pass 30.
  if (!notch) return feed(true, (angle.x() + angle.y()) / 4.0, phase);
  return feed(false, angle.x() + angle.y(), phase);
}

}  // namespace look
