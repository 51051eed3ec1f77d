// The search tab at the screen edge: a magnifying glass sticking out of the edge, lifted further
// out while hovered or while search shows, and tilted while hovered.
#pragma once

#include "app/look/Look.h"
#include "app/shell/Geometry.h"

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
// Draws the tab into its window's frame, 52 × 62 (62 × 52 at the side edges) times the scale.
void drawSearchTab(QPainter& p, const SearchTab& tab);

}  // namespace search
