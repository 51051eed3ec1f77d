/*
 * Drives a CanvasModel with made-up wheel, pinch, twist and mouse input and checks where the view,
 * the selection and the strokes end up. The base fixture turns the model's hooks into counters and
 * lists, so a test can ask both what changed and what the owner was told. The derived fixture adds
 * two picked strokes with a known box for the handle tests. Content coordinates run upward, so the
 * edge Qt calls bottom() is the upper one on screen. Counts build up within a test until reset()
 * clears them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <numbers>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_view_test {

using sheets::DrawingTool;
using sheets::Uuid;
using Scroll = CanvasModel::Scroll;

sheets::Stroke ink(std::vector<sheets::Point> points, double z = 0) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 1;
  s.points = std::move(points);
  s.key = Uuid::random();
  s.z = z;
  return s;
}

sheets::SheetImage picture(double x, double y, double z = 0) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, 100, 60};
  image.z = z;
  return image;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.placeTool(DrawingTool::pencil);
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onZoomChanged = [this](double) { ++zoomCalls; };
    m.hooks().onViewChanged = [this](double, QPointF) { ++viewCalls; };
    m.hooks().onStepSticker = [this](int step) { steps.push_back(step); };
    m.hooks().onPassThrough = [this] { ++passed; };
  }
  // Places the view first and clears the records after, so whatever the placing itself reports is
  // not counted against the input under test. Tool, lock and sticker settings stay as they were.
  void reset(double zoom = 1, QPointF offset = {}) {
    m.placeZoom(zoom);
    m.placeOffset(offset);
    hints.clear();
    steps.clear();
    zoomCalls = viewCalls = passed = 0;
  }
  static Scroll scroll(QPointF delta, bool precise, bool command = false, bool option = false) {
    Scroll s;
    s.delta = delta;
    s.precise = precise;
    s.command = command;
    s.option = option;
    return s;
  }

  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints;
  std::vector<int> steps;
  int zoomCalls = 0, viewCalls = 0, passed = 0;
};

TEST_F(ViewTest, WheelAndPinchZoomAboutThePointerAndPan) {
  const QPointF pointer(300, 200);
  struct Case {
    const char* name;
    double zoom;
    QPointF offset;
    std::function<void()> input;
    double zoomAfter;
    // The content under the pointer must stay there. In the first case it is the point (1450,
    // 900), since (300 - 10) / 0.2 is 1450; at zoom 0.1 that lies 145 by 90 from the origin, which
    // leaves an offset of (155, 110).
    QPointF offsetAfter;
    bool hint;
  };
  const std::vector<Case> cases = {
      {"⌘-scroll stops at exactly 0.1",
       0.2,
       {10, 20},
       [&] {
         // At 0.01 a point, the rate the next case shows, this would take 0.2 to about 0.074, so
         // the lower limit decides both zoom and offset.
         m.scrollWheel(scroll({0, -100}, true, true), pointer);
       },
       0.1,
       pointer - (pointer - QPointF(10, 20)) / 0.2 * 0.1,
       true},
      {"a line of wheel zooms as eight precise points",
       1,
       {},
       [&] {
         m.scrollWheel(scroll({0, 1}, false, true), pointer);
       },
       std::exp(0.08),
       pointer - pointer * std::exp(0.08),
       true},
      {"a line pans twelve points",
       1,
       {},
       [&] {
         m.scrollWheel(scroll({1, 1}, false), pointer);
       },
       1,
       {12, -12},
       false},
      {"a precise scroll pans one",
       1,
       {},
       [&] {
         m.scrollWheel(scroll({1, 1}, true), pointer);
       },
       1,
       {1, -1},
       false},
      {"a pinch zooms about its point",
       1,
       {},
       [&] { m.pinchBy(0.5, pointer); },
       1.5,
       pointer - pointer * 1.5,
       true},
      {"a pinch stops at 4", 3.5, {}, [&] { m.pinchBy(0.5, pointer); }, 4, pointer - pointer / 3.5 * 4, true},
      {"a middle-button drag pans",
       1,
       {},
       [&] {
         m.otherMouseDown({10, 10});
         m.otherMouseDragged({15, 30});
         m.otherMouseUp();
       },
       1,
       {5, 20},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.zoom, c.offset);
    c.input();
    EXPECT_NEAR(m.zoom(), c.zoomAfter, 1e-9);
    EXPECT_NEAR(m.offset().x(), c.offsetAfter.x(), 1e-9);
    EXPECT_NEAR(m.offset().y(), c.offsetAfter.y(), 1e-9);
    EXPECT_EQ(!hints.empty(), c.hint);
    EXPECT_EQ(zoomCalls, c.hint ? 1 : 0);
    EXPECT_EQ(viewCalls, 1) << "every move tells the owner";
  }
  EXPECT_FALSE(m.gestureIs<PanGesture>());
  reset(1);
  m.setView(true, 1.25, {});
  EXPECT_EQ(hints, std::vector<std::string>{"125% · ⌘+ ⌘− zoom · ⌘0 home · ⌘1 fit everything"});
  reset(1);
  // A zoom that differs by 0.00005 counts as no change: the offset still moves and the view is
  // reported once, but without a zoom call.
  m.setView(true, 1.00005, {3, 4});
  EXPECT_EQ(m.offset(), QPointF(3, 4));
  EXPECT_EQ(viewCalls, 1);
  EXPECT_EQ(zoomCalls, 0);
  EXPECT_TRUE(hints.empty()) << "no zoom change worth a hint";
}

TEST_F(ViewTest, WithoutAToolOrLockedTheViewStays) {
  m.placeTool(std::nullopt);
  reset();
  EXPECT_FALSE(m.scrollWheel(scroll({0, 5}, true, true), {}));
  m.pinchBy(0.5, {});
  m.twistBy(30);
  EXPECT_EQ(m.zoom(), 1);
  EXPECT_EQ(m.offset(), QPointF());
  m.placeTool(DrawingTool::pencil);
  m.setLocked(true);
  Scroll starting = scroll({0, 5}, true);
  starting.phase = Scroll::Phase::mayBegin;
  m.scrollWheel(starting, {});
  m.scrollWheel(scroll({0, 5}, true), {});
  m.pinchBy(0.5, {});
  // Six inputs have come since the reset, three without a tool and three while locked, and two in
  // all were handed on. A change to either half can upset this number.
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(m.zoom(), 1);
  m.setSpaceHeld(true);
  m.setHasKeyboard(true);
  m.mouseDown({{10, 10}});
  EXPECT_FALSE(m.gestureIs<PanGesture>()) << "a locked canvas does not pan";
}

TEST_F(ViewTest, TheStickerToolSizesTurnsAndStepsInstead) {
  m.placeTool(DrawingTool::sticker);
  m.setLocked(true);  // stepping works on a locked canvas too
  reset();
  m.scrollWheel(scroll({0, 1}, false), {});
  m.scrollWheel(scroll({0, -1}, false), {});
  EXPECT_EQ(steps, std::vector<int>({-1, 1}));
  // Precise scrolling is gathered until it passes 24. 20 and 4 make exactly 24 and wait; another
  // 0.5 makes 24.5, which gives one step and empties the sum, so the extra 0.5 is not carried
  // over.
  Scroll begin = scroll({0, 20}, true);
  begin.phase = Scroll::Phase::began;
  m.scrollWheel(begin, {});
  m.scrollWheel(scroll({0, 4}, true), {});
  EXPECT_EQ(steps.size(), 2u) << "exactly 24 does not step";
  m.scrollWheel(scroll({0, 0.5}, true), {});
  EXPECT_EQ(steps.back(), -1);
  EXPECT_EQ(m.gatheredScroll(), 0);
  Scroll coasting = scroll({0, 50}, true);
  coasting.momentum = true;
  m.scrollWheel(coasting, {});
  EXPECT_EQ(steps.size(), 3u) << "momentum steps nothing";
  m.setLocked(false);
  m.scrollWheel(scroll({0, 1}, false, false, true), {});
  EXPECT_EQ(m.offset(), QPointF(0, -12)) << "⌥-scroll pans";
  m.scrollWheel(scroll({0, 10}, true, true), {});
  EXPECT_GT(m.zoom(), 1) << "⌘-scroll zooms";

  reset();
  m.pinchBy(0.5, {});
  EXPECT_EQ(m.pen().stickerScale, 1.5);
  EXPECT_EQ(m.zoom(), 1);
  EXPECT_EQ(hints.back(), "Sticker size ×1.5 · pinch or + − to size");
  // From 1.5, ten pinches of 1 overshoot whether they add up or double each time, so the upper
  // limit gives the 5.
  for (int i = 0; i < 10; ++i) m.pinchBy(1, {});
  EXPECT_EQ(m.pen().stickerScale, 5);

  m.setStickerTurn(0);
  // The stored angle is in radians, while the hint shows it negated, in degrees within a full
  // turn: 5 reads as 355. The next twist of -4 takes off 10, and the -5 left over reads as 5.
  m.twistBy(2);  // 5° of sticker
  EXPECT_NEAR(m.pen().stickerTurn, 5 * std::numbers::pi / 180, 1e-12);
  EXPECT_EQ(hints.back(), "Turned 355° · twist or [ ] to turn");
  m.twistBy(-4);
  EXPECT_EQ(hints.back(), "Turned 5° · twist or [ ] to turn");
}

TEST_F(ViewTest, EverythingBounds) {
  EXPECT_TRUE(m.everythingBounds().isNull());
  // The frame spans 20 to 80 upward. Grown by 5 it starts at 15, and the tape reaches 80 + 14 =
  // 94, so the height is 94 - 15 = 79.
  m.setImages({picture(10, 20)});
  // The frame grown by 5, and the tape up to 14 above its top: what the picture covers.
  EXPECT_EQ(m.everythingBounds(), QRectF(5, 15, 110, 79));
}

class HandlesTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    m.placeTool(DrawingTool::lasso);
    m.setHasKeyboard(true);
    // Two lines making a 100 × 100 box once their ink width is added.
    m.setStrokes({ink({{0, 0}, {100 - 3.4, 0}}), ink({{0, 100 - 3.4}, {100 - 3.4, 100 - 3.4}})});
    // Points now run from 1.7 to 98.3 both ways, and half the ink width of 3.4 on each side makes
    // the box 0 to 100. Picking comes last because it names strokes by position.
    m.changeStrokes([](auto& all) {
      for (auto& s : all)
        s.points.transform([](sheets::Point p) { return sheets::Point{p.x + 1.7, p.y + 1.7}; });
    });
    m.setSelection({0, 1}, {});
  }
};

TEST_F(HandlesTest, HandlesSitOnTheGrownBoxAndTheTurnKnobAboveIt) {
  QRectF box = m.selectionBox();
  ASSERT_NEAR(box.width(), 100, 1e-6);
  for (double zoom : {0.5, 2.0}) {
    SCOPED_TRACE(zoom);
    m.placeZoom(zoom);
    // Distances are divided by the zoom so that they stay the same on screen. At zoom 0.5 the gap
    // is 12, the knob sits 44 beyond it and the reach is 16; at zoom 2 they are 3, 11 and 4. The
    // 7.9 and 8.1 below bracket the reach of 8.
    double g = 6 / zoom;
    auto knob = m.handleAt({box.center().x(), box.bottom() + g + 22 / zoom + 7.9 / zoom});
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->kind, CanvasModel::Handle::Kind::turn);
    auto corner = m.handleAt({box.left() - g, box.top() - g + 7.9 / zoom});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->at, QPointF(box.left() - g, box.top() - g));
    EXPECT_FALSE(m.handleAt({box.left() - g, box.top() - g + 8.1 / zoom}));
  }
  m.placeTool(DrawingTool::pencil);
  EXPECT_FALSE(m.handleAt({box.left() - 6, box.top() - 6}));
}

TEST_F(HandlesTest, DraggingACornerGrowsAboutTheCentreAsOneStep) {
  m.beginChange();
  clock.advance(1);
  QRectF before = m.selectionBox();
  QPointF corner(before.right() + 6, before.bottom() + 6);
  m.mouseDown({corner});
  ASSERT_TRUE(m.gestureIs<HandleGesture>());
  QPointF c = before.center();
  // The centre is (50, 50) and the corner (106, 106), so the moves go to (134, 134) and (162,
  // 162). Growth is measured from the box at the press: the last move gives 200, where building on
  // the move before would give 300.
  m.mouseDragged({c + (corner - c) * 1.5});
  m.mouseDragged({c + (corner - c) * 2});
  m.mouseUp({c + (corner - c) * 2});
  EXPECT_FALSE(m.gestureIs<HandleGesture>());
  QRectF after = m.selectionBox();
  EXPECT_NEAR(after.center().x(), c.x(), 1e-6);
  EXPECT_NEAR(after.center().y(), c.y(), 1e-6);
  EXPECT_NEAR(after.width(), 200, 1e-6);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0, 1}));
  clock.advance(1);
  m.undo();
  EXPECT_NEAR(m.strokes()[0].points[1].x, 100 - 1.7, 1e-9) << "one undo step takes the whole drag back";

  // However far in it is dragged, the larger side stays at 12 at least.
  m.setSelection({0, 1}, {});
  QRectF box = m.selectionBox();
  // Starts the drag directly, without a press or a hit test. Going to the centre would shrink the
  // box to nothing, so the floor decides the result.
  m.startHandleDrag({CanvasModel::Handle::Kind::corner, box.topLeft()}, box.topLeft());
  m.dragHandle(box.center());
  QRectF small = m.selectionBox();
  // Ink keeps a least width of its own, so the side lands a little above the floor.
  EXPECT_GE(std::max(small.width(), small.height()), 12);
  EXPECT_LT(std::max(small.width(), small.height()), 14);
}

TEST_F(HandlesTest, ALonePickedAreaStretchesWithFloors) {
  sheets::Stroke a = ink({{0, 200}});
  a.area = sheets::SheetArea{{300, 200}};
  a.text = "";
  m.setStrokes({a});
  m.setSelection({0}, {});
  QRectF box = m.selectionBox();
  EXPECT_FALSE(m.handleAt({box.center().x(), box.bottom() + 28})) << "no turn knob on an area";
  // Dragging the lower-right corner up and left past the anchor at the top-left.
  auto handle = m.handleAt({box.right() + 6, box.top() - 6});
  ASSERT_TRUE(handle);
  m.startHandleDrag(*handle, handle->at);
  ASSERT_TRUE(m.gestureIs<StretchGesture>());
  EXPECT_EQ(m.gestureAs<StretchGesture>()->anchor, QPointF(0, 200));
  // From the anchor (0, 200) this is only 50 left and 60 up, under both floors, so the sides
  // become 120 and 90. The anchor is now the lower-right corner, which puts the area's upper-left
  // point at (-120, 290).
  m.dragHandle({-50, 260});
  EXPECT_EQ(m.strokes()[0].points[0].x, -120) << "120 wide at least, to the left of the anchor";
  EXPECT_EQ(m.strokes()[0].points[0].y, 290) << "90 high at least, above the anchor";
  EXPECT_EQ(m.strokes()[0].area->size, (sheets::Size{120, 90}));
}

TEST_F(HandlesTest, OrderCommandsAreOneStepEachAndKeepThingsPicked) {
  m.setStrokes({ink({{0, 0}, {10, 0}}, 0), ink({{0, 5}, {10, 5}}, 1), ink({{0, 9}, {10, 9}}, 2)});
  // Takes the key off the stroke about to move, so keeping it picked cannot rest on looking up its
  // key.
  m.changeStrokes([](auto& all) { all[0].key.reset(); });
  m.beginChange();
  m.setSelection({0}, {});
  m.reorder(core::edit::Reorder::Front);
  EXPECT_EQ(hints.back(), "Brought to the front · ⌘⇧[ sends to the back");
  auto order = sheets::Layers::order(m.strokes(), m.images());
  ASSERT_EQ(m.selectedStrokes().size(), 1u);
  EXPECT_EQ(order.back(), Item::stroke(*m.selectedStrokes().begin()))
      << "the keyless stroke was found and stays picked";
  clock.advance(1);
  m.undo();
  order = sheets::Layers::order(m.strokes(), m.images());
  EXPECT_EQ(m.strokes()[order.back().index].points[0].y, 9);

  // Taking an answer in place keeps each thing's place and depth.
  sheets::Sheet answer = sheets::Sheet::make();
  // The answer leaves out the first stroke and lists the others in reverse, so its first entry
  // landing at position 2 shows that strokes are not matched by position. The new group is taken
  // over, the depth of 50 is not.
  answer.strokes = {m.strokes()[2], m.strokes()[1]};
  Uuid g = Uuid::random();
  answer.strokes[0].group = g;
  answer.strokes[0].z = 50;
  auto depth = m.strokes()[2].z;
  m.takeEditedInPlace(answer);
  EXPECT_EQ(m.strokes()[2].group, g);
  EXPECT_EQ(m.strokes()[2].z, depth);
  EXPECT_EQ(m.strokes().size(), 3u) << "things the answer lacks stay";
}

}  // namespace canvas_view_test
}  // namespace canvas
