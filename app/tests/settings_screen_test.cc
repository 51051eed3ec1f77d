// The settings window on a real X display (settings_e2e.py runs it without and with a compositing
// manager, over a flat root colour): every section, signed out and then signed in against the
// loopback service through the Account section's own fields. What the user sees must be what the
// window draws: no black box the window does not draw itself, and every button, drop-down and
// switch that Qt's accessibility interface reports legible on the screen where it says the
// control stands, an open drop-down's list included, and so are the Sync section's sheets: the
// remote workspaces, the new one, the connected sheet, the four lists and the merge question.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <utility>

#include "app/account/AccountStore.h"
#include "app/settings/SettingsWindow.h"
#include "app/sync/SyncStart.h"
#include "app/synclists/ListForm.h"
#include "app/tests/fake_service.h"
#include "app/tests/shell_fixture.h"

namespace settings {
namespace settings_screen_test {

using apptest::waitUntil;

// A control as the accessibility interface reports it: what it is, its words and the part of it
// on the screen.
struct Control {
  QAccessible::Role role;
  QString name;
  QRect place;
};

std::vector<Control> controlsOf(QWidget& window) {
  std::vector<Control> found;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    const auto role = node->role();
    if (role == QAccessible::PushButton || role == QAccessible::ComboBox || role == QAccessible::CheckBox) {
      QRect place = node->rect();
      // Scrolled partly out of the page: only what shows.
      if (auto* widget = qobject_cast<QWidget*>(node->object()))
        place = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())
                    .intersected(
                        widget->visibleRegion().boundingRect().translated(widget->mapToGlobal(QPoint(0, 0))));
      QString name = node->text(QAccessible::Name);
      if (name.isEmpty() && node->object()) name = node->object()->objectName();
      found.push_back({role, name, place});
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(&window));
  return found;
}

int lightness(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Pixels inside `place`, less a margin of 3 that can show what lies around a control, that stand
// out from the colour most of it has: a label's words, a switch's outline and knob.
int standingOut(const QImage& shot, QRect place) {
  place = place.adjusted(3, 3, -3, -3);
  std::map<QRgb, int> counts;
  for (int y = place.top(); y <= place.bottom(); ++y)
    for (int x = place.left(); x <= place.right(); ++x) ++counts[shot.pixel(x, y)];
  QRgb ground = 0;
  int most = -1;
  for (auto [colour, n] : counts)
    if (n > most) ground = colour, most = n;
  int out = 0;
  for (auto [colour, n] : counts)
    if (std::abs(lightness(colour) - lightness(ground)) >= 60) out += n;
  return out;
}

// The 8 × 8 blocks inside `area` that are pure black on the screen but not in `drawn`, the same
// area as the window draws it itself (offset by `origin`).
std::vector<QPoint> blackBoxes(const QImage& shot, const QImage& drawn, const QRect& area, QPoint origin) {
  std::vector<QPoint> found;
  auto black = [](const QImage& image, int x0, int y0) {
    for (int y = y0; y < y0 + 8; ++y)
      for (int x = x0; x < x0 + 8; ++x)
        if (!image.valid(x, y) || (image.pixel(x, y) & 0xffffff) != 0) return false;
    return true;
  };
  for (int y = area.top(); y + 8 <= area.bottom() + 1; y += 4)
    for (int x = area.left(); x + 8 <= area.right() + 1; x += 4)
      if (black(shot, x, y) && !black(drawn, x - origin.x(), y - origin.y())) found.push_back({x, y});
  return found;
}

class SettingsOnScreen : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    if (!std::getenv("VOVA_SETTINGS_SCREEN") || QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs a display of its own";
  }
  // The whole screen once `area` of it has held still for a moment: the window has been drawn,
  // however busy the machine (the panel's keychain elsewhere never stops swinging).
  static QImage screen(const QRect& area) {
    QImage last;
    for (int tries = 0; tries < 50; ++tries) {
      QApplication::processEvents();
      QTest::qWait(tries ? 150 : 300);
      QImage shot =
          QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
      if (!last.isNull() && shot.copy(area) == last.copy(area)) return shot;
      last = shot;
    }
    return last;
  }
  static void keep(const QImage& shot, const QString& name) {
    if (const char* folder = std::getenv("VOVA_E2E_SHOTS")) shot.save(QString(folder) + "/" + name + ".png");
  }
  // The window on the screen against its own drawing, and each of its controls.
  void look(QWidget& window, const QString& name) {
    const QRect frame = window.geometry();
    const QImage shot = screen(frame);
    keep(shot, name);
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto boxes = blackBoxes(shot, drawn, frame, frame.topLeft());
    EXPECT_TRUE(boxes.empty()) << name.toStdString() << ": black at " << boxes.front().x() << ","
                               << boxes.front().y();
    for (const Control& c : controlsOf(window)) {
      if (c.place.width() < 12 || c.place.height() < 12) continue;
      EXPECT_GE(standingOut(shot, c.place), 12)
          << name.toStdString() << ": control " << int(c.role) << " \"" << c.name.toStdString()
          << "\" is not legible at " << c.place.x() << "," << c.place.y() << " " << c.place.width() << "x"
          << c.place.height();
    }
  }
  // Opens the first drop-down of the page and looks at its list on the screen.
  void lookAtList(QWidget& page, const QString& name) {
    auto* box = page.findChild<QComboBox*>();
    ASSERT_TRUE(box) << name.toStdString();
    box->showPopup();
    QWidget* list = box->view()->window();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }, 5));
    const QRect frame = list->geometry();
    const QImage shot = screen(frame);
    keep(shot, name);
    const QImage drawn = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto boxes = blackBoxes(shot, drawn, frame, frame.topLeft());
    EXPECT_TRUE(boxes.empty()) << name.toStdString() << ": black in the open list";
    // Every entry's words show.
    EXPECT_GE(standingOut(shot, frame), 20 * box->count()) << name.toStdString();
    box->hidePopup();
  }
  // Every section in sidebar order; a service switched off shows Extensions in its place.
  void everySection(const QString& state) {
    for (Section section : allSections()) {
      zazez->openSettings(section);
      auto& window = zazez->settingsWindow()->window();
      look(window,
           QString("settings-%1-%2").arg(state, QString::fromStdString(std::string(rawValue(section)))));
      auto* page = zazez->settingsWindow()->view().page();
      if (section == Section::drawing) lookAtList(*page, "settings-" + state + "-list");
      // A menu of the page, a window of its own.
      if (section == Section::folder) {
        auto* more = page->findChild<QToolButton*>("menu");
        ASSERT_TRUE(more && more->menu());
        QMenu* menu = more->menu();
        // Popped up as the button would, without its own wait for an answer.
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 5));
        look(*menu, "settings-" + state + "-menu");
        menu->close();
      }
      // The vault chooser over the window, answered once it is seen.
      if (section == Section::obsidian) {
        QPushButton* add = nullptr;
        for (auto* button : page->findChildren<QPushButton*>())
          if (button->text() == "Add Vault…" && button->isVisible()) add = button;
        ASSERT_TRUE(add);
        // The app's own chooser, not the fixture's stand-in.
        zazez->standIns().chooseFolder = nullptr;
        bool seen = false;
        QObject guard;  // the looks end with this block
        std::function<void()> answer = [&] {
          auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          if (!chooser || !chooser->isVisible()) {
            QTimer::singleShot(50, &guard, answer);
            return;
          }
          look(*chooser, "settings-" + state + "-vault-chooser");
          EXPECT_EQ(chooser->windowTitle(), "Choose a Vault");
          seen = true;
          chooser->reject();
        };
        QTimer::singleShot(50, &guard, answer);
        add->click();
        ASSERT_TRUE(waitUntil([&] { return seen; }, 20));
      }
      // The panel of remote workspaces, a sheet over the window.
      if (section == Section::sync && state == "in") {
        QPushButton* choose = nullptr;
        for (auto* button : page->findChildren<QPushButton*>())
          if (button->text() == "Choose…" && button->isVisible()) choose = button;
        ASSERT_TRUE(choose);
        choose->click();
        QDialog* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          sheet = page->findChild<QDialog*>();
          return sheet && sheet->isVisible();
        }));
        QTest::qWait(500);  // its list comes from the service
        look(*sheet, "settings-in-remotes");
        // A new remote workspace, made on the service: the section then shows the connected
        // workspace's rows and their View buttons.
        auto button = [&](const QString& text) -> QPushButton* {
          for (auto* b : sheet->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) return b;
          return nullptr;
        };
        ASSERT_TRUE(button("Create New Remote Workspace…"));
        button("Create New Remote Workspace…")->click();
        ASSERT_TRUE(waitUntil([&] { return button("Create") && button("Create")->isEnabled(); }));
        look(*sheet, "settings-in-creating");
        QPointer<QDialog> open(sheet);
        button("Create")->click();
        ASSERT_TRUE(waitUntil([&] {
          if (open && open->isVisible()) return false;
          for (auto* b : page->findChildren<QPushButton*>())
            if (b->text() == "View" && b->isVisible()) return true;
          return false;
        }));
        // The sheet that says so, then the section under it.
        auto shownSheet = [&]() -> QDialog* {
          for (auto* d : page->findChildren<QDialog*>())
            if (d->isVisible()) return d;
          return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return shownSheet(); }));
        look(*shownSheet(), "settings-in-connected-sheet");
        shownSheet()->reject();
        ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
        look(zazez->settingsWindow()->window(), "settings-in-connected");
        // The lists the View buttons open, each a sheet over the window, closed with Done.
        auto views = [&] {
          std::vector<QPushButton*> found;
          for (auto* b : page->findChildren<QPushButton*>())
            if (b->text() == "View" && b->isVisible()) found.push_back(b);
          return found;
        };
        ASSERT_EQ(views().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
          views()[i]->click();
          synclists::ListSheet* list = nullptr;
          ASSERT_TRUE(waitUntil([&] {
            list = dynamic_cast<synclists::ListSheet*>(shownSheet());
            return list && !list->loading();
          }));
          look(*list, QString("settings-in-list-%1").arg(i));
          for (auto* b : list->findChildren<QPushButton*>())
            if (b->text() == "Done") b->click();
          ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
        }
        // Connected again to the same remote workspace: the folder holds sheets, so the app's own
        // alert asks first whether to merge them, and is answered Cancel once it is seen.
        for (auto* b : page->findChildren<QPushButton*>())
          if (b->text() == "Disconnect" && b->isVisible()) b->click();
        ASSERT_TRUE(waitUntil([&] {
          choose = nullptr;
          for (auto* b : page->findChildren<QPushButton*>())
            if (b->text() == "Choose…" && b->isVisible()) choose = b;
          return choose != nullptr;
        }));
        choose->click();
        ASSERT_TRUE(waitUntil([&] {
          sheet = shownSheet();
          return sheet && button("Connect") && button("Connect")->isEnabled();
        }));
        auto kept = std::exchange(zazez->standIns().runAlert, nullptr);
        bool asked = false;
        QObject guard;
        std::function<void()> answer = [&] {
          auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!alert || !alert->isVisible()) {
            QTimer::singleShot(50, &guard, answer);
            return;
          }
          look(*alert, "settings-in-merge");
          EXPECT_TRUE(alert->text().startsWith("Merge “Ideas”")) << alert->text().toStdString();
          asked = true;
          alert->reject();
        };
        QTimer::singleShot(50, &guard, answer);
        button("Connect")->click();
        ASSERT_TRUE(waitUntil([&] { return asked; }, 20));
        zazez->standIns().runAlert = kept;
        button("Cancel")->click();
        ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
      }
    }
  }
};

