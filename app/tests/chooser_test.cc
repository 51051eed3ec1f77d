// The choosers the application opens, as a user types into them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/platform/Choosers.h"
#include "app/tests/qt_support.h"

namespace chooser_test {

// A leading ~/ turns into the home folder, so ~/Zazez becomes the home path plus /Zazez; a lone ~
// or one inside a name stays as typed.
TEST(Chooser, TypedTildeIsTheHomeFolder) {
  apptest::ensureApp();
  std::unique_ptr<QFileDialog> dialog(
      platform::makeChooser({"Choose a Folder", "Where the sheets go.", "Use This Folder"}, {}, nullptr));
  // Qt gives the field this object name in its own dialog; a native one has no such child.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(name);
  struct Case {
    QString typed, shown;
  } cases[] = {
      {"~/Zazez", QDir::homePath() + "/Zazez"},
      {"~", "~"},
      {"Zazez~/x", "Zazez~/x"},
  };
  for (const auto& c : cases) {
    name->clear();
    QTest::keyClicks(name, c.typed);
    EXPECT_EQ(name->text(), c.shown) << c.typed.toStdString();
  }
}

}  // namespace chooser_test
