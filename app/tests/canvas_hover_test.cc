/*
 * Checks what the canvas model shows and tells as the pointer moves: the cursor, the visitor note
 * being read, and reaching, where clicks pass to what lies behind. The tests drive it through
 * mouseMoved, flagsChanged and updateReach, and through hooks that read keyHeld and pointer when
 * called, so setting a member changes the next answer. A changed member is noticed at such a call
 * or, once watchReach has a poll running, when the fake clock is advanced. What the model tells
 * its owner gathers in ignoring and standing, so the tests can also see that nothing is told
 * needlessly.
 */
#include <gtest/gtest.h>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_hover_test {

using sheets::DrawingTool;
using sheets::Uuid;

// A note at (0, 400) 200 × 190, a picture at (400, 0) 100 × 60, a line from (0, 0) to (100, 0).
class HoverTest : public ::testing::Test {
 protected:
  HoverTest() {
    apptest::ensureApp();
    m.setBounds({1000, 800});
    m.setHasKeyboard(true);
    sheets::Stroke note;
    note.tool = DrawingTool::gelPen;
    // Sheet y runs up and a note hangs down from its point, so this one covers x 0 to 200 and y
    // 210 to 400: (100, 395) is in its top band and (195, 215) is by its bottom right corner.
    note.points = {{0, 400}};
    note.note = sheets::StickyNote{{1, 0.93, 0.6, 1}, {200, 190}, std::nullopt};
    note.text = "";
    note.key = Uuid::random();
    sheets::Stroke line;
    line.tool = DrawingTool::pencil;
    line.size = 2;
    line.points = {{0, 0}, {50, 0}, {100, 0}};
    line.key = Uuid::random();
    sheets::SheetImage picture;
    picture.id = Uuid::random();
    picture.frame = {400, 0, 100, 60};
    // The order fixes the indexes used by the tests: stroke 0 is the note, stroke 1 the line,
    // image 0 the picture.
    m.setStrokes({note, line});
    m.setImages({picture});
    m.hooks().reachKeyDown = [this] { return keyHeld; };
    m.hooks().pointerInView = [this] { return pointer; };
    m.hooks().onIgnoreMouse = [this](bool ignores) { ignoring.push_back(ignores); };
    m.hooks().onStandingChanged = [this] { ++standing; };
  }

  platform::FakeClock clock;
  CanvasModel m{clock};
  bool keyHeld = false;
  std::optional<QPointF> pointer;
  std::vector<bool> ignoring;
  int standing = 0;
};

