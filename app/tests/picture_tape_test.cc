/*
 * Presses and drags on a CanvasModel holding four pictures, to check which part of a picture
 * starts which gesture and where the picture ends up. The fixture lays out the same sheet for each
 * test. Its drag() sends a press and one move but no release, so a test can look at the frame, the
 * guide lines and the open gesture before it calls mouseUp. Sheet y grows upwards, so a picture's
 * top edge is at y + h and the tape sits across that edge.
 */
#include <gtest/gtest.h>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace picture_tape_test {

using sheets::DrawingTool;
using sheets::Uuid;

// The common z of 1 lets a raise show up as a higher number.
sheets::SheetImage picture(double x, double y, double w, double h, std::optional<Uuid> group = std::nullopt) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, w, h};
  image.group = group;
  image.z = 1;
  return image;
}

// QRectF counts y as its top, so topLeft() of the result is the lower left corner on the sheet:
// the frame {100, 100, 200, 100} gives (100, 100), although its top edge lies at 200.
QRectF frameOf(const sheets::SheetImage& image) {
  return {image.frame.x, image.frame.y, image.frame.w, image.frame.h};
}

// Picture 0 spans x 100 to 300 and y 100 to 200 (its top edge); its tape is 72 wide, from x 164 to
// 236 and from y 196 to 214. Picture 1 sits to the right with its bottom at y 104, to line up with.
// Pictures 2 and 3 are a group. The view is the sheet.
class PictureTapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({1000, 800});
    m.setHasKeyboard(true);
    m.placeTool(DrawingTool::pencil);
    m.setImages({picture(100, 100, 200, 100), picture(600, 104, 100, 100), picture(100, 400, 100, 60, g),
                 picture(300, 400, 100, 60, g)});
    m.hooks().onStartDrag = [this](CanvasModel::DragPayload&) { ++drags; };
  }
  Pointer at(double x, double y, bool command = false) {
    Pointer p;
    p.at = {x, y};
    p.command = command;
    return p;
  }
  // Command is given separately for the press and the move, because a test may need it held for
  // the move but not at the press.
  void drag(QPointF from, QPointF to, bool commandPress, bool commandDrag) {
    m.mouseDown(at(from.x(), from.y(), commandPress));
    m.mouseDragged(at(to.x(), to.y(), commandDrag));
  }

  platform::FakeClock clock;
  // Must stay below clock, which its constructor takes: members are built in the order they are
  // declared.
  CanvasModel m{clock};
  Uuid g = Uuid::random();
  int drags = 0;
};

TEST_F(PictureTapeTest, TheTapeAboveTheEdgeTakesThePictureBesideItNot) {
  struct Case {
    const char* name;
    QPointF press;
    // Empty when the press must not be taken and no grab may start.
    std::optional<Grab::Kind> grab;
  };
  const std::vector<Case> cases = {
      {"10 above the top, within the tape", {200, 210}, Grab::Kind::move},
      {"10 above the top, beside the tape", {120, 210}, std::nullopt},
      {"on the corner", {295, 98}, Grab::Kind::resize},
      {"inside, away from tape and corner", {150, 150}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the grab a previous case left open, so the gesture read below can only come from this
    // press.
    m.endGesture();
    bool took = m.pressPictureTape(c.press, at(c.press.x(), c.press.y()));
    EXPECT_EQ(took, c.grab.has_value());
    const auto* grab = m.gestureAs<GrabGesture>();
    EXPECT_EQ(grab ? std::optional(grab->kind) : std::nullopt, c.grab);
  }
}

TEST_F(PictureTapeTest, TheCornerResizesKeepingTheTopLeftAndAtLeast40Wide) {
  drag({295, 98}, {20, 300}, false, false);
  // The pointer ends left of the picture, so the width stops at 40 and the height keeps the 2 to 1
  // shape at 20. The top left stays at (100, 200), which puts the bottom at 200 - 20 = 180.
  EXPECT_EQ(frameOf(m.images()[0]), QRectF(100, 180, 40, 20));
  m.mouseUp(at(20, 300));
  EXPECT_FALSE(m.gestureIs<GrabGesture>());
}

TEST_F(PictureTapeTest, ATapeMoveSnapsUnlessCommandIsHeld) {
  // Moved up by 2 the bottom lies at 102, within 6 of picture 1's bottom at 104.
  drag({200, 210}, {250, 212}, false, true);
  EXPECT_EQ(frameOf(m.images()[0]).topLeft(), QPointF(150, 102));
  EXPECT_TRUE(m.guideLines().empty());
  m.mouseUp(at(250, 212));

  m.changeImages([](auto& all) { all[0].frame = {100, 100, 200, 100}; });
  drag({200, 210}, {250, 212}, false, false);
  // The pointer moved by (50, 2), so x goes from 100 to 150. The bottom would come to 102 and is
  // pulled on to 104.
  EXPECT_EQ(frameOf(m.images()[0]).topLeft(), QPointF(150, 104));
  EXPECT_FALSE(m.guideLines().empty());
  m.mouseUp(at(250, 212));
  EXPECT_TRUE(m.guideLines().empty());
  EXPECT_FALSE(m.gestureIs<GrabGesture>()) << "the lining up ends with the grab";
}

TEST_F(PictureTapeTest, TheTapeRaisesThePictureAboveEverything) {
  m.changeImages([](auto& all) { all[1].z = 7; });
  m.mouseDown(at(200, 210));
  EXPECT_EQ(m.images()[0].z, 8);
}

TEST_F(PictureTapeTest, CommandDragTakesThePictureOutOnceWithoutMovingIt) {
  auto card = m.images()[0];
  card.card = sheets::Card{};
  card.card->title = "Out";
  m.changeImages([&](auto& all) { all[0] = card; });
  drag({150, 150}, {400, 500}, true, true);
  // A second move within the same gesture must not call onStartDrag again.
  m.mouseDragged(at(420, 520, true));
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(frameOf(m.images()[0]), QRectF(100, 100, 200, 100));
}

TEST_F(PictureTapeTest, AGroupedPicturesTapeMovesAndRaisesTheGroup) {
  m.changeImages([](auto& all) { all[1].z = 9; });
  // Picture 2 spans x 100 to 200 with its top at 460: its tape is 45 wide round x 150.
  EXPECT_TRUE(m.pressPictureTape({150, 468}, at(150, 468)));
  const auto* drag = m.gestureAs<NoteDragGesture>();
  ASSERT_TRUE(drag);
  // The press was on picture 2 alone; picture 3 comes along through the shared group id, in a
  // NoteDragGesture instead of a GrabGesture.
  EXPECT_EQ(drag->images, (IndexSet{2, 3}));
  EXPECT_TRUE(drag->byTape);
  EXPECT_GT(*m.images()[2].z, 9);
  EXPECT_GT(*m.images()[3].z, 9);
}

}  // namespace picture_tape_test
}  // namespace canvas
