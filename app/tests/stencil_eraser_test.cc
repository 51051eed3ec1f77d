/*
 * Drives a canvas model with pointer events and checks the strokes, hints, selection and gesture
 * that they leave behind. Small builders make the strokes a test begins with; start loads them
 * together with a tool, and press, drag and release then act in that order. Some tests stop before
 * the release, because the gesture can only be examined while it runs. The cases of a test share
 * one model, one fake clock and one list of hints, so they load their strokes anew and reset
 * whatever else would carry over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/standins/StandIns.h"
#include "app/tests/qt_support.h"
#include "core/doc/shape_keys.h"

namespace canvas {
namespace stencil_eraser_test {

using sheets::DrawingTool;
using sheets::Stroke;
using sheets::Uuid;
using shell::StencilShape;

// Size 1 gives an eraser reach of 16 + 1.7 = 17.7 at zoom 1, which is why the cases below press at
// 17.6 and 17.8.
Stroke pencilMark(std::vector<sheets::Point> points) {
  Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 1;  // reached 1.7 further
  s.points = std::move(points);
  s.key = Uuid::random();
  return s;
}

Stroke stickerAt(sheets::Point at) {
  Stroke s;
  s.tool = DrawingTool::sticker;
  s.size = 1;
  s.sticker = "star";
  s.points = {at};
  return s;
}

Stroke typedWords(sheets::Point at, std::string text) {
  Stroke s = pencilMark({at});
  s.size.reset();
  s.text = std::move(text);
  s.fontSize = 28;
  return s;
}

Stroke areaAt(sheets::Point topLeft, double w, double h) {
  Stroke s;
  s.tool = DrawingTool::stencil;
  s.points = {topLeft};
  s.text = "";
  s.fontSize = 16;
  s.area = sheets::SheetArea{{w, h}};
  s.key = Uuid::random();
  return s;
}

// A closed square outline from (x, y), `side` wide and `tall` high, points 4 apart.
Stroke squareLoop(double x, double y, double side, double tall) {
  std::vector<sheets::Point> points;
  // An edge leaves out its end point, as the next edge begins there, and the last push closes the
  // loop. For 200 by 40 the edges give 50 + 10 + 50 + 10 points, 121 with the closing one. An edge
  // shorter than 4 adds none.
  auto edge = [&](sheets::Point a, sheets::Point b) {
    int n = static_cast<int>(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / 4);
    for (int i = 0; i < n; ++i) points.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
  };
  edge({x, y}, {x + side, y});
  edge({x + side, y}, {x + side, y + tall});
  edge({x + side, y + tall}, {x, y + tall});
  edge({x, y + tall}, {x, y});
  points.push_back({x, y});
  return pencilMark(points);
}

class MarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.setHasKeyboard(true);
    m.hooks().onHint = [this](const std::string& text) { hints.push_back(text); };
    // Wobble and tilt are random, so a set seed makes each run of a test draw the same values.
    m.seedRandomness(7);
  }
  // The commit comes last, so that loading the strokes is not part of what a later undo takes
  // back.
  void start(std::vector<Stroke> strokes, DrawingTool tool) {
    m.setStrokes(std::move(strokes));
    m.placeTool(tool);
    m.edits().commit();
  }
  // Tests give positions on the sheet, while the model takes them as on screen, hence the factor.
  // Set the zoom before pressing, or the point lands elsewhere.
  void press(QPointF at, bool shift = false, bool option = false) {
    Pointer e;
    e.at = at * m.zoom();
    e.shift = shift;
    e.option = option;
    m.mouseDown(e);
  }
  void drag(QPointF at, bool shift = false, bool option = false) {
    Pointer e;
    e.at = at * m.zoom();
    e.shift = shift;
    e.option = option;
    m.mouseDragged(e);
  }
  void release(QPointF at) { m.mouseUp(Pointer{at * m.zoom()}); }

  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints;
};

TEST_F(MarksTest, TheEraserReachesStrokesByTheirOwnPoints) {
  Stroke text = typedWords({0, 0}, "a long line of typed words");
  QRectF box = *frame(text);
  // The words have a single point, at the box's left end. Over 150 wide, the right end lies far
  // beyond the eraser's reach of that point, so only a test against the box can erase them.
  ASSERT_GT(box.width(), 150);
  struct Case {
    const char* name;
    Stroke stroke;
    double zoom;
    QPointF from, to;
    bool erased;
  };
  Stroke line = pencilMark({{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}});
  // The two drag cases put a mark 17.5 below the middle of the path, within the reach of 17.7, but
  // keep both ends out of reach. For the drag of 7.9 the ends are about 17.9 away and the mark
  // stays; for the one of 12 they are 18.5 away, so only a point tested in between can erase it.
  // At zoom 2 the 16 shrinks to 8 on the sheet, and 8 + 1.7 falls short of 12.
  const Case cases[] = {
      {"a press reaches 16 + 1.7", line, 1, {50, 17.6}, {50, 17.6}, true},
      {"and no further", line, 1, {50, 17.8}, {50, 17.8}, false},
      {"zoomed in the reach shrinks", line, 2, {50, 12}, {50, 12}, false},
      {"a short drag tests its ends only", pencilMark({{3.95, 17.5}}), 1, {0, 0}, {7.9, 0}, false},
      {"a longer drag tests between", pencilMark({{6, 17.5}}), 1, {0, 0}, {12, 0}, true},
      {"a sticker reaches 48 further", stickerAt({0, 0}), 1, {63.9, 0}, {63.9, 0}, true},
      {"but not 48 + 16 away", stickerAt({0, 0}), 1, {64.1, 0}, {64.1, 0}, false},
      {"words are touched anywhere in their box",
       text,
       1,
       {box.right(), box.center().y()},
       {box.right(), box.center().y()},
       true},
      {"an area not over its inside", areaAt({0, 300}, 300, 200), 1, {150, 150}, {150, 150}, false},
      // A press on an area's name takes the area up to carry it: the eraser reaches it by a drag.
      {"an area at its name", areaAt({0, 300}, 300, 200), 1, {150, 340}, {150, 290}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.placeZoom(c.zoom);
    start({c.stroke}, DrawingTool::eraser);
    press(c.from);
    // A case whose two points are equal is a plain press, with no drag event at all.
    if (c.to != c.from) drag(c.to);
    release(c.to);
    EXPECT_EQ(m.strokes().empty(), c.erased);
  }
}

TEST_F(MarksTest, OneEraserDragIsOneStepAndPutsTheSelectionDownOnlyWhenItErases) {
  start({pencilMark({{0, 0}, {10, 0}}), pencilMark({{200, 0}, {210, 0}}), pencilMark({{0, 400}, {10, 400}})},
        DrawingTool::eraser);
  // The selected stroke is out of the drag's reach and survives, yet the selection must go: it is
  // held by index, and with two strokes erased before it, 2 no longer names this stroke.
  m.setSelectedStrokes({2});
  press({500, 500});
  release({500, 500});
  EXPECT_EQ(m.selectedStrokes(), IndexSet{2}) << "nothing erased";
  press({0, 0});
  drag({100, 0});
  drag({205, 0});
  release({205, 0});
  ASSERT_EQ(m.strokes().size(), 1u);
  EXPECT_TRUE(m.selectedStrokes().empty()) << "erasing puts the selection down";
  EXPECT_TRUE(m.isDirty());
  m.undo();
  EXPECT_EQ(m.strokes().size(), 3u);
}

TEST_F(MarksTest, StencilShapesArePlacedWhole) {
  m.setStencilFill(sheets::ShapeFill::hatch);
  struct Case {
    StencilShape shape;
    QPointF to;
    size_t parts;
    bool filled;
  };
  const Case cases[] = {
      {StencilShape::square, {102, 102}, 0, false},  // 10 points or less across, with the wobble
      {StencilShape::square, {200, 160}, 1, true},
      {StencilShape::arrow, {300, 100}, 2, false},
      {StencilShape::line, {300, 160}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(shell::rawValue(c.shape)));
    start({}, DrawingTool::stencil);
    m.setStencilShape(c.shape);
    press({100, 100});
    drag(c.to);
    release(c.to);
    ASSERT_EQ(m.strokes().size(), c.parts);
    // With no parts the body does not run, so reading strokes()[0] in it is sound. The hatch is
    // set for all the cases, but only the closed square takes it.
    for (const auto& s : m.strokes()) {
      EXPECT_EQ(s.fill.has_value(), c.filled);
      EXPECT_EQ(s.group.has_value(), c.parts >= 2) << "only a shape of several parts is grouped";
      EXPECT_EQ(s.group, m.strokes()[0].group);
      EXPECT_FALSE(s.tie);
      // Drawn in the pencil like a pen's line, but keyed as the stencil's: no handwriting.
      EXPECT_EQ(s.tool, DrawingTool::pencil);
      EXPECT_TRUE(s.key && core::doc::is_shape_key(*s.key));
    }
  }
  // A line of the pen in hand is keyed as any other thing.
  start({}, DrawingTool::pencil);
  press({100, 100});
  drag({150, 120});
  drag({200, 100});
  release({200, 100});
  ASSERT_EQ(m.strokes().size(), 1u);
  EXPECT_TRUE(m.strokes()[0].key && !core::doc::is_shape_key(*m.strokes()[0].key));
}

TEST_F(MarksTest, StencilModifiersReachTheCore) {
  start({}, DrawingTool::stencil);
  m.setStencilShape(StencilShape::area);
  press({100, 100});
  // The drag is 300 across and 150 down. Even sides take the larger, 300, and drawing from the
  // centre puts that much on each side of the press, which makes 600.
  drag({400, 250}, true, true);  // even and from the centre: a 300-sided square about the press
  const auto* shape = m.gestureAs<StencilGesture>();
  ASSERT_TRUE(shape);
  ASSERT_EQ(shape->shape.size(), 1u);
  QRectF box = *frame(shape->shape[0]);
  EXPECT_NEAR(box.width(), 600, 1e-6);
  EXPECT_NEAR(box.height(), 600, 1e-6);
  EXPECT_NEAR(box.center().x(), 100, 1e-6);
}

// The rub's speed is the distance over the time since the last drag event: each tool that rubs
// keeps that clock with its own events, or its speed is measured over no time at all.
TEST_F(MarksTest, EveryRubbingDragTimesTheRubByItsOwnEvents) {
  const DrawingTool tools[] = {DrawingTool::pencil, DrawingTool::eraser, DrawingTool::stencil};
  for (DrawingTool tool : tools) {
    SCOPED_TRACE(std::string(shell::rawValue(tool)));
    start({}, tool);
    m.setStencilShape(StencilShape::square);
    // Built by hand because press and drag pass no timestamp. The times 1.25 and 1.5 are exact in
    // binary, so they can be compared for equality.
    Pointer e;
    e.at = QPointF(100, 100);
    e.timestamp = 1;
    m.mouseDown(e);
    for (double t : {1.25, 1.5}) {
      e.at += QPointF(30, 20);
      e.timestamp = t;
      m.mouseDragged(e);
      EXPECT_EQ(m.lastDragTime(), t);
    }
    m.mouseUp(e);
  }
}

TEST_F(MarksTest, AreasAreWidenedTypedAndDroppedWhenTiny) {
  start({}, DrawingTool::stencil);
  m.setStencilShape(StencilShape::area);
  press({100, 100});
  drag({150, 130});
  release({150, 130});
  ASSERT_EQ(m.strokes().size(), 1u);
  // A drag of 50 by 30 is below the smallest area in both directions, so both sides are widened,
  // to 120 and 90.
  EXPECT_EQ(m.strokes()[0].area->size, (sheets::Size{120, 90}));
  EXPECT_EQ(m.typing(), Typing::inText(0, 0, 0));
  EXPECT_EQ(hints.back(),
            "Area · type its name · Return when done · drag its header to move it and what's in it");
  m.endTyping();
  press({300, 300});
  drag({305, 305});
  release({305, 305});
  EXPECT_EQ(m.strokes().size(), 1u) << "released within 10 points: discarded";
}

TEST_F(MarksTest, StencilLinesTieTheThingsTheirEndsLandOn) {
  sheets::SheetImage a, b;
  a.id = Uuid::random();
  a.frame = {0, 0, 100, 80};
  b.id = Uuid::random();
  b.frame = {400, 0, 100, 80};
  m.setImages({a, b});
  struct Case {
    const char* name;
    QPointF from, to;
    std::optional<std::string> hint;
  };
  // The points (50, 40) and (450, 40) are the centres of the two pictures, and the other points
  // lie below both. The hints are cleared for each case, since the last one expects none at all.
  const Case cases[] = {
      {"both ends", {50, 40}, {450, 40}, "Tied at both ends · it follows them when they move"},
      {"the start only", {50, 40}, {250, 300}, "Tied to it · it follows when that moves"},
      {"neither", {200, 300}, {300, 400}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hints.clear();
    start({}, DrawingTool::stencil);
    m.setStencilShape(StencilShape::line);
    press(c.from);
    drag(c.to);
    release(c.to);
    ASSERT_EQ(m.strokes().size(), 1u);
    EXPECT_EQ(m.strokes()[0].tie.has_value(), c.hint.has_value());
    if (c.hint) {
      ASSERT_FALSE(hints.empty());
      EXPECT_EQ(hints.back(), *c.hint);
    } else {
      EXPECT_TRUE(hints.empty());
    }
  }
  // An arrow that ties keeps two strokes; only the head's tie is marked as the head.
  start({}, DrawingTool::stencil);
  m.setStencilShape(StencilShape::arrow);
  press({50, 40});
  drag({450, 40});
  release({450, 40});
  ASSERT_EQ(m.strokes().size(), 2u);
  ASSERT_TRUE(m.strokes()[0].tie && m.strokes()[1].tie);
  EXPECT_FALSE(m.strokes()[0].tie->head.value_or(false));
  EXPECT_TRUE(m.strokes()[1].tie->head.value_or(false));
  // Moving a picture bends the tie after the gesture.
  auto before = m.strokes()[0].points;
  auto images = m.images();
  // This is the picture the arrow's head landed on, while the stroke compared is the other part,
  // so the shaft has to follow too.
  images[1].frame.y += 100;
  m.setImages(images);
  m.finishGesture();
  EXPECT_NE(m.strokes()[0].points, before);
}

TEST_F(MarksTest, ClicksWithTheStencilPickUpOrWriteInShapes) {
  start({squareLoop(0, 0, 200, 40)}, DrawingTool::stencil);
  // The pen's size is set to 28, so the 16 found below can only come from the shape, which is 40
  // tall and so under the limit.
  m.setTextSize(28);
  press({100, 20});
  release({100, 20});
  ASSERT_EQ(m.strokes().size(), 2u) << "a click inside the shape starts words in it";
  const Stroke& typed = m.strokes()[1];
  EXPECT_EQ(typed.fontSize, 16) << "a shape under 41.6 tall takes 16";
  EXPECT_TRUE(typed.group && typed.group == m.strokes()[0].group);
  EXPECT_EQ(m.typing(), Typing::inText(1, 0, 0));
  EXPECT_EQ(hints.back(), "Writing in the shape · Return for a new line · Esc when done");

  // A second tap continues those words rather than adding more.
  m.changeStrokes([](auto& all) { all[1].text = "hi"; });
  m.setTyping(std::nullopt);
  // Another size again: continuing the words must set the pen back to their 16. The caret goes
  // after both letters of "hi", hence 2 and 2.
  m.setTextSize(40);
  press({150, 20});
  release({150, 20});
  EXPECT_EQ(m.strokes().size(), 2u);
  EXPECT_EQ(m.typing(), Typing::inText(1, 2, 2));
  EXPECT_EQ(m.pen().textSize, 16);

  // A press on the outline picks the shape up.
  m.setTyping(std::nullopt);
  // The outline has points every 4 along its top edge, so this press falls exactly on one of them.
  press({100, 0});
  EXPECT_EQ(m.selectedStrokes().count(0), 1u);
  EXPECT_EQ(
      hints.back(),
      "Picked up · drag to move · + − resize · [ ] turn · Delete removes · click elsewhere to put down");
}

TEST_F(MarksTest, StickersTiltAndNeedAChoice) {
  start({}, DrawingTool::sticker);
  press({10, 10});
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_EQ(hints.back(), "Pick a sticker from the sheet at the top first");
  m.placeStickerID("star");
  m.setStickerTurn(1);
  press({10, 10});
  press({10, 10});
  ASSERT_EQ(m.strokes().size(), 2u);
  // Each sticker gets its own small tilt around the chosen turn of 1, at most 0.12 either way, so
  // two placed on the same spot still differ.
  double a = *m.strokes()[0].angle, b = *m.strokes()[1].angle;
  EXPECT_NE(a, b);
  for (double angle : {a, b}) EXPECT_LE(std::abs(angle - 1), 0.12);
  EXPECT_EQ(m.strokes()[0].sticker, "star");
}

TEST_F(MarksTest, HoldingStillSnapsALineTheCoreKnows) {
  start({}, DrawingTool::pencil);
  // A rough circle, pressed and drawn round, then held.
  press({200, 100});
  // There are 70 steps to a full round, so 72 carry the line a little past its start and the
  // circle is closed.
  for (int i = 1; i <= 72; ++i) {
    double t = i * 2 * M_PI / 70;
    drag({100 + 100 * std::cos(t), 100 + 100 * std::sin(t)});
  }
  clock.advance(0.3);
  double last = 72 * 2 * M_PI / 70;
  // A move of about 0.42, the shake of a hand holding still. It must not start the wait again: the
  // snap comes after 0.3 + 0.25 = 0.55 in all, with only 0.25 of it after this move.
  drag({100 + 100 * std::cos(last) + 0.3, 100 + 100 * std::sin(last) + 0.3});  // within 0.7: no new point
  clock.advance(0.25);
  const auto* ink = m.gestureAs<InkGesture>();
  ASSERT_TRUE(ink && ink->snapped);
  EXPECT_EQ(hints.back(), "Snapped to a circle · let go to keep it");
  size_t kept = ink->stroke.points.size();
  drag({300, 300});
  EXPECT_EQ(ink->stroke.points.size(), kept) << "after a snap drags add nothing";
  release({300, 300});
  EXPECT_EQ(m.strokes().size(), 1u);

  // A scribble the core does not know stays as drawn.
  press({0, 0});
  drag({5, 9});
  drag({11, 2});
  // Longer than the 0.55 that was enough for the circle, so it is the shape and not the time that
  // prevents a snap.
  clock.advance(0.6);
  ASSERT_TRUE(m.gestureIs<InkGesture>());
  EXPECT_FALSE(m.gestureAs<InkGesture>()->snapped);
  release({11, 2});
}

TEST_F(MarksTest, LinesInColoursGroupTheirParts) {
  auto blue = QColor::fromRgbF(0, 0, 1), red = QColor::fromRgbF(1, 0, 0);
  struct Case {
    const char* name;
    bool firstGrouped;
    bool endOnDot;
  };
  const Case cases[] = {{"three colours", false, false},
                        {"the first part already grouped", true, false},
                        {"a last dot is dropped", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({}, DrawingTool::pencil);
    m.placeColor(Qt::black);
    press({0, 0});
    drag({10, 0});
    drag({20, 0});
    m.continueLineInColour(blue);
    drag({30, 0});
    drag({40, 0});
    if (c.firstGrouped) {
      Uuid outer = Uuid::random();
      // A stroke holds one group, so the line's new group takes the place of this one on the first
      // part. The new group must then be entered in groupParents, or the outer grouping would be
      // lost.
      m.changeStrokes([&](auto& all) { all[0].group = outer; });
    }
    m.continueLineInColour(red);
    if (!c.endOnDot) {
      drag({50, 0});
      drag({60, 0});
    }
    // Cleared in the middle of the line, so that the mark checked below can only come from the
    // release.
    m.setDirty(false);
    release({60, 0});
    size_t parts = c.endOnDot ? 2 : 3;
    ASSERT_EQ(m.strokes().size(), parts);
    auto group = m.strokes()[0].group;
    ASSERT_TRUE(group);
    for (const auto& s : m.strokes()) EXPECT_EQ(s.group, group);
    EXPECT_FALSE(m.gestureIs<InkGesture>()) << "the parts are forgotten with the line";
    EXPECT_TRUE(m.isDirty()) << "the grouping is saved";
    EXPECT_EQ(!m.groupParents().empty() && m.groupParents().back().first == *group, c.firstGrouped);
    // start replaces the strokes and the tool only, so the parents are emptied here for the next
    // case.
    m.setGroupParents({});
  }
}

}  // namespace stencil_eraser_test
}  // namespace canvas
