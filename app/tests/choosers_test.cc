// Every file chooser the app opens: a short title, its long message as a label inside it, starting
// at home, in the user's documents or beside the folder last used, never in the folder the app was
// started from, and centred over the window it came from, or over the screen when that is only an
// edge piece.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/settings/SettingsWindow.h"
#include "app/shell/Attaching.h"
#include "app/shell/ExportDesk.h"
#include "app/tests/shell_fixture.h"
#include "app/vaults/ObsidianVaults.h"

namespace shell {
namespace choosers_test {

// What a chooser showed.
struct Seen {
  QString title, message, start;
  QWidget* parent = nullptr;
  QRect frame;
};

Seen seen(QFileDialog& dialog) {
  auto* words = dialog.findChild<QLabel*>("chooserMessage");
  return {dialog.windowTitle(), words ? words->text() : QString(), dialog.directory().absolutePath(),
          dialog.parentWidget(), dialog.geometry()};
}

// A title of a few words, not a sentence.
bool short_(const QString& title) {
  return !title.isEmpty() && title.size() <= 32 && !title.contains('.') && !title.contains(':') &&
         !title.contains(';');
}

class Choosers : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Started from a folder of its own: no chooser may start there.
    before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  }
  void TearDown() override {
    QDir::setCurrent(before);
    ShellFixture::TearDown();
  }
  // Runs `open`, which shows a modal chooser, and cancels it once it is up, noting what it showed.
  Seen modal(const std::function<void()>& open) {
    Seen got;
    bool found = false;
    std::function<void()> look = [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          dialog && dialog->isVisible()) {
        got = seen(*dialog);
        found = true;
        dialog->reject();
        return;
      }
      QTimer::singleShot(20, look);
    };
    QTimer::singleShot(20, look);
    open();
    EXPECT_TRUE(found);
    return got;
  }
  void expectStart(const Seen& got, const char* name) {
    EXPECT_NE(QDir(got.start).canonicalPath(), QDir(elsewhere.path()).canonicalPath()) << name;
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_TRUE(got.start == home || got.start == documents ||
                got.start == QDir(QString::fromStdString(root)).absolutePath() ||
                QDir(QString::fromStdString(root)).absolutePath().startsWith(got.start))
        << name << " starts in " << got.start.toStdString();
  }
  static QPoint centre(const QRect& r) { return r.center(); }

  QTemporaryDir elsewhere;
  QString before;
};

TEST_F(Choosers, FolderChoosersAreShortTitledStartAtHomeAndStandOverTheirWindow) {
  install({{"Ideas", workspaceFolder("Ideas")}});
  make().start();
  zazez->standIns().chooseFolder = nullptr;
  zazez->openSettings(settings::Section::folder);
  QWidget& window = zazez->settingsWindow()->window();
  window.show();
  QApplication::setActiveWindow(&window);
  // An edge piece at the bottom left of the screen, as the panel's tabs are.
  QWidget tab;
  tab.setGeometry(0, QGuiApplication::primaryScreen()->availableGeometry().bottom() - 40, 40, 40);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

  struct Case {
    const char* name;
    QWidget* active;
    std::function<void()> open;
    const char* message;
  };
  vaults::ObsidianVaults vaults(*defaults);
  const Case cases[] = {
      {"add workspace from the settings", &window, [&] { zazez->addWorkspace(); }, "a new workspace"},
      {"add workspace from an edge tab", &tab, [&] { zazez->addWorkspace(); }, "a new workspace"},
      {"moving the workspace", &window, [&] { zazez->moveWorkspace(); }, "Choose where to move Ideas"},
      {"an Obsidian vault", &window, [&] { (void)vaults.chooseVault(nullptr); }, "Obsidian vault"},
  };
  for (const auto& c : cases) {
    c.active->show();
    QApplication::setActiveWindow(c.active);
    const Seen got = modal(c.open);
    EXPECT_TRUE(short_(got.title)) << c.name << ": " << got.title.toStdString();
    EXPECT_TRUE(got.message.contains(c.message)) << c.name << ": " << got.message.toStdString();
    expectStart(got, c.name);
    if (c.active == &window) {
      EXPECT_EQ(got.parent, &window) << c.name;
      EXPECT_LE((centre(got.frame) - window.frameGeometry().center()).manhattanLength(), 4) << c.name;
    } else {
      // Too small to stand over: the middle of the screen, not its corner.
      EXPECT_LE((centre(got.frame) - screen.center()).manhattanLength(), 4) << c.name;
    }
  }
}

// The workspace's folder choosers start in the user's documents, not beside the workspace in use;
// without a documents folder, at home.
TEST_F(Choosers, FolderChoosersStartInTheDocumentsFolder) {
  install({{"Ideas", workspaceFolder("Ideas")}});
  make().start();
  zazez->standIns().chooseFolder = nullptr;
  QTemporaryDir config;
  const QString documents = config.path() + "/My Documents";
  ASSERT_TRUE(QDir().mkpath(documents));
  QFile dirs(config.path() + "/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
  dirs.close();
  const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"moving the workspace", [&] { zazez->moveWorkspace(); }},
      {"adding a workspace", [&] { zazez->addWorkspace(); }},
  };
  for (const auto& c : cases) EXPECT_EQ(modal(c.open).start.toStdString(), documents.toStdString()) << c.name;
  ASSERT_TRUE(QDir(documents).removeRecursively());
  EXPECT_EQ(modal([&] { zazez->moveWorkspace(); }).start.toStdString(), QDir::homePath().toStdString())
      << "no documents folder";
  if (configBefore.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", configBefore);
}

TEST_F(Choosers, ThePanelsChoosersAreShortTitledWithTheirMessageInside) {
  make().start();
  open();
  zazez->attacher().attach();
  ASSERT_TRUE(zazez->attacher().chooser());
  Seen attach = seen(*zazez->attacher().chooser());
  EXPECT_EQ(attach.title, "Attach Files");
  EXPECT_TRUE(attach.message.startsWith("Pictures are taped onto the sheet"));
  expectStart(attach, "attach");
  zazez->attacher().chooser()->reject();
  QApplication::processEvents();

  // The pen in hand goes away as the dialog opens; the hint doesn't send the user away from it.
  zazez->pickTool(DrawingTool::gelPen);
  zazez->exportDesk().saveWithPanel(
      "Notes.md", ExportDesk::FileType{"Markdown (*.md)", "md"},
      "The sheet's words as Markdown, its pictures in a folder beside it.", [](const std::string&) {},
      [](const std::string&) { return true; });
  ASSERT_TRUE(zazez->exportDesk().savePanel());
  EXPECT_FALSE(zazez->state().tool());
  auto hint = zazez->hintLine().text();
  EXPECT_FALSE(
      hint && (hint->find("come back") != std::string::npos || hint->find("Tools away") != std::string::npos))
      << *hint;
  Seen save = seen(*zazez->exportDesk().savePanel());
  EXPECT_EQ(save.title, "Save as Markdown");
  EXPECT_TRUE(save.message.startsWith("The sheet's words as Markdown"));
  EXPECT_NE(QDir(save.start).canonicalPath(), QDir(elsewhere.path()).canonicalPath());
  zazez->exportDesk().savePanel()->reject();
  QApplication::processEvents();
}

}  // namespace choosers_test
}  // namespace shell
