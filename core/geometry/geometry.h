// Small sheet geometry: alignment guides while dragging, which frame a drawn mark belongs to,
// closed loops, the sample points of an area stroke and the free part of the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/types.h"

namespace core::geometry {

// The winding number of `p` about `outline`, taken as closed from its last point to its first.
// An edge counts when `p`'s y lies in the half-open range from its lower to its upper end.
int winding_number(const std::vector<Spot>& outline, Spot p);

// One guide line to draw.
struct GuideLine {
  Spot from;
  Spot to;
  friend bool operator==(const GuideLine&, const GuideLine&) = default;
};

struct GuideSnap {
  Spot offset;                   // the drag offset after snapping
  std::vector<GuideLine> lines;  // vertical guides first, then horizontal ones
};

// Snaps the drag `offset` of `moving` (where the dragged things were before the drag) so that an
// edge or middle line meets the nearest such line of `others` within `threshold`, each axis on
// its own, and answers the guides to draw for the axes that snapped.
GuideSnap guide_snap(const Frame& moving, Spot offset, const std::vector<Frame>& others, double threshold);

// A thing a drawn mark may belong to: its frame and, for drawn shapes, its closed outline.
struct HolderCandidate {
  Frame frame;
  std::optional<std::vector<Spot>> outline;
};

// The index of the smallest candidate of positive area that holds at least 90% of `points`,
// earlier candidates winning on equal area; none when no candidate does.
std::optional<uint32_t> pick_holder(const std::vector<HolderCandidate>& candidates,
                                    const std::vector<Spot>& points);

// Whether `points` form a stroke that comes back to its start: enough points, big enough, and
// ending near where it began.
bool is_closed_loop(const std::vector<Spot>& points);

// The most points area_points() answers.
inline constexpr size_t kMostAreaPoints = 200000;

// Points 10 apart along the bottom and sides of `area` and down every column of its name band,
// whose height follows `name_size` (30 when absent); further apart (20, 40, ...) for an area so
// large that there would be more than kMostAreaPoints.
std::vector<Spot> area_points(const Frame& area, std::optional<double> name_size);

// Whether `p` catches the area `area`: on its border band, `tolerance` to either side of its edges,
// or on its name band along the top (height from `name_size` as for area_points()), never in its
// open middle.
bool area_hit(const Frame& area, std::optional<double> name_size, Spot p, double tolerance);

// The largest strip of `screen` beside `covered` at least `minimum` in both sizes, or the whole
// screen when nothing is covered or no strip is big enough.
Frame uncovered_area(const Frame& screen, std::optional<Frame> covered, double minimum);

// The centre for the `count`-th thing of `size` stuck beside `source`: right of it, tops level,
// each next one 24 further right and lower; near the top of `open` when that does not fit.
Spot spot_beside_card(std::optional<Frame> source, uint32_t count, Extent size, const Frame& open);

}  // namespace core::geometry
