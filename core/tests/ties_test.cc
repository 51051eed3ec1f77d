/*
 * Covers lines and arrows whose ends hold on to things on a sheet. It goes from the geometry
 * upward: whether a point is on a thing, which thing lies there, where an end sits outside its
 * edge, and the drawn path. The last part feeds strokes and the things' present frames to follow,
 * which groups strokes by tie id, works out the ends anew and answers for each stroke with a new
 * tie, new points, both or neither. The functions that take ids as text skip things whose id does
 * not parse.
 */
#include "core/geometry/ties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "core/tests/print_spot.h"

namespace ties_test {

using core::Frame;
using core::Spot;
using core::Uuid;
using core::shapes::Polyline;
namespace ties = core::ties;
namespace shapes = core::shapes;

constexpr double pi = std::numbers::pi;

// The ids differ in their first digit, and some tests write the same ids out as text, so the two
// spellings must be changed together.
const Uuid picture_id = *Uuid::parse("10000000-0000-4000-8000-000000000001");
const Uuid note_id = *Uuid::parse("20000000-0000-4000-8000-000000000002");
const Uuid tie_id = *Uuid::parse("30000000-0000-4000-8000-000000000003");
const Uuid other_tie_id = *Uuid::parse("40000000-0000-4000-8000-000000000004");

double distance(Spot a, Spot b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The tolerance is for computed attach points. An end that has to stay exactly where it was is
// compared with EXPECT_EQ instead.
void expect_near(Spot got, Spot want, const std::string& what, double tolerance = 0.02) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

TEST(HoldsPoint, GrowsTheFrameAndFollowsTheOutline) {
  const ties::Target box{picture_id, {0, 0, 100, 50}, std::nullopt};
  // A triangle in the frame's lower-left half.
  const ties::Target triangle{note_id, {0, 0, 100, 50}, std::vector<Spot>{{0, 0}, {100, 0}, {0, 50}}};
  // An outline that is present but empty is not the same as none: without one the frame decides,
  // with an empty one no point is held, not even the frame's middle.
  const ties::Target empty{note_id, {0, 0, 100, 50}, std::vector<Spot>{}};
  struct Case {
    std::string name;
    // Points at the locals above, which outlive the table.
    const ties::Target* target;
    Spot p;
    double tolerance;
    bool inside;
  };
  // The grown frame includes its left and bottom edges but not its right and top ones, so with
  // tolerance 10 the box takes x from -10 up to but not including 110. The triangle's slanted side
  // is x / 100 + y / 50 = 1. Point (55, 25) gives 1.05, about 2.2 away and within 3, while (60,
  // 30) gives 1.2, about 8.9 away.
  const Case cases[] = {
      {"inside the frame", &box, {50, 25}, 0, true},
      {"10 left of the frame", &box, {-10, 25}, 10, true},
      {"10.01 left of the frame", &box, {-10.01, 25}, 10, false},
      {"10 below the frame", &box, {50, -10}, 10, true},
      {"exactly 10 right of the frame", &box, {110, 25}, 10, false},
      {"just under 10 right", &box, {109.99, 25}, 10, true},
      {"exactly 10 above the frame", &box, {50, 60}, 10, false},
      {"the right edge without tolerance", &box, {100, 25}, 0, false},
      {"the left edge without tolerance", &box, {0, 25}, 0, true},
      {"inside the outline", &triangle, {20, 10}, 0, true},
      {"in the frame but off the outline", &triangle, {90, 40}, 0, false},
      {"near the outline within tolerance", &triangle, {55, 25}, 3, true},
      {"off the outline beyond tolerance", &triangle, {60, 30}, 3, false},
      {"an empty outline holds nothing", &empty, {50, 25}, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ties::holds_point(*c.target, c.p, c.tolerance), c.inside) << c.name;
}

TEST(TargetAt, TakesTheSmallestThingUnderThePoint) {
  const std::vector<ties::Target> stacked{
      {picture_id, {0, 0, 400, 300}, std::nullopt},
      {note_id, {50, 50, 100, 100}, std::nullopt},
      {tie_id, {60, 60, 100, 100}, std::nullopt},
  };
  // All three frames contain (70, 70). The picture's area is 120000 and the other two have 10000
  // each, so position in the list decides between those.
  EXPECT_EQ(ties::target_at(stacked, {70, 70})->id, note_id) << "smaller wins, earlier on equal area";
  EXPECT_EQ(ties::target_at(stacked, {300, 250})->id, picture_id);
  // Nothing there answers a null pointer, so a caller has to look before it reads the id.
  EXPECT_EQ(ties::target_at(stacked, {-20, 0}), nullptr);
}

TEST(AttachPoint, SitsEightPointsOutsideTheEdge) {
  const ties::Target box{picture_id, {0, 0, 100, 100}, std::nullopt};
  expect_near(ties::attach_point(box, {300, 50}), {108, 50}, "toward the right");
  expect_near(ties::attach_point(box, {50, -300}), {50, -8}, "toward the bottom");
  // A point this close to the middle gives no usable direction, so the middle itself comes back
  // without the 8 added.
  expect_near(ties::attach_point(box, {50.0005, 50}), {50, 50}, "toward its own middle");
  const ties::Target diamond{
      note_id, {0, 0, 100, 100}, std::vector<Spot>{{50, 100}, {100, 50}, {50, 0}, {0, 50}}};
  // The line from (50, 50) toward (300, 300) meets the side x + y = 150 at (75, 75). The 8 beyond
  // it is split evenly, about 5.66 on each axis.
  expect_near(ties::attach_point(diamond, {300, 300}), {75 + 8 / std::sqrt(2.0), 75 + 8 / std::sqrt(2.0)},
              "onto the outline");
}

// For any direction, the held end stepped back by 8 lies on the thing's outline: just inside it
// on one side and just outside it on the other.
TEST(AttachPoint, PutsTheEndOnTheOutline) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    // The frame stays empty here and is filled in by whichever branch the round takes.
    ties::Target target{picture_id, {}, std::nullopt};
    double cx = 400 * unit(random) - 200, cy = 400 * unit(random) - 200;
    double rx = 5 + 200 * unit(random), ry = 5 + 200 * unit(random);
    if (round % 2 == 0) {
      target.frame = {cx - rx, cy - ry, 2 * rx, 2 * ry};
    } else {
      // A convex outline: points on an ellipse with angular gaps under half a turn.
      int n = 5 + int(random() % 10);
      std::vector<Spot> outline;
      for (int k = 0; k < n; ++k) {
        // Each angle keeps to its own slot of 1 / n turn, so the points go round in order.
        // Neighbours are at most 1.9 / n apart, which is 0.38 of a turn for the smallest n of 5.
        double a = 2 * pi * (k + 0.9 * unit(random)) / n;
        outline.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
      }
      // The frame has to be the outline's bounding box, because the line to the other end starts
      // at the frame's middle.
      double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
      for (Spot p : outline) {
        minx = std::min(minx, p.x), miny = std::min(miny, p.y), maxx = std::max(maxx, p.x),
        maxy = std::max(maxy, p.y);
      }
      target.frame = {minx, miny, maxx - minx, maxy - miny};
      target.outline = outline;
      // The middle of the bounding box can fall outside the outline. The step test below needs a
      // ray that starts inside and leaves once, so such a round is skipped and not counted.
      if (!ties::holds_point(target, {minx + (maxx - minx) / 2, miny + (maxy - miny) / 2}, 0)) continue;
    }
    double a = 2 * pi * unit(random);
    Spot m{target.frame.x + target.frame.w / 2, target.frame.y + target.frame.h / 2};
    // Half sizes reach 205, so a frame's corner is at most about 290 from its middle, and a point
    // 1000 away lies beyond both the edge and the 8 added to it.
    Spot toward{m.x + 1000 * std::cos(a), m.y + 1000 * std::sin(a)};
    Spot end = ties::attach_point(target, toward);
    Spot u{std::cos(a), std::sin(a)};
    // Moving the terms around gives distance(m, end) + distance(end, toward) = distance(m,
    // toward), which holds just when the end lies on the segment between the two.
    EXPECT_NEAR(distance(end, m) - distance(end, toward), distance(m, toward) - 2 * distance(end, toward),
                1e-6)
        << "on the line toward the point";
    Spot edge{end.x - 8 * u.x, end.y - 8 * u.y};
    // With tolerance 0 the bare outline decides, so 0.05 either way brackets the edge from both
    // sides.
    EXPECT_TRUE(ties::holds_point(target, {edge.x - 0.05 * u.x, edge.y - 0.05 * u.y}, 0))
        << "round " << round;
    EXPECT_FALSE(ties::holds_point(target, {edge.x + 0.05 * u.x, edge.y + 0.05 * u.y}, 0))
        << "round " << round;
    ++checked;
  }
  // The 150 rounds with plain frames are never skipped, so this also demands that more than 100
  // outlines were really tried.
  EXPECT_GT(checked, 250);
}

TEST(TieEnds, MoveOnlyHeldEnds) {
  const std::vector<ties::Target> targets{{picture_id, {0, 0, 100, 100}, std::nullopt},
                                          {note_id, {300, 0, 100, 100}, std::nullopt}};
  // The stored ends (1, 2) and (3, 4) lie on neither thing, so an answer that merely copied them
  // would show.
  ties::Tie tie{tie_id, picture_id, note_id, {1, 2}, {3, 4}, 0, std::nullopt};
  auto [a, b] = ties::tie_ends(tie, targets);
  expect_near(a, {108, 50}, "both held: from faces the other's middle");
  expect_near(b, {292, 50}, "both held: to faces the other's middle");

  tie.to.reset();
  tie.b = {50, 400};
  // Assigns into the a and b declared above. The std:: is needed because the local variable is
  // called tie as well.
  std::tie(a, b) = ties::tie_ends(tie, targets);
  // The line from the middle (50, 50) to the free end (50, 400) goes straight up and leaves the
  // frame at y 100.
  expect_near(a, {50, 108}, "from alone faces b");
  EXPECT_EQ(b, (Spot{50, 400}));

  tie.from.reset();
  tie.to = note_id;
  tie.a = {350, -200};
  std::tie(a, b) = ties::tie_ends(tie, targets);
  EXPECT_EQ(a, (Spot{350, -200}));
  expect_near(b, {350, -8}, "to alone faces a");

  tie.to = other_tie_id;  // names nothing there
  std::tie(a, b) = ties::tie_ends(tie, targets);
  // An end that names a thing not in the list is treated as free, so both stored ends come back
  // unchanged, b still being the one set earlier.
  EXPECT_EQ(a, (Spot{350, -200}));
  EXPECT_EQ(b, (Spot{50, 400}));
}

TEST(TiePath, WobblesTheLineOrArrow) {
  ties::Tie tie{tie_id, std::nullopt, std::nullopt, {0, 0}, {100, 40}, 0.7, std::nullopt};
  auto line = ties::tie_path(tie, false);
  ASSERT_EQ(line.size(), 1u);
  // The same seed must give the same wobble each time, or a line would change its look whenever it
  // is drawn again.
  EXPECT_EQ(line[0], shapes::wobble(shapes::resample({{0, 0}, {100, 40}}, 4), 0.7, 1.3));
  auto arrow = ties::tie_path(tie, true);
  auto plain = shapes::arrow({0, 0}, {100, 40});
  // The line comes first and the head second; the Follow tests rely on this order when they pick
  // paths[0] and paths[1].
  ASSERT_EQ(arrow.size(), 2u);
  EXPECT_EQ(arrow[0], shapes::wobble(plain[0], 0.7, 1.3));
  EXPECT_EQ(arrow[1], shapes::wobble(plain[1], 0.7, 1.3));

  tie.b = tie.a;
  // With both ends in one place a line still has two points, but an arrow has no direction and so
  // no strokes at all.
  EXPECT_EQ(ties::tie_path(tie, false), (std::vector<Polyline>{{{0, 0}, {0, 0}}}));
  EXPECT_TRUE(ties::tie_path(tie, true).empty());

  ties::TieInfo info{"not an id", std::nullopt, std::nullopt, {0, 0}, {100, 0}, 1, std::nullopt};
  // Here the id arrives as text, and one that does not parse gives an empty drawing.
  EXPECT_TRUE(ties::tie_drawing(info, false).empty());
  info.id = "30000000-0000-4000-8000-000000000003";
  EXPECT_EQ(ties::tie_drawing(info, true).size(), 2u);
}

TEST(TieBetween, HoldsTheThingsUnderItsEnds) {
  // The entry without a valid id spans -1000 to 4000 both ways and so lies under each point used
  // below. If it were not skipped, the ends meant to be free would find it.
  const std::vector<ties::TieTarget> among{
      {"10000000-0000-4000-8000-000000000001", {0, 0, 100, 100}, std::nullopt},
      {"20000000-0000-4000-8000-000000000002", {300, 0, 100, 100}, std::nullopt},
      {"not an id", {-1000, -1000, 5000, 5000}, std::nullopt},
      {"50000000-0000-4000-8000-000000000005", {125, 0, 100, 100}, std::nullopt},
  };
  auto to_space = ties::tie_between({50, 50}, {50, 400}, among, 2.5);
  ASSERT_TRUE(to_space);
  EXPECT_EQ(to_space->from, "10000000-0000-4000-8000-000000000001");
  // The end over empty space stays free and keeps exactly the point it was given.
  EXPECT_FALSE(to_space->to);
  EXPECT_EQ(to_space->b, (Spot{50, 400}));
  expect_near(to_space->a, {50, 108}, "8 outside the picture toward b");
  EXPECT_EQ(to_space->seed, 2.5);
  EXPECT_FALSE(to_space->head);
  auto id = Uuid::parse(to_space->id);
  ASSERT_TRUE(id.ok());
  // Parsing accepts either case while to_string writes capitals, so the round trip matches only if
  // the id was in capitals already.
  EXPECT_EQ(id->to_string(), to_space->id) << "a fresh id in upper case";

  auto both = ties::tie_between({50, 50}, {350, 50}, among, 0);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->to, "20000000-0000-4000-8000-000000000002");

