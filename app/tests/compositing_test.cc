// A desktop without a compositing manager: panels shaped to what they draw and the sheet over a
// picture of the desktop taken as the panel opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "app/canvas/CanvasView.h"
#include "app/export/ExportPanel.h"
#include "app/importing/ImportPanel.h"
#include "app/panels/InputShape.h"
#include "app/panels/Panels.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"
#include "app/tests/shell_fixture.h"
#include "app/welcome/QuestTour.h"

namespace shelltest {
namespace compositing_test {

using shell::Panel;

TEST(DrawnShape, RowsOfRunsWithEqualRowsMerged) {
  QImage drawn(10, 6, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  QPainter p(&drawn);
  p.fillRect(QRect(1, 0, 3, 3), Qt::black);             // rows 0–2: one run, one band
  p.fillRect(QRect(6, 0, 2, 2), Qt::black);             // rows 0–1 a second run, so row 2 starts a band
  p.fillRect(QRect(0, 4, 10, 1), QColor(0, 0, 0, 10));  // a faint fringe shows nothing
  p.fillRect(QRect(9, 5, 1, 1), QColor(0, 0, 0, 128));
  p.end();
  std::vector<QRect> want{{1, 0, 3, 2}, {6, 0, 2, 2}, {1, 2, 3, 1}, {9, 5, 1, 1}};
  EXPECT_EQ(look::drawnRuns(drawn), want);
  drawn.fill(Qt::transparent);
  EXPECT_TRUE(look::drawnRuns(drawn).empty());
}

class Compositing : public ShellFixture {
 protected:
  void SetUp() override {
    make();
    zazez->standIns().grabDesktop = [this] {
      ++grabs;
      // Our own windows are out of the picture while it is taken.
      mixedIn |= !zazez->panels()->outOfSight();
      QImage picture(1440, 900, QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::darkCyan);
      return picture;
    };
  }
  int grabs = 0;
  bool mixedIn = false;
};

TEST_F(Compositing, WithoutOneTheSheetShowsTheDesktopTakenOnOpening) {
  windows.compositor.on = false;
  zazez->start();
  open();
  EXPECT_EQ(grabs, 1);
  EXPECT_FALSE(mixedIn);
  EXPECT_FALSE(zazez->panels()->outOfSight()) << "back once it is taken";
  EXPECT_FALSE(zazez->canvas().backdrop().isNull());
  EXPECT_TRUE(zazez->hintLine().text() && zazez->hintLine().text()->find("compositor") != std::string::npos)
      << "told once";
  EXPECT_EQ(defaults->boolean("compositorHintShown"), true);

  zazez->slide(0);
  clock.advance(2);
  EXPECT_TRUE(zazez->canvas().backdrop().isNull()) << "shut, the picture goes";
  zazez->hintLine().clear();
  open();
  EXPECT_EQ(grabs, 2) << "taken again at each opening";
  EXPECT_FALSE(zazez->hintLine().text() && zazez->hintLine().text()->find("compositor") != std::string::npos)
      << "told only once";

  // A compositing manager arriving makes the sheet see-through again.
  windows.compositor.set(true);
  EXPECT_TRUE(zazez->canvas().backdrop().isNull());
  EXPECT_TRUE(zazez->panels()->composited());
  zazez->slide(0);
  clock.advance(2);
  open();
  EXPECT_EQ(grabs, 2) << "nothing taken while one runs";
}

// The picture is taken while the panel slides out, so our windows do not step out of sight once its
// tools show: a click on one then went to the window beneath, and the first stroke never came.
TEST_F(Compositing, ThePictureIsTakenAsThePanelSlidesNotOnceItsToolsShow) {
  windows.compositor.on = false;
  zazez->start();
  for (int round = 0; round < 2; ++round) {
    zazez->slide(1);
    bool outWhileOpen = false;
    for (int frame = 0; frame < 120; ++frame) {
      clock.advance(1.0 / 60);
      outWhileOpen |= zazez->slider().isOpen() && zazez->panels()->outOfSight();
    }
    EXPECT_TRUE(zazez->slider().isOpen());
    EXPECT_EQ(grabs, round + 1);
    EXPECT_FALSE(mixedIn);
    EXPECT_FALSE(outWhileOpen) << round;
    EXPECT_FALSE(zazez->canvas().backdrop().isNull());
    EXPECT_TRUE(zazez->panels()->isVisible(Panel::overlay));
    zazez->slide(0);
    clock.advance(2);
  }
}

TEST_F(Compositing, PanelsFollowTheManagersComingsAndGoings) {
  zazez->start();
  auto* panels = zazez->panels();
  EXPECT_TRUE(panels->composited());
  open();
  EXPECT_EQ(grabs, 0);
  // Gone while the sheet shows: the sheet steps aside so the picture holds what is beneath it.
  windows.compositor.set(false);
  EXPECT_FALSE(panels->composited());
  EXPECT_FALSE(panels->isVisible(Panel::overlay));
  clock.advance(0.3);
  EXPECT_EQ(grabs, 1);
  EXPECT_FALSE(zazez->canvas().backdrop().isNull());
  EXPECT_TRUE(panels->isVisible(Panel::overlay));
  windows.compositor.set(true);
  EXPECT_TRUE(panels->composited());
  EXPECT_TRUE(zazez->canvas().backdrop().isNull());
  // Taken down, the panels stop listening.
  zazez.reset();
  EXPECT_FALSE(windows.compositor.told) << "no listener left behind";
}

// However the manager's going meets the layout, the sheet that cannot be seen through never shows
// before its picture is there: it would show black over the whole screen. Coming back, it shows again.
TEST_F(Compositing, TheSheetWaitsForItsPictureWhateverHappensMeanwhile) {
  enum class Meanwhile { nothing, toolTaken, toolPutAway, managerBack };
  for (Meanwhile meanwhile :
       {Meanwhile::nothing, Meanwhile::toolTaken, Meanwhile::toolPutAway, Meanwhile::managerBack}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    windows.compositor.on = true;
    make();
    zazez->standIns().grabDesktop = [this] {
      ++grabs;
      return QImage(1440, 900, QImage::Format_ARGB32_Premultiplied);
    };
    zazez->start();
    auto* panels = zazez->panels();
    open();
    windows.compositor.set(false);
    switch (meanwhile) {
      case Meanwhile::nothing:
        break;
      case Meanwhile::toolTaken:
        zazez->pickTool(shell::DrawingTool::gelPen);
        break;
      case Meanwhile::toolPutAway:
        zazez->putToolAway();
        break;
      case Meanwhile::managerBack:
        windows.compositor.set(true);
        break;
    }
    EXPECT_EQ(panels->isVisible(Panel::overlay), meanwhile == Meanwhile::managerBack)
        << "without a manager, only with its picture";
    clock.advance(0.3);
    EXPECT_TRUE(panels->isVisible(Panel::overlay));
    EXPECT_EQ(zazez->canvas().backdrop().isNull(), panels->composited());
  }
}

// Our windows other than the panels (the settings, a dialog) cannot leave the picture: once one that
// is in it goes or moves, the picture is taken again, or the sheet would keep showing it there.
TEST_F(Compositing, AWindowOfOursInThePictureIsTakenOutOnceItGoes) {
  windows.compositor.on = false;
  zazez->start();
  QWidget settings;
  settings.setGeometry(300, 200, 820, 580);
  settings.show();
  open();
  ASSERT_EQ(grabs, 1);
  settings.move(320, 200);
  QApplication::processEvents();
  clock.advance(0.3);
  EXPECT_EQ(grabs, 2) << "moved";
  settings.hide();
  clock.advance(0.3);
  EXPECT_EQ(grabs, 3) << "gone";
  EXPECT_FALSE(zazez->panels()->outOfSight());
  EXPECT_TRUE(zazez->panels()->isVisible(Panel::overlay));
  // Not in the picture, it changes nothing.
  settings.show();
  clock.advance(0.3);
  settings.hide();
  clock.advance(0.3);
  EXPECT_EQ(grabs, 3);
}

// The tour's card and the export panel, windows of their own, and the import panel, whose drawing is
// its view's, are shaped to what they draw whenever the panels are, and stay out of the desktop's
// picture with them.
TEST_F(Compositing, CardsOfOurOwnGoWithThePanels) {
  windows.compositor.on = false;
  zazez->start();
  zazez->startQuests(welcome::Quest::open, false);
  open();
  zazez->showExport();
  zazez->services().importPanel().show(importing::Source::sheets);
  std::vector<QWidget*> cards{zazez->welcome().questPanel(), zazez->exportDesk().panel(),
                              zazez->panels()->widget(Panel::import)};
  for (bool composited : {false, true, false}) {
    SCOPED_TRACE(composited);
    windows.compositor.set(composited);
    for (QWidget* card : cards) {
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(look::followsDrawnShape(*card), !composited);
    }
  }
  bool cardsAway = false;
  zazez->standIns().grabDesktop = [&] {
    cardsAway = true;
    for (QWidget* card : cards) cardsAway &= look::outOfSight(*card);
    return QImage(1440, 900, QImage::Format_ARGB32_Premultiplied);
  };
  clock.advance(1);
  EXPECT_TRUE(cardsAway);
  for (QWidget* card : cards) EXPECT_FALSE(look::outOfSight(*card)) << "back once taken";
}

// On a display of its own without a compositing manager (screen_e2e.py runs these): the shape X
// holds for a card of ours, a rounded one whose corners would show black.
class ShapesOnX : public ::testing::Test {
 protected:
  class Card : public QWidget {
   public:
    Card() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
      setAttribute(Qt::WA_TranslucentBackground);
      setAttribute(Qt::WA_ShowWithoutActivating);
      setGeometry(40, 40, 120, 80);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::darkRed);
      p.drawRoundedRect(rect(), 24, 24);
    }
  };

