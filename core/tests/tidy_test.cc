/*
 * Pins down how boxes on a sheet are put in order and laid out as a row, a column or a grid. The
 * steps are covered one by one first, then chained in a random run: order the boxes, choose a
 * column count, ask for the middles, and rebuild the frames from them. A frame's x and y are its
 * lower-left corner and y grows upward, so rows further down have smaller y. The answered spots
 * are middles of boxes, not corners.
 */
#include "core/geometry/tidy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace tidy_test {

using core::Extent;
using core::Frame;
using core::Spot;
using core::tidy::arrange_grid;
using core::tidy::grid_extent;
using core::tidy::row_order;
using core::tidy::tidy_columns;
using core::tidy::tidy_in_area;
using core::tidy::tidy_order;
using Order = std::vector<uint32_t>;

// An ordered comparison with NaN is false, so a NaN coordinate can neither join a row nor lie
// inside an area.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TidyOrder, FollowsTheStyle) {
  struct Case {
    std::string name;
    std::vector<Frame> boxes;
    std::string style;
    Order expected;
  };
  // Expected values are indexes into the boxes as given. In the grid cases the boxes are 100 high:
  // middles at y 50 and 90 share a row, while 50 and 110 do not. In the signed zero case the first
  // middle is -5 + 10 / 2 = +0 and the second is -0.0 + -0.0 / 2 = -0.
  const Case cases[] = {
      {"no boxes", {}, "grid", {}},
      {"one box", {{5, 5, 10, 10}}, "row", {0}},
      {"row reads left to right", {{200, 0, 10, 10}, {0, 50, 10, 10}, {100, -50, 10, 10}}, "row", {1, 2, 0}},
      {"row keeps tied middles in input order",
       {{0, 0, 20, 10}, {5, 90, 10, 10}, {-5, 40, 30, 10}},
       "row",
       {0, 1, 2}},
      {"column reads top down", {{0, 0, 10, 10}, {0, 300, 10, 10}, {0, 100, 10, 10}}, "column", {1, 2, 0}},
      {"grid joins boxes 40 apart in one row", {{100, 0, 50, 100}, {0, 40, 50, 100}}, "grid", {1, 0}},
      {"grid splits boxes 60 apart into rows", {{0, 0, 50, 100}, {100, 60, 50, 100}}, "grid", {1, 0}},
      {"grid reads rows top down, each left to right",
       {{100, 0, 50, 50}, {0, 0, 50, 50}, {100, 100, 50, 50}, {0, 100, 50, 50}},
       "grid",
       {3, 2, 1, 0}},
      {"an unknown style is grid", {{100, 0, 50, 100}, {0, 40, 50, 100}}, "diagonal", {1, 0}},
      {"a NaN bottom opens a new row",
       {{0, nan, 50, 100}, {100, 0, 50, 100}, {200, 0, 50, 100}},
       "grid",
       {0, 1, 2}},
      // -0 sorts before +0, so the middle at -0 comes first even though it was given second.
      {"row orders signed zeros", {{-5, 0, 10, 10}, {-0.0, 0, -0.0, 0}}, "row", {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(tidy_order(c.boxes, c.style), c.expected) << c.name;
}

TEST(TidyColumns, FollowTheStyleAndCount) {
  struct Case {
    std::string style;
    uint32_t count, expected;
  };
  // A grid takes the square root rounded up: 4 gives 2, 5 gives 3, 9 still gives 3 and 10 gives 4.
  // No boxes give a grid 0 columns, but a column style still answers 1.
  const Case cases[] = {{"grid", 10, 4},   {"grid", 0, 0},    {"grid", 1, 1}, {"grid", 4, 2},
                        {"grid", 5, 3},    {"grid", 9, 3},    {"row", 7, 7},  {"column", 0, 1},
                        {"column", 12, 1}, {"diagonal", 4, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(tidy_columns(c.style, c.count), c.expected) << c.style << " " << c.count;
}

TEST(RowOrder, SortsEachRowByMiddle) {
  // Box middles at x 50, 10 and 30.
  std::vector<Frame> boxes{{40, 0, 20, 5}, {0, 0, 20, 5}, {20, 0, 20, 5}};
  // Sorting stays within a row. Box 1 has the leftmost middle of the three and still comes last,
  // because its row does.
  EXPECT_EQ(row_order({{2, 0}, {1}}, boxes), (Order{2, 0, 1}));
}

// The size check must come first: ASSERT leaves this helper on a mismatch, so the loop cannot
// index past the shorter list. It does not end the calling test, which goes on to its next case.
void expect_spots(const std::vector<Spot>& got, const std::vector<Spot>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << name << " spot " << i;
    EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << name << " spot " << i;
  }
}

// A column is as wide as its widest box and a row as high as its highest.
TEST(ArrangeGrid, PlacesEachBoxInTheMiddleOfItsCell) {
  const std::vector<Frame> five{
      {0, 0, 10, 20}, {0, 0, 30, 10}, {0, 0, 20, 40}, {0, 0, 20, 10}, {0, 0, 10, 10}};
  struct Case {
    std::string name;
    std::vector<Frame> boxes;
    uint32_t columns;
    double gap;
    // With both unset, the grid is centred on the middle of the boxes' union. A set top_left is
    // used whatever center says.
    std::optional<Spot> center, top_left;
    std::vector<Spot> expected;
  };
  // For five boxes in three columns, the second middle is at x 20 + 10 + 15 = 45 and the second
  // row at y -(40 + 10 + 5) = -55. For the union case the grid is 40 + 30 + 40 = 110 wide around x
  // 100, so it starts at 45 and its middles fall at 65 and 135.
  const Case cases[] = {
      {"no boxes", {}, 3, 30, std::nullopt, Spot{0, 0}, {}},
      // Columns 20, 30, 20 wide; rows 40 and 10 high.
      {"five in three columns wrap to a second row at the left edge",
       five,
       3,
       10,
       std::nullopt,
       Spot{0, 0},
       {{10, -20}, {45, -20}, {80, -20}, {10, -55}, {45, -55}}},
      {"columns 0 lay out one column",
       {{0, 0, 10, 10}, {0, 0, 20, 30}},
       0,
       5,
       std::nullopt,
       Spot{0, 100},
       {{10, 95}, {10, 70}}},
      {"more columns than boxes lay out one row",
       {{0, 0, 10, 10}, {0, 0, 20, 30}},
       9,
       5,
       std::nullopt,
       Spot{0, 100},
       {{5, 85}, {25, 85}}},
      {"top_left wins over center", {{0, 0, 10, 10}}, 1, 30, Spot{500, 500}, Spot{0, 0}, {{5, -5}}},
      {"center places the grid's middle",
       {{0, 0, 10, 10}, {0, 0, 10, 10}},
       2,
       20,
       Spot{100, 100},
       std::nullopt,
       {{85, 100}, {115, 100}}},
      // The union spans (0, 0) to (200, 100): its middle is (100, 50).
      {"no anchor keeps the union's middle",
       {{0, 0, 40, 20}, {160, 80, 40, 20}},
       2,
       30,
       std::nullopt,
       std::nullopt,
       {{65, 50}, {135, 50}}},
      {"negative and NaN sizes count as 0",
       {{0, 0, -10, nan}, {0, 0, 20, 10}},
       1,
       10,
       std::nullopt,
       Spot{0, 0},
       {{10, 0}, {10, -15}}},
  };
  for (const Case& c : cases)
    expect_spots(arrange_grid(c.boxes, c.columns, c.gap, c.center, c.top_left), c.expected, c.name);
}

TEST(GridExtent, AddsCellsAndGaps) {
  // Without boxes there are no gaps either, so the size is zero and not negative.
  EXPECT_EQ(grid_extent({}, 3, 30), (Extent{0, 0}));
  // Columns that no box reaches add neither width nor a gap.
  EXPECT_EQ(grid_extent({{5, 5, 70, 40}}, 3, 30), (Extent{70, 40}));
  const std::vector<Frame> five{
      {0, 0, 10, 20}, {0, 0, 30, 10}, {0, 0, 20, 40}, {0, 0, 20, 10}, {0, 0, 10, 10}};
  EXPECT_EQ(grid_extent(five, 3, 10), (Extent{20 + 30 + 20 + 20, 40 + 10 + 10}));
  // Columns 0 count as one: the widest box sets the width, and five heights plus four gaps of 10
  // make 130.
  EXPECT_EQ(grid_extent(five, 0, 10), (Extent{30, 20 + 10 + 40 + 10 + 10 + 40}));
}

TEST(TidyInArea, AllowsHalfAPointOnEverySide) {
  const Frame area{0, 0, 100, 100};
  const std::vector<Frame> boxes{
      {10, 10, 20, 20},       // well inside
      {-0.4, 10, 20, 20},     // out by 0.4 on the left
      {-0.6, 10, 20, 20},     // out by 0.6 on the left
      {80.4, 80, 20, 20},     // out by 0.4 on the right
      {80, 80.6, 20, 20},     // out by 0.6 at the top
      {10, -0.4, 20, 100.8},  // out by 0.4 below and above
      {nan, 10, 20, 20},      // NaN falls outside
      {-50, -50, 300, 300},   // covers the area
  };
  // The whole box must fit, so overlapping is not enough and the box that covers the area is left
  // out. Indexes come back in input order.
  EXPECT_EQ(tidy_in_area(area, boxes), (Order{0, 1, 3, 5}));
}

// However the boxes come, the frames moved to their answered middles never overlap.
TEST(ArrangeGrid, NeverOverlapsThePlacedFrames) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> size(0, 200), place(-1000, 1000);
  for (int round = 0; round < 200; ++round) {
    // At least one box and at most 40; the empty list has its own cases above.
    std::vector<Frame> boxes(1 + random() % 40);
    // Braces evaluate from left to right, so the four draws land in the same fields on each run.
    for (Frame& b : boxes) b = {place(random), place(random), size(random), size(random)};
    auto order = tidy_order(boxes, round % 3 == 0 ? "row" : round % 3 == 1 ? "column" : "grid");
    std::vector<Frame> ordered;
    for (uint32_t i : order) ordered.push_back(boxes[i]);
    // Up to two columns more than the grid would choose, so layouts wider than a square are
    // covered too.
    auto columns = tidy_columns("grid", uint32_t(ordered.size())) + uint32_t(round % 3);
    // Every other round has no gap, which makes neighbouring cells touch. Spots answer to the
    // ordered boxes, so index k below must run over ordered and not over boxes.
    auto spots = arrange_grid(ordered, columns, round % 2 == 0 ? 30 : 0, std::nullopt, std::nullopt);
    ASSERT_EQ(spots.size(), ordered.size());
    std::vector<Frame> placed;
    for (size_t k = 0; k < ordered.size(); ++k) {
      // Steps back from the middle to the lower-left corner by half the size.
      placed.push_back(
          {spots[k].x - ordered[k].w / 2, spots[k].y - ordered[k].h / 2, ordered[k].w, ordered[k].h});
    }
    for (size_t i = 0; i < placed.size(); ++i) {
      for (size_t j = i + 1; j < placed.size(); ++j) {
        // Two frames are apart when one ends before the other starts along x or along y; one such
        // side is enough.
        const Frame &a = placed[i], &b = placed[j];
        // Allow for rounding where two cells touch.
        bool apart = a.x + a.w <= b.x + 1e-9 || b.x + b.w <= a.x + 1e-9 || a.y + a.h <= b.y + 1e-9 ||
                     b.y + b.h <= a.y + 1e-9;
        EXPECT_TRUE(apart) << "round " << round << ": boxes " << i << " and " << j << " overlap";
      }
    }
  }
}

}  // namespace tidy_test
