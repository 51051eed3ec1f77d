/*
 * Takes a pencil line all the way from mouse events on the canvas widget to a saved sheet, with
 * the desktop services faked and a real temporary directory for the files. The order counts: the
 * slider is opened and the clock moved before the drag, and the clock moves again before the save.
 * The saved JSON is then read back from disk and parsed, so the stroke is checked as stored and
 * not as the model holds it. Undo comes last and is checked on the model.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace canvas_controller_test {

void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
  // The button is the left one for every event, and held says what is down after it: left for the
  // press and the moves, none for the release.
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// The controller opened with the pencil, as the user finds it: a line dragged on its canvas is
// saved as one pencil stroke in y-up sheet points, and undo takes it away.
TEST(CanvasControllerTest, ADraggedPencilLineIsSavedAndUndone) {
  apptest::ensureApp();
  QTemporaryDir dir;
  Defaults defaults(dir.path().toStdString() + "/defaults.json");
  defaults.setText("tool", "pencil");
  // The fakes are declared before z, so they are destroyed after it.
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  ZazezController z(
      Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  z.state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
  z.start();
  z.slide(1);
  clock.advance(1);
  ASSERT_TRUE(z.slider().isOpen());
  auto& view = z.canvas();
  ASSERT_TRUE(view.model.hasKeyboard());
  ASSERT_EQ(view.model.pen().tool, DrawingTool::pencil);

  // Widget y runs down and sheet y runs up, so a widget y of h - 200 is sheet y 200. The last
  // move, x = 300, is at h - 200 - 100 = h - 300, the very point of the release.
  double h = view.height();
  send(view, QEvent::MouseButtonPress, {100, h - 200}, Qt::LeftButton);
  for (int x = 110; x <= 300; x += 10)
    send(view, QEvent::MouseMove, {double(x), h - 200 - (x - 100) / 2.0}, Qt::LeftButton);
  send(view, QEvent::MouseButtonRelease, {300, h - 300}, Qt::NoButton);
  clock.advance(0.2);
  ASSERT_TRUE(z.saveSheet());

  QDir sheetsDir(dir.path() + "/Zazez/Sheets");
  auto folders = sheetsDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  QFile file(sheetsDir.filePath(folders[0] + "/sheet.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  auto saved = sheets::Sheet::fromJson(file.readAll().toStdString());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->strokes.size(), 1u);
  const auto& stroke = saved->strokes[0];
  EXPECT_EQ(stroke.tool, DrawingTool::pencil);
  ASSERT_GE(stroke.points.size(), 2u);
  EXPECT_DOUBLE_EQ(stroke.points.front().x, 100);
  EXPECT_DOUBLE_EQ(stroke.points.front().y, 200);
  EXPECT_DOUBLE_EQ(stroke.points.back().x, 300);
  EXPECT_DOUBLE_EQ(stroke.points.back().y, 300);

  view.model.undo();
  EXPECT_TRUE(view.model.strokes().empty());
  EXPECT_TRUE(view.model.isDirty());
}

}  // namespace canvas_controller_test
}  // namespace shell