TEST_F(HoverTest, TheCursorPreviewsWhatAPressWouldDo) {
  struct Case {
    const char* name;
    std::optional<DrawingTool> tool;
    IndexSet picked;
    QPointF at;
    Cursor cursor;
  };
  // The picture's top edge is at y = 60, so its tape is met just above the frame, at (450, 65).
  // Selection {1} is the line, which makes the note at (100, 300) the unpicked thing.
  const std::vector<Case> cases = {
      {"a note's top band", DrawingTool::pencil, {}, {100, 395}, Cursor::openHand},
      {"a note's grip with the tweezers", DrawingTool::lasso, {}, {195, 215}, Cursor::crosshair},
      {"a thing with nothing picked", DrawingTool::lasso, {}, {100, 300}, Cursor::openHand},
      {"an unpicked thing while another is picked", DrawingTool::lasso, {1}, {100, 300}, Cursor::toolDrawn},
      {"the picked thing", DrawingTool::lasso, {1}, {50, 0}, Cursor::openHand},
      {"a plain line with the stencil", DrawingTool::stencil, {}, {50, 0}, Cursor::openHand},
      {"a line with the pencil", DrawingTool::pencil, {}, {50, 0}, Cursor::toolDrawn},
      {"a picture's tape", DrawingTool::pencil, {}, {450, 65}, Cursor::openHand},
      {"a picture's corner grip", DrawingTool::pin, {}, {497, 2}, Cursor::crosshair},
      {"empty sheet", DrawingTool::pencil, {}, {700, 700}, Cursor::toolDrawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.placeTool(c.tool);
    m.setSelection(c.picked, {});
    m.mouseMoved(c.at);
    EXPECT_EQ(m.cursor(), c.cursor);
  }
  // The point is that of the first case, where the note's band gave openHand; only the keyboard
  // differs.
  m.setHasKeyboard(false);
  m.mouseMoved({100, 395});
  EXPECT_EQ(m.cursor(), Cursor::arrowWithBadge) << "without the keyboard, always the tool cursor";
  m.setHasKeyboard(true);
  m.setSpaceHeld(true);
  m.mouseMoved({700, 700});
  EXPECT_EQ(m.cursor(), Cursor::openHand);
}

TEST_F(HoverTest, AltWithThePinToolShowsWhetherAClickWouldTakeSomethingOut) {
  sheets::Pin pin{Uuid::random(), m.images()[0].id, {0.5, 0.5}, std::nullopt};
  m.setPins({pin});
  bool alt = true;
  m.hooks().optionDown = [&] { return alt; };
  m.hooks().underPointer = [] { return true; };
  m.placeTool(DrawingTool::pin);
  // Asked of the model, not worked out from 0.5, 0.5, so the test does not depend on how a pin is
  // placed on its picture.
  QPointF on = *m.pinPointForID(pin.id);
  m.mouseMoved(on);
  EXPECT_EQ(m.cursor(), Cursor::takeOut) << "on a pin";
  m.mouseMoved({700, 700});
  EXPECT_EQ(m.cursor(), Cursor::notAllowed) << "on nothing to take out";
  // Alt pressed or let go with the pointer still: the cursor follows the key.
  pointer = on;
  // flagsChanged carries no position. The last move was to (700, 700), so takeOut has to come from
  // the point that pointerInView gives.
  m.flagsChanged(false, false, true, false);
  EXPECT_EQ(m.cursor(), Cursor::takeOut);
  alt = false;
  m.flagsChanged(false, false, false, false);
  EXPECT_EQ(m.cursor(), Cursor::toolDrawn);
  m.mouseMoved(on);
  EXPECT_EQ(m.cursor(), Cursor::toolDrawn) << "without Alt the pin tool's own";
}

TEST_F(HoverTest, AVisitorsNoteOpensWhileThePointerIsOnItsMark) {
  m.setVisitorNotes({{"a", 600, 600, "Ana", "hello", 0}, {"b", 700, 600, "Bo", "hi", 0}});
  m.placeTool(DrawingTool::pencil);
  m.mouseMoved({610, 610});
  EXPECT_EQ(m.readingVisitorNote(), "a");
  // The mark reaches 26 points right and up from (700, 600). Grown by 3 it covers x 697 to 729 and
  // y 597 to 629, so (727, 598) is inside.
  m.mouseMoved({727, 598});
  EXPECT_EQ(m.readingVisitorNote(), "b") << "another mark, grown by 3, switches at once";
  m.mouseMoved({650, 650});
  EXPECT_FALSE(m.readingVisitorNote()) << "off every mark it closes";
  m.setView(false, 2, {0, 0});
  m.mouseMoved({2 * 700 + 25, 2 * 600 + 25});
  EXPECT_EQ(m.readingVisitorNote(), "b") << "26 points on screen at any zoom";
  // At zoom 2 the mark starts at x 1400 and, grown by 3, ends at 1429, so 1432 is outside. A mark
  // that grew with the zoom would be 52 wide and still hold it.
  m.mouseMoved({2 * 700 + 32, 2 * 600 + 25});
  EXPECT_FALSE(m.readingVisitorNote());
}

TEST_F(HoverTest, ReachingLetsClicksThroughExceptOverThings) {
  m.placeTool(DrawingTool::pencil);
  pointer = QPointF(700, 700);
  m.updateReach();
  EXPECT_FALSE(m.reaching()) << "not while the key is up";
  EXPECT_TRUE(ignoring.empty());

  keyHeld = true;
  m.updateReach();
  EXPECT_TRUE(m.reaching());
  EXPECT_EQ(standing, 1);
  EXPECT_EQ(ignoring.back(), true) << "empty sheet: clicks go behind";
  EXPECT_FALSE(m.hoverBox());

  pointer = QPointF(450, 30);
  m.mouseMoved(*pointer);  // moves only run the reach check
  EXPECT_EQ(ignoring.back(), false) << "over a thing the canvas takes the press";
  EXPECT_EQ(m.cursor(), Cursor::openHand);
  ASSERT_TRUE(m.hoverBox());
  EXPECT_TRUE(m.hoverBox()->contains(QRectF(400, 0, 100, 60)));

  // A press on the thing keeps the window's setting while it lasts.
  m.startGesture(ReachGesture{std::make_pair(IndexSet(), IndexSet({0}))});
  pointer = QPointF(700, 700);
  size_t told = ignoring.size();
  // Empty sheet under the pointer told true before; during the gesture nothing is told at all.
  m.updateReach();
  EXPECT_EQ(ignoring.size(), told);
  m.endGesture();

  keyHeld = false;
  m.updateReach();
  EXPECT_FALSE(m.reaching());
  EXPECT_EQ(ignoring.back(), false) << "with a tool held the window takes clicks again";
  EXPECT_FALSE(m.hoverBox());
  // One telling when reaching began and one when it ended; the moves and the gesture in between
  // add none.
  EXPECT_EQ(standing, 2);

  // Put away, the pass-through comes back; a drag-out's end restores it too.
  m.placeTool(std::nullopt);
  m.startGesture(DragOutGesture{});
  m.endDragOut();
  EXPECT_FALSE(m.draggingOut());
  EXPECT_EQ(ignoring.back(), true);
}

TEST_F(HoverTest, TheReachKeyIsPolledWhileAToolIsHeld) {
  m.placeTool(DrawingTool::pencil);
  pointer = QPointF(700, 700);
  m.watchReach();
  keyHeld = true;
  clock.advance(0.04);
  EXPECT_TRUE(m.reaching());
  keyHeld = false;
  clock.advance(0.04);
  EXPECT_FALSE(m.reaching());
  keyHeld = true;
  clock.advance(0.04);
  m.placeTool(std::nullopt);
  m.watchReach();
  EXPECT_FALSE(m.reaching()) << "putting the tool away ends reaching";
  keyHeld = true;
  // Five times the 0.04 seconds in which a poll saw the key above, so a timer left running would
  // show.
  clock.advance(0.2);
  EXPECT_FALSE(m.reaching()) << "and stops the poll";
}

TEST_F(HoverTest, ToldOfKeyChangesTheIdleCanvasPollsNothing) {
  m.setReachKeyTold(true);
  m.placeTool(DrawingTool::pencil);
  pointer = QPointF(700, 700);
  // Here watchReach is called again at each key change, and a timer runs just while the key is
  // down; a reachTimer of 0 means there is none.
  m.watchReach();
  EXPECT_EQ(m.reachTimer(), 0) << "the key is up";
  keyHeld = true;
  m.watchReach();  // told of the change
  clock.advance(0.04);
  EXPECT_TRUE(m.reaching());
  EXPECT_NE(m.reachTimer(), 0) << "held, the pointer is followed";
  keyHeld = false;
  m.watchReach();
  clock.advance(0.04);
  EXPECT_FALSE(m.reaching());
  clock.advance(1);
  EXPECT_EQ(clock.pending(), 0u) << "let go, the poll stops";
}

TEST_F(HoverTest, TheDropFlagTellsOnlyChanges) {
  for (bool over : {true, true, false, false, true}) m.setDropOver(over);
  // The flag starts false, so of the five calls the first, third and fifth change it.
  EXPECT_EQ(standing, 3);
  m.placeTool(DrawingTool::pencil);
  keyHeld = true;
  pointer = QPointF(700, 700);
  m.updateReach();
  EXPECT_FALSE(m.dropOver()) << "reaching clears the drop flag";
  // Two more than the 3 above: the drop flag cleared and reaching begun.
  EXPECT_EQ(standing, 5);
}

}  // namespace canvas_hover_test
}  // namespace canvas
