// The welcome: its pages and footer, the window's one end by a button or by closing, the folder
// its first page chooses or moves, the keys page's watch, and what a first run starts.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "app/canvas/CanvasView.h"
#include "app/look/Paper.h"
#include "app/platform/SessionType.h"
#include "app/symbols/Symbols.h"
#include "app/tests/image_difference.h"
#include "app/tests/shell_fixture.h"
#include "app/welcome/Keycap.h"
#include "app/welcome/QuestTour.h"
#include "app/welcome/WelcomePages.h"
#include "app/welcome/WelcomeWindow.h"

namespace welcome {
namespace welcome_test {

TEST(WelcomePages, VisiblePagesFollowTheAskAndThePageOnScreen) {
  struct Case {
    Page current;
    bool asks;
    size_t dots;
    std::optional<Page> back, forward;
  };
  // The keys page counts only when the permission is asked for or when it is already on screen. So
  // look without the ask has 3 dots and goes back to folder, while look with the ask has 4 dots
  // and goes back to keys.
  const Case cases[] = {
      {Page::hello, false, 3, std::nullopt, Page::folder},
      {Page::folder, false, 3, Page::hello, Page::look},
      {Page::look, false, 3, Page::folder, std::nullopt},
      {Page::folder, true, 4, Page::hello, Page::keys},
      {Page::look, true, 4, Page::keys, std::nullopt},
      // Restored on keys without the ask: the page stays until the user moves on.
      {Page::keys, false, 4, Page::folder, Page::look},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pageName(c.current)) + (c.asks ? " asks" : ""));
    auto f = footer(c.current, c.asks);
    EXPECT_EQ(f.dots, c.dots);
    EXPECT_EQ(f.back, c.back);
    EXPECT_EQ(f.forward, c.forward);
    // The last page is exactly the one with nowhere forward to go, so only the look rows expect
    // it.
    EXPECT_EQ(f.last, !c.forward);
  }
  EXPECT_EQ(forwardTitle(Page::hello), "Show Me Around");
  EXPECT_EQ(forwardTitle(Page::folder), "Next");
  const std::pair<std::optional<long long>, Page> stored[] = {
      {3, Page::look}, {2, Page::keys}, {7, Page::hello}, {-1, Page::hello}, {std::nullopt, Page::hello}};
  // A number no page has, such as 7 or -1, and a missing number both fall back to hello, so a
  // damaged setting can't leave the welcome without a page.
  for (const auto& [value, page] : stored) EXPECT_EQ(startingPage(value), page);
}

// The permission check is shared by all welcome windows, so the fixture swaps in one that reads
// `granted` and the destructor puts the platform's back. Left in place, the lambda would hold a
// `this` that no longer exists.
class WelcomeTest : public shelltest::ShellFixture {
 protected:
  WelcomeTest() {
    WelcomeWindow::listenCheck() = [this] { return granted; };
  }
  ~WelcomeTest() override { WelcomeWindow::listenCheck() = platform::hearsEveryKey; }
  // The whole line must match, its fields included. Use count() where a repeated event would be
  // wrong, since this is satisfied by one or more.
  bool heard(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  long count(const std::string& line) const { return std::count(events.begin(), events.end(), line); }
  // Finds the button afresh by its title, because titles change as the tour goes on. A disabled
  // QAbstractButton ignores click(), hence the check first. A failed ASSERT leaves only this
  // helper, and the calling test runs on.
  void click(const QString& title) {
    auto* b = zazez->welcomeWindow()->button(title);
    ASSERT_TRUE(b) << title.toStdString();
    ASSERT_TRUE(b->isEnabled()) << title.toStdString();
    b->click();
  }
  // A first run on an empty home: the welcome starts, and `ended` records what it ended with.
  void firstRun() {
    install({});
    make();
    ASSERT_TRUE(zazez->welcome().showFirst([this](bool quests) { ended.push_back(quests); }));
  }
  // Read at each check, so a test can change it while the window is open. Whether the keys page
  // belongs to the tour depends on it, so set it before firstRun().
  bool granted = true;
  // A list rather than a single flag, so that no call, a second call and the wrong answer all show
  // up: {true} means once, with the quests.
  std::vector<bool> ended;
};

TEST_F(WelcomeTest, FirstRunChoosesTheFolderAndEndsOnceWithTheQuests) {
  firstRun();
  auto* w = zazez->welcomeWindow();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->dialog().size(), QSize(720, 520));
  EXPECT_FALSE(w->dialog().isModal());
  EXPECT_TRUE(heard("welcome_tour_shown first=true"));
  EXPECT_TRUE(heard("welcome_page_shown page=hello"));
  EXPECT_FALSE(defaults->integer("welcomePage"));  // the first page shown stores nothing
  EXPECT_FALSE(w->asks());

