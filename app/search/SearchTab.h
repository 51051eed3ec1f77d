// The search tab at the screen edge: a magnifying glass sticking out of the edge, lifted further
// out while hovered or while search shows, and tilted while hovered.
#pragma once

#include <QRectF>

#include "app/geometry/Geometry.h"
#include "app/look/Springs.h"
#include "app/lookvalues/Look.h"

class QPainter;

namespace search {

struct SearchTab {
  shell::ZazezEdge edge = shell::ZazezEdge::right;
  shell::ZazezSize size = shell::ZazezSize::medium;
  shell::ZazezTheme theme = shell::ZazezTheme::afterSchool;
  double lift = 30;  // how far out, of 62
  double tilt = 0;   // degrees, negative counter-clockwise
};

// 56 while hovered or showing; else 30 at rest with the zazez shut, 42 with it fully open.
double tabLift(bool hovering, bool showing, double openness);
double tabTilt(bool hovering);
double tabScale(shell::ZazezSize size);
// A value springing from where it stands toward the latest target.
class Sprung {
 public:
  Sprung(look::Spring spring, double value) : spring_(spring), from_{value, 0}, target_(value) {}
  double at(double now) const;
  // A new target: the spring sets off from its present place and speed.
  void aim(double target, double now);
  bool resting(double now) const;
  double target() const { return target_; }

 private:
  look::Spring spring_;
  look::Spring::State from_;
  double target_;
  double since_ = 0;
};
// The lift's spring (response 0.32 s, damping 0.55) and the tilt's (0.4 s, 0.4).
look::Spring liftSpring();
look::Spring tiltSpring();

// Draws the tab into its window's frame, 52 × 62 (62 × 52 at the side edges) times the scale.
void drawSearchTab(QPainter& p, const SearchTab& tab);
// Where the tab takes the pointer, in its window's points: the part of the frame the lift has
// brought out of the edge, so the empty rest lets clicks through to what is behind.
QRectF searchTabHitArea(const SearchTab& tab);

}  // namespace search