  // Both points are on the same thing, and a tie may not join a thing to itself.
  EXPECT_FALSE(ties::tie_between({20, 20}, {80, 80}, among, 0)) << "one picture at both ends";
  EXPECT_FALSE(ties::tie_between({50, 600}, {500, 600}, among, 0)) << "nothing under either end";
  // Ends would land at 108 and 117: too close.
  EXPECT_FALSE(ties::tie_between({50, 50}, {175, 50}, among, 0)) << "too short";
  // Overlapping things: the ends would land at 108 and 82, turned around.
  const std::vector<ties::TieTarget> overlapping{among[0], {among[1].id, {90, 0, 100, 100}, std::nullopt}};
  // The points are chosen outside the overlap from 90 to 100, so each finds its own thing and the
  // refusal comes from the order of the ends.
  EXPECT_FALSE(ties::tie_between({50, 50}, {170, 50}, overlapping, 0)) << "crossed over";
  EXPECT_TRUE(ties::tie_between({-10, 50}, {50, 400}, among, 0)) << "10 left of the picture is on it";
  EXPECT_FALSE(ties::tie_between({-10.01, 50}, {-10.01, 400}, among, 0)) << "10.01 left is off it";
}

TEST(TieTargetAt, AnswersTheIdInUpperCase) {
  const std::vector<ties::TieTarget> among{
      {"garbage", {0, 0, 10, 10}, std::nullopt},
      {"{abcdef00-0000-4000-8000-000000000001}", {0, 0, 50, 50}, std::nullopt}};
  // The first entry is smaller and contains (5, 5) too, but its id does not parse. The second is
  // given in braces and small letters and still answers in the plain form.
  EXPECT_EQ(ties::tie_target_at({5, 5}, among), "ABCDEF00-0000-4000-8000-000000000001");
  EXPECT_FALSE(ties::tie_target_at({100, 100}, among));
}

