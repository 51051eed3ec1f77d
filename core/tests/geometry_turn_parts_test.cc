/*
 * Scales and turns lists of drawing parts about a fixed point with geometry::turn_parts and
 * compares the places, sizes and angles that result with numbers worked out by hand. Small helpers
 * build the parts, reach into their bodies and compare coordinates. The call changes the parts in
 * place, so each test builds its own list, makes one call and then reads that same list. The tests
 * go from a change of nothing, through parts whose position or points turn directly, to parts that
 * move by the middle of a given box.
 */
#include "core/geometry/turn_parts.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace geometry_turn_parts_test {

using core::Frame;
using core::Spot;
using core::Uuid;
namespace doc = core::doc;
namespace geometry = core::geometry;

constexpr double pi = std::numbers::pi;

// The fixed text holds ten digits of the last group, so 10 + n must add exactly two: n = 1 ends in
// 11. Keep n within 0 to 89, as the parse result is dereferenced without a check.
Uuid id(int n) { return *Uuid::parse("00000000-0000-4000-8000-0000000000" + std::to_string(10 + n)); }

// Assigns neither size nor angle; a test that needs one sets it afterwards through body().
doc::CoreNode stroke(int n, Spot at, std::vector<Spot> points, decltype(doc::Stroke::kind) kind) {
  doc::Stroke s;
  s.tool = "pencil";
  s.points = std::move(points);
  s.kind = std::move(kind);
  return {id(n), at.x, at.y, std::nullopt, std::move(s)};
}

doc::Picture picture(double w, double h) {
  doc::Picture p;
  p.w = w;
  p.h = h;
  return p;
}

// std::get throws if the node holds a picture instead of a stroke.
doc::Stroke& body(doc::CoreNode& node) { return std::get<doc::Stroke>(node.body); }
template <class Kind>
Kind& kind(doc::CoreNode& node) {
  return *body(node).as<Kind>();
}

// The margin is needed because the sine of pi and the cosine of pi / 2 are not exactly zero in
// doubles, so turned places come out slightly off.
void expect_at(const doc::CoreNode& node, Spot want, const std::string& what) {
  EXPECT_NEAR(node.x, want.x, 1e-9) << what;
  EXPECT_NEAR(node.y, want.y, 1e-9) << what;
}

