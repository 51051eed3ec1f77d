/*
 * Turns a frame or a drag between two spots into lists of points for a drawn stroke, and turns a
 * rough stroke back into a regular line, box or circle. A drag goes through stencil_points, which
 * handles lines and arrows itself and sends the other shapes through stencil_frame and then
 * outline. outline picks a builder, and apart from the circle's they end in resample, which sets
 * the spacing. recognize_shape measures a stroke, draws the match with resample or outline and
 * passes it through wobble last. Nothing is kept between calls, and y grows upwards, so a frame's
 * top is y + h.
 */
#include "core/geometry/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace core::shapes {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double step = 4;  // the spacing of every drawn shape

// No segment is cut into more pieces than this: a far-off or infinite coordinate would otherwise
// ask for more points than memory holds.
constexpr int64_t max_pieces = int64_t{1} << 20;

// shape_named casts the index of a match straight to Shape, so this list has to keep the order of
// the enum: "circle" at index 2 becomes Shape::circle.
constexpr std::array<std::string_view, 9> names = {"square",   "diamond", "circle", "arrow", "line",
                                                   "triangle", "star",    "bubble", "area"};

double distance(Spot a, Spot b) { return std::hypot(b.x - a.x, b.y - a.y); }

// outline answers a single polyline, so an arrow's shaft and head are strung together here; the
// head's first point then directly follows the tip.
Polyline joined(std::vector<Polyline> lines) {
  Polyline all;
  for (auto& line : lines) all.insert(all.end(), line.begin(), line.end());
  return all;
}

// Runs clockwise from the left end of the top edge. Only the corner arcs are listed, and the
// straight sides are the gaps between them. A 100 by 60 frame gets a corner radius of 15 and a
// final overrun of 0.08 * 70 = 5.6 along the top.
Polyline square_outline(const Frame& f) {
  double right = f.x + f.w, top = f.y + f.h;
  // The cap of 32 takes over once the shorter side passes 128.
  double r = std::min(std::min(f.w, f.h) / 4, 32.0);
  Polyline points{{f.x + r, top}};
  arc_backward(points, right - r, top - r, pi / 2, r);
  arc_backward(points, right - r, f.y + r, 0, r);
  arc_backward(points, f.x + r, f.y + r, -pi / 2, r);
  arc_backward(points, f.x + r, top - r, pi, r);
  points.push_back({f.x + r + 0.08 * (f.w - 2 * r), top});
  return resample(points, step);
}

// Goes counter-clockwise from the lower right in 72 steps of 5 degrees. The points aren't
// resampled, so their spacing grows with the frame.
Polyline circle_outline(const Frame& f) {
  double cx = f.x + f.w / 2, cy = f.y + f.h / 2, rx = f.w / 2, ry = f.h / 2;
  Polyline points;
  points.reserve(74);
  for (int i = 0; i < 72; ++i) {
    double angle = 7 * pi / 4 + 2 * pi * i / 72;
    points.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
  }
  // The start again and one step past it, from fixed values so the overrun is the same everywhere.
  points.push_back({cx + rx * 0.7071067811865466, cy + ry * -0.7071067811865485});
  points.push_back({cx + rx * 0.7660444431189782, cy + ry * -0.6427876096865391});
  return points;
}

// Outer corners (even k) alternate with inner ones at 0.42 of the radius, 36 degrees apart, the
// first pointing straight up. The whole star sits lower than the frame's centre by 3% of its
// height.
Polyline star_outline(const Frame& f) {
  double cx = f.x + f.w / 2, cy = f.y + f.h / 2;
  Polyline corners;
  for (int k = 0; k < 10; ++k) {
    double angle = (90.0 + 36.0 * k) * pi / 180;
    double factor = k % 2 == 0 ? 1 : 0.42;
    corners.push_back({cx + factor * (f.w / 2) * std::cos(angle),
                       cy - 0.06 * (f.h / 2) + factor * (f.h / 2) * std::sin(angle)});
  }
  return closed_polygon(corners);
}