// A picture at (0, 0, 100, 100) and a note at (300, 0, 100, 100), tied from picture to note.
class Follow : public ::testing::Test {
 protected:
  // Each TEST_F gets a fresh object, so tests may move these things without affecting one another.
  std::vector<ties::Target> targets{{picture_id, {0, 0, 100, 100}, std::nullopt},
                                    {note_id, {300, 0, 100, 100}, std::nullopt}};
  // These ends are where the tie runs while nothing has moved: 100 + 8 on the picture's right and
  // 300 - 8 on the note's left.
  ties::Tie tie{tie_id, picture_id, note_id, {108, 50}, {292, 50}, 1.25, std::nullopt};

  // The stroke's own ends equal the tie's, which is how an untouched line looks. Both helpers copy
  // tie as it is at the time of the call.
  ties::Tied line() const { return {7, tie, tie.a, tie.b}; }
  ties::Tied head() const {
    // A head stroke shares the tie's id and is told apart by its head flag. Its ends at x 280 are
    // not those of the tie, and that alone must not count as dragging.
    ties::Tied h{8, tie, {280, 60}, {280, 40}};
    h.tie.head = true;
    return h;
  }
  // True for an answer that carries neither a tie nor points.
  static bool plain(const ties::Followed& f) { return !f.tie && !f.points; }
};

