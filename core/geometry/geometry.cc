/*
 * Works out where things sit on a canvas whose y axis grows upwards: snapping a moved frame to
 * others, finding what encloses a set of points, testing and sampling an area's border and title
 * band, and choosing free space. The functions keep no state between calls and take all they need
 * as arguments. Snapping runs in two passes, first the nearest offset per axis, then the guides at
 * the snapped position. Enclosure goes through the winding number when a candidate has an outline,
 * else through its frame.
 */
#include "core/geometry/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/geometry/total_order.h"

namespace core::geometry {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The left edge, middle line and right edge of a frame.
std::array<double, 3> vertical_lines(const Frame& f) { return {f.x, f.x + f.w / 2, f.x + f.w}; }
// The bottom edge, middle line and top edge.
std::array<double, 3> horizontal_lines(const Frame& f) { return {f.y, f.y + f.h / 2, f.y + f.h}; }

// The difference (other line - moved line) of smallest magnitude within `threshold`; the first
// found wins among equal magnitudes.
template <class Lines>
std::optional<double> nearest_snap(const Frame& moved, const std::vector<Frame>& others, double threshold,
                                   Lines lines) {
  std::optional<double> best;
  auto mine = lines(moved);
  for (const Frame& other : others) {
    for (double theirs : lines(other)) {
      for (double line : mine) {
        double d = theirs - line;
        // A line already aligned gives a difference of 0, which still counts as a snap, so its
        // guide is drawn although nothing moves.
        if (std::abs(d) <= threshold && (!best || std::abs(d) < std::abs(*best))) best = d;
      }
    }
  }
  return best;
}

// Guides along the moved frame's lines that some other frame shares; each spans the moved frame
// and those frames. `along` gives a frame's extent across the guide: (low, high).
template <class Lines, class Along, class Make>
void add_guides(const Frame& moved, const std::vector<Frame>& others, Lines lines, Along along, Make make,
                std::vector<GuideLine>& guides) {
  for (double line : lines(moved)) {
    auto [low, high] = along(moved);
    bool shared = false;
    for (const Frame& other : others) {
      auto theirs = lines(other);
      // The comparison has slack because adding the snap difference to the offset can leave the
      // lines apart by a rounding error.
      if (std::none_of(theirs.begin(), theirs.end(), [&](double t) { return std::abs(t - line) < 0.01; }))
        continue;
      shared = true;
      auto [other_low, other_high] = along(other);
      low = std::min(low, other_low);
      high = std::max(high, other_high);
    }
    if (shared) guides.push_back(make(line, low, high));
  }
}

// Lower edges are inside and upper edges outside, so a point on the shared edge of two adjoining
// frames belongs to one of them, and a frame without width or height holds nothing.
bool frame_holds(const Frame& f, Spot p) {
  return f.x <= p.x && p.x < f.x + f.w && f.y <= p.y && p.y < f.y + f.h;
}

bool candidate_holds(const HolderCandidate& c, Spot p) {
  if (c.outline) return winding_number(*c.outline, p) != 0;
  return frame_holds(c.frame, p);
}

}  // namespace

// Counts signed crossings of the ray going right from `p`: an upward edge adds 1, a downward edge
// takes 1 away. The outline closes itself from last point to first; an empty one gives 0.
int winding_number(const std::vector<Spot>& outline, Spot p) {
  int winding = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    Spot a = outline[i], b = outline[(i + 1) % outline.size()];
    double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    // Each edge includes its lower end but not its upper one, so a ray through a vertex is not
    // counted twice, and horizontal edges never count.
    if (a.y <= p.y && p.y < b.y && side > 0) ++winding;
    if (b.y <= p.y && p.y < a.y && side < 0) --winding;
  }
  return winding;
}