  click("Show Me Around");
  EXPECT_EQ(w->page(), Page::folder);
  EXPECT_EQ(defaults->integer("welcomePage"), 1);
  // No folder yet: Next waits, and Return with it.
  EXPECT_FALSE(w->button("Next")->isEnabled());
  // Sent to the dialog rather than to Next, to show that the keyboard can't get past the disabled
  // button.
  QTest::keyClick(&w->dialog(), Qt::Key_Return);
  EXPECT_EQ(w->page(), Page::folder);

  // The default folder itself, the choice the folder model alone would pass over.
  std::string folder = root + "/Zazez";
  chosen = {folder};
  click("Choose Folder…");
  EXPECT_TRUE(heard("zazez_folder_chosen icloud=false"));
  auto* shared = sheets::ZazezFolder::shared();
  EXPECT_TRUE(shared->isChosen());
  // Both sides are standardized, so two spellings of the same path compare equal.
  EXPECT_EQ(sheets::standardized(shared->root()), sheets::standardized(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_TRUE(w->button("Change…"));
  EXPECT_TRUE(w->button("Next")->isEnabled());

  QTest::keyClick(&w->dialog(), Qt::Key_Return);
  EXPECT_EQ(w->page(), Page::look);
  // The stored number belongs to the page, not to its place in this run: with the permission
  // granted the tour skips keys, and look is still 3.
  EXPECT_EQ(defaults->integer("welcomePage"), 3);
  EXPECT_TRUE(heard("welcome_page_shown page=look"));
  click("Use This One");
  EXPECT_EQ(zazez->settings().theme, shell::ZazezTheme::pixel);
  ASSERT_TRUE(w->button("Use This One"));  // now on the After School card

  // "Start the Quests" carries the chequered flag before its words.
  auto* start = w->button("Start the Quests");
  ASSERT_TRUE(start);
  EXPECT_TRUE(look::hasSymbol("flag.checkered"));
  EXPECT_GT(start->width(),
            look::paper::buttonSize(look::paper::ButtonStyle::pill, "Start the Quests", start).width() + 12);
  // Drops the sounds of the earlier clicks, so the comparison below proves that this click makes
  // exactly one.
  sounds.clear();
  click("Start the Quests");
  EXPECT_EQ(sounds, std::vector<std::string>{"thunk@1.0"});
  EXPECT_EQ(defaults->boolean("welcomeSeen"), true);
  EXPECT_FALSE(defaults->integer("welcomePage"));
  EXPECT_TRUE(heard("welcome_tour_finished first=true"));
  EXPECT_TRUE(ended.empty());  // after the window's own report
  // Advancing by 0 runs what is already due without letting time pass, and the callback waits for
  // that.
  clock.advance(0);
  EXPECT_EQ(ended, std::vector<bool>{true});
  EXPECT_FALSE(zazez->welcomeWindow());
}

TEST_F(WelcomeTest, ClosingOnAnyPageEndsWithoutTheQuests) {
  for (long long stored : {0, 1, 3}) {
    SCOPED_TRACE(stored);
    // The previous pass ended with welcomeSeen set, and showFirst() would then return false and
    // fail firstRun(). The page number has to be in place before the window opens, as that is when
    // it picks its page.
    defaults->remove("welcomeSeen");
    defaults->setNumber("welcomePage", double(stored));
    ended.clear();
    zazez.reset();
    firstRun();
    EXPECT_EQ(zazez->welcomeWindow()->page(), startingPage(stored));
    zazez->welcomeWindow()->dialog().close();
    clock.advance(0);
    EXPECT_EQ(ended, std::vector<bool>{false});
    EXPECT_EQ(defaults->boolean("welcomeSeen"), true);
    EXPECT_FALSE(defaults->integer("welcomePage"));
  }
  // Seen: the next start goes straight on.
  EXPECT_FALSE(zazez->welcome().showFirst([](bool) {}));
}

TEST_F(WelcomeTest, KeysPageWatchesForThePermission) {
  // Refused before the window opens, so that the tour includes the keys page.
  granted = false;
  firstRun();
  auto* w = zazez->welcomeWindow();
  EXPECT_TRUE(w->asks());
  w->goTo(Page::keys);
  EXPECT_EQ(footer(w->page(), w->asks()).dots, 4u);
  click("Allow…");
  click("Allow…");
  EXPECT_EQ(count("permission_asked what=input_monitoring where=tour"), 2);
  // Time alone must not count as a grant. Once `granted` turns true, an advance of 1 is enough for
  // the page to notice.
  clock.advance(3);
  EXPECT_FALSE(heard("permission_granted what=input_monitoring where=tour"));
  granted = true;
  clock.advance(1);
  EXPECT_EQ(count("permission_granted what=input_monitoring where=tour"), 1);
  EXPECT_FALSE(w->button("Allow…"));
  // The watch has to stop after the grant, or more time would report it again and the count would
  // pass 1.
  clock.advance(5);
  EXPECT_EQ(count("permission_granted what=input_monitoring where=tour"), 1);
}

TEST_F(WelcomeTest, TheTourFromTheSettingsMovesTheWorkspace) {
  auto sheet = inkedSheet();
  std::string old = workspaceFolder("Studio", {sheet});
  install({{"Studio", old}});
  // With the welcome already seen, only the request from the settings opens the window here.
  defaults->setBool("welcomeSeen", true);
  make().start();
  zazez->openSheet(sheet.id);
  zazez->showWelcomeTour();
  auto* w = zazez->welcomeWindow();
  ASSERT_TRUE(w);
  EXPECT_TRUE(heard("welcome_tour_shown first=false"));
  EXPECT_EQ(w->page(), Page::hello);
  w->goTo(Page::folder);
  EXPECT_FALSE(defaults->integer("welcomePage"));  // never stored from the settings

  std::string moved = root + "/Moved";
  chosen = {moved};
  click("Change…");
  EXPECT_EQ(sheets::standardized(sheets::ZazezFolder::shared()->root()), sheets::standardized(moved));
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(moved) / "Sheets" / sheet.id.to_string() / "sheet.json"));
  // The old folder still has the sheet after the move, so moving copies the workspace and leaves
  // the original in place.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(old) / "Sheets" / sheet.id.to_string()));
  EXPECT_EQ(zazez->sheets().current().id, sheet.id);
  // rfind with position 0 looks only at the start, so 0 means the hint begins with these words. A
  // missing hint becomes "" and fails the check.
  EXPECT_EQ(zazez->hintLine().text().value_or("").rfind("Your zazez now lives in ", 0), 0u)
      << zazez->hintLine().text().value_or("");

