/*
 * Keeps drawn connecting strokes attached to the things at their ends. The public calls at the
 * bottom take ids as text, turn them into Uuid values and hand over to between, follow, tie_path
 * or target_at. between makes a new tie from a drawn line, and follow later recomputes it against
 * the current targets; both get their ends from tie_ends, which uses attach_point to find the edge
 * of a thing. The target pointers passed around point into the caller's vector, so it must stay
 * alive and unchanged while they are in use.
 */
#include "core/geometry/ties.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "core/geometry/geometry.h"
#include "core/geometry/total_order.h"

namespace core::ties {
namespace {

double tie_distance(Spot a, Spot b) { return std::hypot(b.x - a.x, b.y - a.y); }

Spot middle(const Frame& f) { return {f.x + f.w / 2, f.y + f.h / 2}; }

// Projects p onto the line and clamps to the segment: for p (15, 5) and a segment from (0, 0) to
// (10, 0), t is 1.5, cut to 1, and the distance is 7.07 from the far end. A segment without length
// is treated as the point a.
double distance_to_segment(Spot p, Spot a, Spot b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length2 = dx * dx + dy * dy;
  if (!(length2 > 0)) return tie_distance(p, a);
  double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  return tie_distance(p, {a.x + t * dx, a.y + t * dy});
}

// Null for an absent id as well as for one that no target has, so callers treat a vanished thing
// like a loose end. The first match wins if an id occurs twice.
const Target* find(const std::vector<Target>& targets, const std::optional<Uuid>& id) {
  if (!id) return nullptr;
  auto it = std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.id == *id; });
  return it == targets.end() ? nullptr : &*it;
}

std::optional<Uuid> parse_id(std::string_view text) {
  auto id = Uuid::parse(text);
  return id.ok() ? std::optional(*id) : std::nullopt;
}

std::optional<Uuid> id_of(const std::optional<std::string>& text) {
  return text ? parse_id(*text) : std::nullopt;
}

// Only the tie's own id must parse. An unreadable `from` or `to` just becomes a loose end.
std::optional<Tie> tie_from_info(const TieInfo& info) {
  auto id = parse_id(info.id);
  if (!id) return std::nullopt;
  return Tie{*id, id_of(info.from), id_of(info.to), info.a, info.b, info.seed, info.head};
}

TieInfo info_from_tie(const Tie& tie) {
  auto text = [](const std::optional<Uuid>& id) {
    return id ? std::optional(id->to_string()) : std::nullopt;
  };
  return {tie.id.to_string(), text(tie.from), text(tie.to), tie.a, tie.b, tie.seed, tie.head};
}

std::vector<Target> targets_from(const std::vector<TieTarget>& among) {
  std::vector<Target> targets;
  targets.reserve(among.size());
  for (const TieTarget& t : among) {
    // Targets whose id doesn't parse are left out, so positions here needn't match those in
    // `among`.
    if (auto id = parse_id(t.id)) targets.push_back({*id, t.frame, t.outline});
  }
  return targets;
}

