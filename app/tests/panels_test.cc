#include "app/panels/Panels.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <vector>

#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace panels_test {

class KeyCounter : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++presses;
    return false;
  }
};

TEST(PanelsWindows, HintsMouseAndKeys) {
  apptest::ensureApp();
  platform::FakeWindows windows;
  Panels panels(windows, ScreenSpace{900}, std::make_unique<QWidget>());
  EXPECT_EQ(windows.marked.size(), static_cast<size_t>(kPanelCount));  // every panel, before it shows
  for (int i = 0; i < kPanelCount; ++i) {
    auto p = static_cast<Panel>(i);
    bool lets = p == Panel::key || p == Panel::hint || p == Panel::cheat || p == Panel::reaction;
    EXPECT_EQ(panels.ignoresMouse(p), lets) << i;
    EXPECT_FALSE(panels.isVisible(p));
    EXPECT_EQ(panels.widget(p)->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus), p != Panel::key) << i;
    // Never the active window, a panel that takes the pointer shows its help all the same.
    if (p != Panel::key && p != Panel::overlay)
      EXPECT_TRUE(panels.widget(p)->testAttribute(Qt::WA_AlwaysShowToolTips)) << i;
  }
  // On X a window transparent for input gets no keys: the key panel passes the pointer otherwise.
  EXPECT_FALSE(panels.widget(Panel::key)->windowFlags().testFlag(Qt::WindowTransparentForInput));
  panels.setIgnoresMouse(Panel::overlay, true);
  EXPECT_TRUE(panels.ignoresMouse(Panel::overlay));
  EXPECT_TRUE(panels.widget(Panel::overlay)->windowFlags().testFlag(Qt::WindowTransparentForInput));

  panels.setFrame(Panel::zazez, {1340, 321, 100, 258});
  EXPECT_EQ(panels.widget(Panel::zazez)->geometry(), QRect(1340, 321, 100, 258));
  panels.setFrame(Panel::hint, {0, 0, 520, 48});  // y up: at the bottom of the screen
  EXPECT_EQ(panels.widget(Panel::hint)->geometry(), QRect(0, 852, 520, 48));

  auto target = std::make_unique<QWidget>();
  KeyCounter counter;
  target->installEventFilter(&counter);
  panels.setKeyTarget(target.get());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, "e");
  QCoreApplication::sendEvent(panels.widget(Panel::key), &press);
  EXPECT_EQ(counter.presses, 1);
  target.reset();  // gone: keys are swallowed
  QKeyEvent again(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, "e");
  QCoreApplication::sendEvent(panels.widget(Panel::key), &again);
  EXPECT_TRUE(again.isAccepted());
}

int raises = 0;
void countRaises(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains("raise()")) ++raises;
}

// Pieces fronted together every frame of a slide are raised only when their order changes.
TEST(PanelsWindows, FrontingInTheSameOrderRaisesNothing) {
  apptest::ensureApp();
  platform::FakeWindows windows;
  Panels panels(windows, ScreenSpace{900}, std::make_unique<QWidget>());
  auto was = qInstallMessageHandler(countRaises);
  const Panel pieces[] = {Panel::stack, Panel::archiveEdge, Panel::searchEdge};
  struct Case {
    std::vector<Panel> front;
    bool raised;
  } cases[] = {
      {{pieces[0], pieces[1], pieces[2]}, true},   // shown
      {{pieces[0], pieces[1], pieces[2]}, false},  // the same order again
      {{pieces[0], pieces[1], pieces[2]}, false},
      {{pieces[1], pieces[0], pieces[2]}, true},  // the archive tab now behind the stack
      {{pieces[2]}, false},                       // already frontmost
      {{pieces[0]}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    raises = 0;
    panels.orderFront(cases[i].front);
    EXPECT_EQ(raises > 0, cases[i].raised) << i;
  }
  raises = 0;
  panels.orderFront(Panel::searchEdge);  // one panel alone is always raised
  EXPECT_GT(raises, 0);
  qInstallMessageHandler(was);
}

}  // namespace panels_test
}  // namespace shell
