// The sheet browser's way to a sheet's versions: offered while the workspace syncs, the open sheet
// written first, one window at a time, named after the sheet.
#include <QSignalSpy>

#include "app/canvas/CanvasView.h"
#include "app/synclists/HistoryWindow.h"
#include "app/synclists/SheetHistory.h"
#include "app/tests/shell_fixture.h"
#include "service/zazez_store.h"

namespace shelltest {
namespace version_history_test {

class VersionHistory : public ShellFixture {
 protected:
  void SetUp() override {
    auto& folder = install({{"Work", workspaceFolder("Work")}});
    workspace = *folder.current();
    make().start();
  }
  void drawAndSave() {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::gelPen;
    stroke.color = {1, 0, 0, 1};
    stroke.points = {{10, 0}, {50, 30}};
    zazez->canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    zazez->canvas().model.setDirty(true);
    ASSERT_TRUE(zazez->saveSheet());
  }
  QList<synclists::HistoryWindow*> windows() const {
    return zazez->findChildren<synclists::HistoryWindow*>();
  }
  std::string folderOf(const sheets::Uuid& id) {
    auto where = zazez->store().store().folder(id.to_string());
    return where && *where ? fs::path(**where).filename().string() : std::string();
  }
  size_t shown() const { return std::count(events.begin(), events.end(), "history_shown"); }
  sheets::Workspace workspace;
};

TEST_F(VersionHistory, OfferedWhileTheWorkspaceSyncs) {
  EXPECT_FALSE(zazez->historyOn());
  defaults->setBool("sync-" + shell::SyncCenter::key(workspace.id), true);
  EXPECT_TRUE(zazez->historyOn());
  // The switch is read by the id's upper-case text only.
  defaults->setBool("sync-" + shell::SyncCenter::key(workspace.id), false);
  defaults->setBool("sync-" + workspace.id.to_string(), true);
  EXPECT_EQ(zazez->historyOn(), workspace.id.to_string() == shell::SyncCenter::key(workspace.id));
}

TEST_F(VersionHistory, ANeverSavedSheetHasNone) {
  zazez->showVersionHistory(zazez->sheets().current().id);
  EXPECT_EQ(zazez->hintLine().text(), "Draw on it first: then it has versions");
  EXPECT_TRUE(windows().empty());
  EXPECT_EQ(shown(), 0u);
}

// Everything wiped off the open sheet and not saved yet: it is saved first, which leaves it no
// folder, so it has no versions to list rather than those of what it held.
TEST_F(VersionHistory, AWipedSheetIsSavedFirstAndHasNone) {
  drawAndSave();
  auto id = zazez->sheets().current().id;
  zazez->canvas().model.changeStrokes([](auto& all) { all.clear(); });
  zazez->canvas().model.setDirty(true);
  zazez->showVersionHistory(id);
  EXPECT_EQ(folderOf(id), "");
  EXPECT_EQ(zazez->hintLine().text(), "Draw on it first: then it has versions");
  EXPECT_TRUE(windows().empty());
  EXPECT_EQ(shown(), 0u);
}

TEST_F(VersionHistory, OneWindowNamedAfterTheSheet) {
  drawAndSave();
  auto first = zazez->sheets().current().id;
  QSignalSpy saved(&zazez->store(), &sheets::SheetStore::sheetSaved);
  // Written again although nothing changed.
  zazez->showVersionHistory(first);
  EXPECT_EQ(saved.count(), 1);
  ASSERT_EQ(windows().size(), 1);
  auto& view = windows()[0]->view();
  EXPECT_TRUE(view.windowTitle().startsWith("Sheet ")) << view.windowTitle().toStdString();
  EXPECT_TRUE(view.windowTitle().endsWith(" · Version History"));
  EXPECT_EQ(view.folder(), folderOf(first));
  EXPECT_TRUE(view.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(view.size(), QSize(460, 440));
  // It can be made larger, and no smaller than the history needs.
  EXPECT_GT(view.maximumWidth(), 460);
  EXPECT_GT(view.maximumHeight(), 440);
  EXPECT_EQ(view.minimumSize(), QSize(420, 380));
  EXPECT_TRUE(view.isVisible());

  zazez->newSheet();
  drawAndSave();
  zazez->renameSheet(zazez->sheets().current().id, std::string("Trip"));
  auto second = zazez->sheets().current().id;
  zazez->openSheet(first);
  zazez->showVersionHistory(second);
  zazez->showVersionHistory(second);
  ASSERT_EQ(windows().size(), 1);
  EXPECT_EQ(windows()[0]->view().windowTitle(), "Trip · Version History");
  EXPECT_EQ(windows()[0]->view().folder(), folderOf(second));
  EXPECT_EQ(shown(), 3u);

  // Done closes the window; the next opening makes another.
  windows()[0]->view().dismiss();
  EXPECT_FALSE(windows()[0]->view().isVisible());
}

}  // namespace version_history_test
}  // namespace shelltest