// Works out one tie's strokes (`members`, indices into `tied`) and writes their answers.
void follow_group(const std::vector<Tied>& tied, const std::vector<size_t>& members,
                  const std::vector<Target>& targets, std::vector<Followed>& answers) {
  std::optional<size_t> line, head;
  int lines = 0, heads = 0;
  for (size_t m : members) {
    // Only an explicit true marks a head; both an absent flag and false make the stroke the line.
    if (tied[m].tie.head == true) {
      head = m;
      ++heads;
    } else {
      line = m;
      ++lines;
    }
  }
  // Answers start out as plain strokes, so returning early drops the group.
  if (lines != 1 || heads > 1) return;

  const Tied& stroke = tied[*line];
  Tie tie = stroke.tie;
  // An end whose thing is gone becomes loose and keeps its last position. When no held end is
  // left, the group is dropped.
  if (!find(targets, tie.from)) tie.from.reset();
  if (!find(targets, tie.to)) tie.to.reset();
  if (!tie.from && !tie.to) return;

  // A stroke whose ends no longer sit at the tie's ends was dragged or redrawn by the user.
  bool reshaped = tie_distance(stroke.first, tie.a) > 2.5 || tie_distance(stroke.last, tie.b) > 2.5;
  // Moving on by more than 2.5 counts as reshaping; the wobble of at most 1.3 in tie_path stays
  // below that. Loose ends take over the stroke's new position first, since tie_ends aims a held
  // end at the loose one.
  if (reshaped) {
    if (!tie.from) tie.a = stroke.first;
    if (!tie.to) tie.b = stroke.last;
  }
  auto [a, b] = tie_ends(tie, targets);
  // Dragged away from a thing it holds, it lets go of everything.
  if (reshaped && tie.from && !(tie_distance(a, stroke.first) < 4)) return;
  // Written as a negated comparison so that a NaN distance also lets go.
  if (reshaped && tie.to && !(tie_distance(b, stroke.last) < 4)) return;

  // Has to be measured before the new ends are stored below. Shifts of up to 0.05 leave `points`
  // absent, so the answer carries the tie but no new drawing.
  bool changed = tie_distance(a, tie.a) > 0.05 || tie_distance(b, tie.b) > 0.05;
  tie.a = a;
  tie.b = b;
  auto paths = tie_path(tie, head.has_value());

  Followed& line_answer = answers[*line];
  line_answer.tie = tie;
  // Line and head share one tie and differ only in this flag, which is how the next call tells
  // them apart.
  line_answer.tie->head.reset();
  // The arrow path is empty when the ends are at most 1 apart; the tie is then updated without new
  // points.
  if (changed && !paths.empty()) line_answer.points = paths[0];
  if (head) {
    Followed& head_answer = answers[*head];
    head_answer.tie = tie;
    head_answer.tie->head = true;
    if (changed && paths.size() == 2) head_answer.points = paths[1];
  }
}

}  // namespace

// The widened frame is a quick first test, half-open so that a right or top edge is outside: a
// frame from 0 to 100 with tolerance 10 takes x from -10 up to but not including 110. A thing with
// an outline must then also hold the point inside it or, with a positive tolerance, have it near
// an edge. An empty outline holds nothing.
bool holds_point(const Target& target, Spot p, double tolerance) {
  const Frame& f = target.frame;
  double left = f.x - tolerance, bottom = f.y - tolerance;
  if (!(p.x >= left && p.x < left + (f.w + 2 * tolerance))) return false;
  if (!(p.y >= bottom && p.y < bottom + (f.h + 2 * tolerance))) return false;
  if (!target.outline) return true;
  const auto& outline = *target.outline;
  if (outline.empty()) return false;
  if (geometry::winding_number(outline, p) != 0) return true;
  if (!(tolerance > 0)) return false;
  for (size_t i = 0; i < outline.size(); ++i) {
    // The remainder brings in the closing edge from the last point back to the first.
    if (distance_to_segment(p, outline[i], outline[(i + 1) % outline.size()]) <= tolerance) return true;
  }
  return false;
}

// Among things within 10 of p the one with the smallest frame area wins, so a card lying on a
// large area is preferred. On equal area the earlier stays.
const Target* target_at(const std::vector<Target>& targets, Spot p) {
  const Target* best = nullptr;
  for (const Target& t : targets) {
    if (!holds_point(t, p, 10)) continue;
    if (!best || geometry::total_less(t.frame.w * t.frame.h, best->frame.w * best->frame.h)) best = &t;
  }
  return best;
}

Spot attach_point(const Target& target, Spot toward) {
  Spot m = middle(target.frame);
  Spot d{toward.x - m.x, toward.y - m.y};
  double length = std::hypot(d.x, d.y);
  // With `toward` on the middle there is no direction to follow, so the middle itself is the
  // answer.
  if (length <= 0.001) return m;
  Spot u{d.x / length, d.y / length};
  // Bisect for the edge along the ray: `inner` stays inside, `outer` outside.
  double outer = std::hypot(target.frame.w, target.frame.h) / 2 + 1, inner = 0;
  for (int probe = 0; probe < 14; ++probe) {
    double r = (inner + outer) / 2;
    if (holds_point(target, {m.x + r * u.x, m.y + r * u.y}, 0)) {
      inner = r;
    } else {
      outer = r;
    }
  }
  // The end stops 8 short of the thing: for a box 100 wide and a level ray, that is about 58 from
  // its middle.
  return {m.x + (inner + 8) * u.x, m.y + (inner + 8) * u.y};
}

// Between two things each end aims at the other's middle; with one thing its end aims at the loose
// one, which is returned unchanged.
std::pair<Spot, Spot> tie_ends(const Tie& tie, const std::vector<Target>& targets) {
  const Target* from = find(targets, tie.from);
  const Target* to = find(targets, tie.to);
  if (from && to) return {attach_point(*from, middle(to->frame)), attach_point(*to, middle(from->frame))};
  if (from) return {attach_point(*from, tie.b), tie.b};
  if (to) return {tie.a, attach_point(*to, tie.a)};
  return {tie.a, tie.b};
}