TEST_F(Follow, ReroutesWhenAHeldThingMoves) {
  targets[0].frame.y += 3;
  auto answers = ties::follow({line(), head()}, targets);
  ASSERT_EQ(answers.size(), 2u);
  ties::Tie moved = tie;
  // The expected ends come from tie_ends and tie_path, which have tests of their own above, so
  // here only the wiring in follow is in question.
  std::tie(moved.a, moved.b) = ties::tie_ends(tie, targets);
  // Drawn as an arrow because the group has a head stroke, even for the line's own points.
  auto paths = ties::tie_path(moved, true);

  EXPECT_EQ(answers[0].index, 7u);
  ASSERT_TRUE(answers[0].tie);
  // Asks whether the optional is empty: the line's tie does not carry the flag.
  EXPECT_FALSE(answers[0].tie->head);
  EXPECT_EQ(answers[0].tie->a, moved.a);
  EXPECT_EQ(answers[0].tie->from, picture_id);
  EXPECT_EQ(answers[0].points, paths[0]);

  EXPECT_EQ(answers[1].index, 8u);
  ASSERT_TRUE(answers[1].tie);
  EXPECT_EQ(answers[1].tie->head, true);
  EXPECT_EQ(answers[1].tie->b, moved.b);
  EXPECT_EQ(answers[1].points, paths[1]);
}

