// Where the panel stands: its frame at the edge for each theme, size and openness, the zip pull,
// the edge tabs and the slide's steps. Everything here works in y-up screen coordinates (origin
// at the bottom left of the primary screen); ScreenSpace turns them into Qt's y-down ones.
#pragma once

#include <map>
#include <optional>
#include <vector>

namespace shell {

enum class ZazezTheme { afterSchool, pixel };
enum class ZazezSize { small, medium, large };
enum class ZazezEdge { left, right, top, bottom };
enum class EdgePiece { stack, archive, search };

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double minX() const { return x; }
  double maxX() const { return x + w; }
  double minY() const { return y; }
  double maxY() const { return y + h; }
  double midX() const { return x + w / 2; }
  double midY() const { return y + h / 2; }
  bool contains(const Rect& r) const {
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }
  bool operator==(const Rect&) const = default;
};
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Converts between y-up frames and Qt's y-down ones; `height` is the primary screen's height.
struct ScreenSpace {
  double height = 0;
  Rect toQt(const Rect& r) const { return {r.x, height - r.y - r.h, r.w, r.h}; }
  Rect fromQt(const Rect& r) const { return {r.x, height - r.y - r.h, r.w, r.h}; }
  Point toQt(Point p) const { return {p.x, height - p.y}; }
  Point fromQt(Point p) const { return {p.x, height - p.y}; }
};

struct Metrics {
  double length, body, window, closedDepth;
};
Metrics metrics(ZazezTheme theme);
double sizeFactor(ZazezSize size);

// (lifted, shown) from openness and rest.
struct Shown {
  double lifted, shown;
};
Shown shownAmount(double openness, double rest);

// The state the geometry reads.
struct PanelPlace {
  ZazezTheme theme = ZazezTheme::afterSchool;
  ZazezSize size = ZazezSize::medium;
  ZazezEdge edge = ZazezEdge::right;
  double along = 0.5;
  double openness = 0;
  double rest = 0;
  Rect visible;  // the visible frame of the panel's screen
};

double panelDepth(const PanelPlace& p);
double bodyInset(const PanelPlace& p);
Rect zazezFrame(const PanelPlace& p);
// Where the zip pull hangs.
Point keychainPoint(const PanelPlace& p);
// The edge tabs' frames, moved around the panel until each fits the visible frame if it can.
std::map<EdgePiece, Rect> edgePieceFrames(const PanelPlace& p);

// The hint panel under the sheet: 520 wide, or as wide as a longer line needs to show whole, up to
// the visible frame less a margin.
Rect hintFrame(const Rect& visible, double lineWidth);

// The next openness of a slide towards `target`.
double slideStep(double openness, double target);

}  // namespace shell
