#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace tools_in_hand_test {

class ToolsTest : public ::testing::Test {
 protected:
  ToolsTest() {
    apptest::ensureApp();
    z = std::make_unique<ZazezController>(
        Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
    z->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    z->start();
  }
  void open() {
    z->slide(1);
    clock.advance(1);
    ASSERT_TRUE(z->slider().isOpen());
  }
  void escape() { keys.send({platform::KeyEvent::Kind::keyDown, 53, false, 0}); }
  std::string hint() const { return z->hintLine().text().value_or(""); }

  QTemporaryDir dir;
  std::unique_ptr<Defaults> defaults =
      std::make_unique<Defaults>(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<ZazezController> z;
};

// The first start: the panel still slides open when the pen in the case is clicked. The pen is
// the tool the opening puts in hand, not the tweezers, and the click does not count as a second
// click on a pen already held, which would put it away. Likewise for any other tool of the case.
TEST_F(ToolsTest, APickWhileThePanelSlidesOpenIsTheToolInHand) {
  struct Case {
    const char* name;
    std::function<void()> pick;
    DrawingTool held;
  };
  const auto ink = z->settings().color;
  const Case cases[] = {
      {"the gel pen in its own colour", [&] { z->pickPen(ink); }, DrawingTool::gelPen},
      {"the pencil", [&] { z->pickTool(DrawingTool::pencil); }, DrawingTool::pencil},
      {"the gel pen again", [&] { z->pickTool(DrawingTool::gelPen); }, DrawingTool::gelPen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    z->slide(1);
    clock.advance(0.05);
    ASSERT_FALSE(z->slider().isOpen()) << "still sliding";
    c.pick();
    clock.advance(1);
    ASSERT_TRUE(z->slider().isOpen());
    EXPECT_EQ(z->state().tool(), c.held);
    EXPECT_EQ(z->settings().color, ink);
    z->closeZazez();
    clock.advance(1);
  }
}

TEST_F(ToolsTest, PickingToolsAndPens) {
  open();
  auto ink = z->settings().color;
  z->setTool(DrawingTool::gelPen);
  z->pickPen(ink);
  EXPECT_EQ(z->state().tool(), std::nullopt) << "the gel pen in its own colour goes away";
  EXPECT_EQ(hint(), keyGlyphs("Tools away · clicks go to your apps · " + z->comeBackPhrase()));
  EXPECT_EQ(defaults->text("tool"), "gelPen");
  auto other = look::inks(z->settings().theme)[2];
  z->pickPen(other);
  z->pickPen(look::inks(z->settings().theme)[3]);
  EXPECT_EQ(z->state().tool(), DrawingTool::gelPen) << "another colour keeps the pen";
  EXPECT_EQ(z->settings().color, look::inks(z->settings().theme)[3]);

  struct Step {
    const char* key;
    std::optional<DrawingTool> before;
    std::optional<DrawingTool> after;
  };
  z->useSettings([&](shell::StoredSettings& set) { set.lastPen = DrawingTool::highlighter; });
  const std::vector<Step> steps = {
      {"e", std::nullopt, DrawingTool::eraser},
      {"e", DrawingTool::eraser, DrawingTool::eraser},
      {"p", DrawingTool::eraser, DrawingTool::highlighter},
      {"p", DrawingTool::highlighter, DrawingTool::pencil},
      {"p", DrawingTool::pencil, DrawingTool::gelPen},
      {"v", DrawingTool::gelPen, DrawingTool::lasso},
      {"i", DrawingTool::lasso, DrawingTool::pin},
      {"k", DrawingTool::pin, DrawingTool::sticker},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    z->setTool(s.before);
    EXPECT_TRUE(z->toolKey(s.key));
    EXPECT_EQ(z->state().tool(), s.after);
  }
  EXPECT_FALSE(z->toolKey("q"));

  z->setTool(DrawingTool::stencil);
  z->setStencilShape(StencilShape::circle);
  EXPECT_TRUE(z->toolKey("r"));
  EXPECT_EQ(z->settings().stencilShape, StencilShape::square);
  EXPECT_EQ(defaults->text("stencilShape"), "square");
  EXPECT_TRUE(z->toolKey("s"));
  EXPECT_EQ(z->state().tool(), DrawingTool::stencil);
  z->toolHint();
  EXPECT_EQ(
      hint(),
      keyGlyphs("Stencil · S · 1–9 or R D O A L for a shape · F fills · drag to trace · click in a shape to "
                "write · [ ] turn · + − line · Tab colour"));
  z->setStencilShape(StencilShape::area);
  z->toolHint();
  EXPECT_TRUE(hint().starts_with("Area · drag to mark one out")) << hint();

  // T types in the last pen taken, and its hint names that pen.
  z->useSettings([&](shell::StoredSettings& set) { set.lastPen = DrawingTool::pencil; });
  z->setTool(std::nullopt);
  z->toolKey("t");
  EXPECT_EQ(z->state().tool(), DrawingTool::pencil);
  EXPECT_EQ(hint(), "Pencil · click a spot and type");
  z->useSettings([&](shell::StoredSettings& set) { set.lastPen = DrawingTool::gelPen; });
  for (auto held : {std::optional(DrawingTool::eraser), std::optional(DrawingTool::gelPen)}) {
    z->setTool(held);
    z->toolKey("t");
    EXPECT_EQ(z->state().tool(), DrawingTool::gelPen);
    EXPECT_EQ(hint(), "Gel pen · click a spot and type");
  }

  // The hand: H brings it out; the lasso brings it back in and stays.
  z->setTool(DrawingTool::pencil);
  z->toolKey("h");
  EXPECT_TRUE(z->state().handOut());
  EXPECT_EQ(z->state().tool(), DrawingTool::lasso);
  EXPECT_EQ(hint(), "Hand · drag to move the sheet · V to pick things up");
  EXPECT_TRUE(z->toolKey("h"));
  EXPECT_TRUE(z->state().handOut());
  z->pickTool(DrawingTool::lasso);
  EXPECT_EQ(z->state().tool(), DrawingTool::lasso);
  EXPECT_FALSE(z->state().handOut());
  z->pickTool(DrawingTool::lasso);
  EXPECT_EQ(z->state().tool(), std::nullopt) << "picking the held tool again puts it away";
}

TEST_F(ToolsTest, EscapesAndTheOpenKey) {
  struct Case {
    const char* name;
    double gap;
    bool closes;
  };
  for (const auto& c : std::vector<Case>{{"0.3 s apart", 0.3, true}, {"0.5 s apart", 0.5, false}}) {
    SCOPED_TRACE(c.name);
    open();
    escape();
    clock.advance(c.gap);
    escape();
    clock.advance(1);
    EXPECT_EQ(z->slider().isOpen(), !c.closes);
    if (c.closes) EXPECT_EQ(z->state().tool(), std::nullopt);
    z->escapes().forget();
  }
  // The watcher stamps presses on the display server's clock, the canvas reads ours: one press
  // heard by both is not a pair, nor are presses whose times only match across the two clocks.
  auto watched = [&](double at) { keys.send({platform::KeyEvent::Kind::keyDown, 53, false, 0, at}); };
  auto typed = [&] { return z->canvas().model.hooks().onEscapeTap(); };
  open();
  clock.advance(1);
  double now = clock.now();
  watched(now + 50);
  EXPECT_FALSE(typed()) << "the same press by both routes";
  clock.advance(0.2);
  EXPECT_TRUE(typed()) << "a second press 0.2 s later, heard by the canvas";
  clock.advance(1);
  EXPECT_FALSE(z->slider().isOpen());
  open();
  clock.advance(3);
  EXPECT_FALSE(typed());
  clock.advance(3);
  watched(clock.now() - 2.8);  // 3 s later, stamped 0.2 s after the canvas heard one
  clock.advance(1);
  EXPECT_TRUE(z->slider().isOpen()) << "times on two clocks are never compared";
  z->escapes().forget();
  // Read late and together, two Escapes still count by the times they were typed.
  for (const auto& c :
       std::vector<Case>{{"typed 0.2 s apart", 0.2, true}, {"typed 0.6 s apart", 0.6, false}}) {
    SCOPED_TRACE(c.name);
    open();
    keys.send({platform::KeyEvent::Kind::keyDown, 53, false, 0, 500});
    keys.send({platform::KeyEvent::Kind::keyDown, 53, false, 0, 500 + c.gap});
    clock.advance(1);
    EXPECT_EQ(z->slider().isOpen(), !c.closes);
    z->escapes().forget();
  }

  // The open key on an open panel with nothing in hand takes up the last tool, then closes.
  open();
  z->setTool(DrawingTool::eraser);
  z->putToolAway();
  EXPECT_EQ(z->state().tool(), std::nullopt);
  z->openKeyPressed();
  EXPECT_EQ(z->state().tool(), DrawingTool::eraser);
  EXPECT_TRUE(z->slider().isOpen());
  z->openKeyPressed();
  clock.advance(1);
  EXPECT_FALSE(z->slider().isOpen());
  EXPECT_EQ(z->state().tool(), std::nullopt);

  // With the open key taken, the way back names no key; nor under Wayland, where no key is sure.
  hotKeys.taken.insert({49, 2048});
  z->setOpenKey(OpenKey::optionSpace);
  EXPECT_EQ(z->comeBackPhrase(), "touch the zazez to come back");
  hotKeys.taken.clear();
  z->setOpenKey(OpenKey::optionSpace);
  EXPECT_NE(z->comeBackPhrase(), "touch the zazez to come back");
  const QByteArray session = qgetenv("XDG_SESSION_TYPE");
  qputenv("XDG_SESSION_TYPE", "wayland");
  EXPECT_EQ(z->comeBackPhrase(), "touch the zazez to come back");
  qputenv("XDG_SESSION_TYPE", session);
}

TEST_F(ToolsTest, InkColoursAndSizes) {
  open();
  auto inks = look::inks(z->settings().theme);
  z->setTool(DrawingTool::pencil);
  auto before = z->settings().color;
  EXPECT_TRUE(z->stepColour(false));
  EXPECT_EQ(z->settings().color, before);
  EXPECT_EQ(hint(), "The pencil only comes in graphite · P for the gel pen");

  z->setTool(DrawingTool::gelPen);
  z->setColor(inks.back());
  EXPECT_TRUE(z->stepColour(false));
  EXPECT_EQ(z->settings().color, inks.front()) << "wraps to the first";
  EXPECT_TRUE(z->stepColour(true));
  EXPECT_EQ(z->settings().color, inks.back()) << "and back to the last";
  z->setColor({0.5, 0.5, 0.5, 1});
  z->stepColour(true);
  EXPECT_EQ(z->settings().color, inks.back()) << "a colour outside the inks steps to the last backward";

  z->setColor(inks[2]);
  z->setStencilColor(std::nullopt);
  z->useSettings([&](shell::StoredSettings& set) { set.lastPen = DrawingTool::gelPen; });
  z->setTool(DrawingTool::stencil);
  EXPECT_TRUE(z->stepColour(false));
  EXPECT_EQ(z->settings().stencilColor, inks[3]);
  EXPECT_EQ(z->settings().color, inks[2]);

  auto marks = look::highlighterColours();
  z->setTool(DrawingTool::highlighter);
  z->useSettings([&](shell::StoredSettings& set) { set.highlighterColor = marks.back(); });
  EXPECT_TRUE(z->stepColour(false));
  EXPECT_EQ(z->settings().highlighterColor, marks.front());
  EXPECT_EQ(defaults->integer("highlighter"), 0);

  for (auto t : {std::optional(DrawingTool::eraser), std::optional(DrawingTool::lasso),
                 std::optional(DrawingTool::sticker), std::optional<DrawingTool>()}) {
    z->setTool(t);
    EXPECT_FALSE(z->stepColour(false));
  }

  z->setInkSize(InkSize::bold);
  z->hintLine().clear();
  z->stepInkSize(1);
  EXPECT_EQ(z->settings().inkSize, InkSize::bold);
  EXPECT_FALSE(z->hintLine().text()) << "nothing past bold";
  z->setInkSize(InkSize::regular);
  z->stepInkSize(-1);
  EXPECT_EQ(z->settings().inkSize, InkSize::fine);
  EXPECT_EQ(hint(), "Fine ink · + − change it");
  defaults->remove("inkSize");
  z->setInkSize(InkSize::fine);
  EXPECT_EQ(defaults->text("inkSize"), "fine") << "stored even when unchanged";
  z->textSizeHint(18.7);
  EXPECT_EQ(hint(), keyGlyphs("Text size · 18 · + − before you type, ⌘+ ⌘− while typing"));
}

TEST_F(ToolsTest, AClickBetweenTwoTapsBreaksTheDoubleTap) {
  auto tap = [&] {
    keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, 0x80020});
    clock.advance(0.05);
    keys.send({platform::KeyEvent::Kind::flagsChanged, 58, false, 0});
    clock.advance(0.1);
  };
  QWidget elsewhere;
  tap();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&elsewhere, &press);
  tap();
  EXPECT_FALSE(z->slider().sliding());
  tap();
  clock.advance(1);
  EXPECT_TRUE(z->slider().isOpen()) << "that tap and the one before make a double tap";
}

