// The archive as the user reaches it through the panel: drops on the tab and on the open drawer
// with their hints, events, sounds and swell, the drawer's peek after a drop on the shut panel,
// cards from the drawer refused, opening and closing with the tab, a search result shown in the
// drawer, the drawer's frame beside the tab, Put Back from the bar, the tiles' clicks and menu,
// and the sticky pad's paper menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include "app/archive/ArchiveDrawer.h"
#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/look/StickyPadMenu.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/panels/Panels.h"
#include "app/search/SearchEntry.h"
#include "app/search/SearchPanel.h"
#include "app/sheets/Cards.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace archive_panel_test {

namespace fs = std::filesystem;

// Each test gets its own started shell. The lists `events` and `sounds` are filled as the shell
// reports things, and time passes as the test calls `clock.advance`, so swells, peeks and slides
// can be checked at chosen moments.
class ArchivePanelTest : public shelltest::ShellFixture {
 protected:
  ArchivePanelTest() {
    install({{"Home", workspaceFolder("Home")}});
    make();
    zazez->start();
    // The lambda reads the member at every call, so a test moves the pointer just by assigning to
    // `pointer`.
    zazez->standIns().pointerAt = [this] { return pointer; };
    archiveFolder = sheets::ZazezFolder::shared()->sharedSubfolder("Archive");
    fs::create_directories(fs::path(root) / "outside");
    for (const char* name : {"one.txt", "two.txt"}) std::ofstream(fs::path(root) / "outside" / name) << name;
  }
  archive::ArchivePanel& panel() { return zazez->searchDesk().archivePanel(); }
  QWidget* window(Panel p) { return zazez->panels()->widget(p); }
  // A drag entering `p` and dropped there; whether the drop was taken.
  bool dropOn(Panel p, const QMimeData& data) {
    // The point is in the widget's own coordinates. sendEvent delivers at once, so the event and
    // the caller's data only have to live through this call; a temporary such as `*twoFiles()`
    // lasts long enough.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(p), &enter);
    // As in a real drag, a target that refuses the enter is never offered the drop. False can
    // therefore mean a refusal at either stage.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(p), &drop);
    return drop.isAccepted();
  }
  // Handed over by pointer because QMimeData is a QObject and can't be copied; the caller owns it.
  std::unique_ptr<QMimeData> twoFiles() {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(root + "/outside/one.txt")),
                   QUrl::fromLocalFile(QString::fromStdString(root + "/outside/two.txt"))});
    return data;
  }
  // Compares whole strings, so an event with another count or another `on_shelf` value is not
  // counted.
  size_t count(const std::vector<std::string>& list, const std::string& item) const {
    return size_t(std::count(list.begin(), list.end(), item));
  }

  // Starts well away from the drawer, the place a peek counts as "the pointer has left".
  Point pointer{-100, -100};
  std::string archiveFolder;
};

TEST_F(ArchivePanelTest, DropsOnTheTabAndTheDrawerTellWhatWasKept) {
  // With the panel open, a drop on the tab only gives a hint. The same drop on a shut panel makes
  // the drawer peek, which has its own test below.
  open();
  ASSERT_TRUE(dropOn(Panel::archiveEdge, *twoFiles()));
  EXPECT_TRUE(fs::exists(fs::path(archiveFolder) / "one.txt"));
  EXPECT_TRUE(fs::exists(fs::path(archiveFolder) / "two.txt"));
  EXPECT_EQ(zazez->hintLine().text(),
            std::optional<std::string>("Archived 2 things · click the folder to see them"));
  EXPECT_EQ(count(events, "archived count=2 on_shelf=false"), 1u);
  EXPECT_EQ(count(sounds, "swish@1.0"), 1u);
  // One gulp for the whole drop, although it brought two files.
  EXPECT_EQ(panel().gulps, 1);
  // The swell is caught early, 0.1 after the drop, and looked at again 2 later, when it must be
  // within 0.01 of its resting size of 1.
  clock.advance(0.1);
  EXPECT_GT(panel().tabLook().swell, 1.05) << "the tab swells";
  clock.advance(2);
  EXPECT_NEAR(panel().tabLook().swell, 1.0, 0.01) << "and settles";
  EXPECT_FALSE(zazez->searchDesk().showingArchive()) << "the open panel only hints";

  QMimeData words;
  words.setText("a thought");
  ASSERT_TRUE(dropOn(Panel::archiveEdge, words));
  EXPECT_EQ(zazez->hintLine().text(), std::optional<std::string>("Archived · click the folder to see it"));

  // The open drawer: the event and the swish, no hint and no swell.
  panel().toggle();
  // The hint from the tab drop is still standing. Unless it is cleared here, the later check for
  // no hint could not tell whether the drawer's drop had put one up.
  zazez->showHint(std::nullopt);
  sounds.clear();
  QMimeData more;
  more.setText("another thought");
  ASSERT_TRUE(dropOn(Panel::archive, more));
  // The earlier events are still in the list, but they end in `on_shelf=false`, so this match can
  // only come from the drawer.
  EXPECT_EQ(count(events, "archived count=1 on_shelf=true"), 1u);
  EXPECT_EQ(sounds, (std::vector<std::string>{"swish@1.0"}));
  EXPECT_FALSE(zazez->hintLine().text());
  // The two drops on the tab made two gulps; the drop on the drawer adds none.
  EXPECT_EQ(panel().gulps, 2);

  // Nothing kept: the hint alone.
  events.clear();
  sounds.clear();
  QMimeData blank;
  blank.setText("   ");
  EXPECT_FALSE(dropOn(Panel::archiveEdge, blank));
  EXPECT_EQ(zazez->hintLine().text(), std::optional<std::string>("The archive couldn't keep that"));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(sounds.empty());
}

