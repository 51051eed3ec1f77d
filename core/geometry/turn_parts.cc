/*
 * Scales and turns sheet parts in place about one shared point. turn_parts builds a single Turn,
 * sends pictures to turn_picture and takes every other body as a stroke, whose kind picks
 * point-by-point turning or an upright move. The helpers set the position and the points; font
 * sizes, wraps, frame sizes and angles change afterwards in the branch of the kind.
 */
#include "core/geometry/turn_parts.h"

#include <cmath>
#include <type_traits>

namespace core::geometry {
namespace {

// Holds the cosine and sine so that they are worked out once for all parts. With scale 2, cos 0,
// sin 1 and about (0, 0), the point (1, 0) goes to (0, 2).
struct Turn {
  double scale, cos, sin;
  Spot about;

  // about + R(angle) * ((q - about) * scale)
  Spot operator()(Spot q) const {
    double dx = (q.x - about.x) * scale, dy = (q.y - about.y) * scale;
    return {about.x + cos * dx - sin * dy, about.y + sin * dx + cos * dy};
  }
};

void turn_picture(doc::CoreNode& node, doc::Picture& picture, const Turn& turn) {
  // Taken from the old size, so it must come before w and h are scaled.
  Spot middle = turn({node.x + picture.w / 2, node.y + picture.h / 2});
  picture.w *= turn.scale;
  picture.h *= turn.scale;
  node.x = middle.x - picture.w / 2;
  node.y = middle.y - picture.h / 2;
}

// Ink and stickers turn point by point; their points stay relative to their position.
void turn_drawn(doc::CoreNode& node, doc::Stroke& stroke, const Turn& turn) {
  Spot position = turn({node.x, node.y});
  stroke.points = doc::Points::made(stroke.points.size(), [&](size_t i) {
    const Spot p = stroke.points[i];
    Spot moved = turn({node.x + p.x, node.y + p.y});
    return Spot{moved.x - position.x, moved.y - position.y};
  });
  // Set only after the points are made, which are turned from the old position.
  node.x = position.x;
  node.y = position.y;
  stroke.size = stroke.size.value_or(1) * turn.scale;
}

// Words, notes and areas stay upright: their middle turns, and the offset from it to their
// position only scales.
void turn_upright(doc::CoreNode& node, doc::Stroke& stroke, const std::map<Uuid, Frame>& boxes,
                  const Turn& turn) {
  Spot centre{node.x, node.y};
  // Without a box the centre is the position itself, so the offset below is zero.
  if (auto box = boxes.find(node.id); box != boxes.end()) {
    centre = {box->second.x + box->second.w / 2, box->second.y + box->second.h / 2};
  }
  Spot turned = turn(centre);
  // With centre and about both (10, 10), position (6, 8) and scale 2, the new position is (2, 6)
  // whatever the angle.
  node.x = turned.x + (node.x - centre.x) * turn.scale;
  node.y = turned.y + (node.y - centre.y) * turn.scale;
  stroke.points = {Spot{0, 0}};
}

}  // namespace

void turn_parts(std::vector<doc::CoreNode>& parts, const std::map<Uuid, Frame>& boxes, double scale,
                double angle, Spot about) {
  const Turn turn{scale, std::cos(angle), std::sin(angle), about};
  for (doc::CoreNode& node : parts) {
    if (auto* picture = node.picture()) {
      turn_picture(node, *picture, turn);
      continue;
    }
    // std::get throws if the body holds anything but a stroke here.
    auto& stroke = std::get<doc::Stroke>(node.body);
    stroke.visit_kind([&](auto& kind) {
      using Kind = std::decay_t<decltype(kind)>;
      if constexpr (std::is_same_v<Kind, doc::Ink>) {
        turn_drawn(node, stroke, turn);
      } else if constexpr (std::is_same_v<Kind, doc::Sticker>) {
        turn_drawn(node, stroke, turn);
        stroke.angle = stroke.angle.value_or(0) + angle;
      } else if constexpr (std::is_same_v<Kind, doc::Words>) {
        turn_upright(node, stroke, boxes, turn);
        kind.font_size = kind.font_size.value_or(28) * scale;
        if (kind.wrap) *kind.wrap *= scale;
      } else if constexpr (std::is_same_v<Kind, doc::Note>) {
        turn_upright(node, stroke, boxes, turn);
        kind.font_size = kind.font_size.value_or(20) * scale;
        kind.w *= scale;
        kind.h *= scale;
        stroke.angle = stroke.angle.value_or(0) + angle;
      } else {
        // Every remaining kind lands here and must have w and h to compile.
        turn_upright(node, stroke, boxes, turn);
        kind.w *= scale;
        kind.h *= scale;
      }
    });
  }
}

}  // namespace core::geometry