TEST_F(Follow, FollowsADrawnShapesOutline) {
  // The note becomes a drawn diamond; moving it brings the tie's end onto its outline.
  targets[1].outline = std::vector<Spot>{{350, 100}, {400, 50}, {350, 0}, {300, 50}};
  targets[1].frame.y += 20;
  // Frame and outline are both in sheet coordinates, so a move has to shift the two together.
  for (Spot& p : *targets[1].outline) p.y += 20;
  auto answers = ties::follow({line()}, targets);
  ASSERT_TRUE(answers[0].tie);
  ASSERT_TRUE(answers[0].points);
  // Toward the picture's middle (50, 50) from the diamond's middle (350, 70), 8 beyond its left edge.
  Spot b = answers[0].tie->b, m{350, 70};
  double along = distance(m, b);
  Spot u{(b.x - m.x) / along, (b.y - m.y) / along};
  Spot edge{b.x - 8 * u.x, b.y - 8 * u.y};
  // On the moved diamond |x - 350| / 50 + |y - 70| / 50 is 1, so this holds only if stepping back
  // by 8 lands on its outline.
  EXPECT_NEAR(std::abs(edge.x - 350) / 50 + std::abs(edge.y - 70) / 50, 1, 1e-3) << "on the diamond";
  // Comparing slopes fixes the direction: from (350, 70) to (50, 50) it is -20 / -300, about
  // 0.067.
  EXPECT_NEAR(u.y / u.x, (50.0 - 70) / (50 - 350), 1e-9) << "toward the picture";
  EXPECT_EQ(answers[0].points, ties::tie_path(*answers[0].tie, false)[0]);
}

TEST_F(Follow, KeepsThePointsOfATinyMove) {
  targets[1].frame.x += 0.04;
  auto answers = ties::follow({line()}, targets);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].tie);
  EXPECT_NEAR(answers[0].tie->b.x, 292.04, 0.01);
  // The tie records the new end, but a shift of 0.04 is too small to replace the drawn points.
  EXPECT_FALSE(answers[0].points);
}

TEST_F(Follow, LetsGoOfMissingThings) {
  // The note is gone: the picture end still holds, and the free end stays where it was.
  auto answers = ties::follow({line()}, {targets[0]});
  ASSERT_TRUE(answers[0].tie);
  EXPECT_EQ(answers[0].tie->from, picture_id);
  // A missing thing clears the end that held it. The tie itself goes on as long as the other end
  // still holds.
  EXPECT_FALSE(answers[0].tie->to);
  EXPECT_EQ(answers[0].tie->b, tie.b);

  EXPECT_TRUE(plain(ties::follow({line()}, {})[0])) << "nothing held any more";
  ties::Tied loose = line();
  loose.tie.from.reset();
  loose.tie.to.reset();
  EXPECT_TRUE(plain(ties::follow({loose}, targets)[0])) << "a tie that holds nothing";
}