// A ⌘-drag of a card off the sheet leaves the open drawer open, so the drawer keeps it; a plain
// press on the sheet still closes the drawer.
TEST_F(ArchivePanelTest, ACommandDragOffTheSheetIntoTheOpenDrawerIsKept) {
  open();
  auto& model = zazez->canvas().model;
  zazez->setTool(DrawingTool::lasso);
  zazez->arrangePanels();
  model.setHasKeyboard(true);
  sheets::SheetImage card;
  card.id = core::Uuid::random();
  // The frame spans 200 to 360 across and 200 to 300 down, so the press at (280, 250) hits its
  // middle and the later one at (600, 600) misses it.
  card.frame = {200, 200, 160, 100};
  card.link = "https://example.com/essay";
  card.card = sheets::Card{};
  card.card->title = "An essay";
  model.setImages({card});
  std::vector<std::shared_ptr<QMimeData>> dragged;
  // Stands where the drag would start and keeps a shared pointer to its data, so the data outlives
  // the callback and can be dropped by hand below.
  model.hooks().onStartDrag = [&](canvas::DragPayload& payload) { dragged.push_back(payload.data); };
  // Turns a sheet point into a view point: scale first, then shift. With a zoom of 2 and an offset
  // of (10, 20), (280, 250) becomes (570, 520).
  auto viewAt = [&](QPointF sheet) { return sheet * model.zoom() + model.offset(); };
  panel().toggle();
  ASSERT_TRUE(zazez->searchDesk().showingArchive());
  // Counted after the drawer is opened, because opening reads the folder again and could change
  // the number by itself.
  size_t before = panel().archive().items().size();

  QPointF at = viewAt({280, 250});
  // The last flag marks the ⌘-press. The plain press at the end leaves it out, and that is what
  // closes the drawer.
  model.mouseDown({at, false, false, true});
  EXPECT_TRUE(zazez->searchDesk().showingArchive()) << "the ⌘-press leaves the drawer open";
  model.mouseDragged({at + QPointF(40, 0), false, false, true});
  // An ASSERT, because the next step takes `dragged.front()`, which is undefined on an empty list.
  ASSERT_EQ(dragged.size(), 1u) << "the card is dragged off the sheet";
  // The drop comes before mouseUp, as in a real drag, where the button is still down while the
  // target takes the data.
  ASSERT_TRUE(dropOn(Panel::archive, *dragged.front()));
  model.mouseUp({at + QPointF(40, 0), false, false, true});
  EXPECT_EQ(panel().archive().items().size(), before + 1);
  EXPECT_EQ(count(events, "archived count=1 on_shelf=true"), 1u);
  EXPECT_TRUE(zazez->searchDesk().showingArchive());

  model.mouseDown({viewAt({600, 600})});
  model.mouseUp({viewAt({600, 600})});
  EXPECT_FALSE(zazez->searchDesk().showingArchive()) << "a plain press closes it";
}

