/*
 * Drives a CanvasModel through nudging, tidying, fitting, recolouring and filling, and checks
 * where things land, which hint appears and what one undo takes back. Small builders make the
 * things, show() puts them on the canvas, and a test picks them by index before giving a command.
 * Strokes and pictures are numbered apart, so setSelection({0}, {0}) picks two things. The y axis
 * points up, so the bottom() of a QRectF is a thing's upper edge here. The model's clock is a fake
 * that moves only when a test advances it, which matters wherever changes may merge into one undo
 * step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_arrange_test {

using sheets::DrawingTool;
using sheets::Uuid;

// (x, y) is the corner with the smallest coordinates: picture(200, 50) covers y from 50 to 110.
sheets::SheetImage picture(double x, double y, double w = 100, double h = 60) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, w, h};
  return image;
}

// The single point is the top left corner and the paper hangs down from it: note(20, 250) covers x
// 20 to 140 and y 150 to 250. The default text is present but empty, which differs from having no
// text.
sheets::Stroke note(double x, double top, std::string text = "") {
  sheets::Stroke s;
  s.tool = DrawingTool::gelPen;
  s.points = {{x, top}};
  s.note = sheets::StickyNote{{1, 0.93, 0.6, 1}, {120, 100}, std::nullopt};
  s.text = std::move(text);
  s.fontSize = 20;
  s.key = Uuid::random();
  return s;
}

// As with a note, the point is the top left corner: area(0, 300, 400, 300) covers y from 0 to 300.
// Things count as inside by where they lie; nothing links them to the area.
sheets::Stroke area(double x, double top, double w, double h) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, top}};
  s.area = sheets::SheetArea{{w, h}};
  s.text = "Area";
  s.key = Uuid::random();
  return s;
}

// A pencil loop round (x, y), or an open line from it.
sheets::Stroke loop(double x, double y, bool closed = true, sheets::RGBA colour = {0, 0, 0, 1}) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 2;
  s.color = colour;
  for (int k = 0; k <= 24; ++k) {
    // The last step, k = 24, comes back to the first point when closed. Open, the angle stops at
    // half a turn, so the ends lie 80 apart.
    double a = 2 * M_PI * k / 24 * (closed ? 1 : 0.5);
    s.points.push_back({x + 40 * std::cos(a), y + 40 * std::sin(a)});
  }
  s.key = Uuid::random();
  return s;
}

class ArrangeTest : public ::testing::Test {
 protected:
  ArrangeTest() {
    apptest::ensureApp();
    m.setBounds({1000, 800});
    m.placeTool(DrawingTool::lasso);
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
  }
  void show(std::vector<sheets::Stroke> strokes, std::vector<sheets::SheetImage> images = {}) {
    m.setStrokes(std::move(strokes));
    m.setImages(std::move(images));
    m.beginChange();
  }
  QPointF centreOf(size_t image) const { return qrect(m.images()[image].frame).center(); }

  // Must stay above the model, which is built with it: members are initialised in the order they
  // are declared.
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints;
};

// --- nudges -------------------------------------------------------------------------------------

TEST_F(ArrangeTest, QuickNudgesAreOneUndoStep) {
  struct Case {
    const char* name;
    double pause;
    double afterUndo;  // x of the picture after one undo
  };
  // Undo after ten nudges of 1 gives 0 if they merged into one step. With pauses of 1.5 s each
  // press is its own step, so only the last goes and 9 is left.
  const Case cases[] = {{"ten presses 0.2 s apart", 0.2, 0}, {"presses 1.5 s apart", 1.5, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show({}, {picture(0, 0)});
    m.setSelection({}, {0});
    // Keeps the first nudge well apart in time from whatever was changed before it.
    clock.advance(5);
    for (int k = 0; k < 10; ++k) {
      m.nudge({1, 0});
      clock.advance(c.pause);
    }
    EXPECT_EQ(m.images()[0].frame.x, 10);
    m.undo();
    EXPECT_EQ(m.images()[0].frame.x, c.afterUndo);
  }
}

TEST_F(ArrangeTest, APickedAreaCarriesWhatLiesInItOnce) {
  // The area spans x 0 to 400 and y 0 to 300, so both the note and the picture lie in it. The note
  // isn't picked and moves only because the area carries it.
  show({area(0, 300, 400, 300), note(20, 250)}, {picture(200, 50)});
  m.setSelection({0}, {0});  // the picture is picked and inside the area
  m.nudge({10, 0});
  EXPECT_EQ(m.strokes()[0].points[0].x, 10);
  EXPECT_EQ(m.strokes()[1].points[0].x, 30);
  EXPECT_EQ(m.images()[0].frame.x, 210) << "moved once, not twice";
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0}));
}

// --- tidy ---------------------------------------------------------------------------------------

TEST_F(ArrangeTest, TidyStepsThroughTheStyles) {
  show({}, {picture(0, 0), picture(300, 40)});
  QPointF middle = qrect(m.images()[0].frame).united(qrect(m.images()[1].frame)).center();
  m.setSelection({}, {0, 1});
  // Each hint names the style just used and the next one. The fourth press comes round to the
  // grid, which the measurements below rely on.
  const char* expected[] = {
      "Tidied into a grid · ⌘T again for a row · ⌘Z puts it back",
      "Tidied into a row · ⌘T again for a column · ⌘Z puts it back",
      "Tidied into a column · ⌘T again for a grid · ⌘Z puts it back",
      "Tidied into a grid · ⌘T again for a row · ⌘Z puts it back",
  };
  for (const char* hint : expected) {
    m.tidy();
    EXPECT_EQ(hints.back(), hint);
  }
  // A grid of two: two columns, the boxes 30 apart, where they were as a whole.
  QRectF a = m.thingBox(Item::image(0)), b = m.thingBox(Item::image(1));
  EXPECT_NEAR(std::abs(a.center().y() - b.center().y()), 0, 1e-6);
  // Either picture may come first, so the gap is measured both ways and the smaller one taken.
  EXPECT_NEAR(std::min(std::abs(b.left() - a.right()), std::abs(a.left() - b.right())), 30, 1e-6);
  QPointF now = qrect(m.images()[0].frame).united(qrect(m.images()[1].frame)).center();
  EXPECT_NEAR(now.x(), middle.x(), 30);

  // The menu's column counts as a step of the cycle, so the next plain tidy goes on to the grid.
  m.tidyItem("column");
  m.tidy();
  EXPECT_EQ(m.tidied(), Tidy::Style::grid) << "a menu choice sets the cycle too";
  m.setSelection({}, {0});
  EXPECT_FALSE(m.tidied()) << "another pick starts again";
  m.setSelection({}, {0, 1});
  // A name that is no style is ignored and leaves no style set.
  m.tidyItem("spiral");
  EXPECT_FALSE(m.tidied());

  // ⌘Z puts everything back in one step.
  clock.advance(1);
  // Both tidies happen at the same clock time, yet undo takes back only the column. Unlike quick
  // nudges, they don't merge.
  m.tidy(Tidy::Style::row);
  QPointF before = centreOf(0);
  m.tidy(Tidy::Style::column);
  EXPECT_NE(centreOf(0), before);
  m.undo();
  EXPECT_EQ(centreOf(0), before);
}

TEST_F(ArrangeTest, TidyUnitsKeepGroupsAndLeaveOpenLinesAlone) {
  Uuid g = Uuid::random();
  auto a = loop(0, 0), b = loop(100, 0), c = loop(200, 0);
  // The shared group makes three loops one unit, so six picked things give three blocks.
  a.group = b.group = c.group = g;
  show({a, b, c, loop(500, 500, false)}, {picture(0, 300), picture(400, 300)});
  m.setSelection({0, 1, 2, 3}, {0, 1});
  EXPECT_EQ(m.tidyBlocks().blocks.size(), 3u) << "the group, two pictures; the open line is no unit";
  double gap = m.strokes()[1].points[0].x - m.strokes()[0].points[0].x;
  auto open = m.strokes()[3].points;
  m.tidy(Tidy::Style::row);
  EXPECT_NEAR(m.strokes()[1].points[0].x - m.strokes()[0].points[0].x, gap, 1e-9)
      << "the group keeps its shape";
  EXPECT_EQ(m.strokes()[3].points, open);
}

TEST_F(ArrangeTest, AThingInTwoBlocksMovesOnceWithTheFirst) {
  // The area's block holds `inside`, and so does the group of `inside` and `outside`.
  Uuid g = Uuid::random();
  auto inside = picture(50, 100, 60, 40), outside = picture(900, 600), alone = picture(1500, -400);
  inside.group = outside.group = g;
  show({area(0, 300, 400, 300)}, {inside, outside, alone});
  // The picture called inside isn't picked itself. It comes in twice, with the area that holds it
  // and with the group of the picked outside.
  m.setSelection({0}, {1, 2});
  auto blocks = m.tidyBlocks().blocks;
  ASSERT_EQ(blocks.size(), 3u);
  // The second member of a block is its set of picture indices; picture 0 must be in both of the
  // first two blocks, or the test would prove nothing.
  EXPECT_TRUE(blocks[0].second.count(0) && blocks[1].second.count(0));
  QPointF corner(m.strokes()[0].points[0].x, m.strokes()[0].points[0].y);
  QPointF offset = centreOf(0) - corner;
  m.tidy(Tidy::Style::row);
  QPointF moved(m.strokes()[0].points[0].x, m.strokes()[0].points[0].y);
  // Without a real move of the area, the unchanged offset below would hold trivially.
  EXPECT_NE(moved, corner);
  QPointF kept = centreOf(0) - moved;
  EXPECT_NEAR(kept.x(), offset.x(), 1e-9) << "it stays where it was in its area";
  EXPECT_NEAR(kept.y(), offset.y(), 1e-9);
}

TEST_F(ArrangeTest, TidyTooLittleOnlyHints) {
  struct Case {
    const char* name;
    std::vector<sheets::Stroke> strokes;
    IndexSet picked;
    const char* hint;
  };
  // An area picked alone stands for its contents, so a single note in it is too little as well,
  // with a hint of its own.
  const std::vector<Case> cases = {
      {"one thing",
       {note(0, 0)},
       {0},
       "Pick up two or more things to tidy them · or an area, to tidy what's in it"},
      {"an area with one thing",
       {area(0, 300, 400, 300), note(20, 250)},
       {0},
       "There's nothing in this area to tidy yet"},
  };
  for (const auto& c : cases) {
    show(c.strokes);
    m.setSelection(c.picked, {});
    m.tidy();
    EXPECT_EQ(hints.back(), c.hint) << c.name;
    EXPECT_FALSE(m.tidied());
  }
}

TEST_F(ArrangeTest, TidyInsideAnAreaStartsBelowItsNameAndGrowsIt) {
  // Three notes of 120 starting 24 in reach 384 before any gaps, so gaps of more than 8 push the
  // row past the area's width of 400.
  show({area(0, 300, 400, 400), note(10, 280), note(140, 180), note(270, 80)});
  m.setSelection({0}, {});
  m.tidy(Tidy::Style::row);
  sheets::Rect band = Ink::areaNameBand(m.strokes()[0]);
  double left = 1e9, top = -1e9;
  for (size_t i = 1; i < 4; ++i) {
    QRectF box = m.thingBox(Item::stroke(i));
    left = std::min(left, box.left());
    top = std::max(top, box.bottom());
  }
  EXPECT_NEAR(left, 24, 1e-6);
  // The band's y is its lower edge, so the row's top sits 24 below the name.
  EXPECT_NEAR(top, band.y - 24, 1e-6);
  const auto& size = m.strokes()[0].area->size;
  EXPECT_GT(size.w, 400) << "grown to hold the row";
  EXPECT_EQ(size.h, 400) << "never shrunk";
  EXPECT_EQ(m.strokes()[0].points[0].x, 0) << "its corner stays";
  EXPECT_EQ(m.strokes()[0].points[0].y, 300);
}

// --- fit ------------------------------------------------------------------------------------------

TEST_F(ArrangeTest, FitShrinksNotesAndWrapsAreasInOneStep) {
  sheets::Stroke blank = note(200, 500);
  blank.text.reset();
  // The area spans x 0 to 900 and y -500 to 300 and holds both pictures. The notes, at y 400 to
  // 500, stay outside it and are fitted on their own.
  show({note(0, 500, "Hi"), blank, area(0, 300, 900, 800)},
       {picture(100, 0, 40, 40), picture(500, 100, 40, 40)});
  m.setSelection({0, 1, 2}, {});
  m.fitSelection();
  EXPECT_EQ(hints.back(), "Fitted to what's in it · ⌘Z puts it back");
  const auto& hi = m.strokes()[0];
  EXPECT_EQ(hi.note->size.w, 120);
  EXPECT_GE(hi.note->size.h, 46);
  EXPECT_LT(hi.note->size.h, 100);
  EXPECT_EQ(hi.points[0].y, 500) << "the note's top stays";
  EXPECT_GE(m.strokes()[1].note->size.h, 46) << "an empty note is as short as its frame allows";
  EXPECT_LT(m.strokes()[1].note->size.h, hi.note->size.h + 1e-9);
  // Taking the boxes as the bare frames, x runs from 100 to 540, so the area starts at 76 and is
  // 488 wide. Above, it adds the name band to the margin of 24.
  QRectF inside = m.thingBox(Item::image(0)).united(m.thingBox(Item::image(1)));
  const auto& a = m.strokes()[2];
  double band = Ink::areaNameBand(a).h;
  EXPECT_NEAR(a.points[0].x, inside.left() - 24, 1e-6);
  EXPECT_NEAR(a.points[0].y, inside.bottom() + 24 + band, 1e-6);
  EXPECT_NEAR(a.area->size.w, inside.width() + 48, 1e-6);
  clock.advance(1);
  // One undo restores both the note and the area, so the whole fit is a single step.
  m.undo();
  EXPECT_EQ(m.strokes()[0].note->size.h, 100);
  EXPECT_EQ(m.strokes()[2].area->size.w, 900);

  show({area(0, 300, 400, 300), loop(100, 200)});
  m.setSelection({0}, {});
  m.fitSelection();
  QRectF ink = m.thingBox(Item::stroke(1));
  // A fitted area is never narrower than 120 or lower than 90, however little it holds. The band
  // height measured above is reused because both areas have the same name.
  EXPECT_NEAR(m.strokes()[0].area->size.w, std::max(120.0, ink.width() + 48), 1e-6);
  EXPECT_NEAR(m.strokes()[0].area->size.h, std::max(90.0, ink.height() + 48 + band), 1e-6);
  EXPECT_NEAR(m.strokes()[0].points[0].x, ink.left() - 24, 1e-6);

  // Cleared so that the whole list can be compared: exactly one hint, and no "Fitted" among them.
  hints.clear();
  show({}, {picture(0, 0)});
  m.setSelection({}, {0});
  m.fitSelection();
  EXPECT_EQ(hints,
            std::vector<std::string>({"Pick up a sticky note, a card or an area to fit it to what's in it"}));
}

// --- colours and fills ----------------------------------------------------------------------------

TEST_F(ArrangeTest, TabStepsEachKindThroughItsPalette) {
  // Positions 0 and 5 serve as the two ends of the palette in the cases below.
  auto pen = [&](size_t k) { return rgbaOf(m.palette()[k]); };
  struct Case {
    const char* name;
    sheets::RGBA from;
    bool backwards;
    sheets::RGBA to;
  };
  const std::vector<Case> cases = {
      {"second to third", pen(1), false, pen(2)},
      {"last wraps to first", pen(5), false, pen(0)},
      {"first back to last", pen(0), true, pen(5)},
      {"outside, forwards: the first", {0.3, 0.3, 0.3, 1}, false, pen(0)},
      {"outside, backwards: the last", {0.3, 0.3, 0.3, 1}, true, pen(5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second line's grey is in no case a starting colour, so it shows that the first picked
    // line alone sets the next colour.
    show({loop(0, 0, false, c.from), loop(200, 0, false, {0.9, 0.9, 0.9, 1})});
    m.setSelection({0, 1}, {});
    EXPECT_TRUE(m.stepColour(c.backwards));
    EXPECT_EQ(m.strokes()[0].color, c.to);
    EXPECT_EQ(m.strokes()[1].color, c.to) << "every picked ink takes the first one's next colour";
  }
  EXPECT_EQ(hints.back(), "New colour · Tab for the next · ⇧Tab for the last");

  auto marker = loop(0, 0, false, {1.0, 0.86, 0.2, 1.0});
  marker.tool = DrawingTool::highlighter;
  sheets::Stroke sticker = loop(300, 0, false, {0, 0, 0, 1});
  sticker.sticker = "star";
  show({marker, loop(100, 0, false, pen(0)), sticker});
  m.setSelection({0, 1, 2}, {});
  // One step moves each kind along its own palette: the highlighter goes from yellow to pink while
  // the pencil goes from its first colour to its second.
  m.stepColour(false);
  EXPECT_EQ(m.strokes()[0].color, (sheets::RGBA{1.0, 0.5, 0.72, 1.0})) << "the highlighter's own pink";
  EXPECT_EQ(m.strokes()[1].color, pen(1));
  m.pickColour(Qt::red);
  EXPECT_EQ(m.strokes()[1].color, rgbaOf(Qt::red));
  EXPECT_EQ(m.strokes()[2].color, (sheets::RGBA{0, 0, 0, 1})) << "stickers keep theirs";
  clock.advance(1);
  // Takes back only the picked red. The colour step before it stays, though no time passed between
  // the two.
  m.undo();
  EXPECT_EQ(m.strokes()[1].color, pen(1));
}

TEST_F(ArrangeTest, FStepsTheFillOfClosedLoops) {
  show({loop(0, 0), loop(200, 0), loop(400, 0, false)});
  m.setSelection({0, 1, 2}, {});
  // The third loop is open, so it is left out though it is picked.
  EXPECT_EQ(m.fillableStrokes(), IndexSet({0, 1}));
  const char* expected[] = {"Hatched · F for the next", "Washed · F for the next",
                            "Not filled · F for the next"};
  for (const char* hint : expected) {
    EXPECT_TRUE(m.stepFill());
    EXPECT_EQ(hints.back(), hint);
  }
  // On its own the hatched loop would go on to a wash. The first loop is washed, so its next fill
  // is none, and both take that.
  m.changeStrokes([](auto& all) {
    all[0].fill = sheets::ShapeFill::wash;
    all[1].fill = sheets::ShapeFill::hatch;
  });
  m.stepFill();
  EXPECT_FALSE(m.strokes()[0].fill);
  EXPECT_FALSE(m.strokes()[1].fill) << "both follow the first";
  m.setSelection({2}, {});
  // With only an open line picked there is nothing to fill, and the false result tells the caller
  // so.
  EXPECT_FALSE(m.stepFill());
}

}  // namespace canvas_arrange_test
}  // namespace canvas
