/*
 * Sends made-up drag events to a plain widget and checks how the DropTarget attached to it
 * answers. The target is built with the widget and a list of formats, and the events go to the
 * widget, so the target has to catch them there. One test varies the format and the answer of the
 * accepts callback; the other varies the offered actions and the held keys. Lambdas record each
 * drop taken and each change of highlight in local variables, which the checks read after each
 * event.
 */
#include "app/panels/DropTarget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "app/tests/qt_support.h"

namespace shell {
namespace drop_target_test {

TEST(DropTarget, TakesOnlyTheKindsItKnowsAndWhatItsTestAccepts) {
  apptest::ensureApp();
  QWidget panel;
  auto* target = new DropTarget(&panel, {QStringLiteral("image/png"), QStringLiteral("text/uri-list")});
  // A QWidget refuses drops until told otherwise, so this shows that building the target switched
  // them on.
  EXPECT_TRUE(panel.acceptDrops());
  bool refuse = false;
  std::vector<bool> spots;
  int taken = 0;
  target->accepts = [&](const QMimeData&, QObject*) { return !refuse; };
  target->targeted = [&](bool on) { spots.push_back(on); };
  target->take = [&](const QMimeData&, QPointF) { return ++taken, true; };

  struct Case {
    const char* name;
    QString type;
    bool refuse;
    bool accepted;
  };
  const Case cases[] = {
      {"a known kind", QStringLiteral("text/uri-list"), false, true},
      {"an unknown kind", QStringLiteral("application/x-other"), false, false},
      {"refused by the test", QStringLiteral("image/png"), true, false},
  };
  for (const Case& c : cases) {
    // The accepts lambda reads this variable by reference, so it must be set before the enter
    // event is sent.
    refuse = c.refuse;
    QMimeData data;
    data.setData(c.type, "x");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
    // back() needs a non-empty list. The accepted case runs first and leaves entries for the
    // refused ones to read.
    EXPECT_EQ(spots.back(), c.accepted) << c.name;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    int before = taken;
    QCoreApplication::sendEvent(&panel, &drop);
    EXPECT_EQ(taken - before, c.accepted ? 1 : 0) << c.name;
    EXPECT_FALSE(spots.back()) << c.name;
  }
}

// A drop on a panel is always a copy: told it moved, the source would delete what it handed over.
TEST(DropTarget, TakesADragAsACopyWhateverItProposes) {
  apptest::ensureApp();
  QWidget panel;
  auto* target = new DropTarget(&panel, {QStringLiteral("text/plain")});
  int taken = 0;
  target->take = [&](const QMimeData&, QPointF) { return ++taken, true; };
  QMimeData data;
  data.setText(QStringLiteral("dragged words"));
  struct Case {
    const char* name;
    Qt::DropActions offered;
    Qt::KeyboardModifiers held;
    bool accepted;
  };
  // With Shift held Qt proposes a move, which the target must turn into a copy. An offer of a move
  // alone holds no copy to choose, so it is refused.
  const Case cases[] = {
      {"copy or move, shift held for a move", Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, true},
      {"copy or move", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier, true},
      {"a move only", Qt::MoveAction, Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    QDragEnterEvent enter(QPoint(5, 5), c.offered, &data, Qt::LeftButton, c.held);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
    QDragMoveEvent move(QPoint(6, 6), c.offered, &data, Qt::LeftButton, c.held);
    QCoreApplication::sendEvent(&panel, &move);
    EXPECT_EQ(move.isAccepted(), c.accepted) << c.name;
    QDropEvent drop(QPointF(6, 6), c.offered, &data, Qt::LeftButton, c.held);
    int before = taken;
    QCoreApplication::sendEvent(&panel, &drop);
    EXPECT_EQ(taken - before, c.accepted ? 1 : 0) << c.name;
    if (!c.accepted) continue;
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << c.name;
    EXPECT_EQ(move.dropAction(), Qt::CopyAction) << c.name;
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << c.name;
  }
}

}  // namespace drop_target_test
}  // namespace shell
