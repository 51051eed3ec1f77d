// Point lists of drawn shapes: the stencil shapes, arrows, resampling, the hand-drawn wobble and
// the snapping of a held stroke to a line, box or circle. Every shape comes out with points about 4
// apart, and closed shapes run a little past their start so the drawn stroke leaves no gap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/types.h"

namespace core::shapes {

using Polyline = std::vector<Spot>;

// The stencil shapes, numbered as the application numbers them.
enum class Shape : uint8_t { square, diamond, circle, arrow, line, triangle, star, bubble, area };

// The shape named `name` ("square", "diamond", ...), or none for any other text.
std::optional<Shape> shape_named(std::string_view name);

// Cuts each segment of `points` into equal pieces at least `step` long (shorter segments stay
// whole). The first point is kept and every later point ends its segment. A step that is not
// positive leaves every segment whole, and no segment is cut into more than 2^20 pieces.
Polyline resample(const Polyline& points, double step);

// Moves each point sideways by a smooth seeded offset up to `factor` points, so a line looks
// hand-drawn. Two points or fewer come back unchanged; the same seed gives the same wobble.
Polyline wobble(const Polyline& points, double seed, double factor);

// An arrow from `a` to `b`: its line, then its head; nothing when the ends are at most 1 apart.
std::vector<Polyline> arrow(Spot a, Spot b);

// Appends the nine points of a quarter circle about (cx, cy) from angle `start` on,
// counter-clockwise (forward) or clockwise (backward), both ends included.
void arc_forward(Polyline& points, double cx, double cy, double start, double radius);
void arc_backward(Polyline& points, double cx, double cy, double start, double radius);

// `points` (at least two) joined back to the first and on by 8% of the first side, resampled.
Polyline closed_outline(const Polyline& points);
// The closed polyline through `corners`; the same as closed_outline.
Polyline closed_polygon(const Polyline& corners);

// `shape` drawn to fit `frame`.
Polyline outline(Shape shape, const Frame& frame);

// The polylines of the stencil shape `name` dragged from `a` to `b`. `even` keeps frame shapes
// square and lines at multiples of 45 degrees; `from_center` grows frame shapes about `a`.
// Fails with "<name> isn't a shape" for an unknown name.
vova::Result<std::vector<Polyline>, std::string> stencil_points(std::string_view name, Spot a, Spot b,
                                                                bool even, bool from_center);

// The frame a frame shape dragged from `a` to `b` fills: `even` makes it square, `from_center`
// grows it about `a`.
Frame stencil_frame(Spot a, Spot b, bool even, bool from_center);

// The stencil shape `name` fitted into `frame`; fails as stencil_points does.
vova::Result<Polyline, std::string> stencil_outline(std::string_view name, const Frame& frame);

// What a held stroke snaps to.
struct SnappedInk {
  std::string shape;  // "line", "box" or "circle"
  Polyline points;
};

// The line, box or circle the drawn `points` look like, drawn anew with a wobble of `seed`; none
// when the stroke is too short, too small, open or no clean shape.
std::optional<SnappedInk> recognize_shape(const Polyline& points, double seed);

}  // namespace core::shapes
