// What the controller gives the canvas's context menu, and how its alerts answer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <QClipboard>
#include <QGuiApplication>

#include "app/canvas/CanvasView.h"
#include "app/export/SheetExport.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/platform/FileOpener.h"
#include "app/services/Outside.h"
#include "app/sheets/AttachedFiles.h"
#include "app/shell/Services.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace controller_menu_test {

class ControllerMenu : public shelltest::ShellFixture {
 protected:
  ControllerMenu() {
    make();
    zazez->start();
  }
  ~ControllerMenu() override { openedOutsideHook = nullptr; }
};

TEST_F(ControllerMenu, ColourItemsGetSwatchesAndOpeningElsewhereTucksThePanel) {
  auto& view = zazez->canvas();
  ASSERT_TRUE(view.drawSwatch);
  for (bool chosen : {false, true}) {
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      view.drawSwatch(p, QRectF(0, 0, 14, 14), QColor(255, 0, 0), chosen);
    }
    EXPECT_EQ(image.pixelColor(7, 7), QColor(255, 0, 0)) << chosen;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "a circle inset from the corners";
  }

  // The delegate points the hook at the controller; the canvas calls it after opening elsewhere.
  openedOutsideHook = [this] { zazez->closeForOutside(); };
  open();
  ASSERT_TRUE(zazez->slider().isOpen());
  view.model.afterOpenedOutside();
  clock.advance(2);
  EXPECT_FALSE(zazez->slider().isOpen());

  // So does a file kept with the sheet, once the desktop was asked to open it.
  struct Opener : platform::FileOpener {
    std::vector<std::string> asked;
    bool open(const std::string& path) override {
      asked.push_back(path);
      return true;
    }
  } opener;
  open();
  ASSERT_TRUE(zazez->slider().isOpen());
  sheets::AttachedFiles::openFile("/kept/report.pdf", opener);
  clock.advance(2);
  EXPECT_EQ(opener.asked, std::vector<std::string>{"/kept/report.pdf"});
  EXPECT_FALSE(zazez->slider().isOpen());
}

// The menu's citation items cite what the core finds on the sheet, and "Save to Reader" is offered
// once Readwise is on and holds a token.
TEST_F(ControllerMenu, TheMenuCitesTheSheetAndOffersReaderWithAToken) {
  auto& m = zazez->canvas().model;
  m.setBounds({1000, 800});
  m.setView(false, 1, QPointF(0, 0));
  sheets::SheetImage page;
  page.id = core::Uuid::random();
  page.frame = {600, 300, 200, 120};
  page.link = "https://example.org/a";
  page.card = sheets::Card{};
  page.card->kind = sheets::Card::Kind::page;
  page.card->title = "A page";
  page.card->site = "example.org";
  m.setImages({page});
  auto titles = [](const std::optional<canvas::Menu>& menu) {
    std::vector<std::string> out;
    if (menu)
      for (const auto& item : *menu) out.push_back(item.title);
    return out;
  };
  auto has = [](const std::vector<std::string>& list, const std::string& title) {
    return std::find(list.begin(), list.end(), title) != list.end();
  };
  const auto cited = exporting::citations({page});
  ASSERT_TRUE(cited && cited->size() == 1u);

  auto onPaper = titles(m.contextMenu({100, 100}));
  EXPECT_TRUE(has(onPaper, "Copy All Citations")) << "empty paper of a sheet with a source";
  m.copyCitations(canvas::IndexSet{0});
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), cited->front());
  EXPECT_EQ(zazez->hintLine().text(), "Citation copied");

  defaults->setBool("readwiseOn", true);
  EXPECT_FALSE(has(titles(m.contextMenu({700, 360})), "Save to Reader")) << "no token";
  zazez->services().sharedOutside()->readwise.setToken("a token");
  EXPECT_TRUE(has(titles(m.contextMenu({700, 360})), "Save to Reader"));
  defaults->setBool("readwiseOn", false);
  EXPECT_FALSE(has(titles(m.contextMenu({700, 360})), "Save to Reader")) << "Readwise off";
  QGuiApplication::clipboard()->clear();
}