  void SetUp() override {
    apptest::ensureApp();
    if (!std::getenv("VOVA_SHAPE_SCREEN") || QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs a display of its own";
  }
  static bool empty(QWidget& w) {
    QApplication::processEvents();
    return w.internalWinId() && look::shapeOnScreen(w).empty();
  }
  // Shaped to what it draws: its middle shows, its corner does not.
  static bool drawn(QWidget& w) {
    return QTest::qWaitFor([&] {
      QRegion shape;
      for (const QRect& r : look::shapeOnScreen(w)) shape += r;
      return shape.contains(QPoint(60, 40)) && !shape.contains(QPoint(0, 0));
    });
  }
};

// A card made, drawn again or given a new native window while our windows are out of sight stays
// out of sight until they come back, then shows what it draws.
TEST_F(ShapesOnX, WhatIsMadeOrDrawnOutOfSightStaysOutOfIt) {
  enum class Meanwhile { firstShown, nativeWindowRemade, drawnAgain, plainWindowFirstShown };
  for (Meanwhile meanwhile : {Meanwhile::firstShown, Meanwhile::nativeWindowRemade, Meanwhile::drawnAgain,
                              Meanwhile::plainWindowFirstShown}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    auto card = std::make_unique<Card>();
    bool follows = meanwhile != Meanwhile::plainWindowFirstShown;
    if (follows) look::followDrawnShape(*card, true);
    if (meanwhile == Meanwhile::nativeWindowRemade || meanwhile == Meanwhile::drawnAgain) {
      card->show();
      ASSERT_TRUE(drawn(*card));
    }
    if (meanwhile == Meanwhile::nativeWindowRemade) {
      // As the search panel's flags change as it starts: its native window is made again.
      card->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
      ASSERT_EQ(card->internalWinId(), 0u);
    }
    look::setOutOfSight(*card, true);
    card->show();
    card->update();
    QTest::qWait(100);
    EXPECT_TRUE(empty(*card)) << "nothing of it shows";
    look::setOutOfSight(*card, false);
    if (follows) {
      look::followDrawnShape(*card, true);
      EXPECT_TRUE(drawn(*card)) << "back, it shows what it draws";
    }
  }
}

// Without a compositing manager a new native window shows whole, black where it draws nothing:
// a card shows nothing until its drawing has shaped it.
TEST_F(ShapesOnX, ACardShowsNothingBeforeItsDrawingShapesIt) {
  Card card;
  look::followDrawnShape(card, true);
  card.show();
  EXPECT_TRUE(card.internalWinId() && look::shapeOnScreen(card).empty());
  EXPECT_TRUE(drawn(card));
}

// The hint line given the mouse for its button, then widened for a longer line, takes clicks over
// all of it: X kept the input shape of its old size, and a click on the button at the far end of
// the line went through to the sheet and drew a dot.
TEST_F(ShapesOnX, APanelGivenTheMouseTakesItOverItsWholeNewSize) {
  platform::FakeWindows windows;
  shell::Panels panels(windows, shell::ScreenSpace{900}, std::make_unique<QWidget>());
  QWidget& hint = *panels.widget(Panel::hint);
  auto takes = [&](QPoint at) {
    QApplication::processEvents();
    QRegion input;
    for (const QRect& r : look::inputOnScreen(hint)) input += r;
    return input.contains(at);
  };
  panels.setFrame(Panel::hint, shell::Rect{100, 700, 200, 30});
  panels.orderFront(Panel::hint);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
  EXPECT_FALSE(takes(QPoint(20, 15))) << "a line without a button lets clicks through";
  panels.setIgnoresMouse(Panel::hint, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return takes(QPoint(20, 15)); }));
  panels.setFrame(Panel::hint, shell::Rect{100, 700, 520, 30});
  EXPECT_TRUE(QTest::qWaitFor([&] { return takes(QPoint(500, 15)); })) << "the button at the far end";
  panels.setIgnoresMouse(Panel::hint, true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !takes(QPoint(500, 15)) && !takes(QPoint(20, 15)); }));
}

// A question of ours kept on top stays over the full-screen sheet as the panels are raised again
// (the panel opening after it showed): with no window manager the sheet covered it and took the
// clicks meant for its buttons.
TEST_F(ShapesOnX, AWindowKeptOnTopStaysOverThePanels) {
  platform::FakeWindows windows;
  shell::Panels panels(windows, shell::ScreenSpace{900}, std::make_unique<QWidget>());
  panels.setFrame(Panel::overlay, shell::Rect{0, 0, 1440, 900});
  QWidget question;
  question.setWindowFlag(Qt::WindowStaysOnTopHint);
  question.resize(300, 120);
  question.show();
  question.raise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
  panels.orderFront(Panel::overlay);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panels.widget(Panel::overlay)));
  auto above = [&] {
    QApplication::processEvents();
    return look::stackedAbove(question, *panels.widget(Panel::overlay));
  };
  EXPECT_TRUE(QTest::qWaitFor(above)) << "the question over the sheet";
}

}  // namespace compositing_test
}  // namespace shelltest