TEST(KeyGlyphs, NameTheKeysOfThisKeyboard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Pin moved · ⌘Z puts it back", "Pin moved · Ctrl+Z puts it back"},
      {"⌘⇧[ sends to the back", "Ctrl+Shift+[ sends to the back"},
      {"⇧-click adds more", "Shift-click adds more"},
      {"⌥⌘C copies", "Alt+Ctrl+C copies"},
      {"double-tap right ⌘", "double-tap right Ctrl"},
      {"⌃ held", "Super held"},
      {"no keys · + − resize", "no keys · + − resize"},
      {"back (⇧: to the back), ⌘, ⇧)", "back (Shift: to the back), Ctrl, Shift)"},
      // The comma key, which a comma in a list of keys is not.
      {"⌘,", "Ctrl+,"},
      {"Settings (⌘,)", "Settings (Ctrl+,)"},
  };
  for (const auto& [mac, here] : cases) EXPECT_EQ(keyGlyphs(mac), here);
}

TEST_F(ToolsTest, KeyboardStandingAndTheWindowThatGetsItBack) {
  open();
  z->setTool(DrawingTool::gelPen);
  int standing = 0;
  auto& model = z->canvas().model;
  auto told = model.hooks().onStandingChanged;
  model.hooks().onStandingChanged = [&] {
    ++standing;
    if (told) told();
  };
  struct Case {
    bool keyboard;
    std::optional<DrawingTool> tool;
    double alpha;
  };
  const Case cases[] = {
      {false, DrawingTool::gelPen, 0.8},
      {true, DrawingTool::gelPen, 1.0},
      {false, std::nullopt, 1.0},  // nothing in hand: the alpha is the layout's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyboard << " " << c.alpha);
    z->setTool(c.tool);
    windows.keyboard = c.keyboard;
    model.setHasKeyboard(!c.keyboard);
    standing = 0;
    // Focus changes are read a turn of the event loop later.
    Q_EMIT qApp->focusWindowChanged(nullptr);
    EXPECT_EQ(model.hasKeyboard(), !c.keyboard);
    QCoreApplication::processEvents();
    EXPECT_EQ(z->state().hasKeyboard(), c.keyboard);
    EXPECT_EQ(model.hasKeyboard(), c.keyboard);
    EXPECT_EQ(standing, 1);
    EXPECT_DOUBLE_EQ(z->slider().shownAlpha(), c.alpha);
  }
  // No change of standing, no report.
  standing = 0;
  z->keyboardStanding();
  EXPECT_EQ(standing, 0);

  // The keyboard goes back to the window of another client that was active last.
  windows.givenBack.clear();
  z->setTool(DrawingTool::gelPen);
  z->arrangePanels();
  windows.activated(0x400007);
  windows.activated(0x600002);
  EXPECT_EQ(z->standing().lastOtherApp(), 0x600002u);
  z->putToolAway();
  EXPECT_EQ(windows.givenBack, std::vector<uint64_t>{0x600002});
  // Stepping back keeps the keyboard where it is.
  windows.givenBack.clear();
  z->setTool(DrawingTool::gelPen);
  z->arrangePanels();
  z->stepBack();
  EXPECT_TRUE(windows.givenBack.empty());
}

