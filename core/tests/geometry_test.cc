/*
 * Checks the geometry functions with tables of named cases, most of them set just on either side
 * of a limit. Small helpers make point sets whose place inside or outside a shape is known in
 * advance. Coordinates grow upwards: a frame's x and y are its lower left corner and its top edge
 * is at y + h. Huge, infinite, negative and NaN values have cases of their own.
 */
#include "core/geometry/geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/shapes.h"
#include "core/tests/print_spot.h"

namespace core {
// GoogleTest finds PrintTo through the namespace of the argument's type, so this one must stay in
// core and the one for GuideLine in core::geometry. Without them a failure would not show readable
// coordinates.
void PrintTo(const Frame& f, std::ostream* out) {
  *out << "(" << f.x << ", " << f.y << ", " << f.w << ", " << f.h << ")";
}
namespace geometry {
void PrintTo(const GuideLine& g, std::ostream* out) {
  *out << "(" << g.from.x << ", " << g.from.y << ") to (" << g.to.x << ", " << g.to.y << ")";
}
}  // namespace geometry
}  // namespace core

namespace geometry_test {

using core::Extent;
using core::Frame;
using core::Spot;
using core::geometry::GuideLine;
using core::geometry::HolderCandidate;
namespace geometry = core::geometry;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(GuideSnap, SnapsTheNearestLineAndDrawsItsGuides) {
  const Frame moving{0, 0, 100, 50};
  struct Case {
    std::string name;
    Spot offset;
    std::vector<Frame> others;
    Spot snapped;
    std::vector<GuideLine> lines;
  };
  // At offset {100, 0} the moving frame covers x 100 to 200 and y 0 to 50. A left edge at 105 is
  // within the reach of 6 and one at 107 is not. The guide runs from the lowest to the highest
  // edge of the frames on it, here y 0 to 520. In the fourth case both middles are at x 150, an
  // exact match that wins over the left edges 5 apart.
  const Case cases[] = {
      {"no others", {3, 4}, {}, {3, 4}, {}},
      {"left edges 5 apart snap", {100, 0}, {{105, 500, 20, 20}}, {105, 0}, {{{105, 0}, {105, 520}}}},
      {"left edges 7 apart do not", {100, 0}, {{107, 500, 20, 20}}, {100, 0}, {}},
      {"an exact middle beats a nearer edge",
       {100, 0},
       {{105, 500, 90, 20}},
       {100, 0},
       {{{150, 0}, {150, 520}}}},
      {"a guide spans every frame on it",
       {100, 0},
       {{105, 500, 20, 20}, {105, -300, 30, 10}},
       {105, 0},
       {{{105, -300}, {105, 520}}}},
      {"a vertical snap draws horizontal guides",
       {100, 0},
       {{500, 2, 40, 40}},
       {100, 2},
       {{{100, 2}, {540, 2}}}},
      {"both axes, vertical guides first",
       {100, 0},
       {{103, 300, 10, 10}, {600, -4, 10, 100}},
       {103, -4},
       // The moved top then also meets the second frame's middle line.
       {{{103, -4}, {103, 310}}, {{103, -4}, {610, -4}}, {{103, 46}, {610, 46}}}},
  };
  for (const Case& c : cases) {
    auto snap = geometry::guide_snap(moving, c.offset, c.others, 6);
    EXPECT_EQ(snap.offset, c.snapped) << c.name;
    EXPECT_EQ(snap.lines, c.lines) << c.name;
  }
}

// Spreads the inside points along the frame's horizontal middle at the centres of equal steps, so
// none falls on an edge: 10 points across a width of 100 lie at 5, 15, up to 95. The outside
// points are all 1000 left of the frame.
std::vector<Spot> points_in(const Frame& f, int inside, int outside) {
  std::vector<Spot> points;
  for (int i = 0; i < inside; ++i) points.push_back({f.x + f.w * (i + 0.5) / inside, f.y + f.h / 2});
  for (int i = 0; i < outside; ++i) points.push_back({f.x - 1000, f.y});
  return points;
}

TEST(PickHolder, TakesTheSmallestFrameHoldingMostPoints) {
  const Frame picture{0, 0, 400, 300}, note{50, 50, 100, 100};
  // Fills the lower left half of the note's frame, up to the line x + y = 200. The points around y
  // 130 in the off-outline case have x above 120, so they are inside the frame but beyond that
  // line.
  const HolderCandidate triangle{note, std::vector<Spot>{{50, 50}, {150, 50}, {50, 150}}};
  struct Case {
    std::string name;
    std::vector<HolderCandidate> candidates;
    std::vector<Spot> points;
    // An index into candidates, or nothing when no candidate qualifies.
    std::optional<uint32_t> expected;
  };
  // Nine points in ten are enough and eight are not. A candidate without an outline is judged by
  // its frame, while one with an empty outline holds nothing. With no points at all the area alone
  // decides, and frames of zero or negative width are passed over.
  const Case cases[] = {
      {"a note on a picture", {{picture, {}}, {note, {}}}, points_in({60, 60, 30, 30}, 10, 0), 1},
      {"the note listed first", {{note, {}}, {picture, {}}}, points_in({60, 60, 30, 30}, 10, 0), 0},
      {"9 of 10 inside", {{note, {}}}, points_in(note, 9, 1), 0},
      {"8 of 10 inside", {{note, {}}}, points_in(note, 8, 2), std::nullopt},
      {"equal areas: the earlier",
       {{note, {}}, {{60, 60, 100, 100}, {}}},
       points_in({70, 70, 20, 20}, 5, 0),
       0},
      {"no points: the smallest positive area", {{picture, {}}, {{0, 0, 0, 10}, {}}, {note, {}}}, {}, 2},
      {"no points, no positive area", {{{0, 0, 0, 10}, {}}, {{0, 0, -5, 10}, {}}}, {}, std::nullopt},
      {"inside the outline", {triangle}, points_in({55, 55, 20, 20}, 10, 0), 0},
      {"in the frame but off the outline", {triangle}, points_in({120, 120, 20, 20}, 10, 0), std::nullopt},
      {"an empty outline holds nothing", {{note, std::vector<Spot>{}}}, points_in(note, 10, 0), std::nullopt},
      {"the right edge is outside", {{note, {}}}, {{150, 60}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(geometry::pick_holder(c.candidates, c.points), c.expected) << c.name;
}

// Draws round a rectangle from the origin and stops gap short of the start, on the left edge. The
// five corners alone would fall below the eight points a loop needs, hence the resampling.
std::vector<Spot> loop(double w, double h, double gap) {
  return core::shapes::resample({{0, 0}, {w, 0}, {w, h}, {0, h}, {0, gap}}, 4);
}

TEST(IsClosedLoop, NeedsSizeAndAClosingGap) {
  struct Case {
    std::string name;
    std::vector<Spot> points;
    bool closed;
  };
  // The widest gap allowed in these cases is 8% of the longer side: 8 for 100 by 100 and 16 for
  // 200 by 50. The 30 by 20 loop nearly closes but is too small.
  const Case cases[] = {
      {"7 points", {{0, 0}, {100, 0}, {100, 50}, {50, 100}, {0, 100}, {0, 50}, {0, 1}}, false},
      {"8 points", {{0, 0}, {100, 0}, {100, 50}, {100, 100}, {50, 100}, {0, 100}, {0, 50}, {0, 1}}, true},
      {"30 by 20", loop(30, 20, 1), false},
      {"100 by 100 with a gap of 8", loop(100, 100, 8), true},
      {"100 by 100 with a gap of 8.5", loop(100, 100, 8.5), false},
      {"200 by 50 with a gap of 16", loop(200, 50, 16), true},
      {"200 by 50 with a gap of 16.5", loop(200, 50, 16.5), false},
      {"NaN points are passed over in the box",
       [] {
         auto points = loop(100, 100, 2);
         // Placed in the middle of the list, so the first and last points, between which the gap
         // lies, stay real numbers.
         points.insert(points.begin() + 3, Spot{nan, nan});
         return points;
       }(),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(geometry::is_closed_loop(c.points), c.closed) << c.name;
}

TEST(AreaPoints, SampleTheEdgesAndTheNameBand) {
  // The columns stand at x 0, 10 and 20. Each has a point on the lower edge and then one every 10
  // through the name band, which is 30 high and starts at y 20. The last six points climb both
  // sides from 0 to where the band begins. Corners met twice are listed twice, and the order
  // matters to the comparison.
  const std::vector<Spot> expected{
      {0, 0},   {0, 20},  {0, 30},  {0, 40}, {0, 50},  {10, 0},  {10, 20},
      {10, 30}, {10, 40}, {10, 50}, {20, 0}, {20, 20}, {20, 30}, {20, 40},
      {20, 50}, {0, 0},   {20, 0},  {0, 10}, {20, 10}, {0, 20},  {20, 20},
  };
  EXPECT_EQ(geometry::area_points({0, 0, 20, 50}, std::nullopt), expected);

  // A name size of 10 makes a band of 19; a band taller than the area covers all of it.
  EXPECT_EQ(geometry::area_points({0, 0, 5, 30}, 10),
            (std::vector<Spot>{{0, 0}, {0, 11}, {0, 21}, {0, 0}, {5, 0}, {0, 10}, {5, 10}}));
  EXPECT_EQ(geometry::area_points({0, 0, 5, 12}, std::nullopt),
            (std::vector<Spot>{{0, 0}, {0, 0}, {0, 10}, {0, 0}, {5, 0}}));
  // A negative width leaves no columns, but the two side edges are still sampled.
  EXPECT_EQ(geometry::area_points({0, 0, -5, 30}, std::nullopt), (std::vector<Spot>{{0, 0}, {-5, 0}}))
      << "no columns";
  double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(geometry::area_points({0, 0, inf, 30}, std::nullopt).empty());
}

// An area from a hostile sheet must not cost billions of points: past the bound they spread out.
TEST(AreaPoints, StayBoundedForHugeAreas) {
  // At 1e300 adding a step of 10 does not change a double at all, so a fixed step would never
  // reach the far edge of the last area.
  const Frame cases[] = {{0, 0, 1e10, 30}, {0, 0, 1e10, 1e10}, {-1e300, -1e300, 1e300, 1e300}};
  for (const Frame& area : cases) {
    auto points = geometry::area_points(area, std::nullopt);
    // Also demands a good number of points, so giving up with an empty list does not pass as
    // staying bounded.
    EXPECT_GT(points.size(), 1000u) << area.w;
    EXPECT_LE(points.size(), geometry::kMostAreaPoints) << area.w;
    for (const Spot& p : points) {
      ASSERT_TRUE(p.x >= area.x && p.x <= area.x + area.w && p.y >= area.y && p.y <= area.y + area.h);
    }
  }
  EXPECT_LE(geometry::area_points({0, 0, 100, 1e12}, 1e11).size(), geometry::kMostAreaPoints)
      << "a tall band";
}

TEST(AreaHit, CatchesTheBorderAndTheNameBandNotTheMiddle) {
  const Frame area{0, 0, 200, 100};  // top edge at y 100
  struct Case {
    std::string name;
    std::optional<double> nameSize;
    Spot p;
    bool hit;
  };
  // With a tolerance of 6 the border is caught on both sides of the line. The grown box includes
  // its lower edge at -6 but not its upper edge at 106. The name band reaches down from the top at
  // 100: to 70 when there is no name size, and to 81 for a size of 10.
  const std::vector<Case> cases = {
      {"open middle", std::nullopt, {100, 40}, false},
      {"just inside the left border", std::nullopt, {5.9, 40}, true},
      {"just outside the left border", std::nullopt, {-5.9, 40}, true},
      {"beyond the tolerance", std::nullopt, {-6.1, 40}, false},
      {"lower edge of the grown box counts", std::nullopt, {100, -6}, true},
      {"upper edge of the grown box does not", std::nullopt, {100, 106}, false},
      {"name band of 30 without a size", std::nullopt, {100, 71}, true},
      {"below the name band", std::nullopt, {100, 69}, false},
      {"name band from the size: 1.9 x 10 = 19", 10.0, {100, 82}, true},
      {"under that band", 10.0, {100, 80}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(geometry::area_hit(area, c.nameSize, c.p, 6), c.hit);
  }
  // An area lower than its name band is caught everywhere inside.
  EXPECT_TRUE(geometry::area_hit({0, 0, 200, 20}, std::nullopt, {100, 10}, 2));
}

TEST(UncoveredArea, AnswersTheLargestFreeStrip) {
  const Frame screen{0, 0, 1440, 900};
  struct Case {
    std::string name;
    std::optional<Frame> covered;
    double minimum;
    Frame expected;
  };
  // The middle panel leaves two strips 600 wide, and the right-hand one is taken. In the last case
  // the free strip is 1140 by 900. Its area is far above 2000 but neither side is, and the whole
  // screen is returned although part of it is covered.
  const Case cases[] = {
      {"nothing covered", std::nullopt, 100, screen},
      {"a panel on the left", Frame{0, 0, 300, 900}, 100, {300, 0, 1140, 900}},
      {"a panel at the top", Frame{0, 700, 1440, 200}, 100, {0, 0, 1440, 700}},
      {"equal strips: the later", Frame{600, 0, 240, 900}, 100, {840, 0, 600, 900}},
      {"no strip big enough", Frame{0, 0, 300, 900}, 2000, screen},
  };
  for (const Case& c : cases)
    EXPECT_EQ(geometry::uncovered_area(screen, c.covered, c.minimum), c.expected) << c.name;
}

TEST(SpotBesideCard, BesideTheCardWhileItFitsElseNearTheTopOfTheOpenArea) {
  const Frame open{0, 0, 1000, 800};
  struct Case {
    std::string name;
    std::optional<Frame> source;
    uint32_t count;
    Extent size;
    Spot expected;
  };
  // The expected spot is the new card's centre. First case: the source ends at x 300, so 300 + 30
  // + half of 80 gives 370, and the top at 500 less half of 40 gives 480. Each further card moves
  // 24 right and 24 down. From a source ending at 900 the card would reach 1010, past the open
  // area's 1000, so it goes to the middle of the width, 60 below the top.
  const Case cases[] = {
      {"first: 30 right, tops level", Frame{100, 400, 200, 100}, 0, {80, 40}, {370, 480}},
      {"second: 24 right and lower", Frame{100, 400, 200, 100}, 1, {80, 40}, {394, 456}},
      {"touching the border fits", Frame{100, 400, 200, 100}, 0, {670, 40}, {665, 480}},
      {"off the right edge", Frame{700, 400, 200, 100}, 0, {80, 40}, {500, 800 - 60 - 20}},
      {"off the right edge, cascading", Frame{700, 400, 200, 100}, 2, {80, 40}, {548, 720 - 48}},
      {"no source", std::nullopt, 0, {80, 40}, {500, 720}},
      {"tall: never below the middle", std::nullopt, 0, {80, 700}, {500, 400}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(geometry::spot_beside_card(c.source, c.count, c.size, open), c.expected) << c.name;
  // A small open area keeps its drop from the top under 12% of its height.
  EXPECT_EQ(geometry::spot_beside_card(std::nullopt, 0, {10, 10}, {0, 0, 100, 100}), (Spot{50, 83}));
}

}  // namespace geometry_test
