// The search panel as a user reaches it: Ctrl+K on the canvas and a click on the edge tab open it
// with the field focused, typing finds what is on the open sheet unsaved, the keys move, open,
// copy, switch scope and close, a chosen result opens where it lives, and the panel closes when it
// stops being the active window (but not for its own scope menu).
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "app/canvas/CanvasView.h"
#include "app/keys/OpenKey.h"
#include "app/panels/Panels.h"
#include "app/search/SearchPanel.h"
#include "app/search/SearchTab.h"
#include "app/search/SearchView.h"
#include "app/tests/search_fixture.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace search_panel_test {

namespace fs = std::filesystem;

using searchtest::note;

// Key codes in the form searchKey takes, together with a flags value. Tests that go through the
// widgets send Qt's own keys with QTest instead, so both ways in are checked.
constexpr int kUp = 126, kDown = 125, kReturn = 36, kC = 8, kTab = 48, kEscape = 53, kK = 40, kA = 0;

// One running shell with a saved sheet open, a second sheet in the same workspace and a string in
// place of the clipboard. Larger workspace counts come from subclasses, because gtest builds a
// fixture without arguments.
class SearchPanelTest : public shelltest::ShellFixture {
 protected:
  // The folders are filled and installed before make() and start(), so the shell comes up with
  // them in place. Workspaces add up: 1 gives Home alone, 2 adds Away, 3 adds the one with an
  // ampersand in its name.
  explicit SearchPanelTest(size_t workspaces = 1) {
    open_ = sheets::Sheet::make();
    open_.name = "Open one";
    other_ = sheets::Sheet::make();
    other_.name = "Far one";
    other_.strokes.push_back(note("distant quince"));
    // The only picture on the second sheet, hence index 0 there. The test of the hint's action
    // later adds another picture with the same link, so that this one is found.
    sheets::SheetImage linked;
    linked.id = core::Uuid::random();
    linked.frame = {0, 0, 200, 120};
    linked.link = "https://example.org/elsewhere";
    other_.images.push_back(linked);
    std::vector<std::pair<std::string, std::string>> named{
        {"Home", workspaceFolder("Home", {open_, other_})}};
    if (workspaces > 1) named.push_back({"Away", workspaceFolder("Away", {})});
    if (workspaces > 2) named.push_back({"Tom & Jerry", workspaceFolder("Tom & Jerry", {})});
    install(named);
    make();
    zazez->start();
    zazez->canvas().model.setBounds(QSizeF(800, 600));
    zazez->openSheet(open_.id);
    // A note typed on the open sheet and not saved yet.
    auto live = open_;
    // The note goes on a copy and open_ stays without it, so a hit for "plum" can come only from
    // the sheet loaded on the canvas.
    live.strokes.push_back(note("unsaved plum"));
    zazez->loadSheet(live, false);
    panel().model().toClipboard = [this](const std::string& text) { clipboard = text; };
  }
  search::SearchPanel& panel() { return *zazez->searchDesk().panel(); }
  search::SearchView& view() { return *panel().view(); }
  QWidget* window(Panel p) { return zazez->panels()->widget(p); }
  size_t heard(const std::string& event) const {
    return size_t(std::count(events.begin(), events.end(), event));
  }
  // Adds to what the field already holds. Advancing by zero moves no time but lets work due now
  // run, so the results can be read straight after.
  void type(const char* text) {
    QTest::keyClicks(view().field(), text);
    clock.advance(0);
  }

  sheets::Sheet open_, other_;
  std::string clipboard;
};

