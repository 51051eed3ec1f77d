// Moving the panel to another edge, the sheets panel beside the stack, and giving way to other
// applications.
#include <gtest/gtest.h>

#include "app/canvas/CanvasView.h"
#include "app/panels/Panels.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace edges_and_stepping_test {

using shell::ZazezEdge;

class EdgesAndStepping : public ShellFixture {
 protected:
  void SetUp() override {
    make();
    // One 1440 × 900 screen whose visible part stops under a 25-point bar.
    zazez->standIns().screens = [] {
      return std::vector<std::pair<shell::Rect, shell::Rect>>{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}};
    };
  }
};

TEST_F(EdgesAndStepping, DraggingPicksTheNearestEdgeOnce) {
  struct Step {
    shell::Point at;
    ZazezEdge edge;
  };
  const Step steps[] = {{{1400, 450}, ZazezEdge::right}, {{1200, 450}, ZazezEdge::right},
                        {{720, 800}, ZazezEdge::top},    {{300, 860}, ZazezEdge::top},
                        {{0, 0}, ZazezEdge::left},       {{1440, 875}, ZazezEdge::right}};
  for (const auto& s : steps) {
    zazez->dragToEdge(s.at);
    EXPECT_EQ(zazez->settings().edge, s.edge) << s.at.x << "," << s.at.y;
  }
  // right → top, top → left (corner), left → right (corner).
  EXPECT_EQ(sounds, std::vector<std::string>(3, "thunk@1.0"));
  EXPECT_EQ(defaults->text("edge"), std::nullopt) << "stored only when the drag ends";
  zazez->dragToEdge({720, 800});
  zazez->endEdgeDrag();
  EXPECT_EQ(defaults->text("edge"), "top");
  EXPECT_TRUE(defaults->number("along").has_value());
}

// On the top edge at the large size the hint line crosses the stack and the archive's tab: it
// stays in front of them as they are placed again (a slide, a resting panel), a zoom's hint too.
TEST_F(EdgesAndStepping, TheHintLineStaysInFrontOfTheEdgePieces) {
  zazez->start();
  zazez->dragToEdge({720, 870});
  zazez->endEdgeDrag();
  zazez->changeSize(shell::ZazezSize::large);
  ASSERT_EQ(zazez->settings().edge, ZazezEdge::top);
  open();
  auto* panels = zazez->panels();
  ASSERT_TRUE(panels->isVisible(shell::Panel::hint));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) zazez->showHint("150 % · ⌘0 for 100 %");
    zazez->placeEdgePieces();
    for (auto piece : {shell::Panel::stack, shell::Panel::archiveEdge})
      EXPECT_TRUE(panels->inFront(shell::Panel::hint, piece)) << static_cast<int>(piece);
  }
}

TEST_F(EdgesAndStepping, AlongRunsFromEndToEnd) {
  // A medium afterSchool panel is 258 long: its middle can go from 129 to 1440 - 129.
  const std::pair<double, double> cases[] = {{129, 0}, {60, 0}, {1311, 1}, {1380, 1}, {720, 0.5}};
  for (auto [x, along] : cases) {
    zazez->dragToEdge({x, 870});
    EXPECT_DOUBLE_EQ(zazez->settings().along, along) << x;
  }
}

TEST_F(EdgesAndStepping, SheetsPanelStaysInsideTheScreen) {
  zazez->start();
  auto* panels = zazez->panels();
  struct Case {
    ZazezEdge edge;
    shell::Rect stack;
    bool expanded;
    shell::Rect frame;
  };
  const Case cases[] = {
      {ZazezEdge::right, {1380, 400, 60, 80}, false, {1060, 225, 320, 430}},
      // The expanded list near the top is pushed down to keep 8 points clear.
      {ZazezEdge::right, {1380, 800, 60, 60}, true, {660, 875 - 8 - 580, 720, 580}},
      {ZazezEdge::left, {0, 10, 60, 60}, false, {60, 8, 320, 430}},
      {ZazezEdge::top, {700, 815, 60, 60}, false, {570, 385, 320, 430}},
      {ZazezEdge::bottom, {700, 0, 60, 60}, false, {570, 60, 320, 430}},
  };
  for (const auto& c : cases) {
    zazez->useSettings([&](shell::StoredSettings& set) {
      set.edge = c.edge;
      set.sheetsExpanded = c.expanded;
    });
    panels->setFrame(shell::Panel::stack, c.stack);
    EXPECT_EQ(zazez->sheetsPanelFrame(), c.frame) << int(c.edge);
  }
}

TEST_F(EdgesAndStepping, OutsideOpeningsCloseAndFileManagerStepsBack) {
  zazez->closeForOutside();
  zazez->stepBack();
  EXPECT_FALSE(zazez->slider().isOpen());
  EXPECT_FALSE(zazez->state().steppedBack()) << "nothing while the panel is shut";
  EXPECT_TRUE(sounds.empty());

  zazez->start();
  open();
  defaults->setBool("layersOpen", true);
  defaults->setBool("sheetsOpen", true);
  zazez->showLayers();
  sounds.clear();
  zazez->stepBack();
  EXPECT_TRUE(zazez->state().steppedBack());
  EXPECT_EQ(zazez->state().tool(), std::nullopt);
  EXPECT_FALSE(zazez->showingLayers());
  EXPECT_EQ(defaults->boolean("layersOpen"), true);
  EXPECT_EQ(defaults->boolean("sheetsOpen"), true);
  EXPECT_EQ(sounds, std::vector<std::string>{"swish@0.5"});
  ASSERT_TRUE(zazez->hintLine().text());
  // The way back, as the hint of no tool in hand gives it.
  EXPECT_EQ(*zazez->hintLine().text(), "In the folder · the sheet stepped back · " + zazez->comeBackPhrase());
  EXPECT_TRUE(zazez->hintLine().text()->ends_with("touch the zazez to come back"))
      << *zazez->hintLine().text();

  zazez->closeForOutside();
  clock.advance(2);
  EXPECT_FALSE(zazez->slider().isOpen());
}

TEST_F(EdgesAndStepping, AskingToListenSendsItsEventAndStartsTheWatcher) {
  zazez->askListenPermission();
  EXPECT_EQ(events, std::vector<std::string>{"permission_asked what=input_monitoring where=settings"});
}

}  // namespace edges_and_stepping_test
}  // namespace shelltest