  // A second request brings the same window forward and tells it again.
  events.clear();
  zazez->showWelcomeTour();
  EXPECT_EQ(zazez->welcomeWindow(), w);
  EXPECT_TRUE(heard("welcome_tour_shown first=false"));
  // raise() tells whether there was a window to bring forward: true here, false once it has
  // closed.
  EXPECT_TRUE(zazez->welcome().raise());
  w->dialog().close();
  clock.advance(0);
  EXPECT_FALSE(zazez->welcomeWindow());
  EXPECT_FALSE(zazez->welcome().raise());
  // Closing the tour must not start the quests.
  EXPECT_FALSE(zazez->quests());
  EXPECT_TRUE(heard("welcome_tour_finished first=false"));
}

TEST_F(WelcomeTest, MovingRefusesAFolderInsideTheWorkspace) {
  std::string old = workspaceFolder("Studio");
  install({{"Studio", old}});
  make().start();
  // This lies below the workspace's own Sheets folder, so copying there would put the workspace
  // inside itself. The refusal has to leave the root as it was.
  chosen = {old + "/Sheets/inner"};
  zazez->moveWorkspace();
  EXPECT_EQ(sheets::standardized(sheets::ZazezFolder::shared()->root()), sheets::standardized(old));
  EXPECT_EQ(zazez->hintLine().text(), "Couldn't use that folder");
}

TEST_F(WelcomeTest, Goldens) {
  // Without the permission the keys page is part of the tour, so it can be drawn and each footer
  // has four dots.
  granted = false;
  firstRun();
  auto* w = zazez->welcomeWindow();
  for (auto page : {Page::hello, Page::folder, Page::keys, Page::look}) {
    w->goTo(page);
    expectGolden(shotAtTwo(w->dialog()), "welcome", std::string(pageName(page)).c_str());
  }
  // The caps of every open key.
  QImage caps(QSize(420, 7 * 34) * 2, QImage::Format_ARGB32_Premultiplied);
  // At ratio 2 the painter works in 420 × 238 units over 840 × 476 pixels. It is set before the
  // painter is made, so that the drawing is scaled.
  caps.setDevicePixelRatio(2);
  caps.fill(Qt::white);
  QPainter p(&caps);
  // Rows are 34 apart from 4, so the seventh starts at 4 + 6 × 34 = 208 and fits in 238. An eighth
  // open key would need a taller image.
  double y = 4;
  for (auto key : shell::kOpenKeys) {
    // openKeyCaps() follows the current settings, so each key is applied before its caps are read.
    zazez->useSettings([&](shell::StoredSettings& set) { set.openKey = key; });
    std::vector<QString> labels;
    for (const auto& c : zazez->openKeyCaps()) labels.push_back(QString::fromStdString(c));
    drawKeycaps(p, QPointF(4, y), y + 13, labels, 4);
    y += 34;
  }
  // The painter has to finish with the image before it is compared.
  p.end();
  expectGolden(caps, "welcome", "keycaps");
}

}  // namespace welcome_test
}  // namespace welcome
