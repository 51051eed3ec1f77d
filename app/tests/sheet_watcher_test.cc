/*
 * Checks that a burst of changes to a watched sheet file ends in a single callback, first with
 * real files and a real clock, then with a fake clock stepped by hand. In the real run a shell
 * process replaces the file while the test blocks, and only then is the Qt event loop pumped so
 * that notices and timers reach the watcher. The fake run calls the change notice directly and
 * needs neither files nor an event loop.
 */
#include "app/sheets/SheetWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>

#include "app/platform/Fakes.h"
#include "app/platform/LinuxDesktop.h"
#include "app/tests/qt_support.h"

namespace sheets {
namespace sheet_watcher_test {

namespace fs = std::filesystem;

// Another process replacing sheet.json five times, 20 ms apart, as editors and sync do.
void replaceFiveTimes(const fs::path& folder) {
  QProcess writer;
  writer.setWorkingDirectory(QString::fromStdString(folder.string()));
  writer.start("/bin/sh", {"-c",
                           "mkdir -p . && for i in 1 2 3 4 5; do printf '{\"n\":'$i'}' > .t && "
                           "mv .t sheet.json; sleep 0.02; done"});
  // A failed ASSERT leaves only this helper; the calling test carries on to its own checks.
  ASSERT_TRUE(writer.waitForFinished(5000));
}

// Runs the event loop for `seconds`, noting when `calls` first grew.
double pump(double seconds, const int& calls) {
  QElapsedTimer t;
  t.start();
  double first = -1;
  int before = calls;
  while (t.elapsed() < seconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (first < 0 && calls > before) first = t.elapsed() / 1000.0;
    QThread::msleep(2);
  }
  return first;
}

TEST(SheetWatcher, ABurstOfReplacesIsOneChange) {
  apptest::ensureApp();
  QTemporaryDir dir;
  fs::path sheets = fs::path(dir.path().toStdString()) / "Sheets";
  fs::create_directories(sheets);
  for (bool folderLater : {false, true}) {
    fs::path folder = sheets / (folderLater ? "later" : "now");
    if (!folderLater) fs::create_directories(folder);
    platform::QtClock clock;
    int calls = 0;
    SheetWatcher watcher((folder / "sheet.json").string(), clock, [&] { ++calls; });
    if (folderLater) {
      // The first pump runs the watcher while its folder is missing, the second gives it time to
      // notice the new folder before the writes.
      pump(0.05, calls);
      fs::create_directories(folder);
      pump(0.05, calls);
    }
    QElapsedTimer since;
    since.start();
    replaceFiveTimes(folder);
    double burst = since.elapsed() / 1000.0;
    // `first` counts from the end of the burst: 0.25 after a 0.15 s burst is 0.4 s from its start.
    double first = pump(1.2, calls);
    EXPECT_EQ(calls, 1) << folderLater;
    // About 0.4 s after the burst began.
    EXPECT_GT(first + burst, 0.3) << folderLater;
    EXPECT_LT(first, 0.9) << folderLater;
  }
}

TEST(SheetWatcher, WaitsOutBurstsAndOutlivesItsWatcher) {
  platform::FakeClock clock;
  int calls = 0;
  auto watcher = std::make_unique<SheetWatcher>("/nonexistent/sheet.json", clock, [&] { ++calls; });
  for (int i = 0; i < 5; ++i) {
    watcher->presentedItemDidChange();
    clock.advance(0.02);
  }
  clock.advance(0.3);
  EXPECT_EQ(calls, 1);
  clock.advance(0.4);
  watcher->presentedItemDidChange();
  watcher.reset();  // replaced while its wait runs: the wait still ends in one call
  clock.advance(0.5);
  EXPECT_EQ(calls, 2);
}

}  // namespace sheet_watcher_test
}  // namespace sheets
