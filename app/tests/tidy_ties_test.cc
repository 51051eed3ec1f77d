/*
 * Checks box arranging and snapping on plain rectangles, then ties between hand-made strokes and a
 * picture. The tie test runs in stages that lean on each other: it finds what can be tied to, lets
 * a tied line settle, moves the picture and follows again, and ends with the tie's text record.
 * The strokes are changed in place by each following, so the later checks depend on the earlier
 * calls.
 */
#include "app/canvas/TidyTies.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/tests/qt_support.h"

namespace canvas {
namespace tidy_ties_test {

using sheets::DrawingTool;
using sheets::Stroke;

// Every call gives a fresh random key, so a copy meant to count as another stroke has to be given
// its own.
Stroke keyed(DrawingTool tool, std::vector<sheets::Point> points) {
  Stroke s;
  s.tool = tool;
  s.key = sheets::Uuid::random();
  s.points = std::move(points);
  return s;
}

// Forty steps of 9 degrees make 41 points, so the last falls back on the first but for rounding
// and the outline is closed.
std::vector<sheets::Point> circle(double cx, double cy, double r) {
  std::vector<sheets::Point> points;
  for (int i = 0; i <= 40; ++i)
    points.push_back({cx + r * std::cos(i * M_PI / 20), cy + r * std::sin(i * M_PI / 20)});
  return points;
}

TEST(Tidy, StylesExtentsAndLineUp) {
  EXPECT_EQ(Tidy::next(Tidy::Style::column), Tidy::Style::grid);
  EXPECT_EQ(Tidy::next(Tidy::Style::grid), Tidy::Style::row);
  EXPECT_EQ(Tidy::styleFromRaw("column"), Tidy::Style::column);
  EXPECT_EQ(Tidy::styleFromRaw("Grid"), std::nullopt);
  std::vector<QRectF> boxes{{0, 0, 10, 10}, {100, 0, 20, 10}};
  // A negative second argument gives the same extent as zero.
  EXPECT_EQ(Tidy::gridExtent(boxes, -3, 5), Tidy::gridExtent(boxes, 0, 5));
  EXPECT_EQ(Tidy::order(boxes, Tidy::Style::row).size(), 2u);
  // A rectangle with negative size is turned the right way round: 10 - 4 puts its left edge at 6.
  EXPECT_EQ(frameFrom(QRectF(10, 10, -4, -6)).x, 6);

  auto alone = Tidy::lineUp({}, QRectF(0, 0, 10, 10), {3, 4}, 6);
  EXPECT_EQ(alone.offset, QPointF(3, 4));
  EXPECT_TRUE(alone.guides.empty());
  // Moved by 97, the left edge would be 3 short of the other box's 100, within the reach of 6, so
  // the offset becomes 100 and a guide is shown.
  auto snapped = Tidy::lineUp({QRectF(100, 0, 50, 50)}, QRectF(0, 0, 50, 50), {97, 0}, 6);
  EXPECT_EQ(snapped.offset.x(), 100);
  EXPECT_FALSE(snapped.guides.empty());
}

TEST(Ties, TargetsAndFollowing) {
  apptest::ensureApp();
  Stroke words = keyed(DrawingTool::gelPen, {{0, 0}});
  words.text = "tie me";
  Stroke wrapped = words;
  wrapped.key = sheets::Uuid::random();
  wrapped.wrap = 100;
  Stroke open = keyed(DrawingTool::pencil, {{0, 0}, {100, 0}});
  Stroke loop = keyed(DrawingTool::pencil, circle(300, 300, 50));
  Stroke stencil = keyed(DrawingTool::stencil, circle(600, 300, 50));
  Stroke unkeyed = loop;
  unkeyed.key.reset();
  sheets::SheetImage picture;
  picture.id = sheets::Uuid::random();
  picture.frame = {500, 500, 100, 80};
  auto found = Ties::targets({words, wrapped, open, loop, stencil, unkeyed}, {picture});
  // Only the unwrapped words, the closed pencil loop and the picture remain; the wrapped words,
  // open line, stencil shape and stroke without a key are left out.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, *words.key);
  EXPECT_EQ(found[1].id, *loop.key);
  EXPECT_TRUE(found[1].outline);
  // The picture's box is its frame grown by 5 on each side: 500 - 5 = 495, 100 + 10 = 110 and 80 +
  // 10 = 90.
  EXPECT_EQ(found[2].box, QRectF(495, 495, 110, 90));

  // A tie from the words to the picture follows the picture when it moves.
  sheets::Tie tie{sheets::Uuid::random(), words.key, picture.id, {10, 10}, {500, 500}, 3, std::nullopt};
  Stroke line = keyed(DrawingTool::pencil, {{10, 10}, {500, 500}});
  line.tie = tie;
  line.pressures = std::vector<double>{1, 1};
  // With no points there is no line to lead anywhere, and following takes the tie off this stroke.
  Stroke loose = keyed(DrawingTool::pencil, {});
  loose.tie = tie;
  std::vector<Stroke> strokes{words, line, loose};
  auto changed = Ties::follow(strokes, {picture});
  EXPECT_FALSE(strokes[2].tie);
  ASSERT_TRUE(strokes[1].tie);
  // A second pass over settled strokes must report nothing and leave the pressures alone.
  std::vector<Stroke> settled = strokes;
  auto again = Ties::follow(settled, {picture});
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(settled[1].pressures, strokes[1].pressures);
  picture.frame.x += 300;
  auto moved = Ties::follow(strokes, {picture});
  // Only the line at index 1 is reported: the words carry no tie and the pointless stroke has lost
  // its own. Its new path no longer matches the old pressures, so they are gone.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].first, 1u);
  EXPECT_FALSE(strokes[1].pressures);
  EXPECT_GT(strokes[1].points.back().x, 600);
  EXPECT_FALSE(Ties::path(*strokes[1].tie, true).empty());

  // The tie's own record: ids as text, unreadable ones dropped or freed.
  auto info = Ties::info(tie);
  EXPECT_EQ(Ties::fromInfo(info), tie);
  // A bad end only frees that end and the tie survives; a bad id of its own loses the whole tie.
  info.to = "not an id";
  EXPECT_FALSE(Ties::fromInfo(info)->to);
  info.id = "nope";
  EXPECT_FALSE(Ties::fromInfo(info));
  sheets::Tie headless = tie, noHead = tie;
  noHead.head = false;
  EXPECT_NE(headless, noHead);
}

}  // namespace tidy_ties_test
}  // namespace canvas