TEST_F(SearchPanelTest, CtrlKOnTheCanvasOpensTheFieldAndTypingFindsUnsavedWords) {
  QTest::keyClick(&zazez->canvas(), Qt::Key_K, Qt::ControlModifier);
  ASSERT_TRUE(zazez->searchDesk().showing());
  EXPECT_TRUE(window(Panel::search)->isVisible());
  EXPECT_EQ(window(Panel::search)->focusWidget(), view().field());
  EXPECT_EQ(heard("search_shown"), 1u);
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "tap@0.5"), sounds.end());
  // The frame's y grows upwards: the top edge lies 14% of the visible height below the visible
  // top, so an area 1000 high leaves 140 above the panel.
  Rect frame = zazez->panels()->frame(Panel::search);
  EXPECT_DOUBLE_EQ(frame.w, 660);
  EXPECT_DOUBLE_EQ(frame.midX(), zazez->state().visibleFrame().midX());
  EXPECT_NEAR(frame.maxY(), zazez->state().visibleFrame().maxY() - 0.14 * zazez->state().visibleFrame().h, 1);

  type("plum");
  ASSERT_EQ(panel().model().results().size(), 1u);
  EXPECT_EQ(panel().model().results()[0].text, "unsaved plum");
  EXPECT_TRUE(view().list()->isVisible());
  EXPECT_EQ(view().list()->height(), 60);  // one row: 60 + 12 less the insets

  // Showing again while shown does nothing; Ctrl+K in the field closes.
  zazez->showSearch();
  EXPECT_EQ(heard("search_shown"), 1u);
  QTest::keyClick(view().field(), Qt::Key_K, Qt::ControlModifier);
  EXPECT_FALSE(zazez->searchDesk().showing());
  EXPECT_FALSE(window(Panel::search)->isVisible());
  // Reopened: an empty field with the keyboard again.
  zazez->toggleSearch();
  EXPECT_EQ(view().field()->text(), "");
  EXPECT_EQ(window(Panel::search)->focusWidget(), view().field());
}

TEST_F(SearchPanelTest, AClickOnTheTabOpensAndClosesIt) {
  QWidget* tab = window(Panel::searchEdge);
  ASSERT_TRUE(tab->isVisible());
  EXPECT_EQ(tab->toolTip().toStdString(), keyGlyphs("Search · ⌘K"));
  QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, tab->height() / 2));
  EXPECT_TRUE(zazez->searchDesk().showing());
  QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, tab->height() / 2));
  EXPECT_FALSE(zazez->searchDesk().showing());
}

TEST_F(SearchPanelTest, TheTabSpringsOutWhileHoveredOrShowing) {
  double rest = panel().shownLift();
  // At rest the lift follows the slider: 30 at openness 0, 42 at openness 1. The measured value is
  // kept so that the last step can check the return to it.
  EXPECT_NEAR(rest, 30 + 12 * zazez->slider().openness(), 0.5);
  zazez->showSearch();
  // A tenth of a second catches the spring on its way up; the three seconds further down give it
  // time to settle at 56.
  clock.advance(0.1);
  double rising = panel().shownLift();
  EXPECT_GT(rising, rest);
  clock.advance(3);
  EXPECT_NEAR(panel().shownLift(), 56, 0.01);
  EXPECT_NEAR(panel().shownTilt(), 0, 0.01);
  zazez->closeSearch();
  clock.advance(3);
  EXPECT_NEAR(panel().shownLift(), rest, 0.01);
}