GuideSnap guide_snap(const Frame& moving, Spot offset, const std::vector<Frame>& others, double threshold) {
  if (others.empty()) return {offset, {}};
  Frame moved{moving.x + offset.x, moving.y + offset.y, moving.w, moving.h};
  // Both axes are measured on the unsnapped frame. With x lines at 97, 102 and 107, another
  // frame's left edge at 110 and a threshold of 5, the snap is 110 - 107 = 3.
  auto snap_x = nearest_snap(moved, others, threshold, vertical_lines);
  auto snap_y = nearest_snap(moved, others, threshold, horizontal_lines);
  if (snap_x) offset.x += *snap_x;
  if (snap_y) offset.y += *snap_y;
  // The guides must be looked for where the frame ends up, or the snapped lines would not match.
  moved = {moving.x + offset.x, moving.y + offset.y, moving.w, moving.h};

  std::vector<GuideLine> guides;
  if (snap_x) {
    add_guides(
        moved, others, vertical_lines, [](const Frame& f) { return std::pair(f.y, f.y + f.h); },
        [](double x, double low, double high) {
          return GuideLine{{x, low}, {x, high}};
        },
        guides);
  }
  if (snap_y) {
    add_guides(
        moved, others, horizontal_lines, [](const Frame& f) { return std::pair(f.x, f.x + f.w); },
        [](double y, double low, double high) {
          return GuideLine{{low, y}, {high, y}};
        },
        guides);
  }
  return {offset, std::move(guides)};
}

// Picks the smallest candidate that holds at least nine tenths of the points: 9 of 10 suffice, but
// of 5 all are needed, as 4 is below 4.5. Size is judged by the frame even when an outline decides
// what is held. With no points the test passes for any candidate of positive area.
std::optional<uint32_t> pick_holder(const std::vector<HolderCandidate>& candidates,
                                    const std::vector<Spot>& points) {
  std::optional<uint32_t> holder;
  double holder_area = 0;
  for (uint32_t i = 0; i < candidates.size(); ++i) {
    const HolderCandidate& c = candidates[i];
    double area = c.frame.w * c.frame.h;
    if (!(area > 0)) continue;
    if (holder && !total_less(area, holder_area)) continue;
    auto held = std::count_if(points.begin(), points.end(), [&](Spot p) { return candidate_holds(c, p); });
    if (double(held) >= 0.9 * double(points.size())) {
      holder = i;
      holder_area = area;
    }
  }
  return holder;
}

bool is_closed_loop(const std::vector<Spot>& points) {
  if (points.size() < 8) return false;
  double minx = inf, miny = inf, maxx = -inf, maxy = -inf;
  for (Spot p : points) {
    minx = std::fmin(minx, p.x);
    miny = std::fmin(miny, p.y);
    maxx = std::fmax(maxx, p.x);
    maxy = std::fmax(maxy, p.y);
  }
  double w = maxx - minx, h = maxy - miny;
  // Written as a negated test so that a NaN size is refused too.
  if (!(w >= 24 && h >= 24)) return false;
  double gap = std::hypot(points.back().x - points.front().x, points.back().y - points.front().y);
  // The gap allowed between the ends grows with the stroke: 8 up to a longer side of 100, then 8%,
  // so 16 for a side of 200.
  return gap <= std::max(8.0, 0.08 * std::max(w, h));
}

bool area_hit(const Frame& area, std::optional<double> name_size, Spot p, double tolerance) {
  // Lower edges are inside and upper edges outside, as for every rectangle the canvas tests.
  auto within = [](double v, double from, double to) { return from <= v && v < to; };
  double right = area.x + area.w, top = area.y + area.h, t = tolerance;
  if (!within(p.x, area.x - t, right + t) || !within(p.y, area.y - t, top + t)) return false;
  // The title band hangs from the top edge and is never taller than the area; a name size of 20
  // makes it 38 high.
  double band = std::min(name_size ? std::round(1.9 * *name_size) : 30.0, area.h);
  if (within(p.x, area.x, right) && within(p.y, top - band, top)) return true;
  // Outside the band, just the border within `t` of an edge is hit. An area no wider or higher
  // than 2t has no middle, so it is hit throughout.
  bool inMiddle = area.x + t < p.x && p.x < right - t && area.y + t < p.y && p.y < top - t;
  return !inMiddle;
}

