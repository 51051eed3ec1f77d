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
    refuse = c.refuse;
    QMimeData data;
    data.setData(c.type, "x");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
    EXPECT_EQ(spots.back(), c.accepted) << c.name;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    int before = taken;
    QCoreApplication::sendEvent(&panel, &drop);
    EXPECT_EQ(taken - before, c.accepted ? 1 : 0) << c.name;
    EXPECT_FALSE(spots.back()) << c.name;
  }
}

}  // namespace drop_target_test
}  // namespace shell