void expect_near(Spot got, Spot want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

TEST(TurnParts, ScaleOneAngleZeroKeepsPlacesAndFillsDefaults) {
  std::vector<doc::CoreNode> parts{
      {id(0), 5, 6, std::nullopt, picture(40, 30)},
      stroke(1, {10, 20}, {{0, 0}, {5, 5}}, doc::Ink{}),
      stroke(2, {30, 40}, {{0, 0}}, doc::Sticker{"cat"}),
      stroke(3, {50, 60}, {{0, 0}, {80, 0}}, doc::Words{"hello", std::nullopt, std::nullopt}),
      stroke(4, {70, 80}, {{0, 0}, {1, 1}}, doc::Note{std::nullopt, {}, 100, 90, std::nullopt, std::nullopt}),
      stroke(5, {90, 100}, {{0, 0}, {2, 2}}, doc::Area{std::nullopt, 200, 150, std::nullopt}),
  };
  // With scale 1 and angle 0 the fixed point must cancel out. It lies far away so that a share of
  // it left in a place would show.
  geometry::turn_parts(parts, {}, 1, 0, {1000, -1000});
  const Spot places[] = {{5, 6}, {10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 100}};
  for (size_t i = 0; i < parts.size(); ++i) expect_at(parts[i], places[i], "part " + std::to_string(i));
  EXPECT_EQ(body(parts[1]).size, 1);
  EXPECT_EQ(body(parts[1]).points, (std::vector<Spot>{{0, 0}, {5, 5}}));
  EXPECT_EQ(body(parts[2]).size, 1);
  EXPECT_EQ(kind<doc::Words>(parts[3]).font_size, 28);
  EXPECT_EQ(kind<doc::Note>(parts[4]).font_size, 20);
  // These three kinds come back with a single point at the origin, even where two went in: the
  // words' (80, 0) is dropped.
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(body(parts[i]).points, std::vector<Spot>(1, Spot{0, 0})) << i;
}

TEST(TurnParts, TurnsPicturesAndDrawnStrokesAboutThePoint) {
  std::vector<doc::CoreNode> parts{
      {id(0), 0, 0, std::nullopt, picture(100, 50)},
      stroke(1, {10, 0}, {{0, 0}, {10, 0}}, doc::Ink{}),
      stroke(2, {0, 10}, {{0, 0}}, doc::Sticker{"cat"}),
  };
  body(parts[1]).size = 3;
  body(parts[1]).angle = 0.25;
  body(parts[2]).angle = 0.5;
  // Each place is doubled from the origin and turned a quarter, so (x, y) goes to (-2y, 2x): the
  // sticker at (0, 10) lands on (-20, 0).
  geometry::turn_parts(parts, {}, 2, pi / 2, {0, 0});

  // The picture's middle (50, 25) goes to (-50, 100); its frame doubles around it.
  auto& picture = *parts[0].picture();
  EXPECT_EQ(picture.w, 200);
  EXPECT_EQ(picture.h, 100);
  // A picture's position is the corner of its frame, half the new size away from the middle: (-50
  // - 100, 100 - 50).
  expect_at(parts[0], {-150, 50}, "picture");

  expect_at(parts[1], {0, 20}, "ink position");
  ASSERT_EQ(body(parts[1]).points.size(), 2u);
  expect_near(body(parts[1]).points[1], {0, 20}, "ink points turn and scale, relative to the position");
  EXPECT_EQ(body(parts[1]).size, 6);
  // The turn already lies in the ink's points; adding it to the angle too would turn the stroke
  // twice.
  EXPECT_EQ(body(parts[1]).angle, 0.25) << "ink keeps its angle";

  expect_at(parts[2], {-20, 0}, "sticker");
  EXPECT_EQ(body(parts[2]).angle, 0.5 + pi / 2);
  // No size was assigned to the sticker, so it counts as 1 before doubling.
  EXPECT_EQ(body(parts[2]).size, 2);
}

TEST(TurnParts, KeepsWordsNotesAndAreasUpright) {
  std::vector<doc::CoreNode> parts{
      stroke(1, {0, 100}, {{0, 0}, {60, 0}}, doc::Words{"hi", 14, 100}),
      stroke(2, {10, 10}, {{0, 0}}, doc::Note{std::nullopt, {}, 40, 30, std::nullopt, std::nullopt}),
      stroke(3, {-10, 0}, {{0, 0}}, doc::Area{std::nullopt, 50, 20, std::nullopt}),
  };
  // The words' box has its middle at (30, 90); the note has no box and turns about its position.
  const std::map<Uuid, Frame> boxes{{id(1), {0, 80, 60, 20}}, {id(3), {-10, -20, 50, 20}}};
  geometry::turn_parts(parts, boxes, 2, pi, {0, 0});

  // Middle (30, 90) turns to (-60, -180); the offset (-30, 10) only scales, to (-60, 20).
  expect_at(parts[0], {-120, -160}, "words");
  EXPECT_EQ(kind<doc::Words>(parts[0]).font_size, 28);
  EXPECT_EQ(kind<doc::Words>(parts[0]).wrap, 200);
  EXPECT_EQ(body(parts[0]).points, std::vector<Spot>(1, Spot{0, 0}));

  expect_at(parts[1], {-20, -20}, "note");
  auto& note = kind<doc::Note>(parts[1]);
  EXPECT_EQ(note.w, 80);
  EXPECT_EQ(note.h, 60);
  // The unset font size starts from the default of 20, then doubles.
  EXPECT_EQ(note.font_size, 40);
  EXPECT_NEAR(*body(parts[1]).angle, pi, 1e-12);

  // Middle (15, -10) turns to (-30, 20); the offset (-25, 10) scales to (-50, 20).
  expect_at(parts[2], {-80, 40}, "area");
  EXPECT_EQ(kind<doc::Area>(parts[2]).w, 100);
  EXPECT_EQ(kind<doc::Area>(parts[2]).h, 40);
  EXPECT_FALSE(body(parts[2]).angle) << "an area has no angle to turn";
}

}  // namespace geometry_turn_parts_test
