// Moving picked things with the tweezers: the sheet stays as it was while the pointer drags, the
// things line up with others in view unless ⌘ is held, and the release moves them as one step.
#include <gtest/gtest.h>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_move_test {

using sheets::DrawingTool;

sheets::SheetImage pictureAt(double x, double y) {
  sheets::SheetImage image;
  image.id = sheets::Uuid::random();
  image.frame = {x, y, 100, 60};
  return image;
}

sheets::Stroke ink(double x, double y) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 2;
  s.points = {{x, y}, {x + 20, y + 10}, {x + 40, y}};
  s.key = sheets::Uuid::random();
  return s;
}

class MoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.placeTool(DrawingTool::lasso);
    m.setHasKeyboard(true);  // else a first press only takes the keyboard
    // The moving picture, a stroke beside it and a picture to line up with, all in view.
    m.setImages({pictureAt(100, 100), pictureAt(400, 300)});
    m.setStrokes({ink(600, 500)});
  }
  Pointer at(double x, double y, bool command = false) {
    Pointer p;
    p.at = {x, y};
    p.command = command;
    p.timestamp = clock.now();
    return p;
  }
  void drag(double x, double y, bool command = false) {
    clock.advance(0.02);
    m.mouseDragged(at(x, y, command));
  }

  platform::FakeClock clock;
  CanvasModel m{clock};
};

TEST_F(MoveTest, DragShowsTheOffsetAndLinesUpWithOthersUnlessCommandIsHeld) {
  m.mouseDown(at(150, 130));
  ASSERT_EQ(m.selectedImages(), IndexSet({0}));
  ASSERT_TRUE(m.gestureIs<MoveGesture>());
  struct Step {
    double x, y;
    bool command;
    QPointF offset;
    bool guides;
  };
  // Moved 297 right the picture's left edge comes within 6 of the other's at 400 and snaps there.
  for (const Step& s : {Step{187, 133, false, {37, 3}, false}, Step{447, 133, false, {300, 3}, true},
                        Step{447, 133, true, {297, 3}, false}, Step{447, 133, false, {300, 3}, true}}) {
    drag(s.x, s.y, s.command);
    EXPECT_EQ(m.moveOffset(), s.offset) << s.x << (s.command ? " with command" : "");
    EXPECT_EQ(!m.guideLines().empty(), s.guides) << s.x;
    EXPECT_EQ(m.images()[0].frame.x, 100) << "the sheet waits for the release";
    EXPECT_FALSE(m.isDirty());
  }
  m.mouseUp(at(447, 133));
  EXPECT_EQ(m.images()[0].frame.x, 400);
  EXPECT_EQ(m.images()[0].frame.y, 103);
  EXPECT_EQ(m.moveOffset(), QPointF());
  EXPECT_FALSE(m.gestureIs<MoveGesture>());
  EXPECT_TRUE(m.guideLines().empty());
  EXPECT_EQ(m.selectedImages(), IndexSet({0})) << "still picked";
  clock.advance(0.5);
  m.undo();
  EXPECT_EQ(m.images()[0].frame.x, 100) << "one undo step takes the whole move back";
  EXPECT_EQ(m.images()[0].frame.y, 100);
}

TEST_F(MoveTest, PickedThingsMoveTogetherAndAClickMovesNothing) {
  m.setSelection({0}, {0});
  m.mouseDown(at(150, 130));
  ASSERT_TRUE(m.gestureIs<MoveGesture>());
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0})) << "a press on the picked things keeps them all";
  drag(160, 110, true);
  drag(170, 90, true);
  m.mouseUp(at(170, 90));
  EXPECT_EQ(m.images()[0].frame.x, 120);
  EXPECT_EQ(m.images()[0].frame.y, 60);
  EXPECT_EQ(m.strokes()[0].points[0].x, 620);
  EXPECT_EQ(m.strokes()[0].points[0].y, 460);
  EXPECT_EQ(m.images()[1].frame.x, 400) << "what is not picked stays";
  clock.advance(0.5);
  m.undo();
  EXPECT_EQ(m.images()[0].frame.x, 100);
  EXPECT_EQ(m.strokes()[0].points[0].x, 600);

  // Pressed and let go without a drag: nothing moves and nothing is written.
  m.setDirty(false);
  m.setSelection({}, {0});
  m.mouseDown(at(150, 130));
  m.mouseUp(at(150, 130));
  EXPECT_EQ(m.images()[0].frame.x, 100);
  EXPECT_FALSE(m.isDirty());
}

}  // namespace canvas_move_test
}  // namespace canvas
