// Start-up opens the current workspace's folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace workspace_start_test {

TEST(WorkspaceStart, SheetsGoToTheChosenFolder) {
  apptest::ensureApp();
  QTemporaryDir dir;
  std::string support = dir.path().toStdString();
  // The defaults and the fakes are declared before the delegate that is given them. Locals are
  // destroyed in reverse order, so they outlast it.
  Defaults defaults(support + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  QDir().mkpath(dir.path() + "/Mine");
  // This temporary object is gone after the line, so the choice reaches the delegate only through
  // what was stored. The delegate is given support + "/Zazez", and its root must still be Mine.
  sheets::ZazezFolder(defaults, support, trash).choose(support + "/Mine");

  AppDelegate delegate(Desktop{defaults, clock, keys, hotKeys, windows, trash, support + "/Zazez"});
  ASSERT_TRUE(sheets::ZazezFolder::shared());
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), support + "/Mine");
  delegate.zazez().state().setFrames({0, 0, 1440, 875}, delegate.zazez().state().screenFrame());
  delegate.launch();
  sheets::Stroke stroke;
  stroke.tool = shell::DrawingTool::pencil;
  stroke.color = {0, 0, 0, 1};
  stroke.points = {{10, 10}, {60, 40}};
  delegate.zazez().canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
  delegate.zazez().canvas().model.setDirty(true);
  EXPECT_TRUE(delegate.zazez().saveSheet());
  // Exactly one folder: launching and saving must work on the same sheet, not leave a second one
  // behind.
  EXPECT_EQ(QDir(dir.path() + "/Mine/Sheets").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
  EXPECT_TRUE(QFile::exists(dir.path() + "/Mine/AGENTS.md"));
  // The shared folder is global, so it is cleared while this test's defaults and trash still
  // exist, and later tests start without it.
  sheets::ZazezFolder::install(nullptr);
}

}  // namespace workspace_start_test
}  // namespace shell