TEST_F(SettingsOnScreen, EverySectionIsDrawnReadable) {
  apptest::FakeService service;
  ASSERT_GT(service.port, 0);
  defaults->setText("webHost", service.base.toStdString());
  secrets = std::make_shared<platform::FakeSecrets>();
  install({{"Ideas", workspaceFolder("Ideas", {inkedSheet()})}});
  make().start();
  syncing::startSync(zazez->syncNeeds(), *defaults, secrets);
  auto* store = zazez->findChild<account::AccountStore*>();
  ASSERT_TRUE(store);

  everySection("out");

  // Signing in through the Account section's own fields and button.
  zazez->openSettings(Section::account);
  auto& window = zazez->settingsWindow()->window();
  auto* page = zazez->settingsWindow()->view().page();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* email = page->findChild<QLineEdit*>("email");
  auto* password = page->findChild<QLineEdit*>("password");
  auto* signIn = page->findChild<QPushButton*>("main");
  ASSERT_TRUE(email && password && signIn);
  QTest::keyClicks(email, "ann@example.com");
  QTest::keyClicks(password, "correct horse");
  QTest::mouseClick(signIn, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return store->account() && !store->account()->devices.empty(); }));
  QApplication::processEvents();
  QTest::qWait(300);
  // Every row stands at its natural height in the view the sign-in changed.
  for (auto* widget : page->findChildren<QWidget*>())
    if (widget->isVisible() && widget->layout())
      EXPECT_GE(widget->height(), widget->minimumSizeHint().height())
          << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  look(window, "settings-in-signed-in");

  everySection("in");
  syncing::endSync();
}

}  // namespace settings_screen_test
}  // namespace settings
