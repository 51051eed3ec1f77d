// The panel look's behaviour: picking tools by slot, the slot near the pointer, the case's
// layout and help, the bead chain's simulation, the reactions' timing and place, and the cursors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "app/look/CheatSheet.h"
#include "app/look/Keychain.h"
#include "app/look/LookState.h"
#include "app/look/PixelWall.h"
#include "app/look/Reactions.h"
#include "app/look/SavedNotice.h"
#include "app/look/SchoolCase.h"
#include "app/look/Springs.h"
#include "app/look/ThemeViews.h"
#include "app/look/ToolCursors.h"
#include "app/panels/Panels.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"

namespace look {
namespace look_behaviour_test {

using shell::DrawingTool;

// Drives the panel look end to end against a controller built on fake desktop parts, so a test
// sets the openness, theme or settings and then reads the look's state, geometry or pictures. Each
// test gets a fresh fixture with its own temporary folder, so settings never leak from one test to
// the next. Slides run on the fake clock and finish when a test advances it; delayed sounds and
// the X cursor test wait on real time instead. Mouse and help events go straight to the panel
// widgets with sendEvent, so their effects can be read on the next line.
class LookBehaviour : public ::testing::Test {
 protected:
  // The application object has to exist before the controller, whose panels are Qt widgets.
  LookBehaviour() {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/d.json");
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Z"});
    // Gives the state a fixed area of 1440 by 875 to lay out in, and hands back its own screen
    // frame so that this second value stays as it was.
    zazez->state().setFrames({0, 0, 1440, 875}, zazez->state().screenFrame());
  }
  // Records what picking did.
  ToolPicks recorder() {
    // Tools, the note and the clip all write the same string while a pen writes the separate
    // optional, so a case can show that exactly one of the two kinds was picked. The callbacks
    // hold this fixture's address and must not outlive the test.
    return {[this](DrawingTool t) { picked = std::string(shell::rawValue(t)); },
            [this](const Colour& c) { pen = c; }, [this] { picked = "note"; }, [this] { picked = "clip"; }};
  }
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  // Declared after the settings, clock and fakes it is built on, so it is destroyed before them.
  std::unique_ptr<shell::ZazezController> zazez;
  std::string picked;
  std::optional<Colour> pen;
};

// A slot name is either a known word or "pen" followed by a whole number that indexes the palette.
// An unknown word, a missing number, trailing letters, a negative or too large index and a number
// that overflows all pick nothing and call no callback. A leading plus is accepted, so "pen+2"
// picks ink 2, and "pen6" is one past the last ink.
TEST_F(LookBehaviour, PickByName) {
  struct Case {
    const char* name;
    const char* picked;
    int pen;  // palette index picked, or -1
  };
  const Case cases[] = {
      {"clip", "clip", -1},
      {"note", "note", -1},
      {"eraser", "eraser", -1},
      {"gelPen", "gelPen", -1},
      {"pen0", "", 0},
      {"pen5", "", 5},
      {"pen+2", "", 2},
      {"pen6", "", -1},
      {"pen-1", "", -1},
      {"pen", "", -1},
      {"penx", "", -1},
      {"pen1x", "", -1},
      {"pen99999999999999999999", "", -1},
      {"ruler", "", -1},
  };
  auto palette = inks(shell::ZazezTheme::afterSchool);
  for (const auto& c : cases) {
    // Both records are cleared for each row; otherwise a name that picks nothing would still show
    // the row before it.
    picked.clear();
    pen.reset();
    pickSlot(recorder(), palette, c.name);
    EXPECT_EQ(picked, c.picked) << c.name;
    // The sign is tested before the palette is indexed, so -1 is never turned into a huge index.
    EXPECT_EQ(pen, c.pen < 0 ? std::nullopt : std::optional(palette[size_t(c.pen)])) << c.name;
  }
  // The pixel theme's pens are its own inks.
  pickSlot(recorder(), inks(shell::ZazezTheme::pixel), "pen1");
  // The last row of the table left the pen empty, so this holds only if the pick really happened.
  EXPECT_EQ(pen, inks(shell::ZazezTheme::pixel)[1]);
}

// The slots are listed out of order on purpose: c lies between a and b, so neither the strip's
// ends nor the nearest slot may rely on the list running from left to right.
TEST_F(LookBehaviour, NearestSlotAndStrip) {
  std::vector<ToolSlot> none;
  EXPECT_EQ(nearestSlot(none, 10), std::nullopt);
  // With no slots the strip has no width, so no pointer position falls inside it.
  EXPECT_EQ(stripSpan(none).hi - stripSpan(none).lo, 0);
  std::vector<ToolSlot> slots = {{"a", QRectF(10, 0, 10, 56), false, false, {}},
                                 {"b", QRectF(30, 0, 10, 56), false, false, {}},
                                 {"c", QRectF(20, 0, 10, 56), false, false, {}}};
  // The strip reaches 4 points past the outermost frames: 10 - 4 = 6 on the left and 40 + 4 = 44
  // on the right.
  auto span = stripSpan(slots);
  EXPECT_EQ(span.lo, 6);
  EXPECT_EQ(span.hi, 44);
  EXPECT_EQ(nearestSlot(slots, 6), "a");
  // At the strip's far end b wins with its centre at 35, though it is neither first nor last in
  // the list.
  EXPECT_EQ(nearestSlot(slots, 44), "b");
  // Equally near a and c (and b farther): the first visited wins.
  EXPECT_EQ(nearestSlot(slots, 20), "a");
  // Here c is 4 away and b is 6 away.
  EXPECT_EQ(nearestSlot(slots, 29), "c");
}

// A pen slot counts as selected when the gel pen is in hand and the stored colour equals that
// slot's ink. Slots 0 and 1 are the tweezers and the pencil, so pen n is slot n + 2.
TEST_F(LookBehaviour, SchoolStripSelectionAndLift) {
  auto palette = inks(shell::ZazezTheme::afterSchool);
  zazez->state().takeTool(DrawingTool::gelPen);
  zazez->useSettings([&](shell::StoredSettings& set) { set.color = palette[2]; });
  ThemeViewState view;
  // Stands in for the pointer, which otherwise sets this through a mouse move.
  view.nearTool = "pen2";
  auto slots = schoolSlots(zazez->look(), view);
  ASSERT_EQ(slots.size(), 15u);
  EXPECT_EQ(slots[2].frame, QRectF(39, 0, 10, 56));  // after the 6 inset, tweezers 17 and pencil 16
  for (const auto& s : slots) EXPECT_EQ(s.selected, s.name == "pen2") << s.name;
  // In hand and near: 24 points out, not 30.
  EXPECT_EQ(schoolSlotShift(slots[4]), 24);
  view.nearTool = "pen3";
  // Near but not in hand, pen3 moves only 6 points.
  EXPECT_EQ(schoolSlotShift(schoolSlots(zazez->look(), view)[5]), 6);
  // This grey matches none of the inks, so no pen is shown as selected although the gel pen is
  // still in hand.
  zazez->useSettings([&](shell::StoredSettings& set) { set.color = {0.5, 0.5, 0.5, 1}; });
  for (const auto& s : schoolSlots(zazez->look(), view)) EXPECT_FALSE(s.selected) << s.name;
  zazez->state().setAttaching(true);
  // While attaching, the selection is on the last slot of the row.
  EXPECT_TRUE(schoolSlots(zazez->look(), view).back().selected);
}

TEST_F(LookBehaviour, CaseLayoutHelpAndClicks) {
  // The openness 0.3 is where the case still counts as closed, and t runs from there to 1. The
  // value 0.65 is the middle: (0.65 - 0.3) / 0.7 = 0.5.
  auto closed = SchoolLayout::at(0.3), half = SchoolLayout::at(0.65), open = SchoolLayout::at(1);
  EXPECT_EQ(closed.t, 0);
  EXPECT_EQ(closed.pullX, 10);
  EXPECT_EQ(closed.edgeFade, 0);
  // The curl is greatest on the way and gone when the case is open; both values come out of
  // floating arithmetic, so they are compared with a tolerance.
  EXPECT_NEAR(half.curl, 34, 1e-9);
  EXPECT_EQ(open.pullX, 230);
  EXPECT_NEAR(open.curl, 0, 1e-9);
  EXPECT_EQ(open.edgeFade, 0);

  // Exactly 0.3 still offers to open, while 0.31 below already offers to close, so the help
  // changes just past the closed position.
  zazez->slider().showAt(0.3);
  EXPECT_EQ(schoolCaseHelp(zazez->look()).toStdString(),
            "Open · drag to move along the edge · or drag the charm along the zip");
  zazez->useSettings([&](shell::StoredSettings& set) { set.openKey = shell::OpenKey::optionSpace; });
  // The phrase is taken from the controller, so this checks where it stands in the help and leaves
  // its wording free.
  auto phrase = zazez->openKeyHint();
  ASSERT_TRUE(phrase);
  EXPECT_EQ(schoolCaseHelp(zazez->look()).toStdString(),
            "Open · " + *phrase + " · drag to move along the edge · or drag the charm along the zip");
  // With the key off, the help for the nearly closed case carries no key phrase.
  zazez->useSettings([&](shell::StoredSettings& set) { set.openKey = shell::OpenKey::off; });
  zazez->slider().showAt(0.31);
  EXPECT_EQ(schoolCaseHelp(zazez->look()), "Close · drag to move");
  zazez->useSettings([&](shell::StoredSettings& set) { set.theme = shell::ZazezTheme::pixel; });
  zazez->slider().showAt(0);
  EXPECT_EQ(pixelWallHelp(zazez->look()).toStdString(),
            "Open · drag to move along the edge · or drag the coin along the bricks");
  EXPECT_EQ(PixelLayout::at(shell::ZazezTheme::pixel, 1).blockX, 248);

  // Tools take clicks only once the panel is fully out; a click between slots takes the nearer.
  for (auto theme : {shell::ZazezTheme::afterSchool, shell::ZazezTheme::pixel}) {
    zazez->useSettings([&](shell::StoredSettings& set) { set.theme = theme; });
    ThemeViewState view;
    // The frames are taken once and used for both openness values below, so the same point is
    // refused at 0.95 and accepted at 1.
    auto slots = themeSlots(zazez->look(), view);
    // The search result is dereferenced without a check, so the name has to be one that both
    // themes have. It returns a copy.
    auto named = [&](const char* name) {
      return *std::find_if(slots.begin(), slots.end(), [&](auto& s) { return s.name == name; });
    };
    ToolSlot pen0 = named("pen0"), pen1 = named("pen1");
    QPointF onPen(pen0.frame.center().x(), pen0.frame.top() + 10);
    zazez->slider().showAt(0.95);
    EXPECT_EQ(slotAt(zazez->look(), view, onPen), std::nullopt);
    zazez->slider().showAt(1);
    EXPECT_EQ(slotAt(zazez->look(), view, onPen), "pen0");
    // The point lies 60 % of the way from pen0's centre to pen1's, which leaves pen1 nearer by 0.4
    // to 0.6 of the gap.
    QPointF between(pen0.frame.center().x() + 0.6 * (pen1.frame.center().x() - pen0.frame.center().x()),
                    onPen.y());
    EXPECT_EQ(slotAt(zazez->look(), view, between), "pen1");
  }
}

// Only the row's strip lifts the slot nearest the pointer: below the row, over the rest of the
// case, nothing is lifted, and leaving the row lowers it again.
TEST_F(LookBehaviour, TheNearestToolLiftsOnlyOverTheRow) {
  zazez->start();
  zazez->slide(1);
  // Two seconds on the fake clock let the slide reach its end; the row takes no clicks before
  // that.
  clock.advance(2);
  ASSERT_TRUE(toolsTakeClicks(zazez->look()));
  QWidget* body = zazez->panels()->widget(shell::Panel::zazez);
  auto& look = zazez->look();
  auto slots = themeSlots(look, look.themeView);
  auto pen = *std::find_if(slots.begin(), slots.end(), [](auto& s) { return s.name == "pen0"; });
  // Slot frames are in the view's own coordinates, so the point goes through the body's transform
  // before it is sent as a widget position. The event is handled before sendEvent returns, so the
  // near tool read afterwards is the one this move set.
  auto hover = [&](QPointF inView) {
    QPointF at = bodyTransform(look, QRectF(body->rect())).map(inView);
    QMouseEvent e(QEvent::MouseMove, at, body->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(body, &e);
    return look.themeView.nearTool;
  };
  double x = pen.frame.center().x();
  EXPECT_EQ(hover({x, pen.frame.top() + 10}), "pen0");
  EXPECT_EQ(hover({x, 90}), std::nullopt) << "the zip and the case below the row lift nothing";
  // At the pencil's right end the narrow pen beside it is nearer, yet the pencil under the
  // pointer dips as well.
  auto pencil = *std::find_if(slots.begin(), slots.end(), [](auto& s) { return s.name == "pencil"; });
  // With the pencil spanning 23 to 39 and pen0 spanning 39 to 49, the point 38.5 is 7.5 from the
  // pencil's centre but only 5.5 from pen0's. The nearest name is therefore pen0 even though the
  // pointer is over the pencil.
  EXPECT_EQ(hover({pencil.frame.right() - 0.5, pencil.frame.top() + 10}), "pen0");
  std::map<std::string, double> shifts;
  // The shifts are computed from fresh slots, because those taken at the start carry the state
  // from before the pointer moved.
  for (const auto& s : themeSlots(look, look.themeView)) shifts[s.name] = schoolSlotShift(s);
  EXPECT_EQ(shifts["pencil"], 6);
  EXPECT_EQ(shifts["pen0"], 6);
  // A tool neither nearest nor under the pointer stays where it is.
  EXPECT_EQ(shifts["eraser"], 0);
}

// A press on the case that moves it is a drag and nothing else, however little it went and
// wherever the panel, which follows the pointer, has the pointer at the end; a press that stays
// is a click, which opens it.
TEST_F(LookBehaviour, ADragOfTheCaseNeverAlsoOpensIt) {
  zazez->start();
  QWidget* body = zazez->panels()->widget(shell::Panel::zazez);
  struct Case {
    const char* what;
    QPointF moved;  // on the screen, between press and release
    bool opens;
  };
  const Case cases[] = {
      {"a long drag that ends where the panel has the pointer where it was pressed", {0, 200}, false},
      {"a drag of two points each way", {2, 2}, false},
      {"a click that stays put", {0, 0}, true},
  };
  for (const auto& c : cases) {
    // Each case starts closed, since the click that opens the case would otherwise decide how the
    // next one begins.
    zazez->slider().showAt(0);
    const QPointF at(body->width() / 2.0, body->height() / 2.0);
    const QPointF from = body->mapToGlobal(at), to = from + c.moved;
    // The local position is the same in all three events, as it is when the panel moves along with
    // the pointer. Only the global position tells a drag from a click, so measuring in widget
    // coordinates would take every drag here for a click.
    auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
      QMouseEvent e(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(body, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    // The released button is no longer among those held, so the set of held buttons is empty here.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    // Gives a slide, if one was started, the time to finish, so that the openness can be compared
    // with exactly 1.
    clock.advance(2);
    EXPECT_EQ(zazez->slider().openness() == 1, c.opens) << c.what;
  }
}

// A press becomes a drag by the distance it travelled: (2, 1.9) is about 2.76 points and ends as a
// tap, while (0, 3) is 3 points and ends as a drag. Each call to drag is reported, including the
// first of a press, but the end of a press reports either a tap or a drag end and never both.
TEST_F(LookBehaviour, KeychainTapsDragsAndClamps) {
  Keychain chain;
  int drags = 0, ends = 0, taps = 0;
  chain.onDrag = [&] { ++drags; };
  chain.onDragEnd = [&] { ++ends; };
  chain.onTap = [&] { ++taps; };
  chain.drag({130, 172});
  chain.drag({132, 173.9});
  chain.endDrag();
  EXPECT_EQ(std::tuple(drags, taps, ends), std::tuple(2, 1, 0));
  chain.drag({130, 172});
  chain.drag({130, 175});
  chain.endDrag();
  EXPECT_EQ(std::tuple(drags, taps, ends), std::tuple(4, 1, 1));
  // A target outside the chain's area is held to its limits, here 14 across and 246 down.
  chain.drag({-50, 400});
  EXPECT_EQ(chain.dragTarget(), QPointF(14, 246));
  // One step puts the last bead exactly on the target; it is not pulled there gradually.
  chain.step();
  EXPECT_EQ(chain.points().back(), QPointF(14, 246));
  // Dropping a press forgets the target without reporting a tap or a drag end; the one extra drag
  // in the count is the call just above.
  chain.dropPress();
  EXPECT_EQ(chain.dragTarget(), std::nullopt);
  EXPECT_EQ(std::tuple(drags, taps, ends), std::tuple(5, 1, 1));
  // With no press left to drop, it does nothing.
  chain.dropPress();
  EXPECT_EQ(std::tuple(drags, taps, ends), std::tuple(5, 1, 1));
}

TEST_F(LookBehaviour, KeychainWakesOnPanelMovesAndRestsAfterQuietSteps) {
  Keychain chain;
  // A move this small neither wakes the chain nor shifts its points.
  chain.shift(0.4, -0.4);
  EXPECT_FALSE(chain.running());
  EXPECT_EQ(chain.points()[3], QPointF(130, 151));
  chain.shift(0.5, 0);
  EXPECT_TRUE(chain.running());
  // The bead moves against the panel by the new 0.5 alone; the earlier 0.4 was not saved up, or it
  // would stand at 129.1.
  EXPECT_EQ(chain.points()[3], QPointF(129.5, 151));
  // It rests exactly when 31 steps in a row have moved no point 0.02 or more.
  int quiet = 0, steps = 0;
  // The cap turns a chain that never comes to rest into a failed check below instead of a hang.
  while (chain.running() && steps < 2000) {
    // This is a copy, which matters because the step that follows changes the points.
    auto before = chain.points();
    chain.step();
    ++steps;
    double most = 0;
    // Point 0 is left out of the measure.
    for (int i = 1; i < Keychain::kPoints; ++i) {
      QPointF d = chain.points()[size_t(i)] - before[size_t(i)];
      most = std::max(most, std::hypot(d.x(), d.y()));
    }
    // The steps must be quiet in a row, so a single larger move starts the count again from 0.
    quiet = most < 0.02 ? quiet + 1 : 0;
    EXPECT_EQ(chain.isResting(), quiet >= 31) << steps;
  }
  EXPECT_TRUE(chain.isResting());
  EXPECT_EQ(quiet, 31);
  // The charm hangs 13 points past the end, along the last link.
  auto placed = charmPlacement(chain.points());
  // At rest the last link hangs straight down, so the charm is hardly turned.
  EXPECT_NEAR(placed.angle, 0, 0.05);
}

// A reaction starts small and clear, grows quickly to about full size, is fully opaque at half a
// second, and by the end has faded out while lifted and turned. The tests at 0.1 and 0.2 pin the
// growth without fixing the curve.
TEST_F(LookBehaviour, ReactionsPopAndStandBesideThePanel) {
  Pop start = popAt(0), end = popAt(kPopDuration);
  EXPECT_EQ(start.scale, 0.4);
  EXPECT_EQ(start.opacity, 0);
  EXPECT_NEAR(end.scale, 1, 0.01);
  EXPECT_NEAR(end.opacity, 0, 1e-9);
  EXPECT_NEAR(end.lift, 10, 1e-9);
  EXPECT_NEAR(end.spin, 18, 1e-9);
  EXPECT_NEAR(popAt(0.5).opacity, 1, 1e-9);
  EXPECT_LT(popAt(0.1).scale, popAt(0.2).scale);
  EXPECT_GT(popAt(0.1).scale, 0.4);
  EXPECT_NEAR(popAt(0.6).scale, 1, 0.05);

  const shell::Rect P{1000, 400, 100, 258};
  struct Case {
    shell::ZazezEdge edge;
    shell::Rect frame;
  };
  // The frame is 200 by 70 and touches the panel. On the left it starts at 1000 + 100 = 1100, and
  // on the right it ends at 1000, so it starts at 800. Along the panel it keeps 10 from an end:
  // 400 + 10 = 410, or 658 - 70 - 10 = 578. For the top it lies at 400 - 70 = 330, for the bottom
  // at 400 + 258 = 658, and there its right side is flush with the panel's: 1100 - 200 = 900.
  const Case cases[] = {{shell::ZazezEdge::left, {1100, 410, 200, 70}},
                        {shell::ZazezEdge::right, {800, 578, 200, 70}},
                        {shell::ZazezEdge::top, {1000, 330, 200, 70}},
                        {shell::ZazezEdge::bottom, {900, 658, 200, 70}}};
  for (const auto& c : cases) EXPECT_EQ(reactionFrame(P, c.edge), c.frame);

  // Each event made has its own identity, so two showings of an equal reaction still differ.
  auto a = ReactionEvent::make({Reaction::Kind::word, "NICE!"}), b = ReactionEvent::make(a.reaction);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.reaction, b.reaction);
}

TEST_F(LookBehaviour, ReactionsFollowTheTheme) {
  auto& state = zazez->look();
  // This theme shows pictures and not words, so a word without a picture to go with it raises
  // nothing.
  raiseReaction(zazez->look(), "START!", std::nullopt);
  EXPECT_EQ(state.reaction, std::nullopt);
  raiseReaction(zazez->look(), "CLEAR!", Reaction::Kind::sweat);
  ASSERT_TRUE(state.reaction);
  // The word is dropped and only the picture is kept.
  EXPECT_EQ(state.reaction->reaction, (Reaction{Reaction::Kind::sweat, {}}));
  zazez->useSettings([&](shell::StoredSettings& set) { set.theme = shell::ZazezTheme::pixel; });
  celebrate(zazez->look(), "1UP!");
  // A copy, since the next call replaces the event in the state.
  auto first = *state.reaction;
  celebrate(zazez->look(), "1UP!");
  EXPECT_EQ(state.reaction->reaction, (Reaction{Reaction::Kind::word, "1UP!"}));
  EXPECT_NE(state.reaction->id, first.id);  // the same word again is a new showing
  // Changing the theme keeps the same look object, so the reference taken at the start stays good.
  EXPECT_EQ(&zazez->look(), &state);
}

TEST_F(LookBehaviour, SavedNoticeAndDelayedSound) {
  std::string revealed;
  // The line shows only the file's name, while the action passes on the full path.
  showSaved(zazez->look(), "/tmp/out/Field notes.pdf", [&](const std::string& path) { revealed = path; });
  EXPECT_EQ(zazez->hintLine().text(), "Saved Field notes.pdf");
  ASSERT_TRUE(zazez->hintLine().action());
  EXPECT_EQ(zazez->hintLine().action()->title, "Show in Folder");
  zazez->runHintAction();
  EXPECT_EQ(revealed, "/tmp/out/Field notes.pdf");
  ASSERT_TRUE(zazez->look().reaction);
  // Saving also raises a reaction, which in the starting theme is a picture.
  EXPECT_EQ(zazez->look().reaction->reaction.kind, Reaction::Kind::twinkle);

  std::vector<std::string> played;
  playSoundLater("tear", 0.05, [&](std::string_view e) { played.emplace_back(e); });
  playSoundLater("thunk", 0, [&](std::string_view e) { played.emplace_back(e); });
  EXPECT_TRUE(played.empty());  // not even a delay of 0 plays at once
  // These delays run on Qt's event loop and real time, which the fake clock does not move. Fifty
  // rounds of 5 ms allow at least 250 ms, well past the 50 ms asked for, and the loop stops as
  // soon as both have played.
  for (int i = 0; i < 50 && played.size() < 2; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  // They play in the order of their delays and not in the order they were asked for.
  EXPECT_EQ(played, (std::vector<std::string>{"thunk", "tear"}));
}

// The cheat card fades in growing from 96 % over 0.18 s and leaves the same way; it keeps the
// sections of the moment it showed.
TEST_F(LookBehaviour, CheatCardComesAndGoesWithItsSections) {
  auto first = cheatSections({}), later = cheatSections({.tool = DrawingTool::pencil, .pickedUp = true});
  // The pointer lets the test change what the callback returns while the card is up, and the
  // counter shows how often the card asks.
  const std::vector<CheatSection>* now = &first;
  int asked = 0;
  auto sections = [&] {
    ++asked;
    return *now;
  };
  CheatCard card;
  struct Seen {
    int alpha = 0;
    QRect bounds;
    QImage image;
  };
  // Paints one moment of the card on a clear image, then finds its strongest alpha and the box
  // around all its drawn pixels. Alpha shows the fade and the box shows the growth.
  auto look = [&](bool shown, double at) {
    Seen seen;
    seen.image = QImage(860, 600, QImage::Format_ARGB32_Premultiplied);
    seen.image.fill(Qt::transparent);
    {
      QPainter p(&seen.image);
      card.paint(p, shown, sections, shell::ZazezTheme::afterSchool, at);
    }
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 860; ++x)
        if (int a = qAlpha(seen.image.pixel(x, y))) {
          seen.alpha = std::max(seen.alpha, a);
          seen.bounds |= QRect(x, y, 1, 1);
        }
    return seen;
  };
  // The sheet drawn directly, without a card, is what a fully shown card has to equal pixel for
  // pixel.
  QImage still(860, 600, QImage::Format_ARGB32_Premultiplied);
  still.fill(Qt::transparent);
  {
    QPainter p(&still);
    drawCheatSheet(p, first, shell::ZazezTheme::afterSchool);
  }
  // This first paint sets the start of the fade at 10, so 10.06 is a third of the way through and
  // 10.3 is past its end.
  EXPECT_EQ(look(true, 10).alpha, 0) << "it starts clear";
  Seen coming = look(true, 10.06);
  EXPECT_GT(coming.alpha, 0);
  EXPECT_LT(coming.alpha, 255);
  // Changed in mid-fade: if the card asked again, the picture at 10.3 would no longer match the
  // one made from the first sections.
  now = &later;
  Seen shown = look(true, 10.3);
  EXPECT_EQ(shown.image, still) << "whole, and with the sections it began with";
  EXPECT_LT(coming.bounds.width(), shown.bounds.width()) << "it grows as it comes";
  EXPECT_EQ(asked, 1);
  // The first paint after it is no longer wanted starts the leaving at 20 and is still whole;
  // 20.09 is halfway out.
  EXPECT_EQ(look(false, 20).image, still) << "it begins to leave";
  Seen leaving = look(false, 20.09);
  EXPECT_GT(leaving.alpha, 0);
  EXPECT_LT(leaving.alpha, 255);
  EXPECT_LT(leaving.bounds.width(), shown.bounds.width());
  EXPECT_EQ(look(false, 20.2).alpha, 0);
  // The card was gone by 20.2, so this is a new showing that asks once, and the paint a second
  // later does not ask again.
  look(true, 30);
  look(true, 31);
  EXPECT_EQ(asked, 2) << "showing again writes it for the moment";
}

// The charm's help names the theme's way of opening as the theme is now, not as it was at the
// start.
TEST_F(LookBehaviour, TheCharmsHelpFollowsTheTheme) {
  zazez->start();
  zazez->slide(1);
  clock.advance(1);
  QWidget* chain = zazez->panels()->widget(shell::Panel::keychain);
  // The chain's window has to be showing after the slide before its help is asked for.
  ASSERT_TRUE(chain->isVisible());
  // Asking for the tip makes the window write its help, which is then read back from the widget;
  // the popup is hidden so that none stays open between calls.
  auto help = [&] {
    QHelpEvent e(QEvent::ToolTip, QPoint(130, 160), chain->mapToGlobal(QPoint(130, 160)));
    QApplication::sendEvent(chain, &e);
    QToolTip::hideText();
    return chain->toolTip();
  };
  EXPECT_TRUE(help().startsWith("Drag along the zip to open")) << help().toStdString();
  // The panels are not started again, so the new wording has to come from the theme at the time of
  // asking.
  zazez->changeTheme(shell::ZazezTheme::pixel);
  EXPECT_TRUE(help().startsWith("Drag along the bricks to open")) << help().toStdString();
}

// A press on the charm whose release never came (taken by a grab or a popup) is dropped at the
// next press, which is measured from where it began.
TEST_F(LookBehaviour, ALostReleaseLetsTheChainGo) {
  zazez->start();
  zazez->slide(1);
  clock.advance(1);
  QWidget* window = zazez->panels()->widget(shell::Panel::keychain);
  ASSERT_TRUE(window->isVisible());
  Keychain& chain = zazez->look().keychain;
  // The global position is the same in every event, so only the local one tells the two presses
  // apart.
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, window->mapToGlobal(QPointF(130, 160)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &e);
  };
  send(QEvent::MouseButtonPress, {130, 160}, Qt::LeftButton);
  // The second press comes with no release between. Measured from the first, it would already have
  // gone (70, 40), about 81 points, and its release would count as a drag.
  send(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton);
  // The second press holds the chain in its own right.
  ASSERT_TRUE(chain.dragTarget());
  send(QEvent::MouseButtonRelease, {200, 200}, Qt::NoButton);
  EXPECT_EQ(chain.dragTarget(), std::nullopt);
  clock.advance(2);
  // The panel was fully open, so the tap closes it.
  EXPECT_EQ(zazez->slider().openness(), 0) << "the second press, released where it began, is a tap";
}

// Sections appear in a fixed order, from the most particular to the general, and the last two are
// there in every state tried here. With the hand out, the pencil adds no section of its own.
TEST_F(LookBehaviour, CheatSheetSectionsFollowTheState) {
  auto titles = [](const CheatState& s) {
    std::vector<std::string> out;
    for (const auto& section : cheatSections(s)) out.push_back(section.title);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(titles({}), (V{"Tools", "The sheet"}));
  EXPECT_EQ(titles({.tool = DrawingTool::pencil, .handOut = true}), (V{"Hand", "Tools", "The sheet"}));
  EXPECT_EQ(titles({.tool = DrawingTool::lasso, .pickedUp = true}),
            (V{"Picked up", "Tweezers", "Tools", "The sheet"}));
  EXPECT_EQ(titles({.pickedUp = true, .oneCardPicked = true, .viewerOpen = true}),
            (V{"Open on the sheet", "This card", "Picked up", "Tools", "The sheet"}));

  // Relies on the general section being last. It returns a copy, because the list it comes from is
  // gone once the call ends.
  auto sheet = [](const CheatState& s) { return cheatSections(s).back(); };
  EXPECT_EQ(sheet({}).rows.size(), 12u);
  // A key title adds one row at the end, so the rows before it keep the indexes used further down.
  auto withKey = sheet({.openKeyTitle = "Double-tap ⌥"});
  ASSERT_EQ(withKey.rows.size(), 13u);
  EXPECT_EQ(withKey.rows.back().keys, "Double-tap Alt");
  // Every key reads as this keyboard's: no mac glyph is left in any row.
  for (int t = 0; t <= static_cast<int>(DrawingTool::pin); ++t) {
    CheatState every{.tool = static_cast<DrawingTool>(t),
                     .handOut = t == 0,
                     .pickedUp = true,
                     .oneCardPicked = true,
                     .viewerOpen = true,
                     .openKeyTitle = "Double-tap ⌥"};
    for (const auto& section : cheatSections(every))
      for (const auto& row : section.rows)
        for (const char* glyph : {"⌘", "⌥", "⌃", "⇧"}) {
          EXPECT_EQ(row.keys.find(glyph), std::string::npos) << row.keys;
          EXPECT_EQ(row.does.find(glyph), std::string::npos) << row.does;
        }
  }
  EXPECT_EQ(sheet({}).rows[0].keys, "Ctrl+Z Shift+Ctrl+Z");
  EXPECT_EQ(sheet({}).rows[5].keys, "Super+1 … Super+9");
  // The same row changes its wording with what is picked up, as row 8 does with the apps that are
  // there.
  EXPECT_EQ(sheet({.pickedUp = true}).rows[9].does, "Copy the citations picked up");
  EXPECT_EQ(sheet({}).rows[9].does, "Copy every citation on the sheet");
  EXPECT_EQ(sheet({.zotero = true}).rows[8].does, "Add from Zotero");
  EXPECT_EQ(sheet({.zotero = true, .obsidian = true}).rows[8].does, "Add from Zotero or Obsidian");
  EXPECT_EQ(toolSection(DrawingTool::stencil, false)->rows.front().keys, "1–9 · R D O A L");
  // Without a tool there is no section, and not an empty one.
  EXPECT_EQ(toolSection(std::nullopt, false), std::nullopt);
}

// However many sections the state calls for, every row lands on the card: nothing is drawn below
// its foot (its shadow ends at 595) or past its right side, in either look.
TEST_F(LookBehaviour, CheatSheetRowsStayOnTheCard) {
  std::vector<CheatState> states = {{}, {.openKeyTitle = "Shift+Ctrl+Space"}};
  for (int t = 0; t <= static_cast<int>(DrawingTool::pin); ++t)
    for (int flags = 0; flags < 8; ++flags)
      states.push_back({.tool = static_cast<DrawingTool>(t),
                        .handOut = t == 0 && flags == 7,
                        .pickedUp = (flags & 1) != 0,
                        .oneCardPicked = (flags & 2) != 0,
                        .viewerOpen = (flags & 4) != 0,
                        .openKeyTitle = "Double-tap ⌥",
                        .zotero = true,
                        .obsidian = true});
  for (auto theme : {shell::ZazezTheme::afterSchool, shell::ZazezTheme::pixel})
    for (const auto& state : states) {
      // The image is larger than the card on purpose, so that rows running off it leave ink to
      // count and are not cut away by the image's edge.
      QImage drawn(1000, 900, QImage::Format_ARGB32_Premultiplied);
      drawn.fill(Qt::transparent);
      {
        QPainter p(&drawn);
        drawCheatSheet(p, cheatSections(state), theme);
      }
      // Ink off the card: below its shadow, or right of it.
      int off = 0;
      for (int y = 0; y < drawn.height(); ++y) {
        // The format has 32 bits to a pixel, so a line can be read directly as colour values.
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = y > 595 ? 0 : 856; x < drawn.width(); ++x) off += qAlpha(row[x]) > 0;
      }
      EXPECT_EQ(off, 0) << "tool " << (state.tool ? int(*state.tool) : -1) << " picked " << state.pickedUp
                        << " card " << state.oneCardPicked << " viewer " << state.viewerOpen << " theme "
                        << int(theme);
    }
  // The usual card, with no tool, keeps its full-size type.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  // The one-pixel image is never drawn on; it only serves as the device to measure the type
  // against. A scale of 1 means nothing had to shrink.
  EXPECT_EQ(cheatSheetScale(cheatSections({.openKeyTitle = "Double-tap ⌥"}), shell::ZazezTheme::afterSchool,
                            &device),
            1);
}

TEST_F(LookBehaviour, SpringsSettleAndTracksChain) {
  // Starting at rest from 0 towards 1, five seconds are ten times the spring's duration, so it has
  // fully settled.
  auto s = Spring::duration(0.5, 0).after({0, 0}, 1, 5);
  EXPECT_NEAR(s.position, 1, 1e-6);
  // A quarter second is half the response, close to the first peak of the swing.
  auto bouncy = Spring::response(0.5, 0.3).after({0, 0}, 1, 0.25);
  EXPECT_GT(bouncy.position, 1);  // an underdamped spring overshoots
  // The wiggle swings while hovered and only settles once the pointer left.
  EXPECT_GT(wiggleAngle(0.12, true), 0.5);
  EXPECT_NEAR(wiggleAngle(0.58, true), 0, 0.2);
  // Without the pointer over it, the angle is exactly 0.
  EXPECT_EQ(wiggleAngle(0.3, false), 0);
}

TEST_F(LookBehaviour, ToolCursorsAreMadeOncePerToolColourAndScale) {
  const QColor red(Qt::red), blue(Qt::blue);
  // The store of made cursors is shared by the whole process and other tests may have filled it,
  // so only the growth is checked.
  size_t before = toolCursorCount();
  QCursor a = toolCursor(DrawingTool::gelPen, red, 1), b = toolCursor(DrawingTool::gelPen, red, 1);
  // Equal cache keys mean that both cursors share one picture and the second was not drawn again.
  EXPECT_EQ(a.pixmap().cacheKey(), b.pixmap().cacheKey());
  EXPECT_EQ(toolCursorCount(), before + 1);
  toolCursor(DrawingTool::gelPen, blue, 1);
  EXPECT_EQ(toolCursorCount(), before + 2);
  toolCursor(DrawingTool::gelPen, blue, 2);
  EXPECT_EQ(toolCursorCount(), before + 3);
  for (auto t : {DrawingTool::stencil, DrawingTool::sticker, DrawingTool::pin}) {
    EXPECT_EQ(toolCursor(t, red, 1).shape(), Qt::CrossCursor);
    EXPECT_EQ(toolCursorPicture(t, red, 1), std::nullopt);
  }
  // Tools that use the system's cross have no picture and add nothing to the store.
  EXPECT_EQ(toolCursorCount(), before + 3);
  // The hot spot counts the picture's own pixels, which X shows as they are.
  struct Case {
    double ratio;
    QSize eraser;
    QPoint eraserHot, pinHot;
  };
  // Sizes and hot spots grow with the scale and are rounded to whole pixels: at 1.5 the eraser's
  // 36 points become 54 pixels, and the pin's 11 becomes 16.5 and so 17.
  for (const Case& c : {Case{1, {36, 36}, {18, 18}, {11, 11}}, Case{2, {72, 72}, {36, 36}, {22, 22}},
                        Case{1.5, {54, 54}, {27, 27}, {17, 17}}}) {
    SCOPED_TRACE(c.ratio);
    QCursor eraser = toolCursor(DrawingTool::eraser, red, c.ratio);
    EXPECT_EQ(eraser.pixmap().size(), c.eraser);
    EXPECT_EQ(eraser.hotSpot(), c.eraserHot);
    EXPECT_EQ(pinCursor(c.ratio).hotSpot(), c.pinHot);
    // The picture carries its scale, so it measures 30 points a side at each ratio however many
    // pixels it has.
    EXPECT_EQ(pinCursor(c.ratio).pixmap().deviceIndependentSize(), QSizeF(30, 30));
    auto pencil = toolCursorPicture(DrawingTool::pencil, red, c.ratio);
    ASSERT_TRUE(pencil);
    const int side = int(std::lround(44 * c.ratio));
    EXPECT_EQ(pencil->image.size(), QSize(side, side));
    // The turned pencil's lead points to the lower left, by its hot spot.
    QRect inked;
    // Finds the box around every pixel that is not fully clear.
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (qAlpha(pencil->image.pixel(x, y)) > 0) inked |= QRect(x, y, 1, 1);
    // Unlike a cursor's hot spot, the picture's is in points, so the pixel box is divided by the
    // scale before the two are compared.
    EXPECT_LT(std::abs(inked.left() / c.ratio - pencil->hotSpot.x()), 4);
    EXPECT_LT(std::abs(inked.bottom() / c.ratio - pencil->hotSpot.y()), 4);
  }
  QPixmap arrow = QCursor(Qt::ArrowCursor).pixmap();
  // A system cursor may have no picture to read, and then there is nothing to compare. Where there
  // is one, the paused cursor is 12 points wider and 6 taller.
  if (!arrow.isNull())
    EXPECT_EQ(pausedToolCursor(2).pixmap().deviceIndependentSize(),
              arrow.deviceIndependentSize() + QSizeF(12, 6));
}

// On a display of the test's own, at the scale QT_SCALE_FACTOR gives it: the cursor X shows over a
// window is each drawn cursor's picture at the screen's scale, its hot spot on what it points with.
TEST(CursorsOnX, EachShowsAtTheScreensScaleWithItsHotSpotOnItsTip) {
  apptest::ensureApp();
  // The test moves the real pointer and reads the cursor X is showing, so it runs only when the
  // environment asks for it and the platform is xcb.
  if (!std::getenv("VOVA_SHAPE_SCREEN") || QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "needs a display of its own";
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setGeometry(20, 20, 200, 200);
  window.show();
  // A window not yet on the screen would not have its cursor shown, so everything after this
  // depends on the wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const double ratio = window.devicePixelRatioF();
  // Without a factor the scale has to be 1; a mismatch stops here, since every size below is
  // computed from this ratio.
  ASSERT_DOUBLE_EQ(ratio, factor ? std::atof(factor) : 1.0);
  // X shows the cursor of the window under the pointer, so the pointer is put in the middle of
  // this one.
  QCursor::setPos(window.mapToGlobal(QPoint(100, 100)));
  const QColor ink = QColor::fromRgbF(0.1f, 0.3f, 0.8f);
  struct Case {
    const char* name;
    QCursor cursor;
    // The size in points; times the screen's scale it gives the pixels X should show.
    QSizeF points;
    bool turned;  // points to the lower left
  };
  const std::vector<Case> cases{
      {"pencil", toolCursor(DrawingTool::pencil, ink, ratio), {44, 44}, true},
      {"gel pen", toolCursor(DrawingTool::gelPen, ink, ratio), {44, 44}, true},
      {"highlighter", toolCursor(DrawingTool::highlighter, ink, ratio), {44, 44}, true},
      {"tweezers", toolCursor(DrawingTool::lasso, ink, ratio), {44, 44}, true},
      {"eraser", toolCursor(DrawingTool::eraser, ink, ratio), {36, 36}, false},
      {"pin", pinCursor(ratio), {30, 30}, false},
      {"pin taking out", look::takeOutCursor(ratio), {30, 30}, false},
      {"paused tool", pausedToolCursor(ratio), pausedToolCursor(1).pixmap().size(), false},
  };
  // A first reading is needed for its serial, against which the first change is recognised.
  auto shown = cursorOnScreen();
  ASSERT_TRUE(shown);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied out first, because the wait below overwrites the reading. A changed serial is what
    // tells the new cursor from the one before.
    const uint32_t before = shown->serial;
    window.setCursor(c.cursor);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      shown = cursorOnScreen();
      return shown && shown->serial != before;
    })) << "X shows the new cursor";
    const QImage& image = shown->image;
    EXPECT_EQ(image.size(), (c.points * ratio).toSize());
    const QPoint hot = shown->hotSpot;
    // Checked before any pixel is read, since the hot spot is the centre of the sample below.
    ASSERT_TRUE(image.rect().contains(hot)) << hot.x() << "," << hot.y();
    // An opaque pixel at the hot spot or next to it.
    int most = 0;
    // The neighbours allow for rounding at fractional scales, and those beyond the image are
    // skipped.
    for (int y = hot.y() - 1; y <= hot.y() + 1; ++y)
      for (int x = hot.x() - 1; x <= hot.x() + 1; ++x)
        if (image.rect().contains(x, y)) most = std::max(most, qAlpha(image.pixel(x, y)));
    // The pixel has to be about three quarters opaque, so the faint rim of a shadow does not pass
    // for the tip.
    EXPECT_GE(most, 192) << "at " << hot.x() << "," << hot.y();
    if (!c.turned) continue;
    // The tip: the drawn pixel farthest to the lower left.
    QPoint tip;
    // The measure y - x grows downwards and to the left: a pixel at (5, 40) reaches 35 and one at
    // (20, 40) only 20. Starting from the smallest integer lets the first solid pixel count, and
    // of equal ones the first visited stays.
    int reach = INT_MIN;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) >= 128 && y - x > reach) {
          reach = y - x;
          tip = {x, y};
        }
    // The highlighter's is a corner of its broad end, a few points from the middle.
    EXPECT_LE(std::hypot(tip.x() - hot.x(), tip.y() - hot.y()), 5 * ratio)
        << "tip " << tip.x() << "," << tip.y() << ", hot spot " << hot.x() << "," << hot.y();
  }
}

}  // namespace look_behaviour_test
}  // namespace look