// With Zotero on the computer, showing an item in it tucks the panel away and sends the event.
TEST_F(ControllerMenu, ShowingAnItemInZoteroTucksThePanelAway) {
  // The desktop's answer to which application opens Zotero's links.
  const QString bin = QString::fromStdString(root) + "/bin";
  QDir().mkpath(bin);
  QFile mime(bin + "/xdg-mime");
  ASSERT_TRUE(mime.open(QIODevice::WriteOnly));
  mime.write("#!/bin/sh\necho zotero.desktop\n");
  mime.close();
  mime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + path);
  openedOutsideHook = [this] { zazez->closeForOutside(); };
  open();
  events.clear();
  zazez->canvas().model.hooks().onShowInZotero("ABCD1234");
  clock.advance(2);
  qputenv("PATH", path);
  EXPECT_FALSE(zazez->slider().isOpen());
  EXPECT_EQ(events, std::vector<std::string>{"zotero_opened"});
}

// Closing an alert counts as its last button; Escape closes it.
TEST_F(ControllerMenu, EscapeInAnAlertAnswersItsLastButton) {
  zazez->standIns().runAlert = nullptr;
  int escapes = 0;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (auto* box = QApplication::activeModalWidget()) {
      // Pressed again a moment later, Escape has done nothing: the first button ends the test.
      if (escapes++ == 0) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else if (auto* first = box->findChild<QAbstractButton*>()) {
        first->click();
      }
    }
  });
  press.start(100);
  EXPECT_EQ(zazez->alert({"Update links to “Roadmap”?", "", {"Just Once", "Always Update", "Don't Update"}}),
            2u);
  EXPECT_EQ(escapes, 1);
}

// A name from a folder or the service reads as typed in the dialog, never as markup.
TEST_F(ControllerMenu, AnAlertShowsNamesAsPlainText) {
  zazez->standIns().runAlert = nullptr;
  const QString name = "Leave \u201c<b>Team</b> &amp; co\u201d?",
                more = "<i>Ana</i> would have to invite you.";
  QStringList shown;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    auto* box = QApplication::activeModalWidget();
    if (!box) return;
    for (auto* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty() && label->textFormat() == Qt::PlainText) shown << label->text();
    if (auto* first = box->findChild<QAbstractButton*>()) first->click();
  });
  press.start(50);
  zazez->alert({name.toStdString(), more.toStdString(), {"Leave", "Cancel"}});
  shown.sort();
  EXPECT_EQ(shown, (QStringList{more, name}));
}

// The desktop's folder chooser, answered as a user would: a short title with the message inside,
// starting in the user's documents folder, else at home, with or without a workspace in use; never
// where the app happened to start.
TEST_F(ControllerMenu, TheFolderChooserStartsInTheDocumentsFolderOrAtHome) {
  zazez->standIns().chooseFolder = nullptr;
  QString startedIn = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(root));
  struct Seen {
    QString title, start, words;
  };
  std::optional<Seen> seen;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* words = dialog->findChild<QLabel*>(QStringLiteral("chooserMessage"));
    seen = Seen{dialog->windowTitle(), dialog->directory().absolutePath(),
                words && words->isVisibleTo(dialog) ? words->text() : QString()};
    dialog->reject();
  });
  answer.start(50);
  const std::string message =
      "Choose a folder for your zazez. A new empty folder is best, or one with a zazez already in it.";
  struct Case {
    const char* name;
    bool workspace;
    QString start;
  };
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString start = QFileInfo(documents).isDir() ? documents : QDir(QDir::homePath()).absolutePath();
  const Case cases[] = {
      {"no workspace yet", false, start},
      {"a workspace in use", true, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.workspace)
      install({{"Moodboards", workspaceFolder("Moodboards")}});
    else
      sheets::ZazezFolder::install(nullptr);
    seen.reset();
    EXPECT_EQ(zazez->chosenFolder(message, ZazezController::kZazezFolderTitle), std::nullopt);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, QStringLiteral("Choose a Folder for Your Zazez"));
    EXPECT_EQ(seen->words, QString::fromStdString(message));
    EXPECT_EQ(seen->start, c.start);
  }
  QDir::setCurrent(startedIn);
}

}  // namespace controller_menu_test
}  // namespace shell
