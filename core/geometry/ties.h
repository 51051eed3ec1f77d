// Ties: hand-drawn threads whose ends hold on to things on the sheet. A tie is kept as a line
// stroke and, for an arrow, a head stroke, both carrying the tie's payload. This module draws them,
// makes new ones between things and moves their ends after the things move. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/shapes.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::ties {

using shapes::Polyline;

// A tie's payload, as the sheet keeps it.
using Tie = TieV1;

// A thing an end can hold: its frame and, for drawn shapes, its closed outline.
struct Target {
  Uuid id;
  Frame frame;
  std::optional<std::vector<Spot>> outline;
};

// One stroke of a tie as it is drawn now.
struct Tied {
  uint32_t index = 0;  // the stroke's index in the sheet, only echoed back
  Tie tie;
  Spot first;  // the stroke's first point
  Spot last;   // the stroke's last point
};

// What becomes of a tied stroke.
struct Followed {
  uint32_t index = 0;
  std::optional<Tie> tie;          // the payload from now on; none makes it a plain stroke
  std::optional<Polyline> points;  // the stroke's new points; none keeps them
};

// Whether `target` holds `p`, its frame grown by `tolerance` on every side (half-open ranges) and,
// with an outline, `p` inside the outline or within `tolerance` of it.
bool holds_point(const Target& target, Spot p, double tolerance);

// The smallest target holding `p` with a tolerance of 10, earlier ones winning on equal area;
// null when none does.
const Target* target_at(const std::vector<Target>& targets, Spot p);

// Where an end held by `target` goes: 8 points outside the target's edge, on the line from its
// middle toward `toward`.
Spot attach_point(const Target& target, Spot toward);

// The ends of `tie` after the things it holds (looked up in `targets`) have moved; free ends stay.
std::pair<Spot, Spot> tie_ends(const Tie& tie, const std::vector<Target>& targets);

// The wobbled polylines of `tie`: the line, then the head when `arrow`.
std::vector<Polyline> tie_path(const Tie& tie, bool arrow);

// A new tie from `a` to `b` holding the things under its ends, or none when they hold nothing, the
// same thing, or would end up too short or turned around.
std::optional<Tie> between(Spot a, Spot b, const std::vector<Target>& targets, double seed);

// What becomes of each tied stroke, in input order, after things moved or strokes were dragged.
std::vector<Followed> follow(const std::vector<Tied>& tied, const std::vector<Target>& targets);

// The same records as they cross the service interface, ids as text.
struct TieInfo {
  std::string id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  Spot a;
  Spot b;
  double seed = 0;
  std::optional<bool> head;
};

struct TieTarget {
  std::string id;
  Frame frame;
  std::optional<std::vector<Spot>> outline;
};

struct TiedStroke {
  uint32_t index = 0;
  TieInfo tie;
  Spot first;
  Spot last;
};

struct FollowedStroke {
  uint32_t index = 0;
  std::optional<TieInfo> tie;
  std::optional<Polyline> points;
};

// The service forms of the operations above. A tie or target whose id is not a UUID is left out;
// a `from` or `to` that is not one counts as absent.
std::vector<Polyline> tie_drawing(const TieInfo& tie, bool arrow);
std::optional<TieInfo> tie_between(Spot a, Spot b, const std::vector<TieTarget>& among, double seed);
std::vector<FollowedStroke> follow_ties(const std::vector<TiedStroke>& tied,
                                        const std::vector<TieTarget>& among);
std::optional<std::string> tie_target_at(Spot p, const std::vector<TieTarget>& among);

}  // namespace core::ties