TEST_F(ArchivePanelTest, ACardFromTheDrawerIsRefusedAndTheDragSpotIsShown) {
  QMimeData card;
  // The data carries a file address as well, which the archive would take by itself. The refusal
  // shows that the archived card's type is looked at first and that the address is not used as a
  // fallback.
  card.setData(cards::archivedCardType(), QByteArray::fromStdString(archiveFolder + "/Paper.vunkocard"));
  card.setUrls({QUrl::fromLocalFile(QString::fromStdString(root + "/outside/one.txt"))});
  for (Panel p : {Panel::archiveEdge, Panel::archive}) EXPECT_FALSE(dropOn(p, card));
  EXPECT_FALSE(fs::exists(fs::path(archiveFolder) / "one.txt"));

  auto data = twoFiles();
  // Sent by hand because dropOn would go on to the drop, and here the state while the drag hovers
  // is wanted.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window(Panel::archiveEdge), &enter);
  EXPECT_EQ(panel().dropSpot, archive::DropSpot::archive);
  // A hovering drag asks for a depth of 40; with the drawer open and no drag it is 30, as the
  // tab's test shows.
  EXPECT_DOUBLE_EQ(panel().targetDepth(), 40);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(window(Panel::archiveEdge), &leave);
  EXPECT_FALSE(panel().dropSpot);
}

TEST_F(ArchivePanelTest, ADropOnTheShutPanelPeeksUntilThePointerLeaves) {
  // There is no `open()` before this, so the panel is shut and the drop itself brings the drawer
  // out.
  ASSERT_TRUE(dropOn(Panel::archiveEdge, *twoFiles()));
  EXPECT_TRUE(zazez->searchDesk().showingArchive());
  EXPECT_TRUE(window(Panel::archive)->isVisible());
  EXPECT_EQ(count(events, "archive_shown"), 1u);
  // While the pointer is on the drawer it stays.
  Rect drawer = zazez->panels()->frame(Panel::archive);
  // The pointer goes to the middle of the drawer. Both waits are 3.1 long, so only the pointer's
  // place can explain why the drawer stays after the first and goes after the second.
  pointer = {drawer.midX(), drawer.midY()};
  clock.advance(3.1);
  EXPECT_TRUE(zazez->searchDesk().showingArchive());
  pointer = {-100, -100};
  clock.advance(3.1);
  EXPECT_FALSE(zazez->searchDesk().showingArchive());
  EXPECT_FALSE(window(Panel::archive)->isVisible());
}

TEST_F(ArchivePanelTest, TheTabOpensTheDrawerAndASearchResultIsSingledOut) {
  // Written straight to the folder, behind the archive's back, so the items can only appear once
  // the toggle makes it read the folder.
  for (int i = 0; i < 30; ++i)
    std::ofstream(fs::path(archiveFolder) / ("note " + std::to_string(i) + ".txt")) << i;
  panel().toggle();
  EXPECT_TRUE(zazez->searchDesk().showingArchive());
  EXPECT_EQ(panel().archive().items().size(), 30u) << "showing reads the folder again";
  EXPECT_DOUBLE_EQ(panel().targetDepth(), 30);
  panel().toggle();
  EXPECT_FALSE(zazez->searchDesk().showingArchive());

  // An archived search result names its entry by file name, which is also what `highlight` holds
  // afterwards. The drawer was shut just above, so opening the result has to bring it out.
  search::Entry entry;
  entry.kind = search::Kind::archived;
  entry.place = search::ArchivePlace{"note 0.txt"};
  zazez->openSearchResult(entry);
  EXPECT_TRUE(zazez->searchDesk().showingArchive());
  EXPECT_EQ(panel().highlight, std::optional<std::string>("note 0.txt"));
  const auto& items = panel().archive().items();
  // The listing goes by date, not name, so the place of "note 0.txt" is looked up and not assumed.
  size_t at =
      size_t(std::find_if(items.begin(), items.end(), [](const auto& i) { return i.name == "note 0.txt"; }) -
             items.begin());
  // The expected value comes from the drawer's own function. This checks that the panel scrolls to
  // the right tile out of 30, not the formula itself.
  EXPECT_DOUBLE_EQ(panel().scroll, archive::drawer::scrollToCentre(at, items.size()));
  // Closing with the sheets list forgets the highlight.
  zazez->closeSheets(true);
  EXPECT_FALSE(zazez->searchDesk().showingArchive());
  EXPECT_FALSE(panel().highlight);
}