// The body fills the frame above 22% of its height, which leaves the strip below for the tail. It
// is traced counter-clockwise from 40% along the body's bottom edge, so the tail comes last and
// ends at the starting point.
Polyline bubble_outline(const Frame& f) {
  double right = f.x + f.w, top = f.y + f.h, yb = f.y + 0.22 * f.h;
  double r = std::min(f.w, top - yb) * 0.3;
  Polyline points{{f.x + 0.4 * f.w, yb}};
  arc_forward(points, right - r, yb + r, -pi / 2, r);
  arc_forward(points, right - r, top - r, 0, r);
  arc_forward(points, f.x + r, top - r, pi / 2, r);
  arc_forward(points, f.x + r, yb + r, pi, r);
  // The tail, then a little overrun along the bottom.
  points.push_back({f.x + 0.24 * f.w, yb});
  points.push_back({f.x + 0.1 * f.w, f.y});
  points.push_back({f.x + 0.4 * f.w, yb});
  points.push_back({f.x + 0.46 * f.w, yb});
  return resample(points, step);
}

// A rectangle with a name band across its top.
Polyline area_outline(const Frame& f) {
  // The rectangle is closed first; the pen then goes down the left side again to the band's lower
  // edge, across it and up the right side, so one unbroken stroke draws both.
  double right = f.x + f.w, top = f.y + f.h, band = top - 0.28 * f.h;
  return resample({{f.x, top},
                   {right, top},
                   {right, f.y},
                   {f.x, f.y},
                   {f.x, top},
                   {f.x, band},
                   {right, band},
                   {right, top}},
                  step);
}

std::string not_a_shape(std::string_view name) { return std::string(name) + " isn't a shape"; }

}  // namespace

std::optional<Shape> shape_named(std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

// The piece count is rounded down, so pieces come out at least step_length long: with a step of 4,
// a segment of 10 becomes two pieces of 5, and one of 7 stays whole.
Polyline resample(const Polyline& points, double step_length) {
  if (points.empty()) return {};
  Polyline out{points.front()};
  for (size_t i = 1; i < points.size(); ++i) {
    Spot p = points[i - 1], q = points[i];
    int64_t n = 1;
    double pieces = std::floor(distance(p, q) / step_length);
    // A NaN or a step that isn't positive fails these tests and leaves n at 1. The cap is compared
    // as a double before the cast, since converting a double too large for int64_t is undefined.
    if (step_length > 0 && pieces > 1) n = pieces >= double(max_pieces) ? max_pieces : int64_t(pieces);
    for (int64_t j = 1; j <= n; ++j) {
      out.push_back({p.x + (q.x - p.x) * double(j) / double(n), p.y + (q.y - p.y) * double(j) / double(n)});
    }
  }
  return out;
}

// The offset depends on the length travelled, not on the point's index, so the waves keep their
// size however densely the line is sampled. Both end points move too, so the result need not start
// or end exactly where the input did.
Polyline wobble(const Polyline& points, double seed, double factor) {
  size_t n = points.size();
  if (n <= 2) return points;
  Polyline out;
  out.reserve(n);
  double along = 0;  // the length of the polyline up to point k
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) along += distance(points[k - 1], points[k]);
    // The weights 0.6 and 0.4 add up to 1, which keeps the offset within `factor` either way.
    double d = factor * (0.6 * std::sin(along / 37 + seed) + 0.4 * std::sin(along / 13 + 2.3 * seed));
    Spot from = points[k == 0 ? 0 : k - 1], to = points[std::min(k + 1, n - 1)];
    Spot t{to.x - from.x, to.y - from.y};
    // Where the two neighbours coincide the direction has no length; the floor avoids dividing by
    // zero and the point stays put.
    double length = std::max(std::hypot(t.x, t.y), 0.001);
    out.push_back({points[k].x + d * -t.y / length, points[k].y + d * t.x / length});
  }
  return out;
}