// Escape closes the topmost popover beside the sheet, one a press, before it reaches the tool in
// hand; the press that closed one counts for nothing towards closing the panel, on either route.
TEST_F(ToolsTest, EscapeClosesThePopoverInFrontBeforeTheTools) {
  struct Shown {
    bool sheets, archive, pads;
    bool operator==(const Shown&) const = default;
  };
  auto shown = [&] {
    return Shown{z->side().showingSheets(), z->searchDesk().showingArchive(), z->side().showingPads()};
  };
  struct Case {
    const char* name;
    std::function<void()> show;
    std::vector<Shown> after;  // what stays open after each Escape that closes one
  };
  const Case cases[] = {
      {"the sheets list", [&] { z->openSheets(); }, {{false, false, false}}},
      {"the archive drawer", [&] { z->searchDesk().archivePanel().toggle(); }, {{false, false, false}}},
      {"the pads", [&] { z->togglePads(); }, {{false, false, false}}},
      {"the sheets list over the drawer",
       [&] {
         z->searchDesk().archivePanel().toggle();
         z->openSheets();
       },
       {{false, true, false}, {false, false, false}}},
  };
  // The canvas has the keyboard and hears the press; the key watcher hears it too, a moment later.
  windows.keyboard = true;
  auto press = [&] {
    QTest::keyClick(&z->canvas(), Qt::Key_Escape);
    clock.advance(0.01);
    escape();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    z->setTool(DrawingTool::gelPen);
    z->arrangePanels();
    c.show();
    for (const auto& left : c.after) {
      clock.advance(0.2);
      press();
      EXPECT_EQ(shown(), left);
      EXPECT_EQ(z->state().tool(), DrawingTool::gelPen);
    }
    // 0.2 s after the last one closed, the next Escape puts the tool away and no more.
    clock.advance(0.2);
    press();
    EXPECT_EQ(z->state().tool(), std::nullopt);
    clock.advance(1);
    EXPECT_TRUE(z->slider().isOpen());
    z->closeZazez();
    clock.advance(1);
  }

  // Typed in another window with the tools away, Escape still closes our popover in front.
  windows.keyboard = false;
  z->standIns().pointerAt = [] { return Point{700, 450}; };
  open();
  z->putToolAway();
  z->openSheets();
  clock.advance(1);
  escape();
  EXPECT_FALSE(z->side().showingSheets());
  EXPECT_TRUE(z->slider().isOpen());
}

