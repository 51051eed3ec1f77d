// The application's own questions (quitting with changes the folder can't take, a recovered sheet,
// a removal) in the look of its other sheets: the settings' paper, its buttons, the answer chosen
// by the button pressed, Escape or closing counting as the last.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/look/Paper.h"
#include "app/look/PaperButton.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace alert_look_test {

class AlertLook : public ShellFixture {};

TEST_F(AlertLook, QuestionsAreSheetsInThePaperLook) {
  make();
  zazez->standIns().runAlert = nullptr;
  const shell::Alert quit{"Quit without saving this sheet?",
                          "If you quit now, the changes it couldn't save are lost.",
                          {"Quit Anyway", "Cancel"}};
  shell::Alert remove{"Delete “Ideas”?", "Its sheets go to the Trash.", {"Delete", "Keep", "Cancel"}, true};
  struct Case {
    const shell::Alert& alert;
    std::function<void(QMessageBox&)> answer;
    // Index into the alert's buttons of the answer expected back.
    size_t want;
  };
  auto press = [](const char* title) {
    return [title](QMessageBox& box) {
      for (auto* b : box.buttons())
        if (b->text() == title) b->click();
    };
  };
  // Escape and closing give the last index: 1 of the two buttons in `quit`, 2 of the three in
  // `remove`.
  const Case cases[] = {
      {quit, press("Quit Anyway"), 0},
      {quit, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
      {remove, press("Keep"), 1},
      {remove, [](QMessageBox& box) { box.close(); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert.message + " " + std::to_string(c.want));
    bool seen = false;
    // Context of the timers: destroyed at the end of each round, it cancels a `look` still
    // pending, which would otherwise run with references to locals that are gone.
    QObject guard;
    std::function<void()> look = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The box may not be up at the first turn, so `look` posts itself again every 20 ms until it
      // is visible.
      if (!box || !box->isVisible()) {
        QTimer::singleShot(20, &guard, look);
        return;
      }
      seen = true;
      EXPECT_EQ(box->palette().color(QPalette::Window), look::paper::tint(look::paper::page)) << "the paper";
      EXPECT_EQ(box->text().toStdString(), c.alert.message);
      ASSERT_EQ(box->buttons().size(), c.alert.buttons.size());
      for (auto* b : box->buttons()) {
        auto* paper = dynamic_cast<look::paper::Button*>(b);
        ASSERT_TRUE(paper) << b->text().toStdString() << " is a paper button";
        bool first = b->text().toStdString() == c.alert.buttons.front();
        EXPECT_EQ(paper->look(), first ? look::paper::ButtonStyle::pill : look::paper::ButtonStyle::outline);
        if (first && c.alert.destructive)
          EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(0xdd, 0x33, 0x33)) << "in red";
      }
      c.answer(*box);
    };
    // Posted before the call because `alert` returns only once answered; the timer fires in the
    // event loop that runs while the box is up.
    QTimer::singleShot(0, &guard, look);
    EXPECT_EQ(zazez->alert(c.alert), c.want);
    // Without this, an alert that returned the wanted index and showed no box would pass, the
    // checks in `look` never having run.
    EXPECT_TRUE(seen);
  }
}

}  // namespace alert_look_test
}  // namespace shelltest