// The head is a quarter of the length, held between 10 and 28: 15 for an arrow of 60, 28 for one
// of 200. Its two strokes leave the tip 0.5 radians to either side of the way back. ties.cc relies
// on the shaft coming first and the head second.
std::vector<Polyline> arrow(Spot a, Spot b) {
  double length = distance(a, b);
  if (length <= 1) return {};
  double head = std::min(28.0, std::max(10.0, length / 4));
  double back = std::atan2(b.y - a.y, b.x - a.x) + pi;
  Spot w1{b.x + head * std::cos(back + 0.5), b.y + head * std::sin(back + 0.5)};
  Spot w2{b.x + head * std::cos(back - 0.5), b.y + head * std::sin(back - 0.5)};
  return {resample({a, b}, step), resample({w1, b, w2}, step)};
}

// Eight steps of pi / 16 make the quarter turn, and the inclusive bound gives the ninth point.
void arc_forward(Polyline& points, double cx, double cy, double start, double radius) {
  for (int k = 0; k <= 8; ++k) {
    double angle = start + k * pi / 16;
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
}

void arc_backward(Polyline& points, double cx, double cy, double start, double radius) {
  for (int k = 0; k <= 8; ++k) {
    double angle = start - k * pi / 16;
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
}

// Reads the first two points unchecked, so the caller must supply them.
Polyline closed_outline(const Polyline& points) {
  Polyline closed = points;
  Spot p0 = points[0], p1 = points[1];
  closed.push_back(p0);
  closed.push_back({p0.x + (p1.x - p0.x) * 0.08, p0.y + (p1.y - p0.y) * 0.08});
  return resample(closed, step);
}

Polyline closed_polygon(const Polyline& corners) { return closed_outline(corners); }

// For a line or an arrow the frame only gives the ends, lower left to upper right; a direction the
// user dragged in is lost, which is why stencil_points doesn't send those two here.
Polyline outline(Shape shape, const Frame& f) {
  double cx = f.x + f.w / 2, cy = f.y + f.h / 2, right = f.x + f.w, top = f.y + f.h;
  switch (shape) {
    case Shape::square:
      return square_outline(f);
    case Shape::diamond:
      return closed_polygon({{cx, top}, {right, cy}, {cx, f.y}, {f.x, cy}});
    case Shape::circle:
      return circle_outline(f);
    case Shape::arrow:
      return joined(arrow({f.x, f.y}, {right, top}));
    case Shape::line:
      return resample({{f.x, f.y}, {right, top}}, step);
    case Shape::triangle:
      return closed_polygon({{cx, top}, {right, f.y}, {f.x, f.y}});
    case Shape::star:
      return star_outline(f);
    case Shape::bubble:
      return bubble_outline(f);
    case Shape::area:
      return area_outline(f);
  }
  return {};
}

vova::Result<std::vector<Polyline>, std::string> stencil_points(std::string_view name, Spot a, Spot b,
                                                                bool even, bool from_center) {
  auto shape = shape_named(name);
  if (!shape) return vova::err(not_a_shape(name));
  double dx = b.x - a.x, dy = b.y - a.y;
  // Lines and arrows need their direction, which a frame can't hold, so they are settled before
  // stencil_frame; from_center has no effect on them. A drag of at most 1 succeeds with no
  // polylines instead of failing.
  if (*shape == Shape::line || *shape == Shape::arrow) {
    if (even) {
      double length = std::hypot(dx, dy);
      // Only the angle is rounded and the length is kept: a drag of (10, 3) lies at about 17
      // degrees, so it turns level and ends 10.44 to the right.
      double angle = std::round(std::atan2(dy, dx) / (pi / 4)) * (pi / 4);
      b = {a.x + length * std::cos(angle), a.y + length * std::sin(angle)};
    }
    if (*shape == Shape::arrow) return arrow(a, b);
    if (distance(a, b) > 1) return std::vector<Polyline>{resample({a, b}, step)};
    return std::vector<Polyline>{};
  }
  return std::vector<Polyline>{outline(*shape, stencil_frame(a, b, even, from_center))};
}

// With `even` the longer side wins and each direction keeps its sign: a drag of (30, -10) becomes
// (30, -30), a 30 by 30 frame below and right of `a`. With `from_center` the drag is half the
// frame, hence the doubled sizes.
Frame stencil_frame(Spot a, Spot b, bool even, bool from_center) {
  double dx = b.x - a.x, dy = b.y - a.y;
  if (even) {
    double side = std::max(std::abs(dx), std::abs(dy));  // |dx| when dy is NaN
    dx = std::copysign(side, dx);
    dy = std::copysign(side, dy);
  }
  return from_center ? Frame{a.x - std::abs(dx), a.y - std::abs(dy), 2 * std::abs(dx), 2 * std::abs(dy)}
                     : Frame{std::min(a.x, a.x + dx), std::min(a.y, a.y + dy), std::abs(dx), std::abs(dy)};
}

vova::Result<Polyline, std::string> stencil_outline(std::string_view name, const Frame& frame) {
  auto shape = shape_named(name);
  if (!shape) return vova::err(not_a_shape(name));
  return outline(*shape, frame);
}

// Tests run from cheap to costly, and the line test must come before the size test, because a
// level or upright line has almost no height or width and would be turned down there.
std::optional<SnappedInk> recognize_shape(const Polyline& points, double seed) {
  if (points.size() < 7) return std::nullopt;
  double path = 0;
  for (size_t i = 1; i < points.size(); ++i) path += distance(points[i - 1], points[i]);
  if (path <= 40) return std::nullopt;

  constexpr double inf = std::numeric_limits<double>::infinity();
  double minx = inf, miny = inf, maxx = -inf, maxy = -inf;
  for (Spot p : points) {
    minx = std::fmin(minx, p.x);
    miny = std::fmin(miny, p.y);
    maxx = std::fmax(maxx, p.x);
    maxy = std::fmax(maxy, p.y);
  }
  Spot first = points.front(), last = points.back();
  double chord = distance(first, last);
  // A stroke 105 long with its ends 100 apart scores 0.95 and becomes a line; at 110 it scores
  // 0.91 and goes on to the other tests.
  if (chord / path > 0.94) return SnappedInk{"line", wobble(resample({first, last}, step), seed, 0.8)};

  double w = maxx - minx, h = maxy - miny;
  if (w <= 16 || h <= 16) return std::nullopt;
  // The gap allowed is a quarter of the diagonal but at least 24: about 35 for a 100 by 100
  // stroke, 24 for a 40 by 40 one.
  if (!(chord < std::max(std::hypot(w, h) / 4, 24.0))) return std::nullopt;  // it does not close

  double hw = w / 2, hh = h / 2, mx = minx + hw, my = miny + hh;
  double ellipse_error = 0, box_error = 0;
  for (Spot p : points) {
    // Scaled by the half sizes, points on the ellipse that fills the box have radius 1, so this
    // adds up how far each strays from it.
    ellipse_error += std::abs(std::hypot((p.x - mx) / hw, (p.y - my) / hh) - 1);
    double edge =
        std::min({std::abs(p.x - minx), std::abs(p.x - maxx), std::abs(p.y - miny), std::abs(p.y - maxy)});
    // The distance to the nearest edge line, as a share of the smaller half size; it is 0 for a
    // point on the box. Both errors are averaged below so they can be compared.
    box_error += edge / std::min(hw, hh);
  }
  ellipse_error /= double(points.size());
  box_error /= double(points.size());
  if (std::min(ellipse_error, box_error) >= 0.16) return std::nullopt;

  Frame box{minx, miny, w, h};
  if (box_error >= ellipse_error) return SnappedInk{"circle", wobble(outline(Shape::circle, box), seed, 1.3)};
  return SnappedInk{"box", wobble(outline(Shape::square, box), seed, 1.3)};
}

}  // namespace core::shapes
