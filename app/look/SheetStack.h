// The pile of sheets at the screen edge: its numbers (how many, how high, the bob), the drawing of
// one sheet and of the pile turned for its edge, and the wheel turned into flips.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <optional>
#include <vector>

#include "app/lookvalues/Look.h"

class QPainter;
class QWheelEvent;

namespace look {

struct StackState {
  size_t sheets = 0;
  double openness = 0;
  ZazezSize size = ZazezSize::medium;
  shell::ZazezEdge edge = shell::ZazezEdge::right;
  ZazezTheme theme = ZazezTheme::afterSchool;
  bool hovering = false;
  double pull = 0;      // 0 … 40, away from the edge
  bool invite = false;  // the tour asks for a tear-off
  bool reduceMotion = false;
};

inline constexpr char kStackHelp[] = "Your sheets · click to browse · pull to tear off · scroll to flip";

// One to five sheets are drawn.
int stackCount(const StackState& s);
// How far the front sheet hangs below the top line when nothing animates.
double stackLift(const StackState& s);
bool stackBobs(const StackState& s);
// The bob's offset `t` seconds into its repeating cycle.
double bobOffset(double t);
double stackScale(ZazezSize size);

// One sheet of the pile, in pile coordinates (64 × 70, y down, the top line at y = 0).
struct PileSheet {
  QRectF frame;  // before the turn
  double turn;   // degrees about the frame's top centre, clockwise
  bool ruled;
};
// Back to front; `lift` is the (animated) lift, `bob` the bob's offset.
std::vector<PileSheet> pileSheets(const StackState& s, double lift);

// The panel's size for the edge: 70s × 64s on the left and right, 64s × 70s on the others.
QSizeF stackPanelSize(const StackState& s);
// Pile coordinates to the panel's (y down).
QTransform pileToPanel(const StackState& s);

// One sheet in `r` (y down), ruled or gridded on top when `ruled`.
void drawSheetEdge(QPainter& p, const QRectF& r, ZazezTheme theme, bool ruled);
void drawStack(QPainter& p, const StackState& s, double lift, double bob);

// The host's wheel handling: precise deltas gather until past 30, a notch flips at once.
struct ScrollFlipper {
  double scrolled = 0;
  enum class Phase { none, began, changed, ended, momentum };
  // −1 toward the list's start, +1 toward its end, or none.
  std::optional<int> feed(bool precise, double delta, Phase phase);
  // From a Qt wheel event: pixel deltas, or angle deltas that are no whole notch, are precise.
  std::optional<int> feed(const QWheelEvent& e);
};

}  // namespace look