TEST_F(Follow, DropsTiesDraggedAwayFromTheirThings) {
  ties::Tied dragged = line();
  // The line's start is now 5 from where the tie put it, which is too far to count as held.
  dragged.first.y += 5;
  auto answers = ties::follow({dragged, head()}, targets);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(plain(answers[0]));
  // The head was not touched, but it belongs to the same tie and is let go together with its line.
  EXPECT_TRUE(plain(answers[1]));

  // A small drag of 3 is taken as reshaped but stays held.
  dragged = line();
  dragged.first.y += 3;
  answers = ties::follow({dragged}, targets);
  ASSERT_TRUE(answers[0].tie);
  EXPECT_FALSE(answers[0].points) << "the ends did not move";
}

TEST_F(Follow, FreeEndTakesTheDraggedStrokesEnd) {
  ties::Tied stroke = line();
  stroke.tie.to.reset();
  // The free end lands 208 from the stored b. The limit on dragging applies to held ends, so this
  // does not drop the tie.
  stroke.last = {500, 50};  // the user dragged the free end along the same line
  auto answers = ties::follow({stroke}, targets);
  ASSERT_TRUE(answers[0].tie);
  EXPECT_EQ(answers[0].tie->b, (Spot{500, 50}));
  expect_near(answers[0].tie->a, {108, 50}, "held end unchanged");
  EXPECT_FALSE(answers[0].points) << "the stroke already runs there";
}

// A group needs exactly one line stroke and at most one head stroke; otherwise each of its strokes
// gets an answer with neither a tie nor points.
TEST_F(Follow, DropsBrokenGroups) {
  ties::Tied second_head = head();
  second_head.index = 9;
  ties::Tied other = line();
  other.index = 10;
  other.tie.id = other_tie_id;
  // Moves the picture so that an intact group has to get new points; without this the last
  // stroke's answer would prove little.
  targets[0].frame.x += 10;
  auto answers = ties::follow({line(), head(), second_head, other}, targets);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_TRUE(plain(answers[0]) && plain(answers[1]) && plain(answers[2])) << "two head strokes";
  EXPECT_EQ(answers[3].index, 10u);
  EXPECT_TRUE(answers[3].tie && answers[3].points) << "another tie is unaffected";

  answers = ties::follow({head()}, targets);
  EXPECT_TRUE(plain(answers[0])) << "only a head stroke";
  ties::Tied second_line = line();
  second_line.index = 11;
  answers = ties::follow({line(), second_line}, targets);
  EXPECT_TRUE(plain(answers[0]) && plain(answers[1])) << "two line strokes";
}

TEST(FollowTies, SkipsStrokesWithoutAnIdAndClearsBadEnds) {
  const std::vector<ties::TieTarget> among{
      {"10000000-0000-4000-8000-000000000001", {0, 0, 100, 100}, std::nullopt}};
  ties::TieInfo good{"30000000-0000-4000-8000-000000000003",
                     "10000000-0000-4000-8000-000000000001",
                     "nope",
                     {108, 50},
                     {300, 50},
                     0,
                     false};
  ties::TieInfo bad = good;
  // The first group is one digit short, so the id does not parse and its stroke gets no answer at
  // all, not even an empty one.
  bad.id = "3000000-0000-4000-8000-000000000003";
  auto answers = ties::follow_ties({{1, bad, {108, 50}, {300, 50}}, {2, good, {108, 50}, {300, 50}}}, among);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].index, 2u);
  ASSERT_TRUE(answers[0].tie);
  EXPECT_EQ(answers[0].tie->id, "30000000-0000-4000-8000-000000000003");
  // An end naming an unreadable id is cleared and the rest of the tie is kept.
  EXPECT_FALSE(answers[0].tie->to);
  // The flag went in as false and comes out unset.
  EXPECT_FALSE(answers[0].tie->head);
}

}  // namespace ties_test
