/*
 * Sets the search tab's lift, tilt and scale, and draws it at one of the four screen edges. The
 * artwork is laid out once, for the top edge in a 52 × 62 frame; toWindow turns that layout to the
 * real edge for both drawing and hit testing, so the two stay aligned. A Sprung animates one
 * number and keeps no clock, so callers pass the time in.
 */
#include "app/search/SearchTab.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

#include "app/look/ToolArt.h"

namespace search {

double tabLift(bool hovering, bool showing, double openness) {
  return hovering || showing ? 56 : 30 + 12 * openness;
}

double tabTilt(bool hovering) { return hovering ? -9 : 0; }

double Sprung::at(double now) const { return spring_.after(from_, target_, now - since_).position; }

// Repeating the current target must not restart the spring. The present state depends on the old
// start time and target, so it is taken before either is replaced.
void Sprung::aim(double target, double now) {
  if (target == target_) return;
  from_ = spring_.after(from_, target_, now - since_);
  since_ = now;
  target_ = target;
}

// A spring can cross its target at speed, so position alone would not show that it has stopped.
bool Sprung::resting(double now) const {
  auto state = spring_.after(from_, target_, now - since_);
  return std::abs(state.position - target_) < 0.01 && std::abs(state.velocity) < 0.01;
}

look::Spring liftSpring() { return look::Spring::response(0.32, 0.55); }
look::Spring tiltSpring() { return look::Spring::response(0.4, 0.4); }

double tabScale(shell::ZazezSize size) {
  switch (size) {
    case shell::ZazezSize::small:
      return 0.8;
    case shell::ZazezSize::large:
      return 1.25;
    case shell::ZazezSize::medium:
      break;
  }
  return 1;
}

namespace {

QSizeF outerFrame(const SearchTab& tab) {
  double s = tabScale(tab.size);
  bool side = tab.edge == shell::ZazezEdge::left || tab.edge == shell::ZazezEdge::right;
  return side ? QSizeF(62 * s, 52 * s) : QSizeF(52 * s, 62 * s);
}

// From the tab laid out for the top edge (52 × 62) to its window: scaled, then turned so its top
// faces the edge it sticks out of.
QTransform toWindow(const SearchTab& tab) {
  using shell::ZazezEdge;
  double s = tabScale(tab.size);
  QSizeF outer = outerFrame(tab);
  double angle = tab.edge == ZazezEdge::left     ? -90
                 : tab.edge == ZazezEdge::right  ? 90
                 : tab.edge == ZazezEdge::bottom ? 180
                                                 : 0;
  QTransform t;
  // Transforms apply last call first: scale, centre on the origin, turn, then move to the window's
  // centre.
  t.translate(outer.width() / 2, outer.height() / 2);
  t.rotate(angle);
  t.translate(-26 * s, -31 * s);
  t.scale(s, s);
  return t;
}

}  // namespace

void drawSearchTab(QPainter& p, const SearchTab& tab) {
  QColor line = tab.theme == shell::ZazezTheme::pixel ? QColor::fromRgbF(0.17f, 0.13f, 0.25f)
                                                      : QColor::fromRgbF(0.149f, 0.196f, 0.31f);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(toWindow(tab), true);
  p.translate(0, -(58 - tab.lift));
  p.translate(26, 0);
  p.rotate(tab.tilt);
  p.translate(-26, 0);
  look::art::centred(p, look::art::kMagnifyingGlass, QRectF(0, 0, 52, 62),
                     [&](QPainter& q) { look::art::magnifyingGlass(q, line); });
  p.restore();
}

QRectF searchTabHitArea(const SearchTab& tab) {
  // At lift 30 the frame spans -32 to 30, and the intersection keeps 0 to 30.
  QRectF moved(0, -(62 - tab.lift), 52, 62);
  return toWindow(tab).mapRect(moved).intersected(QRectF(QPointF(), outerFrame(tab)));
}

}  // namespace search
