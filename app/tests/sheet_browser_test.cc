/*
 * Checks the sheet browser at three levels: plain functions that turn sheets, counts and dates
 * into what is shown, dates under different locales, and the live browser inside a started shell.
 * The live tests share a fixture that installs a workspace, starts the shell, opens the sheets and
 * keeps a pointer to their browser. They drive it with calls, key presses and mouse clicks, then
 * read the outcome back from the shell, its sheet list or the shared workspace folder. Previews
 * and the menu depend on the event loop, so those tests let it run before checking.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <chrono>

#include <unicode/locid.h>

#include "app/dates/Dates.h"
#include "app/look/SheetBrowser.h"
#include "app/panels/Panels.h"
#include "app/shell/EdgeViews.h"
#include "app/shell/SheetsBrowser.h"
#include "app/tests/shell_fixture.h"

namespace sheet_browser_test {

using sheets::SheetSummary;

sheets::Date at(int minutes) { return sheets::Date(std::chrono::minutes(minutes)); }

TEST(SheetBrowserValues, ShownSheetsCountsTiltsAndMenu) {
  auto a = core::Uuid::random(), b = core::Uuid::random(), fresh = core::Uuid::random();
  std::vector<SheetSummary> listed{{a, at(2), at(2), {}, "A"}, {b, at(1), at(5), {}, std::nullopt}};
  // The unsaved sheet on screen comes first; a listed one keeps its place.
  auto shown = look::shownSheets(listed, fresh, std::string("Draft"), at(9));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].id, fresh);
  EXPECT_EQ(shown[0].name, "Draft");
  EXPECT_EQ(shown[0].modified, at(9));
  // The current sheet is added only when its id is not listed: b is, so two stay two, while an
  // empty list still shows the one on screen.
  EXPECT_EQ(look::shownSheets(listed, b, std::nullopt, at(9)).size(), 2u);
  EXPECT_EQ(look::shownSheets({}, fresh, std::nullopt, at(9)).size(), 1u);

  // No text at all for zero sheets, nor for any count when the browser is not wide.
  const std::tuple<size_t, bool, std::optional<std::string>> counts[] = {
      {0, true, std::nullopt}, {1, true, "1 sheet"}, {2, true, "2 sheets"}, {5, false, std::nullopt}};
  for (const auto& [n, wide, want] : counts) EXPECT_EQ(look::sheetCountText(n, wide), want) << n;
  EXPECT_EQ(look::tileTilt(0), -1.5);
  EXPECT_EQ(look::tileTilt(1), 1.2);
  EXPECT_EQ(look::tileTilt(2), -1.5);
  EXPECT_EQ(look::browserSize(false).columns, 2);
  EXPECT_EQ(look::browserSize(true).width, 720);

  std::vector<std::string> titles;
  for (const auto& item : look::tileMenu(false, false)) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Open", "Rename…", "Duplicate", "Export…", "Show in Folder", "",
                                              "Move to Bin"}));
  EXPECT_EQ(look::tileMenu(true, true).size(), 9u);

  // The date names the minute, in the locale's order.
  std::string date = look::tileDate(at(24 * 60 * 3 + 7));
  EXPECT_NE(date.find("07"), std::string::npos) << date;
}

TEST(Dates, SkeletonsFollowTheLocale) {
  icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_GB"), status);
  // Noon UTC keeps the day at the 12th in zones from twelve hours behind to just under twelve
  // ahead.
  auto when = std::chrono::sys_days(std::chrono::year(2025) / 12 / 12) + std::chrono::hours(12);
  std::string british = look::skeletonDate(when, "yMMMd");
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  std::string american = look::skeletonDate(when, "yMMMd");
  // The default locale belongs to the whole process, so it is put back before the checks; both
  // strings were already made under their own locale.
  icu::Locale::setDefault(before, status);
  EXPECT_EQ(british, "12 Dec 2025");
  EXPECT_EQ(american, "Dec 12, 2025");
  EXPECT_EQ(look::skeletonDate(when, ""), "");
}

class Browser : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    // The workspace has to be in place before the shell starts, and the browser can be fetched
    // only once the sheets are open.
    install({{"Home", workspaceFolder("Home", {named("One"), inkedSheet()})}});
    make().start();
    open();
    zazez->openSheets();
    browser = zazez->edgeViews()->browser();
    ASSERT_TRUE(browser);
  }
  static sheets::Sheet named(const std::string& name) {
    auto s = inkedSheet();
    s.name = name;
    return s;
  }
  // Index of the first tile with this name, or -1. The sheet on screen is skipped, since it can be
  // unnamed too and would be mistaken for an installed one.
  int row(const std::optional<std::string>& name) {
    auto tiles = browser->tiles();
    for (size_t i = 0; i < tiles.size(); ++i)
      if (tiles[i].name == name && tiles[i].id != zazez->sheets().current().id) return int(i);
    return -1;
  }
  // Borrowed from the shell's edge views; the fixture never deletes it.
  shell::SheetsBrowser* browser = nullptr;
};

TEST_F(Browser, RenamingKeepsReturnAndDropsEscape) {
  int one = row("One");
  ASSERT_GE(one, 0);
  auto id = browser->tiles()[size_t(one)].id;
  struct Case {
    const char* typed;
    int key;
    std::optional<std::string> want;
  } cases[] = {
      {"Two", Qt::Key_Escape, "One"}, {"Two", Qt::Key_Return, "Two"}, {"   ", Qt::Key_Return, std::nullopt}};
  // The cases build on each other with one sheet: Escape leaves "One", Return stores "Two", and a
  // name of blanks then clears "Two" to no name.
  for (const auto& c : cases) {
    browser->startRename(id);
    // Fetched anew on each pass, because the key press below ends the naming.
    QLineEdit* field = browser->nameField();
    ASSERT_TRUE(field);
    // Clicking the tile being named opens nothing.
    auto shown = zazez->sheets().current().id;
    browser->clickTile(one);
    EXPECT_EQ(zazez->sheets().current().id, shown);
    field->setText(c.typed);
    QTest::keyClick(field, Qt::Key(c.key));
    EXPECT_FALSE(browser->naming());
    auto it = std::find_if(zazez->sheets().list().begin(), zazez->sheets().list().end(),
                           [&](auto& s) { return s.id == id; });
    ASSERT_NE(it, zazez->sheets().list().end());
    EXPECT_EQ(it->name, c.want) << c.typed;
  }
  // A plain click opens the sheet and closes the browser.
  browser->clickTile(row(std::nullopt));
  // The last case left the renamed sheet without a name as well, so the tile clicked may be either
  // one; any sheet but the current one will do.
  EXPECT_FALSE(zazez->side().showingSheets());
}

TEST_F(Browser, PreviewsArriveOffTheMainThread) {
  auto tiles = browser->tiles();
  int withPreview = 0;
  for (const auto& t : tiles)
    if (!t.preview.empty()) {
      ++withPreview;
      EXPECT_EQ(browser->previews().find(t.preview), nullptr) << "decoded later";
    }
  // Without at least one preview the checks below would pass without testing anything.
  ASSERT_GT(withPreview, 0);
  // Waits at most 200 times 10 ms, about two seconds; qWait keeps the event loop running so that
  // finished previews can be delivered.
  for (int i = 0; i < 200 && browser->previews().pending(); ++i) QTest::qWait(10);
  // An exact count, so decoding a preview twice fails as well.
  EXPECT_EQ(browser->previews().decoded, withPreview);
  for (const auto& t : tiles)
    if (!t.preview.empty()) EXPECT_NE(browser->previews().find(t.preview), nullptr);
}

// The workspace label opens the whole workspace menu, the same as the panel menu's, and its help
// names the keys; the size button's help says which way it goes.
TEST_F(Browser, TheWorkspaceLabelOffersEveryWorkspaceWayAndSaysSo) {
  auto& folder = *sheets::ZazezFolder::shared();
  ASSERT_TRUE(folder.addWorkspace(workspaceFolder("Studio"), "Studio"));
  QPoint label(40, 36);
  QStringList titles;
  std::vector<bool> checked;
  // Queued before the click, because the titles are checked straight after it: the callback has to
  // run while the menu is open, inside the click.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction* studio = nullptr;
    for (QAction* action : menu->actions()) {
      titles << action->text();
      checked.push_back(action->isChecked());
      // Matched by its start, as the text goes on with a tab and the shortcut.
      if (action->text().startsWith("Studio")) studio = action;
    }
    // Closed before the action is triggered, so the switch happens with the menu out of the way.
    menu->close();
    if (studio) studio->trigger();
  });
  QTest::mouseClick(browser, Qt::LeftButton, {}, label);
  EXPECT_EQ(titles, (QStringList{"Home\tSuper+1", "Studio\tSuper+2", "", "Add Workspace…",
                                 "Workspaces in Settings…"}));
  EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false, false}));
  ASSERT_TRUE(folder.current());
  EXPECT_EQ(folder.current()->name, "Studio");

  // Sends the help event directly instead of hovering, and gives an empty string when no tip is
  // showing.
  auto helpAt = [&](QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, browser->mapToGlobal(at));
    QApplication::sendEvent(browser, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(helpAt(label), "Workspace · click to switch · Super+1–Super+9");
  // Measured from the right edge, 109 pixels in, so a width of 720 gives x = 611. It is worked out
  // at each call because expanding the browser may change its width.
  auto sizeButton = [&] { return QPoint(browser->width() - 22 - 64 - 8 - 15, 36); };
  EXPECT_EQ(helpAt(sizeButton()), "Open out, to see more sheets");
  zazez->toggleSheetsExpanded();
  EXPECT_EQ(helpAt(sizeButton()), "Make smaller");
  // The tip is shared by the whole application and could otherwise linger into the next test.
  QToolTip::hideText();
}

}  // namespace sheet_browser_test