// Back from a window the panel stepped back for, the tools stay away and the line says where the
// keys go now, for as long as they are away: on an empty sheet and with the resting label switched
// off too, after the hint's time is up. Taking a tool up ends it; tools put away by hand on an
// empty sheet show no label, as before.
TEST_F(ToolsTest, SteppingForwardSaysTheToolsAreAway) {
  for (bool labelOn : {true, false}) {
    SCOPED_TRACE(labelOn ? "label on" : "label off");
    z->setRestingLabelOn(labelOn);
    open();
    ASSERT_TRUE(z->sheets().canvasIsEmpty());
    z->pickTool(DrawingTool::gelPen);
    z->stepBackForWindow();
    z->showHint(std::nullopt);
    z->stepForward();
    EXPECT_EQ(z->state().tool(), std::nullopt);
    EXPECT_EQ(hint(), keyGlyphs("Tools away · clicks go to your apps · " + z->comeBackPhrase()));
    clock.advance(30);
    EXPECT_EQ(hint(), "") << "the hint has had its time";
    ASSERT_TRUE(z->hintLine().restingLabel());
    EXPECT_TRUE(z->hintLine().restingLabel()->starts_with("Tools away · clicks go to your apps · "));
    z->pickTool(DrawingTool::pencil);
    EXPECT_EQ(z->hintLine().restingLabel(), std::nullopt);
    z->putToolAway();
    clock.advance(1);
    EXPECT_EQ(z->hintLine().restingLabel(), std::nullopt) << "an empty sheet's tools put away by hand";
    z->closeZazez();
    clock.advance(1);
  }
}

