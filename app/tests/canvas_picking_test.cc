/*
 * Checks how CanvasModel decides what lies under a point: the topmost thing, a note's top band, an
 * area's name, an ink line, the picked box and the hover box. Small builders make strokes,
 * pictures, areas and notes at known places, and each test loads them into the fixture's model,
 * then probes points just inside and just outside a limit. Results are indices into the model's
 * strokes and images, so the order in which things are handed over matters. Later tests drive the
 * model through Tab presses and finished lassos, and read back papers, selection, scope and hints.
 * In these coordinates y grows upward.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/look/ToolArt.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_picking_test {

using sheets::DrawingTool;
using sheets::Uuid;
using Pick = std::pair<IndexSet, IndexSet>;

// Each stroke gets a fresh random key, so two strokes built from the same points are still
// different strokes to code that matches by key.
sheets::Stroke ink(std::vector<sheets::Point> points, double z = 0,
                   std::optional<Uuid> group = std::nullopt) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 1;  // drawn 3.4 wide
  s.points = std::move(points);
  s.key = Uuid::random();
  s.z = z;
  s.group = group;
  return s;
}

// A closed square loop, 100 on a side, from (0, 0).
sheets::Stroke loop(bool filled, double z = 0) {
  // The last point stops 1 short of the start, so the loop closes to the eye without repeating its
  // first point.
  auto s = ink({{0, 0}, {50, 0}, {100, 0}, {100, 50}, {100, 100}, {50, 100}, {0, 100}, {0, 50}, {0, 1}}, z);
  if (filled) s.fill = sheets::ShapeFill::wash;
  return s;
}

// (x, y) is the frame's lower left corner, as y grows upward: picture(150, -30) reaches from y =
// -30 to its top at y = 30, with its centre at (200, 0).
sheets::SheetImage picture(double x, double y, double z = 0, std::optional<Uuid> group = std::nullopt) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, 100, 60};
  image.z = z;
  image.group = group;
  return image;
}

// Unlike a picture, an area is placed by its top left corner and hangs down from it: area(400,
// 200, 200, 100) covers x 400 to 600 and y 100 to 200.
sheets::Stroke area(double x, double top, double w, double h, double z = 0) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, top}};
  s.area = sheets::SheetArea{{w, h}};
  s.text = "";
  s.key = Uuid::random();
  s.z = z;
  return s;
}

// A note also hangs from its top left corner, 200 wide and 190 high, so note(0, 300, paper)
// reaches down to y = 110.
sheets::Stroke note(double x, double top, sheets::RGBA paper, double z = 0) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, top}};
  s.note = sheets::StickyNote{paper, {200, 190}, std::nullopt};
  s.text = "";
  s.key = Uuid::random();
  s.z = z;
  return s;
}

// A name that is not in the list gives a default RGBA instead of failing, so a misspelt name shows
// up only through the comparison it is used in.
sheets::RGBA paperNamed(std::string_view name) {
  for (const auto& p : shell::notePapers())
    if (p.name == name) return {p.colour.r, p.colour.g, p.colour.b, p.colour.a};
  return {};
}

// Gives each test a new model with the lasso in hand and collects the hints it shows. The clock is
// declared before the model because members are built in order of declaration and the model is
// built from the clock.
class PickingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.placeTool(DrawingTool::lasso);
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
  }
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints;
};

TEST_F(PickingTest, ThingAtFindsTheTopmostThingByItsOwnTest) {
  EXPECT_EQ(m.thingAt({0, 0}), Pick()) << "empty sheet";
  // The line's z of 2 puts it over the picture at z 1, although both pass through (160, 0); the
  // loops and the area lie lowest at 0.
  m.setStrokes({ink({{0, 0}, {20, 0}, {160, 0}, {200, 0}}, 2), loop(false, 0), loop(true, 0),
                area(400, 200, 200, 100, 0)});
  m.setImages({picture(150, -30, 1)});
  // Lines move so each case sees only the things it names.
  struct Case {
    const char* name;
    double zoom;
    QPointF at;
    Pick hit;
  };
  double halfWidth = 3.4 / 2;
  // A line's reach is half its width plus a margin that shrinks with zoom: 12 at zoom 0.5 and 3 at
  // zoom 2, which is 6 / zoom. With a half width of 1.7, the reach at zoom 2 is 4.7, and a point
  // at exactly 4.7 misses. A picture's margin stays 5 at both zooms tried: its right edge is at
  // 250, so 254.9 hits and 255.1 does not.
  const std::vector<Case> cases = {
      {"the later thing wins where they overlap", 1, {160, 0}, {{0}, {}}},
      {"under the line, the picture", 1, {200, 20}, {{}, {0}}},
      {"a picture 5 outside its frame", 1, {254.9, 20}, {{}, {0}}},
      {"5 outside at any zoom", 4, {254.9, 20}, {{}, {0}}},
      {"not beyond", 1, {255.1, 20}, {}},
      {"on the tape above the picture's top", 1, {200, 30 + 13}, {{}, {0}}},
      {"at zoom 0.5 a line is caught 12 plus half its width away",
       0.5,
       {20, 12 + halfWidth - 0.01},
       {{0}, {}}},
      {"at zoom 2, 3 plus half its width", 2, {20, -(3 + halfWidth - 0.01)}, {{0}, {}}},
      {"exactly that far is no hit", 2, {20, -(3 + halfWidth)}, {}},
      {"an area's border", 1, {405, 150}, {{3}, {}}},
      {"an area's name band", 1, {500, 190}, {{3}, {}}},
      {"not an area's middle", 1, {500, 150}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.placeZoom(c.zoom);
    EXPECT_EQ(m.thingAt(c.at), c.hit);
  }
  m.placeZoom(1);
  // Loops: 1 is open inside, 2 is filled; both sit below the line.
  m.setStrokes({loop(false)});
  EXPECT_EQ(m.thingAt({50, 50}), Pick());
  EXPECT_EQ(m.thingAt({50, 2}), Pick({0}, {}));
  m.setStrokes({loop(true)});
  EXPECT_EQ(m.thingAt({50, 50}), Pick({0}, {}));
  // The same point hit the fill one line earlier, so only the second argument can make the
  // difference.
  EXPECT_EQ(m.thingAt({50, 50}, false), Pick()) << "without fills only the line counts";
  // A filled loop another program wrote with a tool that is no pen has no inside to catch.
  auto stamped = loop(true);
  stamped.tool = DrawingTool::stencil;
  m.setStrokes({stamped});
  EXPECT_EQ(m.thingAt({50, 50}), Pick());
  EXPECT_EQ(m.thingAt({50, 2}), Pick({0}, {}));
}

// The canvas keeps where its notes and areas are as its strokes change; whatever the change, a
// press finds what a canvas handed the same strokes whole finds.
TEST_F(PickingTest, NoteTopsAndAreaNamesFollowTheStrokesAsTheyChange) {
  const sheets::RGBA paper = paperNamed("Butter");
  m.setStrokes({ink({{0, 240}, {100, 240}}), note(0, 300, paper)});
  // In order: 10 below the top of the note at 300, lower down in that note, 10 below the top of
  // the note added at 150, the area's name band, and the area's middle. The second and last guard
  // against a hit that reaches too far.
  const std::vector<QPointF> probes = {{50, 290}, {50, 230}, {50, 140}, {500, 190}, {500, 150}};
  // Builds a second model from the current strokes and bounds and compares answers at each probe.
  // The second model never saw the earlier changes, so a position or index left over in the first
  // one shows as a difference.
  auto asWhole = [&](const char* step) {
    SCOPED_TRACE(step);
    CanvasModel whole{clock};
    whole.setBounds(m.bounds());
    whole.setStrokes(m.strokes());
    for (QPointF p : probes) {
      EXPECT_EQ(m.noteTopAt(p), whole.noteTopAt(p)) << p.x() << ", " << p.y();
      EXPECT_EQ(m.areaNameAt(p), whole.areaNameAt(p)) << p.x() << ", " << p.y();
    }
  };
  EXPECT_EQ(m.noteTopAt({50, 290}), 1u);
  asWhole("as set");
  m.addStroke(note(0, 150, paper));
  EXPECT_EQ(m.noteTopAt({50, 140}), 2u);
  asWhole("a note on top");
  m.addStroke(area(400, 200, 200, 100));
  EXPECT_EQ(m.areaNameAt({500, 190}), 3u);
  asWhole("an area on top");
  // Changed where they lie: the line becomes a note above the other, the other a line.
  sheets::Sheet edited;
  edited.strokes = {note(0, 300, paper), ink({{0, 140}, {100, 140}})};
  // The keys are carried over so that the edited strokes count as the ones already there; the
  // builders gave them new random keys.
  edited.strokes[0].key = m.strokes()[0].key;
  edited.strokes[1].key = m.strokes()[1].key;
  m.takeEditedInPlace(edited);
  ASSERT_TRUE(m.strokes()[0].note);
  ASSERT_FALSE(m.strokes()[1].note);
  EXPECT_EQ(m.noteTopAt({50, 290}), 0u);
  asWhole("changed in place");
  // Removing the first stroke moves the others down by one index, so remembered indices have to
  // move with them.
  m.changeStrokes([](auto& all) { all.erase(all.begin()); });
  EXPECT_EQ(m.noteTopAt({50, 290}), std::nullopt);
  asWhole("the first gone");
}

TEST_F(PickingTest, PickedBoxHitLeavesTheMiddleOfALonePickedArea) {
  // The area covers x 0 to 300 and y 0 to 200, so (150, 100) is its middle, (3, 100) lies on its
  // border and (150, 190) in its name band.
  m.setStrokes({area(0, 200, 300, 200)});
  m.setImages({picture(400, 0)});
  EXPECT_FALSE(m.pickedBoxHit({150, 100})) << "nothing picked";
  m.setSelection({0}, {});
  EXPECT_FALSE(m.pickedBoxHit({150, 100}));
  EXPECT_TRUE(m.pickedBoxHit({3, 100}));
  EXPECT_TRUE(m.pickedBoxHit({150, 190}));
  // With the picture picked too, the area is no longer alone and the whole joint box counts, its
  // middle included. (150, 300) is still 100 above that box.
  m.setSelection({0}, {0});
  EXPECT_TRUE(m.pickedBoxHit({150, 100}));
  EXPECT_FALSE(m.pickedBoxHit({150, 300}));
}

TEST_F(PickingTest, NoteTopBandAndInkLines) {
  m.setStrokes({note(0, 300, paperNamed("Butter")), note(0, 290, paperNamed("Pink"))});
  EXPECT_EQ(m.noteTopAt({50, 290 - 10}), 1u);
  EXPECT_EQ(m.noteTopAt({50, 290 - 22}), std::nullopt)
      << "the top note holds the point; lower ones are not tried";
  EXPECT_EQ(m.noteTopAt({500, 500}), std::nullopt);

  m.setStrokes({loop(false), loop(true)});
  // The second loop starts out exactly over the first, so it is moved away to leave stroke 0 alone
  // at the points probed next.
  m.changeStrokes([](auto& all) { all[1].points = {{300, 0}, {400, 0}}; });
  EXPECT_EQ(m.inkLineAt({50, 50}), std::nullopt) << "the inside of a loop";
  EXPECT_EQ(m.inkLineAt({50, 1}), 0u);
  m.setStrokes({note(0, 300, paperNamed("Butter"))});
  EXPECT_EQ(m.inkLineAt({50, 250}), std::nullopt) << "a note is no ink line";
}

TEST_F(PickingTest, TabStepsEachNoteFromItsOwnPaper) {
  m.setStrokes({note(0, 300, paperNamed("Sky")), note(300, 300, paperNamed("Butter")),
                note(600, 300, {0.1, 0.1, 0.1, 1}), ink({{0, 0}, {10, 10}})});
  m.beginChange();  // the document the edit goes to
  std::vector<QColor> told;
  m.hooks().onNoteColour = [&](const QColor& c) { told.push_back(c); };
  // Index 3 is plain ink with no note to step. Sky is the last paper and wraps round to Butter,
  // while Butter goes on to Pink.
  m.stepNotePaper({0, 1, 2, 3}, false);
  EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Butter"));
  EXPECT_EQ(m.strokes()[1].note->paper, paperNamed("Pink"));
  EXPECT_EQ(m.strokes()[2].note->paper, paperNamed("Butter")) << "a paper outside the list";
  // One step over several notes reports a single colour, and it is the new paper of the first
  // note, not one report per note.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NEAR(told[0].redF(), paperNamed("Butter").r, 1e-6);
  m.stepNotePaper({0, 2}, true);
  EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Sky"));
  // Note 2 got a listed paper from the steps above, so it is put back on an unlisted one to try
  // the backward step. That gives Mint, whereas backward from Butter gives Sky.
  m.changeStrokes([](auto& all) { all[2].note->paper = {0.1, 0.1, 0.1, 1}; });
  m.stepNotePaper({2}, true);
  EXPECT_EQ(m.strokes()[2].note->paper, paperNamed("Mint"));
}

TEST_F(PickingTest, TabOnPickedNotesStepsTheirPaperAsOneUndoStep) {
  const sheets::Stroke line = ink({{0, 0}, {10, 10}});
  m.setStrokes({note(0, 300, paperNamed("Sky")), note(300, 300, paperNamed("Butter")), line});
  m.beginChange();
  m.setSelectedStrokes({0, 1, 2});
  KeyPress tab;
  tab.key = Qt::Key_Tab;
  // Note 0 goes Sky, Butter, Sky over the two Tabs, so the two undos below must pass through
  // Butter before they reach Sky again. The last undo also returns note 1 from Pink to Butter, as
  // both notes changed in the same step.
  EXPECT_TRUE(m.keyDown(tab));
  EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Butter"));
  EXPECT_EQ(m.strokes()[1].note->paper, paperNamed("Pink"));
  EXPECT_EQ(m.strokes()[2].color, line.color) << "notes picked with ink step only the notes";
  tab.shift = true;
  EXPECT_TRUE(m.keyDown(tab));
  EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Sky"));
  m.undo();
  EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Butter")) << "each Tab is its own step";
  m.undo();
  EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Sky"));
  EXPECT_EQ(m.strokes()[1].note->paper, paperNamed("Butter"));
}

TEST_F(PickingTest, ANewNotesFirstTabStepsFromItsOwnPaper) {
  // Each way a paper reaches a new note: the stored settings' colour, and the pad's drag in floats.
  const std::pair<const char*, QColor> ways[] = {
      {"settings", look::qcolour(shell::notePapers()[0].colour)},
      {"drag", QColor::fromRgbF(1.0f, 0.9f, 0.5f, 1.0f)},
  };
  for (const auto& [way, colour] : ways) {
    m.setStrokes({});
    m.beginChange();
    m.addStickyNote(QPointF(0, 0), colour);
    ASSERT_EQ(m.strokes().size(), 1u) << way;
    // The comparison is exact, so a colour that arrives slightly rounded must end up as the listed
    // paper itself. Otherwise the first Tab would treat it as a paper outside the list and give
    // Butter again instead of Pink.
    EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Butter")) << way;
    m.stepNotePaper({0}, false);
    EXPECT_EQ(m.strokes()[0].note->paper, paperNamed("Pink")) << way;
  }
}

TEST_F(PickingTest, LoopsAndClicksPickWhatTheyShould) {
  Uuid g = Uuid::random();
  // Run before each group of cases, because selection and scope carry over from one lasso to the
  // next and a leftover scope changes what a click picks.
  auto setUp = [&] {
    m.setStrokes({ink({{0, 0}, {10, 0}, {20, 0}, {30, 0}}), ink({{200, 0}, {210, 0}}, 0, g),
                  ink({{300, 0}, {310, 0}}, 0, g)});
    m.setImages({picture(0, 100)});
    m.setSelection({}, {});
    m.setScope(std::nullopt);
    hints.clear();
  };
  // Starts the gesture with its points already complete and finishes it at once, so no pointer
  // events are needed. A click is a gesture with few points or a tiny extent, and it picks at its
  // first point.
  auto lasso = [&](std::vector<QPointF> points, bool shift = false, bool deep = false) {
    m.startGesture(LassoGesture{std::move(points), shift, deep});
    m.finishLasso();
    EXPECT_FALSE(m.gestureIs<LassoGesture>());
  };
  setUp();
  lasso({{5, 0}, {1000, 1000}, {-1000, 1000}});
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0})) << "three points, however far apart, are a click";
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(
      hints[0],
      "Picked up · drag to move · + − resize · [ ] turn · ⇧-click adds more · ⌘G groups · Delete removes");

  setUp();
  lasso({{5, 0}, {12, 0}, {12, 7}, {5, 7}, {5, 1}});
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0})) << "a 7 x 7 scribble is a click";
  setUp();
  // The line has points at x = 0, 10, 20 and 30. A loop reaching x = 15 holds two of the four,
  // which is just enough; one reaching x = 9 holds a single point and picks nothing.
  lasso({{-5, -5}, {15, -5}, {15, 5}, {-5, 5}});
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0})) << "half of the line's points inside";
  setUp();
  lasso({{-5, -5}, {9, -5}, {9, 5}, {-5, 5}});
  EXPECT_TRUE(m.selectedStrokes().empty()) << "fewer than half inside";

  // A picture goes by its centre, however much of it the loop covers.
  setUp();
  // The picture's centre is at (50, 130), so a loop ending at x = 45 misses it and one ending at x
  // = 55 takes it.
  lasso({{-10, 90}, {45, 90}, {45, 200}, {-10, 200}});
  EXPECT_TRUE(m.selectedImages().empty());
  lasso({{-10, 90}, {55, 90}, {55, 200}, {-10, 200}});
  EXPECT_EQ(m.selectedImages(), IndexSet({0}));

  // Clicking empty space clears the scope and the selection, with no hint; with shift nothing.
  setUp();
  m.setSelection({0}, {});
  m.setScope(g);
  lasso({{500, 500}}, true);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0}));
  hints.clear();
  lasso({{500, 500}});
  EXPECT_TRUE(m.selectedStrokes().empty());
  EXPECT_FALSE(m.scope());
  EXPECT_TRUE(hints.empty());

  // Shift-clicks add a whole group and take a picked one out again.
  setUp();
  m.setSelection({0}, {});
  // Stroke 1 brings stroke 2 along through their shared group. The next shift-click lands on
  // stroke 2 and takes both out, leaving the ungrouped stroke 0.
  lasso({{200, 0}}, true);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0, 1, 2}));
  lasso({{300, 0}}, true);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0}));

  // A deep click picks the thing alone inside its group; the next plain click picks a sibling alone.
  setUp();
  lasso({{200, 0}}, false, true);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({1}));
  EXPECT_EQ(m.scope(), g);
  // The deep click left the scope set to the group, which is why this plain click takes stroke 2
  // by itself and not both members.
  lasso({{300, 0}});
  EXPECT_EQ(m.selectedStrokes(), IndexSet({2}));
}

TEST_F(PickingTest, TheHoverBoxShowsWhatAPressWouldPick) {
  Uuid g = Uuid::random();
  m.setStrokes({ink({{0, 0}, {100, 0}}, 0, g), ink({{0, 50}, {100, 50}}, 0, g)});
  m.updateHoverBox({2, 0}, false);
  ASSERT_TRUE(m.hoverBox());
  // The pointer is on the line at y = 0, and (50, 50) lies on the other one, so the box reaches it
  // only if it spans both members.
  EXPECT_TRUE(m.hoverBox()->contains(QPointF(50, 50))) << "the whole group";
  m.updateHoverBox({500, 500}, false);
  EXPECT_FALSE(m.hoverBox()) << "over nothing";
  m.setSelection({0, 1}, {});
  m.updateHoverBox({2, 0}, false);
  EXPECT_FALSE(m.hoverBox()) << "all of it is picked";
  m.setSelection({}, {});
  m.updateHoverBox({2, 0}, false);
  ASSERT_TRUE(m.hoverBox());
  // The call before it showed a box at this same point, so it is the second argument that takes
  // the box away.
  m.updateHoverBox({2, 0}, true);
  EXPECT_FALSE(m.hoverBox());
  m.setSelection({0}, {});
  auto handle = m.handleAt(m.selectionBox().bottomRight() + QPointF(6, 6));
  ASSERT_TRUE(handle);
  // The added line starts close to the handle, so there is something there to outline. Over an
  // empty spot the box would be missing anyway and the check would prove nothing about the handle.
  m.setStrokes({ink({{0, 0}, {100, 0}}, 0, g), ink({{0, 50}, {100, 50}}, 0, g), ink({{104, 8}, {120, 8}})});
  m.updateHoverBox(handle->at, false);
  EXPECT_FALSE(m.hoverBox()) << "a handle lies under the pointer";
}

}  // namespace canvas_picking_test
}  // namespace canvas
