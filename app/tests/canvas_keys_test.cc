/*
 * Exercises the keyboard side of the canvas at two levels. The first tests hand KeyPress values
 * straight to the model and compare the fixture's log, which keeps the hooked callbacks in the
 * order they came, so a missing, extra or misplaced one fails. The later ones build a CanvasView
 * and send it Qt events, because focus, shortcuts and input methods exist only with a widget; they
 * use a clock and hooks of their own and leave log alone. Waits, such as the one before the cheat
 * sheet, pass when a test advances its clock.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QShortcut>
#include <QTest>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/canvasservices/Viewers.h"
#include "app/platform/Fakes.h"
#include "app/sounds/Sounds.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_keys_test {

using sheets::DrawingTool;

struct Mods {
  bool shift = false, control = false, option = false, command = false;
};

// Builds the press the model would be handed. k is a Qt key code, which for printable ASCII is the
// character itself with letters in upper case: write key('P'), not key('p').
KeyPress key(int k, Mods m = {}, bool repeat = false) {
  KeyPress p;
  p.key = k;
  p.shift = m.shift;
  p.control = m.control;
  p.option = m.option;
  p.command = m.command;
  p.repeat = repeat;
  // Text is filled in just for printable characters without command or control: key('P') carries
  // "p", with shift "P", while key('K', {.command = true}) and Tab carry none. Option does not
  // hold the text back.
  if (k >= 0x20 && k < 0x7f && !m.command && !m.control) {
    QChar c(static_cast<char16_t>(k));
    p.text = m.shift ? QString(c) : QString(c.toLower());
  }
  return p;
}

// A diagonal line with a fresh random key on each call, so two of them are different strokes to
// the model.
sheets::Stroke ink() {
  sheets::Stroke s;
  s.points = {{0, 0}, {10, 10}};
  s.key = sheets::Uuid::random();
  return s;
}

// A canvas whose every owner callback writes what it was told into `log`.
class CanvasKeysTest : public ::testing::Test {
 protected:
  CanvasKeysTest() {
    apptest::ensureApp();
    m.setBounds({400, 300});
    // Each hook below holds its own copy of note, and the copy holds this, so they all write to
    // the one log of the fixture.
    auto note = [this](std::string what) { log.push_back(std::move(what)); };
    m.hooks().onCheatSheet = [=](bool show) { note(show ? "cheat on" : "cheat off"); };
    // The comma runs note first and then gives the answer. escapeTaken is read through this when
    // the hook is called, so a test may set it later; while it is false, Esc goes on to the next
    // step.
    m.hooks().onEscapeTap = [=] { return note("escape tap"), escapeTaken; };
    m.hooks().onEscape = [=] { note("escape"); };
    m.hooks().onStepFill = [=] { note("step fill"); };
    m.hooks().onWorkspaceKey = [=](int n) { note("workspace " + std::to_string(n)); };
    m.hooks().onWorkspaceStep = [=](int d) { note("workspace step " + std::to_string(d)); };
    m.hooks().onFlip = [=](int d) { note("flip " + std::to_string(d)); };
    m.hooks().onStepSize = [=](int d) { note("size " + std::to_string(d)); };
    m.hooks().onPickShape = [=](int n) { note("shape " + std::to_string(n)); };
    m.hooks().onPickSticker = [=](int n) { note("sticker " + std::to_string(n)); };
    // Just "p" is accepted as a tool key. Other characters are logged and declined, which is why
    // the table shows "tool +" followed by what the model then did with the key itself.
    m.hooks().onToolKey = [=](const std::string& c) { return note("tool " + c), c == "p"; };
    m.hooks().onNextColour = [=](bool back) { return note(back ? "colour back" : "colour"), true; };
    m.hooks().onHint = [=](const std::string& h) { note("hint " + h); };
    m.hooks().onSearch = [=] { note("search"); };
    m.hooks().onLayers = [=] { note("layers"); };
  }

  // Replaces the strokes on the sheet with a single one and picks it.
  void pick() {
    m.setStrokes({ink()});
    m.setSelectedStrokes({0});
  }

  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> log;
  bool escapeTaken = false;
};

TEST_F(CanvasKeysTest, HoldingCommandAloneShowsTheCheatSheet) {
  m.flagsChanged(false, false, false, true);
  clock.advance(0.8);
  EXPECT_TRUE(log.empty());
  // Nothing at 0.8 seconds and the card by 1 second: the wait ends somewhere between the two.
  clock.advance(0.2);
  EXPECT_EQ(log, std::vector<std::string>{"cheat on"});
  // The hook only asks for the card. The test plays the owner and tells the model that it is up;
  // letting go of command then asks for it to be taken down.
  m.setShowingCheatSheet(true);
  m.flagsChanged(false, false, false, false);
  EXPECT_EQ(log.back(), "cheat off");
  m.setShowingCheatSheet(false);

  log.clear();
  m.flagsChanged(true, false, false, true);  // ⌘⇧
  clock.advance(2);
  EXPECT_TRUE(log.empty());

  // Letting go of shift leaves command alone, which may start a wait; K then cuts it short, and
  // the 2 seconds that follow bring no card.
  m.flagsChanged(false, false, false, true);
  m.keyDown(key('K', {.command = true}));
  clock.advance(2);
  EXPECT_EQ(log, std::vector<std::string>{"search"}) << "a key while holding ends the wait";

  // ⌘ held for a ⌘-drag: the press ends the wait, and the card never comes up over the drag.
  log.clear();
  m.setHasKeyboard(true);
  m.setTool(DrawingTool::lasso);
  m.flagsChanged(false, false, false, true);
  // 0.3 seconds is well inside the wait, so the press comes while it is still running. The 2
  // seconds after the drag would be enough to bring the card up.
  clock.advance(0.3);
  Pointer press;
  press.at = {50, 50};
  press.command = true;
  m.mouseDown(press);
  press.at = {120, 90};
  m.mouseDragged(press);
  clock.advance(2);
  m.mouseUp(press);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "cheat on") == log.end()) << "a ⌘-drag shows no cheat sheet";
  m.setTool(std::nullopt);

  // Showing: any key closes it; Esc does nothing else, and the selection stays.
  pick();
  m.setShowingCheatSheet(true);
  log.clear();
  // There is no "escape tap" in the log: the key that closes the card goes no further.
  EXPECT_TRUE(m.keyDown(key(Qt::Key_Escape)));
  EXPECT_EQ(log, std::vector<std::string>{"cheat off"});
  EXPECT_TRUE(m.hasSelection());
}

TEST_F(CanvasKeysTest, KeyTable) {
  struct Row {
    const char* name;
    std::optional<DrawingTool> tool;
    bool picked;
    KeyPress press;
    bool taken;
    std::vector<std::string> told;
  };
  using T = DrawingTool;
  // told is the full log for a row, in order. Numbers are told from 0: ⌃3 is workspace 2, the
  // digit 4 is shape 3 and 9 is sticker 8. taken and told are separate claims: ⇧⌘↑ is taken though
  // nothing is told, while ⌘J is neither taken nor told. Where the tool key is declined and the
  // model acts itself, both steps are listed, as with "tool +" and then "size 1".
  const std::vector<Row> rows = {
      {"⌃3 picks the third workspace", T::pencil, false, key('3', {.control = true}), true, {"workspace 2"}},
      {"Esc asks the owner first", T::pencil, false, key(Qt::Key_Escape), true, {"escape tap", "escape"}},
      {"Esc puts down what is picked", T::lasso, true, key(Qt::Key_Escape), true, {"escape tap"}},
      {"a letter offers the tool key", T::pencil, false, key('P'), true, {"tool p"}},
      {"a repeat is no tool key", T::pencil, false, key('Q', {}, true), false, {}},
      {"+ sizes the ink", T::gelPen, false, key('+', {.shift = true}), true, {"tool +", "size 1"}},
      {"_ sizes the ink down", T::highlighter, false, key('_', {.shift = true}), true, {"tool _", "size -1"}},
      {"F with the stencil steps its fill", T::stencil, false, key('F'), true, {"tool f", "step fill"}},
      {"[ turns the picked things",
       T::lasso,
       true,
       key('['),
       true,
       {"tool [", "hint Turned · [ and ] turn · + − resize"}},
      {"Tab steps the colour", T::pencil, false, key(Qt::Key_Tab), true, {"colour"}},
      {"⇧Tab steps it back", T::pencil, false, key(Qt::Key_Tab, {.shift = true}), true, {"colour back"}},
      {"[ turns the sticker",
       T::sticker,
       false,
       key('['),
       true,
       {"tool [", "hint Turned 15° · [ and ] turn it"}},
      {"- with the stencil sizes the ink", T::stencil, false, key('-'), true, {"tool -", "size -1"}},
      {"digits pick shapes", T::stencil, false, key('4'), true, {"tool 4", "shape 3"}},
      {"digits pick stickers", T::sticker, false, key('9'), true, {"tool 9", "sticker 8"}},
      {"a plain [ with the pencil does nothing", T::pencil, false, key('['), true, {"tool ["}},
      {"+ falls back to the ink size", T::lasso, false, key('='), true, {"tool =", "size 1"}},
      {"⇧⌘→ steps the workspace",
       T::pencil,
       false,
       key(Qt::Key_Right, {.shift = true, .command = true}),
       true,
       {"workspace step 1"}},
      {"⇧⌘↑ does nothing", T::pencil, false, key(Qt::Key_Up, {.shift = true, .command = true}), true, {}},
      {"⌘← flips back", T::pencil, false, key(Qt::Key_Left, {.command = true}), true, {"flip -1"}},
      {"⌥→ flips on", T::pencil, false, key(Qt::Key_Right, {.option = true}), true, {"flip 1"}},
      {"← with nothing picked hints",
       T::pencil,
       false,
       key(Qt::Key_Left),
       true,
       {"hint ⌘← ⌘→ flip sheets · arrows move what's picked up"}},
      {"↑ with nothing picked does nothing", T::pencil, false, key(Qt::Key_Up), true, {}},
      {"Return with nothing to open", T::lasso, true, key(Qt::Key_Return), true, {}},
      {"⌘] with nothing picked is only swallowed", T::pencil, false, key(']', {.command = true}), true, {}},
      {"⌘] brings forward",
       T::lasso,
       true,
       key(']', {.command = true}),
       true,
       {"hint Brought forward · ⌘[ sends backward"}},
      {"⇧⌘] brings to the front",
       T::lasso,
       true,
       key('}', {.shift = true, .command = true}),
       true,
       {"hint Brought to the front · ⌘⇧[ sends to the back"}},
      {"⌘0 goes home even when there",
       T::pencil,
       false,
       key('0', {.command = true}),
       true,
       {"hint Home · 100%"}},
      {"⌘K without a search is taken", T::pencil, false, key('K', {.command = true}), true, {"search"}},
      {"⌘L opens the layers", T::pencil, false, key('L', {.command = true}), true, {"layers"}},
      {"⌘A with the pencil is not taken", T::pencil, false, key('A', {.command = true}), false, {}},
      {"⇧⌘C with no link hints",
       T::lasso,
       true,
       key('C', {.shift = true, .command = true}),
       true,
       {"hint Pick up a link to copy it · ⇧⌘C"}},
      {"⌘2 with nothing picked hints",
       T::pencil,
       false,
       key('2', {.command = true}),
       true,
       {"hint Pick something up first · ⌘2 zooms to it · ⌘1 shows everything"}},
      {"⌘J is nobody's", T::pencil, false, key('J', {.command = true}), false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log.clear();
    // All rows share one model. Tool, strokes and selection are set anew here, but the sticker's
    // angle is not, so a second row that turns the sticker would not start from 0°.
    m.placeTool(row.tool);
    m.setStrokes({});
    m.setSelectedStrokes({});
    if (row.picked) pick();
    // As the widget hands keys on: ⌘ keys are key equivalents first.
    bool taken =
        row.press.command ? m.performKeyEquivalent(row.press) || m.keyDown(row.press) : m.keyDown(row.press);
    // A ⌘ key that performKeyEquivalent declines is offered to keyDown as well, so false for ⌘A
    // and ⌘J means that both declined.
    EXPECT_EQ(taken, row.taken);
    EXPECT_EQ(log, row.told);
    // The log cannot show that the selection went, so this row looks at the model too.
    if (std::string(row.name) == "Esc puts down what is picked") EXPECT_FALSE(m.hasSelection());
  }
  m.placeTool(DrawingTool::pencil);
  // The last row left nothing picked. The table expects this same press to be taken, so it is
  // swallowed by the callers and not by commandKey.
  EXPECT_FALSE(m.commandKey(key(']', {.command = true}))) << "⌘] with nothing picked is not the table's";
  m.hooks().onSearch = nullptr;
  EXPECT_TRUE(m.commandKey(key('K', {.command = true}))) << "an owner command is taken without its callback";
}

TEST_F(CanvasKeysTest, TurningAndSizingTheTools) {
  m.placeTool(DrawingTool::sticker);
  // A turn is 15° and the angle wraps: from 0 to 15, back to 0, and one more step down reads 345.
  m.turnTool(1);
  EXPECT_EQ(log.back(), "hint Turned 15° · [ and ] turn it");
  m.turnTool(-1);
  EXPECT_EQ(log.back(), "hint Straight · [ and ] turn it");
  m.turnTool(-1);
  EXPECT_EQ(log.back(), "hint Turned 345° · [ and ] turn it");

  struct Case {
    double from;
    int step;
    double to;
    const char* shown;
  };
  // 1.2 lies between two sizes: up gives 2 and down gives 1, which fits its being taken as 1.4
  // first. At the ends, 5 and 0.5, the size stays as it is but the hint still comes.
  for (auto c : {Case{1, 1, 1.4, "1.4"}, Case{1.2, 1, 2, "2"}, Case{1.2, -1, 1, "1"}, Case{5, 1, 5, "5"},
                 Case{0.5, -1, 0.5, "0.5"}}) {
    m.setStickerScale(c.from);
    m.stepStickerSize(c.step);
    EXPECT_DOUBLE_EQ(m.pen().stickerScale, c.to);
    EXPECT_EQ(log.back(), std::string("hint Sticker size ×") + c.shown + " · + − change it");
  }
}

// What plays is heard through the sound player's listener: effect, step and gain.
TEST_F(CanvasKeysTest, KeysAndPicksPlayTheirSoundsAndHistorySendsItsEvents) {
  std::vector<std::string> heard, events;
  // The listener belongs to Sounds and not to this model, and the lambda refers to locals of the
  // test, so it has to be cleared before the test returns.
  shell::Sounds::heard = [&](std::string_view effect, double step, double gain) {
    // QString::number writes 0.6 as "0.6", where std::to_string would give "0.600000" and the
    // comparisons below would fail.
    heard.push_back(std::string(effect) + " " + QString::number(step).toStdString() + " " +
                    QString::number(gain).toStdString());
  };
  m.hooks().onEvent = [&](const std::string& e, const std::string&) { events.push_back(e); };

  m.placeTool(DrawingTool::sticker);
  m.turnTool(-1);
  m.stepStickerSize(1);
  m.twistBy(-10);  // back across 0°
  EXPECT_EQ(heard, (std::vector<std::string>{"tick -1 0.6", "tick 1 0.6", "tick -1 0.35"}));

  heard.clear();
  sheets::Stroke words = ink();
  words.points = {{0, 0}};
  words.text = "";
  words.fontSize = 28;
  m.setStrokes({words});
  m.setTyping(Typing::inText(0, 0, 0));
  EXPECT_TRUE(m.typingKey(key('A')));
  // An assertion that stops the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "tick 0 0.25") << "a typed character";

  heard.clear();
  m.endTyping();
  m.placeTool(DrawingTool::lasso);
  m.setHasKeyboard(true);
  m.setStrokes({ink()});
  m.beginChange();
  // (5, 5) lies on the stroke from (0, 0) to (10, 10), so a press and release there without a move
  // picks it.
  m.mouseDown({QPointF(5, 5)});
  m.mouseUp({QPointF(5, 5)});
  EXPECT_EQ(m.selectedStrokes(), (IndexSet{0}));
  EXPECT_EQ(heard, (std::vector<std::string>{"tick 0 0.4"})) << "the tweezers picking it up";

  clock.advance(5);
  // The nudge gives undo something to take back. events has been filling since the start of the
  // test, so the comparison also shows that nothing before this sent one.
  m.nudge({5, 0});
  clock.advance(1);
  m.undo();
  m.redo();
  EXPECT_EQ(events, (std::vector<std::string>{"undo", "redo"}));

  heard.clear();
  m.setSelectedStrokes({0});
  EXPECT_TRUE(m.keyDown(key(Qt::Key_Tab, {.shift = true})));
  EXPECT_EQ(heard, (std::vector<std::string>{"tick -1 0.5"})) << "a colour stepped back";
  shell::Sounds::heard = nullptr;
}

TEST_F(CanvasKeysTest, ViewKeys) {
  m.placeZoom(2);
  m.placeOffset({30, 40});
  m.keyDown(key('1', {.command = true}));
  EXPECT_EQ(m.zoom(), 1) << "an empty sheet goes home";
  EXPECT_EQ(m.offset(), QPointF(0, 0));
  EXPECT_TRUE(log.empty()) << "without the zoom hint";
  m.keyDown(key('=', {.command = true}));
  EXPECT_DOUBLE_EQ(m.zoom(), 1.25);
  // The view is 400 by 300, so (200, 150) is its centre. At home that is also sheet point (200,
  // 150), and zooming has to leave it there.
  EXPECT_EQ(m.sheetPoint({200, 150}), QPointF(200, 150)) << "about the view's centre";
  EXPECT_EQ(log.back(), "hint 125% · ⌘+ ⌘− zoom · ⌘0 home · ⌘1 fit everything");
  // Twenty-one steps of a mere 0.25 from 1 would reach 6.25, so 4 is a limit and not where the
  // steps happen to end.
  for (int i = 0; i < 20; ++i) m.keyDown(key('=', {.command = true}));
  EXPECT_DOUBLE_EQ(m.zoom(), 4);

  // ⌘1 shows everything, but a small thing far off only at its own size, centred.
  m.setStrokes({[] {
    auto s = ink();
    s.points = {{1000, 1000}, {1020, 1010}};
    return s;
  }()});
  // The stroke is 20 by 10 and would fit the view at 20 times its size, but the fit stops at 1.
  // Its middle, (1010, 1005), then has to lie at the view's centre.
  m.keyDown(key('1', {.command = true}));
  EXPECT_DOUBLE_EQ(m.zoom(), 1) << "never past 100%";
  QPointF middle = m.sheetPoint({200, 150});
  EXPECT_NEAR(middle.x(), 1010, 1);
  EXPECT_NEAR(middle.y(), 1005, 1);
  EXPECT_EQ(log.back(), "hint 100% · ⌘+ ⌘− zoom · ⌘0 home · ⌘1 fit everything");
}

// Through the widget: Qt's keys, the focus chain and the panel's shortcuts.
// The cursor is asked for on every pointer move: only a different one reaches the window.
TEST_F(CanvasKeysTest, TheSameCursorIsNotSetAgain) {
  platform::FakeClock viewClock;
  CanvasView view(viewClock);
  struct Count : QObject {
    int changes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::CursorChange) ++changes;
      // The filter only counts; returning true would keep the event from the view.
      return false;
    }
  } count;
  view.installEventFilter(&count);
  view.model.hooks().underPointer = [] { return true; };
  view.model.setTool(DrawingTool::pencil);
  // Setting up may change the cursor more than once, so the later counts are measured from here.
  const int first = count.changes;
  EXPECT_GE(first, 1);
  for (int i = 0; i < 3; ++i) Q_EMIT view.model.cursorNeeded();
  EXPECT_EQ(count.changes, first);
  view.model.setCursor(Cursor::openHand);
  // Two requests after one new cursor: the first sets it and the second finds it already there, so
  // the count grows by one.
  Q_EMIT view.model.cursorNeeded();
  Q_EMIT view.model.cursorNeeded();
  EXPECT_EQ(count.changes, first + 1);
  EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(CanvasKeysTest, TheWidgetTakesTabAndItsShortcutsBeforeThePanel) {
  platform::FakeClock viewClock;
  QWidget window;
  CanvasView view(viewClock, &window);
  QWidget other(&window);
  // Gives Tab somewhere to go: if the canvas let it through, Qt would move the focus here instead
  // of the colour being stepped.
  other.setFocusPolicy(Qt::StrongFocus);
  int stolen = 0;
  // A shortcut of the window that competes with the canvas for Ctrl+K; stolen counts the times it
  // wins.
  auto* action = new QAction(&window);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  QObject::connect(action, &QAction::triggered, [&] { ++stolen; });
  window.addAction(action);
  window.show();
  view.setFocus();
  std::vector<std::string> told;
  view.model.hooks().onNextColour = [&](bool back) { return told.push_back(back ? "back" : "on"), true; };
  view.model.hooks().onSearch = [&] { told.push_back("search"); };
  view.model.hooks().onCheatSheet = [&](bool on) { told.push_back(on ? "cheat" : "no cheat"); };
  view.model.placeTool(DrawingTool::pencil);
  QTest::keyClick(&view, Qt::Key_Tab);
  // Qt reports Shift+Tab as Key_Backtab, a key of its own, so the canvas has to know both.
  QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_K, Qt::ControlModifier);
  // Control plays the part of ⌘ here: held alone for a second it brings the card, and its release
  // takes it down.
  QTest::keyPress(&view, Qt::Key_Control);
  viewClock.advance(1);
  QTest::keyRelease(&view, Qt::Key_Control);
  EXPECT_EQ(told, (std::vector<std::string>{"on", "back", "search", "cheat", "no cheat"}));
  EXPECT_EQ(stolen, 0);

  // Words: the input method is on while typing, and its commit types.
  sheets::Stroke s;
  s.text = "a";
  s.points = {{20, 20}};
  view.model.setStrokes({s});
  // The point is to the right of the word, so the caret goes after "a" and the typed b lands
  // there.
  view.model.editTypedWords(0, {100, 20});
  QTest::keyClick(&view, Qt::Key_B, Qt::NoModifier);
  EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("日本"));
  QCoreApplication::sendEvent(&view, &commit);
  EXPECT_EQ(view.model.strokes()[0].text, "ab日本");
  // The a, the b and the two committed characters make 4. In UTF-8 the same text takes 8 bytes, so
  // the position is not a byte count.
  EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
  EXPECT_FALSE(view.inputMethodQuery(Qt::ImCursorRectangle).toRect().isEmpty());
}

// A reader that keeps the keys its scrolling view is handed.
class KeysKept : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<int> keys;

 protected:
  // The base class is not called, as it would ignore the event and Qt would pass the key up to the
  // parent widgets. Kept here, the key goes no further.
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};
// A reader cut down to its keys: keyView gives the widget that records them and the frame and
// marking methods do nothing. box is a child of the canvas and view a child of box, so Qt deletes
// both with the canvas and the reader frees neither.
struct KeyedReader : viewers::PDFReader {
  explicit KeyedReader(QWidget* canvas) : box(new QWidget(canvas)), view(new KeysKept(box)) {
    view->setFocusPolicy(Qt::StrongFocus);
  }
  void setFrame(const QRectF&) override {}
  QRectF frame() const override { return {}; }
  void focus() override { view->setFocus(); }
  void showTaken(const std::vector<service::TakenFromPdf>&) override {}
  QWidget* keyView() override { return view; }
  // Has to stay declared before view: members are initialised in this order, and view is given box
  // as its parent.
  QWidget* box;
  KeysKept* view;
};

TEST_F(CanvasKeysTest, ScrollingKeysGoToAnOpenViewerFromTheCanvas) {
  platform::FakeClock viewClock;
  QWidget window;
  CanvasView view(viewClock, &window);
  window.show();
  view.model.placeTool(DrawingTool::lasso);
  auto* reader = new KeyedReader(&view);
  view.model.holdReader(viewers::Held<viewers::PDFReader>(reader));
  view.model.setOverlayOpen(true);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool handed;
  };
  // Shift with Down is still handed over, while control, alt and meta each hold it back, and a
  // letter stays with the canvas.
  const Case cases[] = {
      {Qt::Key_Down, Qt::NoModifier, true},       {Qt::Key_Up, Qt::NoModifier, true},
      {Qt::Key_Left, Qt::NoModifier, true},       {Qt::Key_Right, Qt::NoModifier, true},
      {Qt::Key_Space, Qt::NoModifier, true},      {Qt::Key_PageUp, Qt::NoModifier, true},
      {Qt::Key_PageDown, Qt::NoModifier, true},   {Qt::Key_Home, Qt::NoModifier, true},
      {Qt::Key_End, Qt::NoModifier, true},        {Qt::Key_Down, Qt::ShiftModifier, true},
      {Qt::Key_Down, Qt::ControlModifier, false}, {Qt::Key_Down, Qt::AltModifier, false},
      {Qt::Key_Down, Qt::MetaModifier, false},    {Qt::Key_A, Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
    // The focus is put back for each case, wherever the last key left it.
    view.setFocus();
    reader->view->keys.clear();
    QTest::keyClick(&view, c.key, c.mods);
    // The whole list is compared, so a key handed over twice fails as well.
    EXPECT_EQ(reader->view->keys, c.handed ? std::vector<int>{c.key} : std::vector<int>{});
  }
  // With no viewer open the canvas keeps them.
  view.model.setOverlayOpen(false);
  view.setFocus();
  // The reader is still held and only the overlay flag has changed, so it is the flag that decides
  // who gets the key.
  reader->view->keys.clear();
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_TRUE(reader->view->keys.empty());
  // Lets the reader go while the canvas and the widgets it points to still exist; reader is not
  // used after this.
  view.model.holdReader(nullptr);
}

// A viewer's page may keep a key it is given and never hand it back, so the viewer's own keys come
// as shortcuts, before the page sees them; the canvas claims them only while it holds the keyboard.
TEST_F(CanvasKeysTest, AViewerHoldingTheKeyboardHearsItsShortcutsBeforeItsPage) {
  platform::FakeClock viewClock;
  QWidget window;
  CanvasView view(viewClock, &window);
  auto* box = new QWidget(&view);
  auto* page = new KeysKept(box);
  page->setFocusPolicy(Qt::StrongFocus);
  std::vector<std::string> ran;
  const std::pair<QKeyCombination, const char*> keys[] = {{Qt::CTRL | Qt::Key_Return, "open outside"},
                                                          {QKeyCombination(Qt::Key_Escape), "close"}};
  for (const auto& [combination, name] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(combination), box);
    // With this context the shortcut answers while box or a widget inside it has the focus. page
    // is inside; the canvas is the parent of box, so its focus does not count.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // name is copied into the lambda because the loop's binding ends with each turn, long before
    // the shortcut runs. It points to a string literal, which stays valid.
    QObject::connect(shortcut, &QShortcut::activated, box, [&ran, name = name] { ran.emplace_back(name); });
  }
  window.show();
  window.activateWindow();
  // Qt runs such shortcuts in the active window, so keys sent before it is active could leave ran
  // empty.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view.model.placeTool(DrawingTool::lasso);
  view.model.setOverlayOpen(true);
  page->setFocus();
  QTest::keyClick(page, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_EQ(ran, (std::vector<std::string>{"open outside", "close"}));
  // keyClick with a modifier also sends a press of Control itself, which matches no shortcut and
  // may reach the page. Return or Escape in the list would mean that the page saw them first.
  for (int given : page->keys) EXPECT_TRUE(given == Qt::Key_Control) << "the page was given " << given;

  ran.clear();
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(ran.empty()) << "the canvas holding the keyboard takes its own keys";
  view.model.setOverlayOpen(false);
}

}  // namespace canvas_keys_test
}  // namespace canvas