// An Escape typed in another window puts the tool away only while the pointer is on the panel's
// screen; its top pixel row counts, the row below its lower edge does not.
TEST_F(ToolsTest, AnEscapeElsewhereCountsOnlyOnThePanelsScreen) {
  const Rect screen{0, 0, 1440, 900};
  z->screenParametersChanged({0, 0, 1440, 875}, screen);
  Point pointer;
  z->standIns().pointerAt = [&] { return pointer; };
  struct Case {
    const char* name;
    Point pointer;
    bool putsAway;
  };
  const Case cases[] = {
      {"the middle", {700, 450}, true},
      {"its top row", {700, 900}, true},
      {"its bottom row", {700, 1}, true},
      {"below its lower edge", {700, 0}, false},
      {"past its right edge", {1440, 450}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    z->setTool(DrawingTool::gelPen);
    pointer = c.pointer;
    z->escapeElsewhere();
    EXPECT_EQ(z->state().tool() == std::nullopt, c.putsAway);
    z->closeZazez();
    clock.advance(1);
  }
}

TEST_F(ToolsTest, TheOpenKeyBringsThePanelToThePointersScreen) {
  const Rect left{0, 0, 1440, 900}, right{1440, 0, 1920, 1080};
  z->standIns().screens = [&] {
    return std::vector<std::pair<Rect, Rect>>{{left, {0, 0, 1440, 875}}, {right, {1440, 0, 1920, 1050}}};
  };
  Point pointer{2000, 500};
  z->standIns().pointerAt = [&] { return pointer; };
  struct Case {
    const char* name;
    OpenOn openOn;
    Point pointer;
    Rect screen;
  };
  const Case cases[] = {
      {"on the other screen", OpenOn::mouse, {2000, 500}, right},
      {"stays where it was", OpenOn::stays, {2000, 500}, left},
      {"off every screen", OpenOn::mouse, {-50, 500}, left},
      {"right edge belongs to the next", OpenOn::mouse, {1440, 10}, right},
      {"its top row", OpenOn::mouse, {1500, 1080}, right},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    z->screenParametersChanged({0, 0, 1440, 875}, left);
    z->setOpenOn(c.openOn);
    pointer = c.pointer;
    z->openKeyPressed();
    clock.advance(1);
    EXPECT_TRUE(z->slider().isOpen());
    EXPECT_EQ(z->state().screenFrame(), c.screen);
    EXPECT_EQ(z->zazezFrame().maxX() > 1440, c.screen == right);
    z->closeZazez();
    clock.advance(1);
  }
  // Already on the pointer's screen, the open sheets list is left alone.
  z->screenParametersChanged({0, 0, 1440, 875}, left);
  z->setOpenOn(OpenOn::mouse);
  pointer = {300, 300};
  z->side().setShowingSheets(true);
  z->followPointerScreen();
  EXPECT_TRUE(z->side().showingSheets());
  pointer = {2000, 300};
  z->followPointerScreen();
  EXPECT_FALSE(z->side().showingSheets());
  EXPECT_EQ(z->state().visibleFrame(), (Rect{1440, 0, 1920, 1050}));
}

}  // namespace tools_in_hand_test
}  // namespace shell