TEST_F(ArchivePanelTest, TheDrawerStandsBesideTheTabInsideTheScreen) {
  // In these frames y grows upwards: the tab at the top edge reaches from 740 to 800. The drawer
  // touches the tab and is centred on it. For the left tab, x is 0 + 60 and y is 300 + 29 - 220 =
  // 109. For the right tab at 780, centring gives 589, but 800 - 440 - 8 = 352 is the highest
  // place allowed.
  zazez->state().setFrames({0, 0, 1000, 800}, zazez->state().screenFrame());
  struct Case {
    ZazezEdge edge;
    Rect tab;
    Rect drawer;
  } cases[] = {
      {ZazezEdge::left, {0, 300, 60, 58}, {60, 109, 340, 440}},
      {ZazezEdge::right, {940, 300, 60, 58}, {600, 109, 340, 440}},
      {ZazezEdge::top, {500, 740, 58, 60}, {359, 300, 340, 440}},
      {ZazezEdge::bottom, {500, 0, 58, 60}, {359, 60, 340, 440}},
      // Near a corner it is pushed 8 points inside.
      {ZazezEdge::right, {940, 780, 60, 58}, {600, 352, 340, 440}},
      {ZazezEdge::bottom, {-20, 0, 58, 60}, {8, 60, 340, 440}},
  };
  for (const auto& c : cases) {
    // drawerFrame is given the tab and the size but no edge, so the setting must match the case's
    // tab before it is asked.
    zazez->useSettings([&](shell::StoredSettings& set) { set.edge = c.edge; });
    EXPECT_EQ(panel().drawerFrame(c.tab, 340, 440), c.drawer) << rawValue(c.edge) << " " << c.tab.y;
  }
}

TEST_F(ArchivePanelTest, PutBackFromTheBarAndTheTilesClicks) {
  // The Trash needs a place to put things: without one it reports none, and there would be nothing
  // to put back.
  trash.folder = root + "/Trash";
  for (const char* name : {"a.txt", "b.txt"}) std::ofstream(fs::path(archiveFolder) / name) << name;
  std::vector<std::string> opened;
  // Records the path, so a click on a tile starts no other program.
  panel().open = [&](const std::string& path) { opened.push_back(path); };
  panel().toggle();
  auto& archive = panel().archive();
  ASSERT_EQ(archive.items().size(), 2u);
  // The name is read from the list because two files written one right after the other may be
  // listed in either order.
  std::string first = archive.items()[0].name;
  panel().clickDrawer(archive::drawer::tileFrame(0, 0).center());
  EXPECT_EQ(opened, (std::vector<std::string>{archiveFolder + "/" + first}));

  archive.remove(archive.items()[0]);
  ASSERT_TRUE(archive.lastRemoved());
  // Cleared so that the whole list can be compared: Put Back must give one swish and nothing else.
  sounds.clear();
  panel().clickDrawer(archive::drawer::putBackFrame(window(Panel::archive)).center());
  EXPECT_EQ(archive.items().size(), 2u);
  EXPECT_FALSE(archive.lastRemoved());
  EXPECT_EQ(sounds, (std::vector<std::string>{"swish@1.0"}));
}

// The tile's menu: "Show in Folder" shows that entry in the file manager, then the open sheet
// steps back out of its way.
TEST_F(ArchivePanelTest, ShowInFolderStepsTheSheetBack) {
  std::ofstream(fs::path(archiveFolder) / "a.txt") << "a";
  std::vector<std::string> revealed;
  panel().reveal = [&](const std::string& path) { revealed.push_back(path); };
  std::vector<std::string> order;
  // The hook notes whether the reveal had already been recorded when it ran, which turns the order
  // of the two calls into a string to compare.
  shell::finderShownHook = [&] { order.push_back(revealed.empty() ? "hook first" : "after the reveal"); };
  panel().toggle();
  ASSERT_EQ(panel().archive().items().size(), 1u);
  QWidget* drawer = window(Panel::archive);
  QPoint at = archive::drawer::tileFrame(0, 0).center().toPoint();
  // The menu runs its own event loop inside the handler, so sendEvent does not return until it
  // closes. The click must therefore be queued beforehand; it runs from the menu's loop, when the
  // menu is the active popup.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions())
      if (action->text() == "Show in Folder") action->trigger();
    // Closing the menu ends its loop and lets sendEvent below return.
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, drawer->mapToGlobal(at));
  QCoreApplication::sendEvent(drawer, &event);
  // The hook is a global that refers to this test's local lists, so it must be taken away before
  // they go.
  shell::finderShownHook = nullptr;
  EXPECT_EQ(revealed, (std::vector<std::string>{archiveFolder + "/a.txt"}));
  EXPECT_EQ(order, (std::vector<std::string>{"after the reveal"}));
}

