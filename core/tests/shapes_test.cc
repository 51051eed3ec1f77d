/*
 * Checks the geometry that turns drags and held strokes into polylines. The cutting and wobbling
 * of lines are tested first against points worked out by hand. The arrows, outlines, stencils and
 * recognised shapes are then largely compared with calls to those same functions, mostly at a step
 * of 4. A mistake in the cutting itself may therefore show only in its own tests, because both
 * sides of the later comparisons would share it.
 */
#include "core/geometry/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/tests/print_spot.h"

namespace shapes_test {

using core::Frame;
using core::Spot;
using core::shapes::Polyline;
using core::shapes::Shape;
namespace shapes = core::shapes;

constexpr double pi = std::numbers::pi;

double distance(Spot a, Spot b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The tolerance holds for each axis by itself, so it allows a box around the wanted spot and not a
// circle.
void expect_near(Spot got, Spot want, const std::string& what, double tolerance = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

TEST(Resample, CutsSegmentsIntoEqualPieces) {
  struct Case {
    std::string name;
    Polyline in;
    Polyline expected;
  };
  // The step is 4. A segment of 10 gives 10 / 4 = 2.5, rounded down to two pieces of 5, so pieces
  // can be longer than the step. A segment of 3 still gives one piece, which keeps its end.
  const Case cases[] = {
      {"empty", {}, {}},
      {"a single point", {{3, 4}}, {{3, 4}}},
      {"a short segment keeps its end", {{0, 0}, {3, 0}}, {{0, 0}, {3, 0}}},
      {"a 10-point segment makes two pieces", {{0, 0}, {10, 0}}, {{0, 0}, {5, 0}, {10, 0}}},
      {"equal points repeat", {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}},
      {"each segment on its own", {{0, 0}, {0, 8}, {1, 8}}, {{0, 0}, {0, 4}, {0, 8}, {1, 8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(shapes::resample(c.in, 4), c.expected) << c.name;
}

TEST(Resample, StaysBoundedOnEndlessSegments) {
  double inf = std::numeric_limits<double>::infinity();
  auto out = shapes::resample({{0, 0}, {inf, 0}}, 4);
  // The limit is 2,097,152 points. An infinite length divided by the step would otherwise ask for
  // points without end.
  EXPECT_LE(out.size(), size_t{1} << 21);
  // A step of 0 leaves the segment whole, with just its two ends.
  EXPECT_EQ(shapes::resample({{0, 0}, {10, 0}}, 0).size(), 2u);
}

TEST(Wobble, MovesPointsSidewaysBySeed) {
  // A line of only two points comes back as it went in, here with seed 3 and an amount of 1.3.
  EXPECT_EQ(shapes::wobble({{0, 0}, {50, 0}}, 3, 1.3), (Polyline{{0, 0}, {50, 0}}));

  // A length of 100 at step 4 makes 25 pieces and so 26 points, with point k at x = 4k.
  Polyline line = shapes::resample({{0, 0}, {100, 0}}, 4);
  Polyline wobbled = shapes::wobble(line, 0, 1.3);
  ASSERT_EQ(wobbled.size(), line.size());
  expect_near(wobbled[0], {0, 0}, "seed 0 keeps the first point");
  for (size_t k = 0; k < line.size(); ++k) {
    EXPECT_DOUBLE_EQ(wobbled[k].x, line[k].x) << "a horizontal line only moves up or down, point " << k;
    // The two sine waves are weighted 0.6 and 0.4, which add up to 1, so no offset can exceed the
    // amount passed in.
    EXPECT_LE(std::abs(wobbled[k].y), 1.3) << k;
  }
  // Point 10 lies 40 along the line: positive offsets move left of travel, which is up here.
  double d = 1.3 * (0.6 * std::sin(40.0 / 37) + 0.4 * std::sin(40.0 / 13));
  // With seed 0 this comes to 1.3 * (0.6 * 0.882 + 0.4 * 0.065), about 0.72.
  EXPECT_NEAR(wobbled[10].y, d, 1e-12);

  // The wobble depends on nothing but its arguments: one seed gives the same line again, and a
  // seed 0.1 away gives another.
  EXPECT_EQ(shapes::wobble(line, 2.5, 0.8), shapes::wobble(line, 2.5, 0.8));
  EXPECT_NE(shapes::wobble(line, 2.5, 0.8), shapes::wobble(line, 2.6, 0.8));
}

TEST(Arrow, HeadGrowsWithLengthBetweenLimits) {
  struct Case {
    Spot b;
    double head;
  };
  // The head is a quarter of the arrow's length, held between 10 and 28. Lengths 100 and 80 give
  // 25 and 20, while 20 would give 5 and is raised to 10, and 400 would give 100 and is cut to 28.
  const Case cases[] = {{{100, 0}, 25}, {{20, 0}, 10}, {{400, 0}, 28}, {{0, 80}, 20}};
  for (const Case& c : cases) {
    auto lines = shapes::arrow({0, 0}, c.b);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], shapes::resample({{0, 0}, c.b}, 4));
    const Polyline& head = lines[1];
    // The head runs wing, tip, wing, the tip being the arrow's end.
    expect_near(head.front(), c.b, "wing", c.head + 1e-9);
    // The check above only bounds the wing on each axis; these two fix the exact distance of both
    // wings from the tip.
    EXPECT_NEAR(distance(head.front(), c.b), c.head, 1e-9);
    EXPECT_NEAR(distance(head.back(), c.b), c.head, 1e-9);
    // The tip is looked for anywhere in the head, so the test does not depend on how many points a
    // wing is cut into.
    bool tip = false;
    for (Spot p : head) tip = tip || distance(p, c.b) < 1e-9;
    EXPECT_TRUE(tip);
  }
  // A length of exactly 1 still draws nothing, while 1.01 draws both shaft and head.
  EXPECT_TRUE(shapes::arrow({0, 0}, {1, 0}).empty());
  EXPECT_EQ(shapes::arrow({0, 0}, {1.01, 0}).size(), 2u);
}

TEST(Arcs, AppendNinePointsOfAQuarterCircle) {
  Polyline forward;
  // The arguments after the polyline are the centre, the start angle and the radius. Nine points
  // make eight steps of 11.25 degrees, so index 4 lies at 45 degrees.
  shapes::arc_forward(forward, 0, 0, 0, 10);
  ASSERT_EQ(forward.size(), 9u);
  expect_near(forward.front(), {10, 0}, "forward start");
  expect_near(forward[4], {10 / std::sqrt(2.0), 10 / std::sqrt(2.0)}, "forward middle");
  expect_near(forward.back(), {0, 10}, "forward end");

  Polyline backward{{-1, -1}};
  shapes::arc_backward(backward, 0, 0, 0, 10);
  ASSERT_EQ(backward.size(), 10u) << "appends to what is there";
  expect_near(backward[1], {10, 0}, "backward start");
  expect_near(backward.back(), {0, -10}, "backward end");

  Polyline dot;
  // A radius of 0 still appends nine points, all on the centre, so the number of points does not
  // depend on the radius.
  shapes::arc_forward(dot, 3, 4, pi, 0);
  EXPECT_EQ(dot, Polyline(9, Spot{3, 4}));
}

TEST(ClosedOutline, RunsPastItsStart) {
  // Both strokes overrun their start by 8% of the first edge: 8 of 100 here and 4 of 50 below.
  EXPECT_EQ(shapes::closed_outline({{0, 0}, {100, 0}}),
            shapes::resample({{0, 0}, {100, 0}, {0, 0}, {8, 0}}, 4));
  EXPECT_EQ(shapes::closed_polygon({{0, 0}, {50, 0}, {0, 50}}),
            shapes::resample({{0, 0}, {50, 0}, {0, 50}, {0, 0}, {4, 0}}, 4));
}

TEST(Outline, EveryClosedStencilRunsPastItsStart) {
  const Frame frames[] = {{0, 0, 200, 200}, {-30, 10, 60, 100}, {5, 5, 300, 40}};
  for (Shape shape :
       {Shape::square, Shape::diamond, Shape::circle, Shape::triangle, Shape::star, Shape::bubble}) {
    for (const Frame& f : frames) {
      Polyline points = shapes::outline(shape, f);
      std::string what =
          "shape " + std::to_string(int(shape)) + " in " + std::to_string(f.w) + "x" + std::to_string(f.h);
      ASSERT_GE(points.size(), 10u) << what;
      // It comes back through its start late in the stroke, then runs on a little.
      size_t back = points.size();
      // The value points.size() stands for "not found". The search begins halfway so that the
      // start does not match itself, and it leaves out the last point because a stroke that merely
      // ends on its start has not run past it.
      for (size_t k = points.size() / 2; k + 1 < points.size(); ++k) {
        if (distance(points[k], points.front()) < 1e-6) back = k;
      }
      EXPECT_LT(back, points.size()) << what << ": never returns to its start";
      EXPECT_GT(distance(points.back(), points.front()), 0.5) << what;
      // The overrun stays below a tenth of width plus height, which is 16 for the 60 by 100 frame.
      EXPECT_LT(distance(points.back(), points.front()), 0.1 * (f.w + f.h)) << what;
      // Resampled shapes keep their points less than two steps apart; the circle is drawn by angle.
      if (shape == Shape::circle) continue;
      for (size_t k = 1; k < points.size(); ++k) {
        ASSERT_LT(distance(points[k - 1], points[k]), 8) << what << ": gap at point " << k;
      }
    }
  }
}

TEST(Outline, FollowsEachShapesRule) {
  Polyline circle = shapes::outline(Shape::circle, {0, 0, 100, 60});
  // Point 18 lies a quarter turn after point 0, so each step is 5 degrees. The 73 steps between 74
  // points cover 365 degrees, one step more than a full turn.
  ASSERT_EQ(circle.size(), 74u);
  expect_near(circle[0], {50 + 50 * std::cos(7 * pi / 4), 30 + 30 * std::sin(7 * pi / 4)}, "circle start");
  expect_near(circle[18], {50 + 50 * std::cos(7 * pi / 4 + pi / 2), 30 + 30 * std::sin(7 * pi / 4 + pi / 2)},
              "circle turns counter-clockwise");

  // The square starts at (x + r, top) and its corners are arcs of radius r.
  struct Case {
    Frame frame;
    double radius;
  };
  // The radius is a quarter of the shorter side, at most 32: 200 / 4 = 50 is cut to 32, 60 / 4
  // gives 15 and 40 / 4 gives 10.
  for (Case c : {Case{{0, 0, 200, 200}, 32}, Case{{0, 0, 60, 100}, 15}, Case{{0, 0, 40, 40}, 10}}) {
    Polyline square = shapes::outline(Shape::square, c.frame);
    expect_near(square[0], {c.radius, c.frame.h}, "square start");
    // The first corner is clockwise, so the stroke heads right along the top.
    EXPECT_GT(square[1].x, square[0].x);
  }

  EXPECT_EQ(shapes::outline(Shape::line, {0, 0, 30, 40}), shapes::resample({{0, 0}, {30, 40}}, 4));
  // An outline is a single polyline, so the arrow's shaft and head are expected end to end. In
  // stencil_points they stay two strokes.
  auto arrow = shapes::arrow({10, 10}, {110, 60});
  Polyline joined = arrow[0];
  joined.insert(joined.end(), arrow[1].begin(), arrow[1].end());
  EXPECT_EQ(shapes::outline(Shape::arrow, {10, 10, 100, 50}), joined);
  // After closing the border, the same stroke goes down 14 to y = 36, crosses to the right side
  // and climbs to the top corner, which draws a band along the top.
  EXPECT_EQ(
      shapes::outline(Shape::area, {0, 0, 100, 50}),
      shapes::resample({{0, 50}, {100, 50}, {100, 0}, {0, 0}, {0, 50}, {0, 36}, {100, 36}, {100, 50}}, 4));
  // The star's top point sits 6% of the half-height below the frame's middle line plus the radius.
  Polyline star = shapes::outline(Shape::star, {0, 0, 100, 100});
  expect_near(star[0], {50, 50 - 3 + 50}, "star top");
  // The bubble's body starts above its tail, at 40% of the width.
  Polyline bubble = shapes::outline(Shape::bubble, {0, 0, 100, 100});
  expect_near(bubble[0], {40, 22}, "bubble start");
  expect_near(bubble.back(), {46, 22}, "bubble end");
}

TEST(StencilPoints, DrawsFromTheDrag) {
  // The first flag makes the sides equal, using the longer one: a drag of 30 by -10 becomes 30 by
  // 30 and still grows downwards, so the frame begins at y = -30.
  auto square = shapes::stencil_points("square", {0, 0}, {30, -10}, true, false);
  ASSERT_TRUE(square.ok());
  EXPECT_EQ(*square, std::vector<Polyline>{shapes::outline(Shape::square, {0, -30, 30, 30})});

  // The last flag makes the drag's start the centre. Moving 10 across and 20 up from (50, 50)
  // gives a frame of 20 by 40 from (40, 30).
  auto centred = shapes::stencil_points("circle", {50, 50}, {40, 70}, false, true);
  ASSERT_TRUE(centred.ok());
  EXPECT_EQ(*centred, std::vector<Polyline>{shapes::outline(Shape::circle, {40, 30, 20, 40})});

  auto spanned = shapes::stencil_points("diamond", {50, 50}, {40, 70}, false, false);
  ASSERT_TRUE(spanned.ok());
  EXPECT_EQ(*spanned, std::vector<Polyline>{shapes::outline(Shape::diamond, {40, 50, 10, 20})});

  // For lines the first flag turns the angle and keeps the length. The drag points at about 42
  // degrees and snaps to 45, so its length of about 13.45 ends at about (9.51, 9.51).
  auto line = shapes::stencil_points("line", {0, 0}, {10, 9}, true, true);
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(line->size(), 1u);
  double length = std::hypot(10, 9);
  expect_near(line->front().back(), {length / std::sqrt(2.0), length / std::sqrt(2.0)}, "45 degrees");

  auto steep = shapes::stencil_points("arrow", {0, 0}, {3, -40}, true, false);
  ASSERT_TRUE(steep.ok());
  double steep_length = std::hypot(3, 40);
  // The cosine of -pi / 2 is not exactly 0 in doubles, so the expected end goes through the same
  // formula and is not written as x = 0.
  EXPECT_EQ(*steep,
            shapes::arrow({0, 0}, {steep_length * std::cos(-pi / 2), steep_length * std::sin(-pi / 2)}));

  // This drag is about 0.71 long. Too short a drag succeeds with no strokes and is not an error.
  auto dot = shapes::stencil_points("line", {0, 0}, {0.5, 0.5}, false, false);
  ASSERT_TRUE(dot.ok());
  EXPECT_TRUE(dot->empty());
}

TEST(StencilPoints, RefuseUnknownShapes) {
  auto points = shapes::stencil_points("hexagon", {0, 0}, {10, 10}, false, false);
  ASSERT_FALSE(points.ok());
  EXPECT_EQ(points.error(), "hexagon isn't a shape");
  // Shape names are case-sensitive, and the error repeats the name as it was given.
  auto outline = shapes::stencil_outline("Square", {0, 0, 10, 10});
  ASSERT_FALSE(outline.ok());
  EXPECT_EQ(outline.error(), "Square isn't a shape");
  auto fitted = shapes::stencil_outline("star", {0, 0, 10, 10});
  ASSERT_TRUE(fitted.ok());
  EXPECT_EQ(*fitted, shapes::outline(Shape::star, {0, 0, 10, 10}));
}

// Makes n + 1 points, so one full turn ends on its start, up to rounding. n must not be 0, because
// it divides the angle.
Polyline circle_stroke(Spot c, double r, int n, double turns) {
  Polyline points;
  for (int i = 0; i <= n; ++i) {
    double a = 2 * pi * turns * i / n;
    points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return points;
}

TEST(RecognizeShape, SnapsHeldStrokes) {
  struct Case {
    std::string name;
    Polyline points;
    std::optional<std::string> shape;
  };
  Polyline straight;
  // Every second point is 0.5 off the line, so recognition has to put up with a little shaking.
  for (int i = 0; i < 50; ++i) straight.push_back({i * 100.0 / 49, i % 2 * 0.5});
  // The last corner stops 1 short of the start, so the stroke is nearly but not quite closed.
  Polyline rectangle = shapes::resample({{0, 0}, {100, 0}, {100, 60}, {0, 60}, {0, 1}}, 4);
  Polyline u = shapes::resample({{0, 100}, {0, 0}, {100, 0}, {100, 100}, {60, 100}}, 4);
  // At step 3 this has 11 points, more than the seven accepted in the next test, so its length is
  // what rules it out.
  Polyline shortie = shapes::resample({{0, 0}, {30, 0}}, 3);
  const Case cases[] = {
      {"a straight stroke", straight, "line"},
      {"six points", Polyline(straight.begin(), straight.begin() + 6), std::nullopt},
      {"a stroke 30 long", shortie, std::nullopt},
      {"a closed circle", circle_stroke({10, 20}, 50, 60, 1), "circle"},
      {"a closed rectangle", rectangle, "box"},
      {"a U whose ends stay 60 apart", u, std::nullopt},
      {"a scribble too thin to be a box", shapes::resample({{0, 0}, {100, 0}, {100, 10}, {0, 10}, {0, 2}}, 4),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto snapped = shapes::recognize_shape(c.points, 1.5);
    // This must stop the test on a mismatch, because the expected name is dereferenced below
    // whenever a shape was found.
    ASSERT_EQ(snapped.has_value(), c.shape.has_value()) << c.name;
    if (snapped) {
      EXPECT_EQ(snapped->shape, *c.shape) << c.name;
    }
  }
}

TEST(RecognizeShape, DrawsTheShapeAnew) {
  auto line = shapes::recognize_shape({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}}, 2);
  ASSERT_TRUE(line);
  // The second argument of recognize_shape becomes the wobble's seed. Lines are wobbled by 0.8,
  // boxes and circles by 1.3.
  EXPECT_EQ(line->points, shapes::wobble(shapes::resample({{0, 0}, {60, 0}}, 4), 2, 0.8));

  Polyline rectangle = shapes::resample({{0, 0}, {100, 0}, {100, 60}, {0, 60}, {0, 1}}, 4);
  auto box = shapes::recognize_shape(rectangle, 2);
  ASSERT_TRUE(box);
  // The result called "box" is drawn with the square outline, fitted to the bounds of the stroke.
  EXPECT_EQ(box->points, shapes::wobble(shapes::outline(Shape::square, {0, 0, 100, 60}), 2, 1.3));

  Polyline loop = circle_stroke({0, 0}, 50, 60, 1);
  auto circle = shapes::recognize_shape(loop, 2);
  ASSERT_TRUE(circle);
  // The bounds come from the points themselves, since sines and cosines can miss round values such
  // as 50 by a rounding error. The start values need coordinates within 1e9 of zero.
  double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
  for (Spot p : loop) {
    minx = std::min(minx, p.x), miny = std::min(miny, p.y), maxx = std::max(maxx, p.x),
    maxy = std::max(maxy, p.y);
  }
  EXPECT_EQ(circle->points,
            shapes::wobble(shapes::outline(Shape::circle, {minx, miny, maxx - minx, maxy - miny}), 2, 1.3));
}

}  // namespace shapes_test
