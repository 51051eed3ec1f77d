/*
 * Checks how CanvasModel turns presses into selections when things sit in nested groups. A shared
 * fixture builds one small sheet, and each test sets a scope, selection or gesture on the model
 * and reads back index sets, boxes and offsets. The scope decides how far a pick widens, and picks
 * and steps can change it in turn, so the order of calls within a test matters. Later tests cover
 * hit boxes, moving picked and carried things with undo, and the remembered tidy style.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_selection_test {

using sheets::DrawingTool;
using sheets::Uuid;
using Pick = std::pair<IndexSet, IndexSet>;

sheets::Stroke ink(double x, double y, std::optional<Uuid> group = std::nullopt) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 2;
  s.points = {{x, y}, {x + 20, y + 10}, {x + 40, y}};
  s.key = Uuid::random();
  s.group = group;
  return s;
}

sheets::SheetImage pictureAt(double x, double y, std::optional<Uuid> group = std::nullopt) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, 100, 60};
  image.group = group;
  return image;
}

// The one point is the top-left corner: y grows upwards, so the area runs right by w and down by
// h. A top of 200 with a height of 150 covers y from 50 to 200.
sheets::Stroke areaBox(double x, double top, double w, double h) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, top}};
  s.area = sheets::SheetArea{{w, h}};
  s.key = Uuid::random();
  return s;
}

// Group A sits inside group B: strokes 0 and 1 in A, stroke 2 and picture 0 in B, stroke 3 loose.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.placeTool(DrawingTool::lasso);
    m.setStrokes({ink(0, 0, a), ink(60, 0, a), ink(0, 100, b), ink(300, 300)});
    m.setImages({pictureAt(200, 0, b)});
    m.setGroupParents({{a, b}});
    // Hooked up last, so hints holds nothing raised by the setup above.
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
  }

  // Declared before m, which is built from it; members are initialised in declaration order.
  platform::FakeClock clock;
  CanvasModel m{clock};
  Uuid a = Uuid::random(), b = Uuid::random();
  std::vector<std::string> hints;
};

// Stroke 0 has the chain A, then B. A pick takes the group just inside the scope, or the thing
// alone once the scope is its own group.
TEST_F(SelectionTest, APressPicksTheGroupSeenFromTheScope) {
  struct Case {
    const char* name;
    std::optional<Uuid> scope;
    Pick picked;
  };
  const std::vector<Case> cases = {
      {"no scope: the outermost group", std::nullopt, {{0, 1, 2}, {0}}},
      {"scope B: the group inside it", b, {{0, 1}, {}}},
      {"scope A: the thing alone", a, {{0}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setScope(c.scope);
    EXPECT_EQ(m.pickUnits({0}, {}), c.picked);
    EXPECT_EQ(m.scope(), c.scope);
  }
  m.setScope(a);
  EXPECT_EQ(m.pickUnits({3}, {}), Pick({3}, {}));
  EXPECT_EQ(m.scope(), std::nullopt) << "a pick outside the scope leaves it";
  // Set again because the pick above cleared it. Stroke 2 is in B but not in A, so the scope drops
  // to none rather than to B, and the pick widens to all of B.
  m.setScope(a);
  EXPECT_EQ(m.pickUnits({2}, {}), Pick({0, 1, 2}, {0}));
  EXPECT_EQ(m.scope(), std::nullopt);
}

// The chain stops before a group would repeat: from stroke 0 it goes A, B, then meets A again and
// ends. Without that stop the walk would not finish.
TEST_F(SelectionTest, ACycleOfGroupsEndsTheChain) {
  m.setGroupParents({{a, b}, {b, a}});
  EXPECT_EQ(m.groupChain(Item::stroke(0)), std::vector<Uuid>({a, b}));
  EXPECT_EQ(m.groupChain(Item::stroke(2)), std::vector<Uuid>({b, a}));
  EXPECT_TRUE(m.groupChain(Item::stroke(3)).empty());
  EXPECT_EQ(m.thingsInGroup(b), Pick({0, 1, 2}, {0}));
}

TEST_F(SelectionTest, SteppingInAndOutOfGroups) {
  EXPECT_FALSE(m.stepIntoGroup(Item::stroke(3)));
  EXPECT_TRUE(m.stepIntoGroup(Item::stroke(0)));
  EXPECT_EQ(m.scope(), b);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0, 1}));
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0],
            "Inside the group · click its things · double-click to go further in · Esc goes back out");
  // The same stroke takes a second step, from B into A, since each call goes one level down its
  // chain.
  EXPECT_TRUE(m.stepIntoGroup(Item::stroke(0)));
  EXPECT_EQ(m.scope(), a);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0}));
  EXPECT_FALSE(m.stepIntoGroup(Item::stroke(0))) << "already inside its own group";

  // Escape walks back out, picking the group it leaves each time.
  EXPECT_TRUE(m.stepOutOfGroup());
  EXPECT_EQ(m.scope(), b);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0, 1}));
  EXPECT_TRUE(m.stepOutOfGroup());
  EXPECT_EQ(m.scope(), std::nullopt);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0, 1, 2}));
  EXPECT_EQ(m.selectedImages(), IndexSet({0}));
  EXPECT_FALSE(m.stepOutOfGroup());
}

TEST_F(SelectionTest, PartBoxesShowTheDirectPartsOfAPickedGroup) {
  m.setSelection({3}, {});
  EXPECT_FALSE(m.picksWholeGroup());
  EXPECT_TRUE(m.partBoxes().empty()) << "loose things";
  // Strokes 0 and 1 share one box because A counts as a single direct part of B.
  m.setSelection({0, 1, 2}, {0});
  EXPECT_TRUE(m.picksWholeGroup());
  EXPECT_EQ(m.partBoxes().size(), 3u) << "group A, stroke 2 and the picture";
  m.setScope(b);
  m.setSelection({0, 1}, {});
  EXPECT_EQ(m.partBoxes().size(), 2u) << "inside B, A's two strokes";
  // With no parents A is itself an outermost group, so picking its two strokes picks a whole
  // group.
  m.setGroupParents({});
  m.setScope(std::nullopt);
  m.setSelection({0, 1}, {});
  EXPECT_EQ(m.partBoxes().size(), 2u) << "a group of loose strokes has them as parts";
  m.changeStrokes([](auto& all) { all[3].group = Uuid::random(); });
  m.setSelection({3}, {});
  EXPECT_TRUE(m.picksWholeGroup());
  EXPECT_TRUE(m.partBoxes().empty()) << "a group of one part";
}

TEST_F(SelectionTest, PictureBoxHoldsItsTapeAndPicksTestNearTheBox) {
  QRectF box = m.thingBox(Item::image(0));
  // The frame is 100 by 60 at (200, 0). The box adds 5 at the left, right and bottom and 14 at the
  // top, giving x 195 to 305 and y -5 to 74.
  EXPECT_EQ(box, QRectF(195, -5, 110, 60 + 5 + 14));  // the tape reaches 14 above the top
  EXPECT_TRUE(m.thingBox(Item::image(7)).isNull());

  EXPECT_FALSE(m.isOnPicked({250, 30})) << "nothing picked";
  m.setSelection({}, {0});
  for (double zoom : {0.5, 2.0}) {
    SCOPED_TRACE(zoom);
    m.placeZoom(zoom);
    // The reach is 8 points on screen, so it shrinks in the sheet as the zoom grows: 16 at zoom
    // 0.5, 4 at zoom 2.
    double reach = 8 / zoom;
    EXPECT_TRUE(m.isOnPicked({box.right() + reach - 0.01, 30}));
    EXPECT_FALSE(m.isOnPicked({box.right() + reach + 0.01, 30}));
  }
  m.setStrokes({areaBox(0, 200, 200, 150)});
  m.setImages({});
  m.setSelection({0}, {});
  EXPECT_EQ(m.pickedArea(), 0u);
  EXPECT_TRUE(m.isOnPicked({100, 100}));
  // The zoom is still 2, so 203 lies within the 4 points of reach that an ordinary thing would get
  // past the edge at 200.
  EXPECT_FALSE(m.isOnPicked({203, 100})) << "an area counts only inside itself";
}

TEST_F(SelectionTest, EndingAMoveShiftsPickedAndCarriedThingsOnceAsOneStep) {
  m.setStrokes({areaBox(0, 200, 300, 200), ink(20, 100), ink(500, 500)});
  m.setImages({pictureAt(150, 50)});
  // The picture is both picked and inside the area: it moves once.
  m.setSelection({0, 1}, {0});
  m.beginChange();
  // Stroke 1 is both picked and carried, so shifting each list in turn would take it to 40 instead
  // of 30.
  m.startGesture(MoveGesture{.offset = {10, -5}, .carried = Pick({1}, {})});
  m.endMove();
  EXPECT_EQ(m.strokes()[0].points[0].x, 10);
  EXPECT_EQ(m.strokes()[1].points[0].x, 30);
  EXPECT_EQ(m.strokes()[1].points[0].y, 95);
  EXPECT_EQ(m.images()[0].frame.x, 160);
  EXPECT_EQ(m.strokes()[2].points[0].x, 500);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0})) << "only what the user picked stays picked";
  EXPECT_FALSE(m.gestureIs<MoveGesture>());
  // Goes past the short wait in which changes gather into one commit, so the undo meets a finished
  // step.
  clock.advance(0.2);
  m.undo();
  EXPECT_EQ(m.strokes()[0].points[0].x, 0);
  EXPECT_EQ(m.images()[0].frame.x, 150);

  m.setSelection({0}, {});
  m.startGesture(MoveGesture{.carried = Pick({1}, {})});
  m.endMove();  // no offset: nothing moves, the carried things are dropped
  EXPECT_EQ(m.strokes()[0].points[0].x, 0);
  EXPECT_FALSE(m.gestureIs<MoveGesture>());
}

TEST_F(SelectionTest, ChangingTheSelectionForgetsTheTidyStyle) {
  m.setTidied(Tidy::Style::row);
  // Nothing is picked yet, so this sets the selection it already has and the style must survive.
  m.setSelection({}, {});
  EXPECT_TRUE(m.tidied()) << "no change";
  m.setSelection({3}, {});
  EXPECT_FALSE(m.tidied());
  EXPECT_EQ(m.pickedItems(), std::vector<Item>({Item::stroke(3)}));
  m.setSelection({3}, {0});
  EXPECT_EQ(m.pickedItems(), std::vector<Item>({Item::stroke(3), Item::image(0)}));
}

}  // namespace canvas_selection_test
}  // namespace canvas
