/*
 * Drives the controller with a fake clock, key stream, hot keys, windows and trash, and with its
 * settings kept in a temporary directory. A test typically stores values in defaults, calls make()
 * and start(), acts on the controller and then moves the clock by hand. Slides, fades and hint
 * timeouts run on that clock, so they stand still until advance() is called. What happened is read
 * back from the controller's state, its panels, painted pixels and the stored keys. Values the
 * controller should find at its start must be stored before make().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "app/canvas/CanvasView.h"
#include "app/look/CheatSheet.h"
#include "app/look/LookState.h"
#include "app/look/PanelViews.h"
#include "app/panels/Panels.h"
#include "app/platform/Fakes.h"
#include "app/shell/KeyWatcher.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace controller_test {

// Members are built from top to bottom and destroyed from bottom to top. The defaults need the
// directory's path, so dir comes first, and zazez comes last so that the controller goes before
// the fakes, the defaults and the directory it was built on.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() { apptest::ensureApp(); }

  // The new controller is complete before the assignment destroys the old one, so two exist for a
  // moment. A test that wants the old one gone first calls zazez.reset(). The returned reference
  // holds until the next make() or reset().
  ZazezController& make() {
    zazez = std::make_unique<ZazezController>(
        Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
    // Fixed frames make the geometry exact: with a height of 875, a zazez 258 high that sits at
    // the middle has its top at (875 - 258) / 2 = 308.5, the number the slide test expects.
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    return *zazez;
  }

  // A red stroke on the canvas, as drawing would leave it.
  void draw(ZazezController& z) {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::gelPen;
    stroke.color = {1, 0, 0, 1};
    stroke.points = {{0, 0}, {40, 30}};
    z.canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    // Saving goes by this flag, so a stroke that is to reach the disk needs it set.
    z.canvas().model.setDirty(true);
  }

  QTemporaryDir dir;
  std::unique_ptr<Defaults> defaults =
      std::make_unique<Defaults>(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<ZazezController> zazez;
};

TEST_F(ControllerTest, FirstLaunchDefaults) {
  // The directory is new for each test, so no key is stored and what is read here are the built-in
  // values.
  auto& s = make().settings();
  EXPECT_EQ(s.theme, ZazezTheme::afterSchool);
  EXPECT_EQ(s.fabric, look::Fabric::navy);
  EXPECT_EQ(s.charm, look::CharmKind::star);
  EXPECT_EQ(s.zazezSize, ZazezSize::medium);
  EXPECT_EQ(s.inkSize, InkSize::regular);
  EXPECT_EQ(s.edge, ZazezEdge::right);
  EXPECT_EQ(s.along, 0.5);
  EXPECT_EQ(s.lastPen, DrawingTool::gelPen);
  EXPECT_EQ(s.color, look::inks(ZazezTheme::afterSchool)[0]);
  EXPECT_EQ(s.stencilShape, StencilShape::circle);
  EXPECT_EQ(s.stencilFill, std::nullopt);
  EXPECT_EQ(s.stencilColor, std::nullopt);
  EXPECT_EQ(s.highlighterColor, look::highlighterColours()[0]);
  EXPECT_EQ(s.padOpacity, 0.1);
  EXPECT_FALSE(s.dotGrid);
  EXPECT_EQ(s.padColor, padColours()[0].colour);
  EXPECT_EQ(s.noteColor, notePapers()[0].colour);
  EXPECT_TRUE(s.restingLabelOn);
  EXPECT_TRUE(s.wordOutline);
  EXPECT_TRUE(s.pinchInFront);
  EXPECT_FALSE(s.locked);
  EXPECT_EQ(s.openKey, OpenKey::option);
  EXPECT_EQ(s.openOn, OpenOn::mouse);
  // The tool in hand is a separate state from the last pen, and with nothing stored it starts as
  // the same pen.
  EXPECT_EQ(zazez->state().tool(), DrawingTool::gelPen);
}

TEST_F(ControllerTest, StoredSettingsTable) {
  // Each row stores values, reads them back in a fresh controller and checks one setting.
  struct Row {
    const char* what;
    std::function<void(Defaults&)> store;
    std::function<bool(const StoredSettings&)> check;
  };
  // The rows show three ways of treating a bad value. A wrong type or an unknown name falls back
  // to the default, and names are case-sensitive, so "Pixel" is unknown. A pad opacity is clamped,
  // 3 to 1 and -1 to 0, and highlighter 99 ends at index 4. An ink index out of range goes back to
  // the first ink instead, so colour 6 reads as ink 0.
  const Row rows[] = {
      {"lastPen eraser", [](Defaults& d) { d.setText("lastPen", "eraser"); },
       [](auto& s) { return s.lastPen == DrawingTool::gelPen; }},
      {"lastPen highlighter", [](Defaults& d) { d.setText("lastPen", "highlighter"); },
       [](auto& s) { return s.lastPen == DrawingTool::highlighter; }},
      {"padOpacity 3", [](Defaults& d) { d.setNumber("padOpacity", 3); },
       [](auto& s) { return s.padOpacity == 1; }},
      {"padOpacity -1", [](Defaults& d) { d.setNumber("padOpacity", -1); },
       [](auto& s) { return s.padOpacity == 0; }},
      {"padOpacity text", [](Defaults& d) { d.setText("padOpacity", "0.5"); },
       [](auto& s) { return s.padOpacity == 0.1; }},
      {"padColor two numbers",
       [](Defaults& d) {
         // Two numbers make no colour, so the first pad colour stays in place.
         d.setNumbers("padColor", {0.5, 0.5});
       },
       [](auto& s) { return s.padColor == padColours()[0].colour; }},
      {"padColor three numbers",
       [](Defaults& d) {
         d.setNumbers("padColor", {0.5, 0.25, 1});
       },
       [](auto& s) {
         // Three numbers are taken as the colour's first three parts, and the fourth comes out as
         // 1.
         return s.padColor == look::Colour{0.5, 0.25, 1, 1};
       }},
      {"controlsPlace one number", [](Defaults& d) { d.setNumbers("controlsPlace", {3}); },
       [](auto& s) { return !s.controlsPlace && s.controlsMoved; }},
      {"controlsPlace point",
       [](Defaults& d) {
         d.setNumbers("controlsPlace", {3, 4});
       },
       [](auto& s) {
         // Both numbers are needed for a place. The row above has just one and gets no place, yet
         // still counts as moved.
         return s.controlsPlace == Point{3, 4} && s.controlsMoved;
       }},
      {"pixel colour 2", [](Defaults& d) { d.setText("theme", "pixel"), d.setNumber("color", 2); },
       [](auto& s) { return s.color == look::inks(ZazezTheme::pixel)[2]; }},
      {"school colour 2", [](Defaults& d) { d.setNumber("color", 2); },
       [](auto& s) { return s.color == look::inks(ZazezTheme::afterSchool)[2]; }},
      {"colour 6 out of range", [](Defaults& d) { d.setNumber("color", 6); },
       [](auto& s) { return s.color == look::inks(ZazezTheme::afterSchool)[0]; }},
      {"highlighter 99", [](Defaults& d) { d.setNumber("highlighter", 99); },
       [](auto& s) { return s.highlighterColor == look::highlighterColours()[4]; }},
      {"theme Pixel", [](Defaults& d) { d.setText("theme", "Pixel"); },
       [](auto& s) { return s.theme == ZazezTheme::afterSchool; }},
      {"wordOutline off", [](Defaults& d) { d.setBool("wordOutline", false); },
       [](auto& s) { return !s.wordOutline; }},
      {"restingLabel text", [](Defaults& d) { d.setText("restingLabel", "no"); },
       [](auto& s) { return s.restingLabelOn; }},
      {"locked number", [](Defaults& d) { d.setNumber("locked", 1); }, [](auto& s) { return !s.locked; }},
      {"along", [](Defaults& d) { d.setNumber("along", 0.25); }, [](auto& s) { return s.along == 0.25; }},
      {"edge top", [](Defaults& d) { d.setText("edge", "top"); },
       [](auto& s) { return s.edge == ZazezEdge::top; }},
      {"zazezSize huge", [](Defaults& d) { d.setText("zazezSize", "huge"); },
       [](auto& s) { return s.zazezSize == ZazezSize::medium; }},
      {"stencilFill wash", [](Defaults& d) { d.setText("stencilFill", "wash"); },
       [](auto& s) { return s.stencilFill == ShapeFill::wash; }},
      {"openShortcut",
       [](Defaults& d) {
         // A shortcut is kept as JSON in a bytes value. The next row stores the same JSON as text,
         // and the type alone makes it read as no shortcut.
         d.setBytes("openShortcut", Shortcut{40, 256, "⌘K"}.toJson());
       },
       [](auto& s) {
         return s.openShortcut == Shortcut{40, 256, "⌘K"};
       }},
      {"openShortcut as text",
       [](Defaults& d) {
         d.setText("openShortcut", Shortcut{40, 256, "⌘K"}.toJson());
       },
       [](auto& s) { return !s.openShortcut; }},
  };
  for (const auto& row : rows) {
    // Without this, keys stored by earlier rows would still be in the file and could decide this
    // row's result.
    QFile::remove(dir.path() + "/defaults.json");
    {
      // The writing object is synced and destroyed before another opens the file, so the check
      // sees what went through the disk and not values held in memory.
      Defaults d(dir.path().toStdString() + "/defaults.json");
      row.store(d);
      d.sync();
    }
    // The controller is built on the fixture's defaults, so these have to be replaced before
    // make().
    defaults = std::make_unique<Defaults>(dir.path().toStdString() + "/defaults.json");
    EXPECT_TRUE(row.check(make().settings())) << row.what;
  }
}

TEST_F(ControllerTest, WorkspaceFabricWinsOverTheGlobalOne) {
  // The second argument of read() stands above the stored key, even when it names no known fabric:
  // "tweed" gives navy, the default, and not the stored black. The stored key counts when there is
  // no argument.
  defaults->setText("fabric", "black");
  EXPECT_EQ(StoredSettings::read(*defaults, "sakura").fabric, look::Fabric::sakura);
  EXPECT_EQ(StoredSettings::read(*defaults, "tweed").fabric, look::Fabric::navy);
  EXPECT_EQ(StoredSettings::read(*defaults, std::nullopt).fabric, look::Fabric::black);
}

TEST_F(ControllerTest, AssignmentsStoreAndOutOfRangeColoursAreDropped) {
  // Index 9 lies beyond the inks. It has to be stored before make(), because starting up is what
  // removes it.
  defaults->setNumber("stencilColor", 9);
  auto& z = make();
  EXPECT_FALSE(defaults->has("stencilColor"));  // removed at init
  // What is stored is the ink's index and not its colour parts, so the fourth ink is kept as 3.
  z.setStencilColor(look::inks(ZazezTheme::afterSchool)[3]);
  EXPECT_EQ(defaults->integer("stencilColor"), 3);
  // This grey is not one of the inks and has no index to store, so the old 3 must go or it would
  // come back at the next start.
  z.setStencilColor(look::Colour{0.5, 0.5, 0.5});
  EXPECT_FALSE(defaults->has("stencilColor"));
  z.setStencilFill(std::nullopt);
  EXPECT_FALSE(defaults->has("stencilFill"));
  z.setLocked(false);
  EXPECT_EQ(defaults->boolean("locked"), false);
  // The hand is held out first so that the check after setTool() can show that taking a tool ends
  // it.
  z.state().holdHandOut();
  z.setTool(DrawingTool::gelPen);
  EXPECT_EQ(defaults->text("tool"), "gelPen");
  EXPECT_FALSE(z.state().handOut());
  // With the tool put away, the last tool still remembers the pen.
  z.setTool(std::nullopt);
  EXPECT_EQ(z.state().lastTool(), DrawingTool::gelPen);
}

// Quitting and starting again leaves the tool in hand and the last pen as they were, before the
// panel opens and after.
TEST_F(ControllerTest, AStartKeepsTheRememberedToolAndPen) {
  struct Case {
    const char* tool;
    const char* lastPen;
    DrawingTool inHand, pen;
  };
  // In the first case tool and pen agree. In the second the lasso is in hand, which is not a pen,
  // so a start that took the last pen from the tool would lose the highlighter.
  const Case cases[] = {{"pencil", "pencil", DrawingTool::pencil, DrawingTool::pencil},
                        {"lasso", "highlighter", DrawingTool::lasso, DrawingTool::highlighter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    defaults->setText("tool", c.tool);
    defaults->setText("lastPen", c.lastPen);
    auto& z = make();
    z.start();
    EXPECT_EQ(z.state().tool(), c.inHand);
    // Read straight from the defaults, to catch a start that keeps the setting in memory but
    // writes another value to the store.
    EXPECT_EQ(defaults->text("lastPen"), c.lastPen);
    // slide() just sets the goal and a timer does the moving. One second is well over the sixteen
    // steps of 1/60 s that opening takes.
    z.slide(1);
    clock.advance(1);
    ASSERT_TRUE(z.slider().isOpen());
    EXPECT_EQ(z.state().tool(), c.inHand);
    EXPECT_EQ(z.settings().lastPen, c.pen);
    EXPECT_EQ(defaults->text("lastPen"), c.lastPen);
    // The controller goes before the next case stores its values, so nothing it writes on the way
    // out can land on top of them.
    zazez.reset();
  }
}

TEST_F(ControllerTest, HintLineTiming) {
  auto& z = make();
  z.start();
  z.showHint("one");
  clock.advance(1);
  z.showHint("two");
  EXPECT_EQ(z.hintLine().text(), "two");
  // "two" is now 2.3 s old and "one" would be 3.3 s old. The next step takes "two" to 2.5 s, by
  // which time it has cleared, so a plain hint lasts between 2.3 and 2.5 s.
  clock.advance(2.3);
  EXPECT_EQ(z.hintLine().text(), "two");  // a stale clearing never takes a newer hint
  clock.advance(0.2);
  EXPECT_EQ(z.hintLine().text(), std::nullopt);

  int ran = 0;
  // A hint with a button stays longer, past 5.9 s, and its panel has to take the mouse for the
  // button to be pressed. Plain hints let clicks through.
  z.showHint("Saved x", "Show in Finder", [&] { ++ran; });
  EXPECT_FALSE(z.panels()->ignoresMouse(Panel::hint));
  clock.advance(5.9);
  EXPECT_EQ(z.hintLine().text(), "Saved x");
  z.showHint("plain");  // removes the button at once
  EXPECT_TRUE(z.panels()->ignoresMouse(Panel::hint));
  EXPECT_FALSE(z.hintLine().action());

  // The action shows a hint of its own. Were the line emptied after the action instead of before
  // it, this new text would be wiped at once.
  z.showHint("Saved y", "Show in Finder", [&] {
    ++ran;
    z.showHint("from the action");
  });
  z.runHintAction();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(z.hintLine().text(), "from the action");  // emptied before the action ran
  // The hint now showing came without an action, so running it again must leave the count at 1.
  z.runHintAction();
  EXPECT_EQ(ran, 1);
  z.showHint(std::nullopt);
  EXPECT_EQ(z.hintLine().text(), std::nullopt);
}

TEST_F(ControllerTest, AClickOnTheHintsButtonRunsItsAction) {
  auto& z = make();
  z.start();
  z.slide(1);
  clock.advance(1);
  ASSERT_TRUE(z.slider().isOpen());
  int ran = 0;
  z.showHint("Already on \u201cFar\u201d", "Go There", [&] { ++ran; });
  QWidget* line = z.panels()->widget(Panel::hint);
  // The button's place is worked out from the look and the panel's size, in the widget's own
  // coordinates, so its centre can be used directly as the point to click.
  QRectF button = look::hintButton(z.look(), QRectF(QPointF(), QSizeF(line->size())));
  ASSERT_FALSE(button.isEmpty());
  // Thirty pixels left of the button and at its height, which lands on the text.
  QPoint words(static_cast<int>(button.left()) - 30, static_cast<int>(button.center().y()));
  QTest::mouseClick(line, Qt::LeftButton, {}, words);
  EXPECT_EQ(ran, 0) << "the words are not the button";
  QTest::mouseClick(line, Qt::LeftButton, {}, button.center().toPoint());
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(z.hintLine().text());
  z.showHint("plain");
  EXPECT_TRUE(look::hintButton(z.look(), QRectF(QPointF(), QSizeF(line->size()))).isEmpty());
}

// A new hint comes in from the top while it fades in, over 0.35 s, then rests; when it clears it
// fades away.
TEST_F(ControllerTest, HintLinesGiveWayToEachOther) {
  auto& z = make();
  z.start();
  z.slide(1);
  clock.advance(1);
  ASSERT_TRUE(z.slider().isOpen());
  // The most opaque pixel the panel shows now, and the middle row of what it shows.
  struct Seen {
    // Zero alpha and a middle of -1 together mean that nothing was painted.
    int alpha = 0;
    double middle = -1;
  };
  auto look = [&] {
    // The image is as wide as a hint panel at rest and starts fully transparent, so any alpha
    // found in it was painted by the hint line.
    QImage image(520, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      z.hintLine().paint(painter);
    }
    Seen seen;
    // The bounds start crossed over. The first painted pixel pulls both to its row, and a bottom
    // still at -1 says there was none.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (int a = qAlpha(image.pixel(x, y))) {
          seen.alpha = std::max(seen.alpha, a);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // Rows 10 to 25, for example, give 17.5. Comparing middles follows the line's movement without
    // knowing its exact place.
    if (bottom >= 0) seen.middle = (top + bottom) / 2.0;
    return seen;
  };
  // Opening may have left a hint on the line, so it is cleared and given a second to fade before
  // the measuring starts.
  z.hintLine().clear();
  look();
  clock.advance(1);
  ASSERT_EQ(look().alpha, 0) << "nothing shows before";
  z.showHint("Hello");
  Seen start = look();
  EXPECT_LT(start.alpha, 40) << "it starts out clear";
  // At 0.1 s the hint is partway through its 0.35 s. The next step brings it to 0.4 s, just past
  // the end, and so gives the resting values to compare with.
  clock.advance(0.1);
  Seen coming = look();
  clock.advance(0.3);
  Seen still = look();
  EXPECT_EQ(still.alpha, 255);
  EXPECT_GT(coming.alpha, start.alpha);
  EXPECT_LT(coming.alpha, still.alpha);
  ASSERT_GE(coming.middle, 0);
  EXPECT_LT(coming.middle, still.middle) << "it comes down from the top";
  clock.advance(0.1);
  EXPECT_EQ(look().middle, still.middle) << "then it rests";

  z.hintLine().clear();
  Seen gone = look();
  EXPECT_EQ(gone.alpha, still.alpha) << "the cleared line is still there as it begins to leave";
  // Leaving takes time too: after 0.15 s the line is fainter, and after 0.45 s in all it is gone.
  clock.advance(0.15);
  Seen leaving = look();
  EXPECT_LT(leaving.alpha, still.alpha);
  clock.advance(0.3);
  EXPECT_EQ(look().alpha, 0);
}

// The cheat sheet is written for what is on the sheet: one picked card adds its keys, two picked
// cards do not, and an open viewer puts its own keys first.
TEST_F(ControllerTest, TheCheatSheetKnowsAPickedCardAndAnOpenViewer) {
  auto& z = make();
  z.start();
  auto& model = z.canvas().model;
  // The link is what makes an image a card here. The plain image below has an id but no link.
  auto card = [] {
    sheets::SheetImage image;
    image.id = core::Uuid::random();
    image.link = "https://a.org/";
    return image;
  };
  sheets::SheetImage plain;
  plain.id = core::Uuid::random();
  model.setImages({card(), card(), plain});
  z.pickTool(DrawingTool::lasso);
  ASSERT_EQ(z.state().tool(), DrawingTool::lasso);
  auto titles = [&] {
    std::vector<std::string> out;
    // The sections are built anew from the look's current state at each call, so the titles follow
    // the last change to the model.
    for (const auto& section : look::cheatSections(z.look().cheatState())) out.push_back(section.title);
    return out;
  };
  using Titles = std::vector<std::string>;
  // The second list holds image indexes. Images 0 and 2 are a card and the plain image, so two
  // things are picked but just one of them is a card.
  model.setSelection({}, {0, 2});
  EXPECT_EQ(titles(), (Titles{"This card", "Picked up", "Tweezers", "Tools", "The sheet"}));
  model.setSelection({}, {0, 1});
  EXPECT_EQ(titles(), (Titles{"Picked up", "Tweezers", "Tools", "The sheet"}));
  // The selection is emptied first, so "Picked up" is missing from the next list because nothing
  // is picked.
  model.setSelection({}, {});
  model.setOverlayOpen(true);
  EXPECT_EQ(titles(), (Titles{"Open on the sheet", "Tweezers", "Tools", "The sheet"}));
  model.setOverlayOpen(false);
}

TEST_F(ControllerTest, ALongHintWidensItsPanelAndShowsWhole) {
  // The width of what a hint panel `width` wide draws of the line.
  auto drawnWidth = [](ZazezController& z, int width) {
    QImage image(width, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      look::drawHintLine(z.look(), painter);
    }
    // With nothing drawn the result is 0 - width, which is -520 for 520 pixels. Two blank images
    // of different widths therefore give different numbers and cannot pass as equal.
    int left = width, right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < width; ++x)
        if (qAlpha(image.pixel(x, y))) left = std::min(left, x), right = std::max(right, x);
    return right - left + 1;
  };
  for (auto theme : {ZazezTheme::afterSchool, ZazezTheme::pixel}) {
    SCOPED_TRACE(theme == ZazezTheme::pixel ? "pixel" : "after school");
    auto& z = make();
    z.start();
    z.changeTheme(theme);
    z.slide(1);
    clock.advance(1);
    ASSERT_TRUE(z.slider().isOpen());
    // Taking the pin shows a long hint on its own, which gives a real line to measure.
    z.pickTool(DrawingTool::pin);  // the pin's hint, of threads
    ASSERT_TRUE(z.hintLine().text() && z.hintLine().text()->find("thread") != std::string::npos);
    Rect frame = z.panels()->frame(Panel::hint);
    EXPECT_GT(frame.w, 520) << "the line is longer than the panel at first";
    // The panel grows to both sides, so its centre stays at the middle of the screen.
    EXPECT_DOUBLE_EQ(frame.x + frame.w / 2, z.state().visibleFrame().midX());
    // An image 3000 pixels wide leaves room for the whole line. If the panel's own width draws as
    // many columns, give or take one, nothing was cut.
    EXPECT_NEAR(drawnWidth(z, static_cast<int>(frame.w)), drawnWidth(z, 3000), 1) << "nothing cut off";
    z.showHint("Short");
    EXPECT_EQ(z.panels()->frame(Panel::hint).w, 520);
    // Four hundred letters ask for more than the screen has, and the panel stops at 1440 - 40 =
    // 1400.
    z.showHint(std::string(400, 'w'));
    EXPECT_EQ(z.panels()->frame(Panel::hint).w, z.state().visibleFrame().w - 40)
        << "no wider than the screen";
    zazez.reset();
  }
}

// A new size closes the sheets list, which then stays closed; the size in use changes nothing.
TEST_F(ControllerTest, ASizeChangeClosesTheSheetsListForGood) {
  auto& z = make();
  z.start();
  z.slide(1);
  clock.advance(2);
  z.openSheets();
  ASSERT_TRUE(z.side().showingSheets());
  ASSERT_EQ(defaults->boolean("sheetsOpen"), true);
  std::vector<std::string> events;
  // The hook is static and writes into a local vector. It has to be taken off before the test
  // ends, and the checks in between are EXPECTs because a failing ASSERT would return with it
  // still set.
  shell::Telemetry::heard = [&](std::string_view e, const shell::Telemetry::Properties&) {
    events.push_back(std::string(e));
  };
  // The size already in use must send no event and leave the list open. Otherwise merely choosing
  // it again would close the list.
  z.changeSize(z.settings().zazezSize);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(z.side().showingSheets());
  z.changeSize(shell::ZazezSize::large);
  EXPECT_EQ(events, std::vector<std::string>{"zazez_size_changed"});
  EXPECT_FALSE(z.side().showingSheets());
  EXPECT_EQ(defaults->boolean("sheetsOpen"), false) << "not brought back at the next opening";
  EXPECT_EQ(defaults->text("zazezSize"), "large");
  shell::Telemetry::heard = nullptr;
}

TEST_F(ControllerTest, SlideOpensInSixteenStepsAndClosingSaves) {
  defaults->setText("tool", "pencil");
  auto& z = make();
  z.start();
  EXPECT_FALSE(z.panels()->isVisible(Panel::overlay));
  z.slide(1);
  // Fifteen steps of 1/60 s leave the slide just short. The sixteenth, below, completes it and
  // opens the zazez.
  for (int i = 0; i < 15; ++i) clock.advance(1.0 / 60);
  EXPECT_FALSE(z.slider().isOpen());
  clock.advance(1.0 / 60);
  EXPECT_TRUE(z.slider().isOpen());
  EXPECT_EQ(z.slider().openness(), 1);
  EXPECT_FALSE(z.slider().sliding());
  EXPECT_EQ(z.state().tool(), DrawingTool::pencil);
  // The zazez touches the right edge, 1440 - 100 = 1340, and is centred on the height of 875.
  EXPECT_EQ(z.zazezFrame(), (Rect{1340, 308.5, 100, 258}));
  Rect shown = z.panels()->frame(Panel::zazez);
  EXPECT_EQ(shown.x, 1340);
  EXPECT_EQ(shown.w, 100);
  EXPECT_EQ(shown.h, 258);
  EXPECT_TRUE(z.panels()->isVisible(Panel::overlay));
  EXPECT_TRUE(z.canvas().model.isShown());

  draw(z);
  z.slide(1);  // already there: no timer, only a re-frame
  EXPECT_FALSE(z.slider().sliding());
  // Closing does its work early: at 0.8 the sheet is no longer dirty and the overlay is hidden,
  // while the zazez itself still slides on to 0.
  z.slide(0);
  clock.advance(1.0 / 60);
  EXPECT_FALSE(z.slider().isOpen());  // the closing steps run on the first step below 1
  EXPECT_NEAR(z.slider().openness(), 0.8, 1e-12);
  EXPECT_FALSE(z.canvas().model.isDirty());
  EXPECT_FALSE(z.panels()->isVisible(Panel::overlay));
  // Written on the store's worker, and listed once that is done.
  z.sheets().store().settle();
  ASSERT_EQ(z.sheets().list().size(), 1u);
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 0);
}

TEST_F(ControllerTest, ZipDragAndRelease) {
  auto& z = make();
  z.start();
  // The first drag after a rest is the grab. It moves nothing and sets the point from which the
  // later ones are measured.
  z.zipDragged({1400, 500});
  clock.advance(0.1);
  z.zipDragged({1400, 500 - 220});  // the right edge opens downwards: full travel × 0.7
  EXPECT_NEAR(z.slider().openness(), 0.7, 1e-12);
  clock.advance(0.1);
  // This is 100 below the grab, which would come to about -0.32 if it were not held at 0.
  z.zipDragged({1400, 600});  // beyond the end holds at 0
  EXPECT_EQ(z.slider().openness(), 0);
  z.zipReleased();  // speed −1.75: a slow release below the middle closes
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 0);

  // A quick flick opens even from 0.1.
  z.zipDragged({1400, 500});
  clock.advance(0.01);
  // A drag of 220 / 0.7, about 314 pixels, covers the whole way, so these 31.4 pixels give 0.1.
  // Done in 0.01 s that is a speed of 10 a second, and speed decides over place.
  z.zipDragged({1400, 500 - 220 / 7.0});
  EXPECT_NEAR(z.slider().openness(), 0.1, 1e-12);
  z.zipReleased();
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 1);

  // A slow release at exactly 0.5 closes; a tap there opens.
  z.zipDragged({1400, 500});
  clock.advance(1);
  // From fully open, 157 of the 314 pixels bring it back to the middle.
  z.zipDragged({1400, 500 + 220 * 5 / 7.0});
  EXPECT_NEAR(z.slider().openness(), 0.5, 1e-12);
  clock.advance(1);
  // After a second's pause this tiny move leaves hardly any speed, so the release is judged by
  // where the zazez stands.
  z.zipDragged({1400, 500 + 220 * 5 / 7.0 + 1e-9});
  z.zipReleased();
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 0);
  z.setOpenness(0.5);
  z.zipTapped();
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 1);
}

TEST_F(ControllerTest, OpenKeyFromTheWatcherAndTheHotKey) {
  auto& z = make();
  z.start();
  // One tap is a press, code 58 with its flags set, and a release 0.05 s later with the flags at
  // 0. The gap is the time before whatever comes next.
  auto tap = [&](double gap) {
    keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, 0x80020});
    clock.advance(0.05);
    keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, 0});
    clock.advance(gap);
  };
  tap(0.1);
  tap(0.1);
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 1);
  // A held Alt does nothing.
  keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, 0x80020});
  // Half a second between press and release is too long for a tap, so the open zazez stays as it
  // is.
  clock.advance(0.5);
  keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, 0});
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 1);

  // Read late, all at once, the taps still count by their own times, and only by them.
  z.closeZazez();
  clock.advance(1);
  // Sends the events with no clock movement between them, press and release by turns, so only the
  // given times can tell the taps apart.
  auto stamped = [&](std::initializer_list<double> times) {
    long long f = 0x80020;
    for (double at : times) {
      keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, f, at});
      f = f ? 0 : 0x80020;
    }
    clock.advance(1);
  };
  // The second press comes 0.6 s after the first, too late to make a pair. In the next call it
  // comes after 0.15 s and opens the zazez.
  stamped({100.0, 100.05, 100.6, 100.65});
  EXPECT_EQ(z.slider().openness(), 0);
  stamped({200.0, 200.05, 200.15, 200.2});
  EXPECT_EQ(z.slider().openness(), 1);

  // The fake refuses a chord listed here, as if another program held it. The key is then marked as
  // taken and no hint names it.
  hotKeys.taken.insert({49, 2048});
  z.setOpenKey(OpenKey::optionSpace);
  EXPECT_TRUE(z.openKeyGrab().taken());
  EXPECT_EQ(z.openKeyHint(), std::nullopt);
  hotKeys.taken.clear();
  // Setting the same key again tries the grab again, and this time it succeeds because the chord
  // is free.
  z.setOpenKey(OpenKey::optionSpace);
  EXPECT_FALSE(z.openKeyGrab().taken());
  EXPECT_EQ(hotKeys.held, (std::pair{49, 2048}));
  // The chord works both ways: the zazez was open from the double tap, so this press closes it.
  hotKeys.press();
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 0);
  EXPECT_EQ(defaults->text("openKey"), "optionSpace");
  // Turning the key off must let go of the chord, or other programs could not use it.
  z.setOpenKey(OpenKey::off);
  EXPECT_FALSE(hotKeys.held);
}

// Without the session's key stream no double tap is heard outside the app, the backtick's
// included: hints then name no key, while a grabbed chord still works everywhere.
TEST_F(ControllerTest, WithoutTheKeyStreamHintsNameNoDoubleTap) {
  // The variable belongs to the whole process, so its old value is kept and put back at the end
  // for the tests that follow.
  const QByteArray before = qgetenv("XDG_SESSION_TYPE");
  qputenv("XDG_SESSION_TYPE", "x11");
  // The session type alone would allow listening here. It is the stream itself that is missing.
  keys.available = false;
  auto& z = make();
  z.start();
  for (auto key : {OpenKey::option, OpenKey::rightCommand, OpenKey::control, OpenKey::backtick}) {
    z.setOpenKey(key);
    EXPECT_EQ(z.openKeyHint(), std::nullopt) << rawValue(key);
  }
  // A chord is grabbed through the hot keys and not heard in the key stream, so it can still be
  // named.
  z.setOpenKey(OpenKey::optionSpace);
  EXPECT_EQ(z.openKeyHint(), "Alt Space");
  // A null value means the variable was not set at all, which differs from set but empty, so it is
  // removed again and not set to nothing.
  if (before.isNull())
    qunsetenv("XDG_SESSION_TYPE");
  else
    qputenv("XDG_SESSION_TYPE", before);
}

// The watcher listens only where every key of the session reaches it, once, and hands each event
// to its hook as it came.
TEST_F(ControllerTest, TheKeyWatcherListensOnlyWhereEveryKeyIsHeard) {
  const QByteArray before = qgetenv("XDG_SESSION_TYPE");
  // Built straight on the fake keys with no controller, so the fake's handler can be set only by
  // this watcher.
  shell::KeyWatcher watcher(keys);
  std::vector<std::string> heard;
  watcher.onFlagsChanged = [&](int code, long long flags, double) {
    heard.push_back("flags " + std::to_string(code) + " " + std::to_string(flags));
  };
  watcher.onKeyDown = [&](int code, bool repeat, long long, double) {
    heard.push_back("down " + std::to_string(code) + (repeat ? " again" : ""));
  };
  qputenv("XDG_SESSION_TYPE", "wayland");
  watcher.start();
  EXPECT_FALSE(watcher.listening());
  EXPECT_FALSE(keys.handler) << "nothing listens while listening is not allowed";
  qputenv("XDG_SESSION_TYPE", "x11");
  watcher.start();
  ASSERT_TRUE(watcher.listening()) << "a later start listens once it is allowed";
  using Kind = platform::KeyEvent::Kind;
  keys.send({Kind::flagsChanged, 58, false, 0x80020});
  keys.send({Kind::keyDown, 0, true, 0});
  // The flags arrive unchanged, 0x80020 being 524320 in decimal, and the repeat mark is passed on
  // as well.
  EXPECT_EQ(heard, (std::vector<std::string>{"flags 58 524320", "down 0 again"}));
  // The handler is emptied by hand so that a second start would show itself by putting one back.
  keys.handler = nullptr;
  watcher.start();
  EXPECT_FALSE(keys.handler) << "a second start changes nothing";
  if (before.isNull())
    qunsetenv("XDG_SESSION_TYPE");
  else
    qputenv("XDG_SESSION_TYPE", before);
}

// Another window taking the keyboard dims the zazez and the controls over a quarter second, from
// wherever they stand; coming back brightens them the same way.
TEST_F(ControllerTest, AwayAlphasFadeOverAQuarterSecond) {
  auto& z = make();
  z.start();
  z.slide(1);
  clock.advance(1);
  ASSERT_TRUE(z.slider().isOpen());
  auto opacity = [&](Panel p) { return z.panels()->widget(p)->windowOpacity(); };
  z.giveKeyboardBack();
  // The goal is set at once for both values, while the windows' real opacity still has to travel
  // there.
  EXPECT_EQ(z.slider().shownAway(), (std::array<double, 2>{0.55, 0.55}));
  EXPECT_NEAR(opacity(Panel::zazez), 1, 0.01) << "not at once";
  clock.advance(0.125);
  // Halfway through the quarter second the opacity is halfway between 1 and 0.55, which is 0.775.
  EXPECT_NEAR(opacity(Panel::zazez), 0.775, 0.02);
  EXPECT_NEAR(opacity(Panel::viewControls), 0.775, 0.02);
  clock.advance(0.2);
  for (auto p : {Panel::zazez, Panel::keychain, Panel::stack, Panel::viewControls, Panel::pads})
    EXPECT_NEAR(opacity(p), 0.55, 0.01) << int(p);
  z.focusKeyPanel();
  clock.advance(0.125);
  EXPECT_NEAR(opacity(Panel::zazez), 0.775, 0.02);
  clock.advance(0.2);
  EXPECT_NEAR(opacity(Panel::zazez), 1, 0.01);
}

TEST_F(ControllerTest, SavingWritesOnlyWhenDirtyAndTrashesAnEmptiedSheet) {
  auto& z = make();
  z.start();
  // A sheet that is not dirty is left alone: nothing is written, nothing is listed and the result
  // is false.
  EXPECT_FALSE(z.saveSheet());
  EXPECT_TRUE(z.sheets().list().empty());
  draw(z);
  EXPECT_TRUE(z.saveSheet());
  ASSERT_EQ(z.sheets().list().size(), 1u);
  QDir sheets(dir.path() + "/Zazez/Sheets");
  // Each sheet has a folder of its own. Its name is read from the disk because the test does not
  // know it beforehand.
  auto folders = sheets.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  EXPECT_TRUE(QFile::exists(sheets.filePath(folders[0] + "/sheet.json")));
  EXPECT_TRUE(QFile::exists(sheets.filePath(folders[0] + "/preview.png")));

  // An emptied sheet still has to be marked dirty for saving to look at it. Its folder then goes
  // to the trash whole, and the result is false because nothing was written.
  z.canvas().model.setStrokes({});
  z.canvas().model.setDirty(true);
  EXPECT_FALSE(z.saveSheet());
  ASSERT_EQ(trash.trashed.size(), 1u);
  EXPECT_EQ(QString::fromStdString(trash.trashed[0]), sheets.filePath(folders[0]));
  EXPECT_TRUE(z.sheets().list().empty());
}

TEST_F(ControllerTest, RestingLabelAndPausedTag) {
  auto& z = make();
  z.start();
  z.slide(1);
  clock.advance(1);
  draw(z);
  z.setTool(std::nullopt);
  // The resting label is refreshed as the panels are arranged, so the check has to come after
  // this.
  z.arrangePanels();
  EXPECT_EQ(z.hintLine().restingLabel(), "Tools away · clicks go to your apps · double-tap Alt to draw");
  // With the chord taken there is no key to name, so the label tells the user to touch the zazez
  // instead.
  hotKeys.taken.insert({49, 2048});
  z.setOpenKey(OpenKey::optionSpace);
  z.refreshRestingLabel();
  EXPECT_EQ(z.hintLine().restingLabel(), "Tools away · clicks go to your apps · touch the zazez to draw");
  z.setTool(DrawingTool::pencil);
  z.arrangePanels();
  EXPECT_EQ(z.hintLine().restingLabel(), std::nullopt);
  // A tool in hand without the keyboard means paused. The tag does not come at once but within the
  // next 0.3 s, so a brief loss of the keyboard need not flash it.
  z.state().setHasKeyboard(false);
  z.refreshRestingLabel();
  EXPECT_EQ(z.hintLine().stateTag(), std::nullopt);
  clock.advance(0.3);
  EXPECT_EQ(z.hintLine().stateTag(), "Paused · click the sheet to draw again");
}

// Pinch-in-front turned on takes the keyboard for the key panel only when that panel has it: turned
// on in another window of ours, the settings window say, that window keeps it.
TEST_F(ControllerTest, PinchInFrontTakesTheKeyboardOnlyFromTheKeyPanel) {
  auto& z = make();
  z.start();
  z.slide(1);
  clock.advance(2);
  ASSERT_TRUE(z.slider().isOpen());
  ASSERT_TRUE(z.state().tool());
  windows.keyboard = true;
  QWidget settings;
  settings.resize(200, 100);
  settings.show();
  settings.activateWindow();
  // The window system activates a window in its own time, so the test waits in real time and goes
  // on once it has happened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &settings; }, 5000));
  // The setting is on by default. It is turned off first so that the next call is a real change.
  z.setPinchInFront(false);
  z.setPinchInFront(true);
  // A wrong change of focus might come only through the event loop, so it gets a moment to show
  // up.
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeWindow(), &settings) << "the settings window keeps the keyboard";
  EXPECT_EQ(defaults->boolean("pinchInFront"), std::optional(true));
}

}  // namespace controller_test
}  // namespace shell