// The same seed gives the same wobble, so a tie redrawn with unchanged ends looks as before.
std::vector<Polyline> tie_path(const Tie& tie, bool arrow) {
  std::vector<Polyline> lines;
  if (arrow) {
    lines = shapes::arrow(tie.a, tie.b);
  } else {
    lines.push_back(shapes::resample({tie.a, tie.b}, 4));
  }
  for (auto& line : lines) line = shapes::wobble(line, tie.seed, 1.3);
  return lines;
}

std::optional<Tie> between(Spot a, Spot b, const std::vector<Target>& targets, double seed) {
  const Target* p = target_at(targets, a);
  const Target* q = target_at(targets, b);
  // At least one end must be on a thing, and a line that starts and ends on the same thing makes
  // no tie.
  if (!p && !q) return std::nullopt;
  if (p && q && p->id == q->id) return std::nullopt;
  Tie tie{Uuid::random(),
          p ? std::optional(p->id) : std::nullopt,
          q ? std::optional(q->id) : std::nullopt,
          a,
          b,
          seed,
          std::nullopt};
  // The tie is built with the drawn ends first because tie_ends reads the loose one from it.
  std::tie(tie.a, tie.b) = tie_ends(tie, targets);
  // Keep it only when it still points the way it was drawn and is long enough to see.
  Spot from = p ? middle(p->frame) : a, to = q ? middle(q->frame) : b;
  // The dot product turns negative when things are so close that the ends pass each other. Boxes
  // 10 wide with middles 15 apart put the ends at about 13 and 2, pointing backwards, so no tie
  // results; 40 apart they lie at 13 and 27, 14 long, and it is kept.
  double along = (to.x - from.x) * (tie.b.x - tie.a.x) + (to.y - from.y) * (tie.b.y - tie.a.y);
  if (!(along > 0) || !(tie_distance(tie.a, tie.b) >= 12)) return std::nullopt;
  return tie;
}

// Gives one answer per stroke in input order, whatever the grouping. All answers are filled in as
// plain strokes before any group runs, because follow_group writes to them by position.
std::vector<Followed> follow(const std::vector<Tied>& tied, const std::vector<Target>& targets) {
  std::vector<Followed> answers;
  answers.reserve(tied.size());
  std::map<Uuid, std::vector<size_t>> groups;
  for (size_t i = 0; i < tied.size(); ++i) {
    answers.push_back({tied[i].index, std::nullopt, std::nullopt});
    groups[tied[i].tie.id].push_back(i);
  }
  for (const auto& [id, members] : groups) follow_group(tied, members, targets, answers);
  return answers;
}

std::vector<Polyline> tie_drawing(const TieInfo& info, bool arrow) {
  auto tie = tie_from_info(info);
  return tie ? tie_path(*tie, arrow) : std::vector<Polyline>{};
}

std::optional<TieInfo> tie_between(Spot a, Spot b, const std::vector<TieTarget>& among, double seed) {
  auto tie = between(a, b, targets_from(among), seed);
  return tie ? std::optional(info_from_tie(*tie)) : std::nullopt;
}

// Strokes whose tie id doesn't parse get no answer, so the result may be shorter than `tied`;
// match answers by `index`, not by position.
std::vector<FollowedStroke> follow_ties(const std::vector<TiedStroke>& tied,
                                        const std::vector<TieTarget>& among) {
  std::vector<Tied> strokes;
  for (const TiedStroke& stroke : tied) {
    if (auto tie = tie_from_info(stroke.tie))
      strokes.push_back({stroke.index, *tie, stroke.first, stroke.last});
  }
  std::vector<FollowedStroke> answers;
  answers.reserve(strokes.size());
  for (Followed& f : follow(strokes, targets_from(among))) {
    answers.push_back(
        {f.index, f.tie ? std::optional(info_from_tie(*f.tie)) : std::nullopt, std::move(f.points)});
  }
  return answers;
}

std::optional<std::string> tie_target_at(Spot p, const std::vector<TieTarget>& among) {
  // Held in a local because target_at answers a pointer into it.
  auto targets = targets_from(among);
  const Target* t = target_at(targets, p);
  return t ? std::optional(t->id.to_string()) : std::nullopt;
}

}  // namespace core::ties
