// The desktop's key watcher on a display of the check's own (settings_e2e.py runs it there).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "app/platform/LinuxDesktop.h"
#include "app/platform/MacKeys.h"
#include "app/tests/qt_support.h"

namespace platform {
namespace {

// Keys that reached the watcher's connection while the process was busy, read off the socket by a
// request of its own waiting for its reply (marking a panel does one), are heard once the loop is
// idle. They sat in xcb's queue before, with nothing on the socket to wake the loop: a fresh start
// on a busy machine never heard its first double tap of Alt.
TEST(DesktopKeys, KeysThatCameWhileARequestWaitedAreHeard) {
  apptest::ensureApp();
  if (!std::getenv("VOVA_TYPED_KEYS") || QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "needs a display of its own";
  X11Desktop desktop;
  std::vector<KeyEvent> heard;
  ASSERT_TRUE(desktop.listen([&](const KeyEvent& e) { heard.push_back(e); }));
  QWidget panel;
  panel.show();
  // Typed while the loop is not running, then a round trip on the watcher's connection.
  ASSERT_EQ(QProcess::execute("xdotool", {"key", "--delay", "40", "alt", "alt"}), 0);
  desktop.markPanel(static_cast<uint64_t>(panel.winId()));
  // The application's own loop, which sleeps when it has nothing to do; only the deadline ends it
  // without the keys.
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (heard.size() >= 4) loop.quit();
  });
  look.start(20);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  // Left Alt's key code, as the open-key rules know it.
  const int alt = *macKeyCode(0xffe9);
  ASSERT_EQ(heard.size(), 4u);
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].kind, KeyEvent::Kind::flagsChanged) << i;
    EXPECT_EQ(heard[i].keyCode, alt) << i;
    // Down, up, down, up, each at the server's own time.
    EXPECT_EQ(heard[i].flags != 0, i % 2 == 0) << i;
    if (i > 0) EXPECT_GE(heard[i].at, heard[i - 1].at) << i;
  }
}

}  // namespace
}  // namespace platform