std::vector<Spot> area_points(const Frame& area, std::optional<double> name_size) {
  double b = name_size ? std::round(1.9 * *name_size) : 30;
  double band = std::isnan(area.h) ? b : std::isnan(b) ? area.h : std::min(area.h, b);
  double right = area.x + area.w, top = area.y + area.h;
  double yb = top - band;
  std::vector<Spot> points;
  // Endless ranges would never stop; a sheet never holds one, so they give no points.
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(right) ||
      !std::isfinite(yb + band)) {
    return points;
  }
  // Points are 10 apart; an area too large for that (a hostile sheet's 1e10-wide one) gets them
  // wider apart, so that their number stays bounded.
  double step = 10;
  // Predicts the number of points the loops below push, so it must change with them. A 100 by 100
  // area with a band of 30 has 11 columns of 1 + 4 points and 8 side rows of 2, 71 in all.
  auto count = [&](double d) {
    double columns = right - area.x >= 0 ? std::floor((right - area.x) / d) + 1 : 0;
    double band_rows = band >= 0 ? std::floor(band / d) + 1 : 0;
    double side_rows = yb - area.y >= 0 ? std::floor((yb - area.y) / d) + 1 : 0;
    return columns * (1 + band_rows) + 2 * side_rows;
  };
  while (count(step) > double(kMostAreaPoints)) step *= 2;
  // Positions are computed from the index rather than summed up, so rounding errors do not pile
  // up.
  for (int64_t k = 0; area.x + step * double(k) <= right; ++k) {
    double xk = area.x + step * double(k);
    points.push_back({xk, area.y});
    if (yb + band >= yb) {
      for (int64_t m = 0; yb + step * double(m) <= yb + band; ++m)
        points.push_back({xk, yb + step * double(m)});
    }
  }
  if (area.y <= yb) {
    for (int64_t k = 0; area.y + step * double(k) <= yb; ++k) {
      double yk = area.y + step * double(k);
      points.push_back({area.x, yk});
      points.push_back({right, yk});
    }
  }
  return points;
}

Frame uncovered_area(const Frame& screen, std::optional<Frame> covered, double minimum) {
  if (!covered) return screen;
  const Frame& c = *covered;
  // Left, right, bottom and top strips, each running the full length of the screen, so they
  // overlap at the corners. A cover that reaches a screen edge leaves a strip of zero size there.
  const std::array<Frame, 4> strips = {
      Frame{screen.x, screen.y, c.x - screen.x, screen.h},
      Frame{c.x + c.w, screen.y, screen.x + screen.w - (c.x + c.w), screen.h},
      Frame{screen.x, screen.y, screen.w, c.y - screen.y},
      Frame{screen.x, c.y + c.h, screen.w, screen.y + screen.h - (c.y + c.h)},
  };
  std::optional<Frame> best;
  for (const Frame& strip : strips) {
    if (!(strip.w >= minimum && strip.h >= minimum)) continue;
    if (!best || !total_less(strip.w * strip.h, best->w * best->h)) best = strip;
  }
  return best ? *best : screen;
}

Spot spot_beside_card(std::optional<Frame> source, uint32_t count, Extent size, const Frame& open) {
  double n = count;
  if (source) {
    // The result is the new card's middle: 30 to the right of the source with tops level, then 24
    // right and down for each step of `count`.
    Spot c{source->x + source->w + 30 + size.w / 2 + 24 * n, source->y + source->h - size.h / 2 - 24 * n};
    bool fits = c.x - size.w / 2 >= open.x && c.x + size.w / 2 <= open.x + open.w &&
                c.y - size.h / 2 >= open.y && c.y + size.h / 2 <= open.y + open.h;
    if (fits) return c;
  }
  double mid_y = open.y + open.h / 2;
  // Otherwise the card goes near the top centre of `open`, stepping the same way but never below
  // the middle line. In a 1000 by 800 space at the origin, a card 100 high starts at y = 800 - 60
  // - 50 = 690; at count 13 it would be 378 and is held at 400.
  double y = open.y + open.h - std::min(0.12 * open.h, 60.0) - size.h / 2 - 24 * n;
  // A middle that is not a number bounds nothing.
  if (!std::isnan(mid_y)) y = std::max(y, mid_y);
  return {open.x + open.w / 2 + 24 * n, y};
}

}  // namespace core::geometry