TEST_F(ArchivePanelTest, ADropOnThePanelLandsOnTheSheetPickedWithTheLasso) {
  auto& model = zazez->canvas().model;
  struct Case {
    const char* name;
    bool openFirst;
    bool toolsAway;  // shut as the open key and a double Escape shut it, the tool put away
  } cases[] = {{"open", true, false}, {"shut", false, false}, {"shut with the tools away", false, true}};
  // The cases build on each other, since each drop leaves the panel open. The second case then
  // shuts it with `slide(0)` and the third with `closeZazez()`, and both begin the drop with the
  // panel shut.
  for (const auto& c : cases) {
    if (c.openFirst && !zazez->slider().isOpen()) open();
    if (c.toolsAway && !zazez->slider().isOpen()) open();
    if (!c.openFirst && zazez->slider().isOpen()) {
      if (c.toolsAway)
        zazez->closeZazez();
      else
        zazez->slide(0);
      // Lets the closing run to its end, so the drop meets a panel that is shut and not one still
      // sliding.
      clock.advance(2);
    }
    // The case before leaves its landed words picked. With the selection emptied, `hasSelection()`
    // below can only speak for this drop.
    model.setSelection({}, {});
    events.clear();
    // Strokes and images are added together, so the test does not depend on which of the two the
    // words land as.
    size_t before = model.strokes().size() + model.images().size();
    QMimeData words;
    words.setText(QStringLiteral("landed words"));
    ASSERT_TRUE(dropOn(Panel::zazez, words)) << c.name;
    // The words do not have to land within the drop itself; after this wait the attacher must have
    // nothing left pending.
    clock.advance(2);
    EXPECT_TRUE(zazez->slider().isOpen()) << c.name;
    EXPECT_EQ(zazez->state().tool(), std::optional(DrawingTool::lasso)) << c.name;
    EXPECT_GT(model.strokes().size() + model.images().size(), before) << c.name;
    EXPECT_TRUE(model.hasSelection()) << c.name << ": what landed is picked";
    EXPECT_EQ(count(events, "dropped_on_zazez"), 1u) << c.name;
    EXPECT_FALSE(zazez->attacher().landedPending()) << c.name;
  }
  QMimeData nothing;
  nothing.setData("application/x-other", "x");
  EXPECT_FALSE(dropOn(Panel::zazez, nothing));
}

TEST_F(ArchivePanelTest, TheStickyPadMenuPicksThePaperOfNewNotes) {
  // Marks the chosen paper with a star, so one comparison checks the names, their order and the
  // choice.
  auto names = [](const std::vector<look::NotePaperItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name.toStdString() + (i.chosen ? "*" : ""));
    return out;
  };
  EXPECT_EQ(names(look::notePaperItems(zazez->look())),
            (std::vector<std::string>{"Butter*", "Pink", "Mint", "Sky"}));
  QMenu menu;
  look::fillStickyPadMenu(menu, zazez->look());
  ASSERT_EQ(menu.actions().size(), 4);
  sounds.clear();
  // Triggered without showing the menu. The actions stand in the order of `notePapers()`, so
  // action 3 is paper 3, Sky.
  menu.actions()[3]->trigger();
  EXPECT_EQ(zazez->settings().noteColor, notePapers()[3].colour);
  EXPECT_EQ(sounds, (std::vector<std::string>{"tick@1.0"}));
  // What is stored is the paper's index, 3, while the settings in memory hold its colour.
  EXPECT_EQ(defaults->integer("noteColor"), std::optional<long long>(3));
  EXPECT_EQ(names(look::notePaperItems(zazez->look())),
            (std::vector<std::string>{"Butter", "Pink", "Mint", "Sky*"}));
  // Neither another colour nor one that differs from Sky only past what 16 bits a channel hold.
  for (look::Colour other : {look::Colour{0.5, 0.5, 0.5, 1}, look::Colour{0.72, 0.86, 0.9800001, 1},
                             look::Colour{0.72, 0.86, 0.98, 0.5}}) {
    // The second colour is only 0.0000001 off in blue, while one step of a 16-bit channel is about
    // 0.000015. A comparison after rounding to 16 bits would star Sky; the third colour differs in
    // alpha alone.
    zazez->useSettings([&](shell::StoredSettings& set) { set.noteColor = other; });
    EXPECT_EQ(names(look::notePaperItems(zazez->look())),
              (std::vector<std::string>{"Butter", "Pink", "Mint", "Sky"}))
        << other.b << " " << other.a;
  }
}

}  // namespace archive_panel_test
}  // namespace shell