// What the tab window paints is the springing lift, not its target: half-way out while it rises.
TEST_F(SearchPanelTest, TheTabIsPaintedWhereItsSpringHasGot) {
  QWidget* tab = window(Panel::searchEdge);
  auto painted = [&] {
    QImage image(tab->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren leaves out the window's own background, so the image holds only what the child
    // widgets paint on transparent ground.
    tab->render(&image, {}, {}, QWidget::DrawChildren);
    return image;
  };
  auto drawn = [&](double lift) {
    QImage image(tab->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const auto& s = zazez->settings();
    search::drawSearchTab(p, {s.edge, s.zazezSize, s.theme, lift, 0});
    return image;
  };
  zazez->showSearch();
  clock.advance(0.06);
  double rising = panel().shownLift();
  // Guards the comparison below: if the spring had already come near 56, the two reference
  // drawings could be alike and the last check would say nothing.
  ASSERT_LT(rising, 50);
  QImage now = painted();
  // The clock stands still between the painting and this call, so shownLift() gives the value the
  // window painted with and the images can be compared pixel for pixel.
  EXPECT_EQ(now, drawn(panel().shownLift()));
  EXPECT_NE(now, drawn(56));
}

TEST_F(SearchPanelTest, DownThenReturnOpensAThingOnAnotherSheet) {
  zazez->showSearch();
  EXPECT_TRUE(zazez->searchKey(kReturn, 0));  // nothing to open: swallowed all the same
  EXPECT_EQ(heard("search_result_opened"), 0u);
  type("quince");
  ASSERT_EQ(panel().model().results().size(), 1u);
  QTest::keyClick(view().field(), Qt::Key_Down);
  QTest::keyClick(view().field(), Qt::Key_Return);
  EXPECT_EQ(heard("search_result_opened"), 1u);
  EXPECT_FALSE(zazez->searchDesk().showing());
  EXPECT_EQ(zazez->sheets().current().id, other_.id);
  EXPECT_EQ(zazez->state().tool(), DrawingTool::lasso);
  // The clock is not advanced after Return, so the slider may still be on its way; either state
  // counts.
  EXPECT_TRUE(zazez->slider().isOpen() || zazez->slider().sliding());
  auto& model = zazez->canvas().model;
  ASSERT_EQ(model.selectedStrokes().size(), 1u);
  // The selection holds indexes into strokes(). Its size is asserted first, because taking the
  // first element of an empty set is undefined.
  EXPECT_EQ(model.strokes()[*model.selectedStrokes().begin()].text, "distant quince");
}

TEST_F(SearchPanelTest, GoThereOpensTheCardElsewhereAsASearchResult) {
  sheets::SheetImage again;
  again.id = core::Uuid::random();
  again.frame = {0, 0, 200, 120};
  again.link = "https://example.org/elsewhere";
  zazez->showSearch();
  zazez->checkAddedSources({again});
  // The answer comes through the event loop, so events are run for up to ten rounds, stopping as
  // soon as the hint has an action. The ASSERT below catches the case where none comes.
  for (int i = 0; i < 10 && !zazez->hintLine().action(); ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(zazez->hintLine().action());
  EXPECT_EQ(zazez->hintLine().text(), "Already on \u201cFar one\u201d");
  zazez->runHintAction();
  EXPECT_EQ(heard("search_result_opened"), 1u);
  EXPECT_FALSE(zazez->searchDesk().showing());
  EXPECT_EQ(zazez->sheets().current().id, other_.id);
  EXPECT_EQ(zazez->state().tool(), DrawingTool::lasso);
  EXPECT_EQ(zazez->canvas().model.selectedImages(), (canvas::IndexSet{0}));
}

TEST_F(SearchPanelTest, KeysOfThePanel) {
  zazez->showSearch();
  type("plum");
  // Modifiers decide as much as the key: Up with Shift, Return with Option and Tab with Command
  // are refused, though searchKey takes all three keys bare.
  struct Case {
    int code;
    long long flags;
    bool taken;
  };
  // Keys that are not the panel's go on to the field.
  for (auto c : {Case{kA, 0, false}, Case{kUp, flags::shift, false}, Case{kK, 0, false},
                 Case{kReturn, flags::option, false}, Case{kTab, flags::command, false}, Case{kC, 0, false}})
    EXPECT_EQ(zazez->searchKey(c.code, c.flags), c.taken) << c.code;
  EXPECT_TRUE(zazez->searchKey(kUp, 0));
  EXPECT_TRUE(zazez->searchKey(kDown, 0));

  // Command-Return and Command-C copy the highlighted result; with text selected in the field,
  // Command-C is the field's.
  EXPECT_TRUE(zazez->searchKey(kReturn, flags::command));
  EXPECT_EQ(clipboard, "unsaved plum");
  clipboard.clear();
  view().field()->selectAll();
  QTest::keyClick(view().field(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard, "");
  view().field()->deselect();
  QTest::keyClick(view().field(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard, "unsaved plum");
  // The copied mark names the result by its id and lasts only a while: 1.3 seconds later it is
  // empty again.
  EXPECT_EQ(panel().model().copied(), panel().model().results()[0].id());
  clock.advance(1.3);
  EXPECT_FALSE(panel().model().copied());

  // One workspace: Tab is swallowed and the scope stays.
  EXPECT_TRUE(zazez->searchKey(kTab, 0));
  EXPECT_EQ(panel().model().scope(), search::Scope::here());
  // Typed after "plum", so the field now reads "plumzzz", which matches nothing.
  type("zzz");
  EXPECT_FALSE(zazez->searchKey(kC, flags::command));  // no result: left to the field
  EXPECT_TRUE(zazez->searchKey(kEscape, 0));
  EXPECT_FALSE(zazez->searchDesk().showing());
}

// A picture known only by the words in it has no citation and no title: Command-C has nothing to
// copy, so the field gets the key; Command-Return is the panel's all the same.
TEST_F(SearchPanelTest, CommandCWithNothingToCopyIsLeftToTheField) {
  // open_ has no plum note, so after loadSheet the picture is all the canvas sheet holds, and its
  // words are the only match for "crate".
  auto live = open_;
  sheets::SheetImage picture;
  picture.id = core::Uuid::random();
  picture.frame = {10, 10, 120, 90};
  picture.words = "crate of figs";
  live.images.push_back(picture);
  zazez->loadSheet(live, false);
  zazez->showSearch();
  type("crate");
  ASSERT_EQ(panel().model().results().size(), 1u);
  EXPECT_FALSE(zazez->searchKey(kC, flags::command));
  EXPECT_TRUE(zazez->searchKey(kReturn, flags::command));
  EXPECT_EQ(clipboard, "");
  EXPECT_FALSE(panel().model().copied());
}

class TwoWorkspaces : public SearchPanelTest {
 protected:
  TwoWorkspaces() : SearchPanelTest(2) {}
};

TEST_F(TwoWorkspaces, TabSwitchesBetweenHereAndEverywhere) {
  zazez->showSearch();
  QTest::keyClick(view().field(), Qt::Key_Tab);
  EXPECT_EQ(panel().model().scope(), search::Scope::all());
  // The name alone, the chevrons drawn beside it.
  EXPECT_EQ(view().scopeButton()->text(), "All Workspaces");
  EXPECT_FALSE(view().scopeButton()->icon().isNull());
  // Qt reports Shift+Tab as Key_Backtab, a key of its own, so the way back is tested apart from
  // plain Tab.
  QTest::keyClick(view().field(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(panel().model().scope(), search::Scope::here());
  // Neither here nor everywhere, but one named workspace, the second in the list. Tab from such a
  // scope leads back to here, not on to everywhere.
  panel().model().setScope(search::Scope::of(sheets::ZazezFolder::shared()->list()[1].id));
  EXPECT_EQ(view().scopeButton()->text().left(4), "Away");
  EXPECT_TRUE(zazez->searchKey(kTab, 0));
  EXPECT_EQ(panel().model().scope(), search::Scope::here());
  EXPECT_EQ(window(Panel::search)->focusWidget(), view().field());  // Tab did not move the keyboard
}

class ThreeWorkspaces : public SearchPanelTest {
 protected:
  ThreeWorkspaces() : SearchPanelTest(3) {}
};

TEST_F(ThreeWorkspaces, AnAmpersandInAWorkspaceNameIsShownNotTakenForAMnemonic) {
  zazez->showSearch();
  QMenu* menu = view().scopeMenu();
  menu->popup(QPoint(10, 10));
  QAction* tom = nullptr;
  for (auto* a : menu->actions())
    if (a->text().startsWith("Tom")) tom = a;
  ASSERT_TRUE(tom);
  // Qt reads a single ampersand in an action's or a button's text as the mark of a mnemonic; a
  // doubled one is shown as a plain ampersand.
  EXPECT_EQ(tom->text(), "Tom && Jerry");
  tom->trigger();
  menu->hide();
  for (const auto& w : sheets::ZazezFolder::shared()->list())
    if (w.name == "Tom & Jerry") EXPECT_EQ(panel().model().scope(), search::Scope::of(w.id));
  EXPECT_TRUE(view().scopeButton()->text().startsWith("Tom && Jerry"))
      << view().scopeButton()->text().toStdString();
}

TEST_F(SearchPanelTest, LeavingThePanelClosesItButItsMenuDoesNot) {
  zazez->showSearch();
  QMenu* menu = view().scopeMenu();
  menu->popup(QPoint(10, 10));
  // Sent by hand and handled before sendEvent returns, so the test does not wait for a window
  // manager. The same event serves twice: with the menu up the panel stays, with the menu hidden
  // it closes.
  QEvent leave(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(window(Panel::search), &leave);
  EXPECT_TRUE(zazez->searchDesk().showing());
  // The menu holds the current workspace's item only.
  ASSERT_GE(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[1]->text(), "This Workspace (Home)");
  menu->hide();
  QCoreApplication::sendEvent(window(Panel::search), &leave);
  EXPECT_FALSE(zazez->searchDesk().showing());
}

TEST_F(SearchPanelTest, AnOpenedResultOnTheOpenSheetStaysThere) {
  zazez->showSearch();
  type("plum");
  // A copy, so the entry does not depend on the model's list while opening it closes the panel.
  auto entry = panel().model().results().at(0);
  zazez->openSearchResult(entry);
  EXPECT_EQ(zazez->sheets().current().id, open_.id);
  EXPECT_EQ(zazez->canvas().model.selectedStrokes().size(), 1u);
  // An archive item or a vault note only closes the panel.
  zazez->showSearch();
  search::Entry archived;
  archived.place = search::ArchivePlace{"Figs.txt"};
  std::string asked;
  panel().onArchiveItem = [&](const std::string& name) { asked = name; };
  zazez->openSearchResult(archived);
  EXPECT_EQ(asked, "Figs.txt");
  EXPECT_FALSE(zazez->searchDesk().showing());
}

TEST_F(SearchPanelTest, PlaceNamesFollowTheLocale) {
  auto unnamed = sheets::Sheet::make();
  // Noon UTC keeps the date at 3 March in time zones from twelve hours behind to just under twelve
  // ahead.
  unnamed.created = std::chrono::sys_days(std::chrono::year(2025) / 3 / 3) + std::chrono::hours(12);
  auto listed = zazez->sheets().list();
  listed.push_back({unnamed.id, unnamed.created, unnamed.created, "", std::nullopt});
  zazez->sheets().setList(listed);
  // ICU's default locale is shared by the whole process, so it is saved here and put back before
  // the checks; later tests would otherwise format dates in German.
  icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_GB"), status);
  std::string british = zazez->placeName(unnamed.id);
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  std::string german = zazez->placeName(unnamed.id);
  icu::Locale::setDefault(before, status);
  // Day and month follow the locale, the words around them do not. A sheet with a name gives that
  // name, and an id that is not in the list gives "another sheet".
  EXPECT_EQ(british, "the sheet from 3 Mar");
  EXPECT_EQ(german, "the sheet from 3. März");
  EXPECT_EQ(zazez->placeName(other_.id), "Far one");
  EXPECT_EQ(zazez->placeName(core::Uuid::random()), "another sheet");
}

}  // namespace search_panel_test
}  // namespace shell
