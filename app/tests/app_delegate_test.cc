#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QImage>
#include <atomic>
#include <optional>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "app/agent/AgentSocket.h"
#include "app/agent/Relay.h"
#include "app/canvas/CanvasView.h"
#include "app/canvas/HandwritingReading.h"
#include "app/canvas/Recognition.h"
#include "app/look/ZazezMenu.h"
#include "app/platform/Fakes.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncCenter.h"
#include "app/tests/file_support.h"
#include "app/tests/outside_fake.h"
#include "app/tests/process_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"
#include "app/welcome/WelcomeWindow.h"
#include "app/zoteropeek/Details.h"
#include "core/json/reader.h"
#include "service/sheet_document.h"

namespace shell {
namespace app_delegate_test {

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() { apptest::ensureApp(); }
  AppDelegate& make() {
    delegate = std::make_unique<AppDelegate>(
        Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
    delegate->zazez().state().setFrames({0, 0, 1440, 875}, delegate->zazez().state().screenFrame());
    // The first start asks for a folder; the answer is Chosen. Later questions take `answers` in turn.
    delegate->zazez().standIns().runAlert = [this](const shell::Alert& a) {
      alerts.push_back(a);
      if (answers.empty()) return size_t(0);
      size_t answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    delegate->zazez().standIns().chooseFolder = [this](const std::string&) {
      return std::optional(chosen());
    };
    if (!firstRun) defaults.setBool("welcomeSeen", true);
    delegate->launch();
    return *delegate;
  }
  void draw() {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::gelPen;
    stroke.color = {1, 0, 0, 1};
    stroke.points = {{10, 10}, {60, 40}};
    delegate->zazez().canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    delegate->zazez().canvas().model.setDirty(true);
  }
  QStringList sheetFiles() {
    QStringList files;
    QDir sheets(QString::fromStdString(chosen()) + "/Sheets");
    for (const auto& folder : sheets.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const auto& f : QDir(sheets.filePath(folder)).entryList(QDir::Files)) files << f;
    files.sort();
    return files;
  }
  // Runs the event loop until it quits; answers its exit code, or -1 after 20 seconds (quitting
  // waits for a reading of handwriting, which a loaded machine can slow well past its usual second).
  int runLoop() {
    // Its own timer, so a later test's loop is not ended by it.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(20000);
    return QCoreApplication::exec();
  }

  // A signal (SIGTERM unless given) once the loop runs: answers the loop's exit code.
  int sigterm(int signal = SIGTERM) {
    delegate->catchSignals();
    QTimer::singleShot(0, [signal] { raise(signal); });
    QElapsedTimer took;
    took.start();
    int code = runLoop();
    EXPECT_LT(took.elapsed(), 20000);
    return code;
  }

  // Chooses the panel menu's "Quit Vovadavare", as a click on it does.
  void quitFromMenu() {
    QMenu menu;
    look::fillZazezMenu(menu, delegate->zazez().look());
    for (QAction* a : menu.actions())
      if (a->text() == "Quit Vovadavare") return a->trigger();
    ADD_FAILURE() << "no Quit Vovadavare in the menu";
  }
  // The strokes of the one sheet.json saved; -1 for none that reads, or more than one.
  // The one sheet saved; none when there are more or it doesn't read.
  std::optional<sheets::Sheet> savedSheet() {
    QDir sheets(QString::fromStdString(chosen()) + "/Sheets");
    std::optional<sheets::Sheet> saved;
    int files = 0;
    for (const auto& folder : sheets.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QString file = sheets.filePath(folder) + "/sheet.json";
      if (!QFileInfo::exists(file)) continue;
      auto sheet = sheets::Sheet::fromJson(apptest::slurp(file.toStdString()));
      saved.reset();
      if (sheet) saved = std::move(*sheet);
      ++files;
    }
    return files == 1 ? std::move(saved) : std::nullopt;
  }
  int savedStrokes() {
    auto sheet = savedSheet();
    return sheet ? int(sheet->strokes.size()) : -1;
  }

  std::string chosen() { return dir.path().toStdString() + "/Chosen"; }
  std::string recovered() { return dir.path().toStdString() + "/Recovered"; }
  bool firstRun = false;  // the welcome not seen yet
  std::vector<shell::Alert> alerts;
  std::vector<size_t> answers;

  QTemporaryDir dir;
  Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, AFirstRunShowsOnlyTheWelcomeUntilItEnds) {
  firstRun = true;
  auto& d = make();
  auto& zazez = d.zazez();
  ASSERT_TRUE(zazez.welcomeWindow());
  EXPECT_FALSE(zazez.panels());
  EXPECT_FALSE(keys.handler);  // no key watched yet
  // Reopening brings the welcome forward rather than the settings.
  d.reopen();
  EXPECT_FALSE(zazez.settingsWindow());
  // A file handed over meanwhile waits for the panel.
  QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("handed.png"));
  d.openURLs({dir.filePath("handed.png").toStdString()});
  EXPECT_TRUE(zazez.canvas().model.images().empty());
  zazez.welcomeWindow()->dialog().close();
  clock.advance(0);
  EXPECT_EQ(zazez.canvas().model.images().size(), 1u);
  // No folder was chosen in the welcome: the start asks for one, then builds the panel.
  EXPECT_TRUE(zazez.panels());
  EXPECT_EQ(defaults.boolean("welcomeSeen"), true);
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), chosen());
  EXPECT_FALSE(zazez.quests());
  d.reopen();
  EXPECT_TRUE(zazez.settingsWindow());
}

TEST_F(AppDelegateTest, SigtermSavesTheDirtySheetAndQuits) {
  auto& d = make();
  draw();
  EXPECT_EQ(sigterm(), 0);
  // The drawn line is read as handwriting after the save.
  EXPECT_EQ(sheetFiles(), (QStringList{"handwriting.json", "preview.png", "sheet.json", "sheet.md"}));
  EXPECT_FALSE(d.zazez().canvas().model.isDirty());
}

// The terminal the app was started from closing sends SIGHUP, which ended the app unsaved.
TEST_F(AppDelegateTest, SighupSavesTheDirtySheetAndQuitsAsSigtermDoes) {
  auto& d = make();
  draw();
  EXPECT_EQ(sigterm(SIGHUP), 0);
  EXPECT_EQ(sheetFiles(), (QStringList{"handwriting.json", "preview.png", "sheet.json", "sheet.md"}));
  EXPECT_FALSE(d.zazez().canvas().model.isDirty());
}

// SIGTERM while the handwriting of one very long stroke is being read: the sheet on screen is
// saved with its edit and the loop ends within 2 s, where quitting waited for the reading (minutes
// for ten million points); the reading stops too, rather than run on past the loop.
TEST_F(AppDelegateTest, SigtermDuringALongReadingSavesAndQuitsAtOnce) {
  auto& d = make();
  d.zazez().canvas().model.changeStrokes([](auto& all) {
    sheets::Stroke line;
    line.tool = shell::DrawingTool::gelPen;
    line.key = sheets::Uuid::random();
    std::vector<shell::Point> points;
    constexpr int kPoints = 1'000'000;
    points.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) points.push_back({40 + (i % 2000) * 0.1, 40 + (i / 2000) * 0.6});
    line.points = points;
    all.push_back(std::move(line));
  });
  d.zazez().canvas().model.setDirty(true);
  ASSERT_TRUE(d.zazez().saveSheet());
  d.zazez().store().settle();
  ASSERT_TRUE(canvas::Handwriting::anyUnderWay()) << "no reading began";
  // Another sheet on screen, with a line not saved yet.
  d.zazez().newSheet();
  draw();
  ASSERT_TRUE(canvas::Handwriting::anyUnderWay()) << "the reading ended before the signal";
  delegate->catchSignals();
  QTimer::singleShot(0, [] { raise(SIGTERM); });
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(runLoop(), 0);
  EXPECT_LT(took.elapsed(), 2000);
  QDir sheets(QString::fromStdString(chosen()) + "/Sheets");
  int lines = 0;
  for (const auto& folder : sheets.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (auto sheet =
            sheets::Sheet::fromJson(apptest::slurp(sheets.filePath(folder).toStdString() + "/sheet.json")))
      lines += sheet->strokes.size() == 1 && sheet->strokes[0].points.size() == 2;
  EXPECT_EQ(lines, 1) << "the line drawn is saved";
  QElapsedTimer stopping;
  stopping.start();
  while (canvas::TextReader::readingsRunning() && stopping.elapsed() < 60000) QThread::msleep(20);
  EXPECT_FALSE(canvas::TextReader::readingsRunning());
}

// SIGTERM with a big sheet's edits pending writes them at once, alone: its preview.png and sheet.md,
// drawn from the whole sheet, are left to its next save, and the session is not held up by them;
// nor does the next listing hold the start to draw them.
TEST_F(AppDelegateTest, SigtermWritesABigSheetAloneAndLeavesItsSideFilesToItsNextSave) {
  auto& d = make();
  d.zazez().canvas().model.changeStrokes([](auto& all) {
    for (int s = 0; s < 4; ++s) {
      sheets::Stroke line;
      line.tool = shell::DrawingTool::pencil;
      line.key = sheets::Uuid::random();
      std::vector<shell::Point> points;
      for (int i = 0; i < 50000; ++i) points.push_back({s * 100 + i * 0.0137, i * 0.0291 + 0.123});
      line.points = points;
      all.push_back(std::move(line));
    }
  });
  d.zazez().canvas().model.setDirty(true);
  EXPECT_EQ(sigterm(), 0);
  EXPECT_EQ(savedStrokes(), 4);
  EXPECT_EQ(sheetFiles(), QStringList{"sheet.json"});
  delegate.reset();
  make().zazez().sheets().reload();
  EXPECT_EQ(sheetFiles(), QStringList{"sheet.json"});
}

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
// Counts the allocations of `copySize` bytes while `counting`: a copy of a text that long.
std::atomic<bool> counting = false;
std::atomic<size_t> copySize = 0, copies = 0;
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
void countCopy(const volatile void*, size_t size) {
  if (counting && size == copySize) ++copies;
}
void ignoreFree(const volatile void*) {}
constexpr bool kCountsCopies = true;
#else
std::atomic<bool> counting = false;
std::atomic<size_t> copySize = 0, copies = 0;
constexpr bool kCountsCopies = false;
#endif

// SIGTERM with an edit of a big sheet saved before writes its sheet.json straight from the canvas:
// the edit is in the file, and the live document, which the next start builds from that file, was
// not handed it first; nor was the canvas copied into a sheet for it.
TEST_F(AppDelegateTest, SigtermWritesAnEditOfABigSavedSheetStraightToItsFile) {
  auto& d = make();
  auto& model = d.zazez().canvas().model;
  model.changeStrokes([](auto& all) {
    sheets::Stroke line;
    line.tool = shell::DrawingTool::pencil;
    line.key = sheets::Uuid::random();
    std::vector<shell::Point> points;
    for (int i = 0; i < 200000; ++i) points.push_back({i * 0.0137, i * 0.0291 + 0.123});
    line.points = points;
    all.push_back(std::move(line));
  });
  model.setDirty(true);
  ASSERT_TRUE(d.zazez().saveSheet());
  const auto document = model.edits().document();
  ASSERT_TRUE(document);
  const auto key = sheets::Uuid::random();
  model.changeStrokes([&](auto& all) {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::gelPen;
    stroke.points = {{10, 10}, {60, 40}};
    stroke.key = key;
    all.push_back(stroke);
  });
  const std::string title(5'000'011, 't');
  model.changeImages([&](auto& all) {
    sheets::SheetImage picture;
    picture.id = sheets::Uuid::random();
    picture.frame = {10, 10, 200, 100};
    picture.title = title;
    all.push_back(picture);
  });
  model.setDirty(true);
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(countCopy, ignoreFree) != 0;
  ASSERT_TRUE(hooked);
#endif
  copySize = title.size() + 1;
  copies = 0;
  counting = true;
  EXPECT_EQ(sigterm(), 0);
  counting = false;
  if (kCountsCopies) EXPECT_EQ(copies, 0u) << "the canvas's pictures copied";
  EXPECT_EQ(savedStrokes(), 2);
  auto saved = savedSheet();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->images.size(), 1u);
  // Read back, a title past the bound is cut; the file itself keeps the whole of it.
  EXPECT_EQ(saved->images[0].title, std::string(1999, 't') + "\u2026");
  QDir sheets(QString::fromStdString(chosen()) + "/Sheets");
  const auto folders = sheets.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  const std::string text = apptest::slurp(sheets.filePath(folders[0]).toStdString() + "/sheet.json");
  EXPECT_NE(text.find('"' + title + '"'), std::string::npos) << "the whole title written";
  EXPECT_EQ(document->sheet_json()->find(key.to_string()), std::string::npos) << "handed to the document";
}

// A change still settling when SIGTERM comes is sent before the loop ends, within the five seconds.
TEST_F(AppDelegateTest, SigtermSendsAPendingSyncChangeFirst) {
  if (apptest::kStartsNoProcesses)
    GTEST_SKIP() << "starts a helper process, which this build's runtime cannot follow";
  apptest::FakeService fake;
  synctest::Device device(fake, "A", core::Uuid::random());
  synctest::listRemote(fake, device.key, true);
  auto pushes = [&fake] {
    size_t n = 0;
    auto state = fake.get("/_fake/sync");
    for (auto& frame : state["frames"].items()) n += frame["op"].as_string() == "push";
    return n;
  };
  make();
  auto& center = syncing::SyncCenter::shared();
  center.hooks = device.center->hooks;
  device.center.reset();
  synctest::settle(center.connect(device.workspace()));
  ASSERT_TRUE(center.connected.count(device.key));
  synctest::await(center.resume(device.key));
  apptest::spit(device.root / "late.md", "written just before the signal");
  size_t before = pushes();
  EXPECT_EQ(sigterm(), 0);
  EXPECT_EQ(pushes(), before + 1);
  // The actors go while the service and the device's folders are still there.
  delegate.reset();
  EXPECT_FALSE(center.lives(device.key));
}

// A folder that can't take the sheet: the menu's quit asks, and answered Cancel the app stays with
// the edit, which is written once the folder takes it again.
TEST_F(AppDelegateTest, QuittingFromTheMenuAsksBeforeLosingWhatTheFolderCantTake) {
  auto& d = make();
  alerts.clear();
  draw();
  {
    apptest::Unwritable readOnly(chosen() + "/Sheets", EACCES);
    answers = {1};
    quitFromMenu();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Quit without saving this sheet?");
    EXPECT_EQ(alerts[0].informative,
              "Vovadavare can't save this sheet: its folder is read-only. If you quit now, the changes it "
              "couldn't save are lost.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Quit Anyway", "Cancel"}));
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(runLoop(), 7) << "still running";
    EXPECT_TRUE(d.zazez().canvas().model.isDirty());
    EXPECT_EQ(d.zazez().canvas().model.strokes().size(), 1u);
    EXPECT_EQ(savedStrokes(), -1);
  }
  QTimer::singleShot(0, [this] { quitFromMenu(); });
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(alerts.size(), 1u) << "nothing more to ask";
  EXPECT_EQ(savedStrokes(), 1);
  EXPECT_FALSE(QDir(QString::fromStdString(recovered())).exists());
}

// Logging out sends SIGTERM, which nobody can answer: what the folder can't take is kept aside at
// once, and the next start offers it back. Kept aside again, it waits for the start after that.
TEST_F(AppDelegateTest, SigtermKeepsWhatTheFolderCantTakeForTheNextStart) {
  auto& d = make();
  alerts.clear();
  draw();
  const auto id = d.zazez().sheets().current().id;
  const std::string folder = d.zazez().store().folder(d.zazez().sheets().current());
  const auto workspace = sheets::ZazezFolder::shared()->current()->id;
  {
    apptest::Unwritable full(chosen() + "/Sheets", ENOSPC);
    EXPECT_EQ(sigterm(), 0);
  }
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(savedStrokes(), -1);
  const std::string copy = recovered() + "/" + id.to_string();
  auto kept = sheets::Sheet::fromJson(apptest::slurp(copy + "/sheet.json"));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->strokes.size(), 1u);
  auto details = core::json::parse(apptest::slurp(copy + "/recovered.json"));
  ASSERT_TRUE(details && details->is_object());
  EXPECT_EQ(core::json::to_text(*details, core::json::Layout::Compact),
            core::json::to_text(core::json::Value(core::json::Object{
                                    {"folder", core::json::Value(folder)},
                                    {"sheet", core::json::Value(id.to_string())},
                                    {"workspace", core::json::Value(workspace.to_string())}}),
                                core::json::Layout::Compact));

  for (size_t answer : {2u, 0u}) {
    SCOPED_TRACE(answer == 2 ? "kept aside" : "put back");
    delegate.reset();
    alerts.clear();
    answers = {answer};
    make();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Put back the changes to a sheet that couldn't be saved?");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Put Back", "Discard", "Keep Aside"}));
    EXPECT_EQ(std::filesystem::exists(copy), answer == 2);
    EXPECT_EQ(savedStrokes(), answer == 2 ? -1 : 1);
  }
  EXPECT_EQ(delegate->zazez().sheets().current().id, id);
  EXPECT_EQ(delegate->zazez().canvas().model.strokes().size(), 1u);
  EXPECT_FALSE(delegate->zazez().canvas().model.isDirty());
  EXPECT_EQ(delegate->zazez().hintLine().text(), "Put back the sheet that couldn't be saved");
  delegate.reset();
  alerts.clear();
  make();
  EXPECT_TRUE(alerts.empty()) << "nothing left to offer";
}

// The question at the start holds nothing up: the start goes on while it shows (agents and the
// bus are answered meanwhile), it stays above the panel, and the button pressed on it is taken.
TEST_F(AppDelegateTest, TheRecoveryQuestionWaitsForNobody) {
  auto& d = make();
  auto sheet = sheets::Sheet::make();
  sheet.name = "Plans";
  ASSERT_TRUE(d.zazez().recovered()->keep(sheet, std::nullopt, chosen() + "/Sheets/gone"));
  const std::string copy = recovered() + "/" + sheet.id.to_string();
  delegate.reset();
  delegate = std::make_unique<AppDelegate>(
      Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  delegate->zazez().state().setFrames({0, 0, 1440, 875}, delegate->zazez().state().screenFrame());
  delegate->zazez().standIns().chooseFolder = [this](const std::string&) { return std::optional(chosen()); };
  delegate->launch();  // returns with the question showing
  auto asking = [] {
    for (auto* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return static_cast<QMessageBox*>(nullptr);
  };
  QMessageBox* box = asking();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text().toStdString(), "Put back the changes to “Plans” that couldn't be saved?");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing waits for the answer";
  EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint) << "above the panel's windows";
  EXPECT_TRUE(delegate->zazez().panels()) << "the start went on past it";
  QAbstractButton* keep = nullptr;
  for (auto* button : box->buttons())
    if (button->text() == "Keep Aside") keep = button;
  ASSERT_TRUE(keep);
  keep->click();
  EXPECT_TRUE(apptest::waitUntil([&] { return asking() == nullptr; }));
  EXPECT_TRUE(std::filesystem::exists(copy)) << "kept aside for the next start";
}

// Discarded, a kept copy goes to the Trash rather than away for good.
TEST_F(AppDelegateTest, ADiscardedCopyGoesToTheTrash) {
  auto& d = make();
  auto sheet = sheets::Sheet::make();
  sheet.name = "Plans";
  ASSERT_TRUE(d.zazez().recovered()->keep(sheet, std::nullopt, chosen() + "/Sheets/gone"));
  delegate.reset();
  alerts.clear();
  answers = {1};
  make();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Put back the changes to “Plans” that couldn't be saved?");
  EXPECT_EQ(alerts[0].informative,
            "When Vovadavare last quit, they couldn't be saved in " + chosen() +
                "/Sheets/gone, so a copy was kept. Put Back writes the copy into the sheet, Discard moves it "
                "to the Trash, and Keep Aside asks again at the next start.");
  EXPECT_EQ(trash.trashed, (std::vector<std::string>{recovered() + "/" + sheet.id.to_string()}));
  EXPECT_FALSE(std::filesystem::exists(recovered() + "/" + sheet.id.to_string()));
}

// A copy kept aside and not put back stays when the same sheet is kept again with other changes;
// the same changes again are kept once.
TEST_F(AppDelegateTest, AnEarlierCopyStaysBesideALaterOne) {
  auto& copies = *make().zazez().recovered();
  auto sheet = sheets::Sheet::make();
  ASSERT_TRUE(copies.keep(sheet, std::nullopt, "/a"));
  sheet.name = "Later";
  ASSERT_TRUE(copies.keep(sheet, std::nullopt, "/a"));
  ASSERT_TRUE(copies.keep(sheet, std::nullopt, "/a"));
  std::vector<std::optional<std::string>> names;
  for (const auto& copy : copies.list()) names.push_back(copy.sheet.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, "Later"}));
}

TEST_F(AppDelegateTest, QuittingWithACleanCanvasWritesNothing) {
  auto& d = make();
  QTimer::singleShot(0, [&] { d.terminate(); });
  EXPECT_EQ(runLoop(), 0);
  EXPECT_TRUE(sheetFiles().isEmpty());
  EXPECT_FALSE(QDir(dir.path() + "/Zazez").exists());
}

// The workspace folder it installed reads these defaults: once they are gone, a later start in
// the same process read freed memory through it.
TEST_F(AppDelegateTest, TheFolderItInstalledGoesWithIt) {
  make();
  ASSERT_NE(sheets::ZazezFolder::shared(), nullptr);
  delegate.reset();
  EXPECT_EQ(sheets::ZazezFolder::shared(), nullptr);
}

TEST_F(AppDelegateTest, FilesOpenTheShutPanelLinksDoNot) {
  auto& d = make();
  const NotOpened foreign{NotOpened::Why::invalid,
                          "\u201cftp://127.0.0.1:9/a\u201d isn't a Vovadavare link."};
  EXPECT_EQ(d.openURLs({"ftp://127.0.0.1:9/a"}), foreign);
  clock.advance(1);
  EXPECT_EQ(d.zazez().slider().openness(), 0) << "an address that is neither a page nor a sheet does nothing";
  QImage picture(20, 10, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(dir.path() + "/picture.png"));
  EXPECT_EQ(d.openURLs({"ftp://127.0.0.1:9/a", "file://" + dir.path().toStdString() + "/picture.png"}),
            foreign);
  clock.advance(1);
  EXPECT_TRUE(d.zazez().slider().isOpen());
  EXPECT_EQ(d.zazez().canvas().model.images().size(), 1u)
      << "a file handed over is added like the paper clip's";
}

// What the bus's Open is given: a web page is added as a link card, as its paste would; a file
// that is not there is named in the answer, while the rest is still opened.
TEST_F(AppDelegateTest, OpenAddsWebPagesAndNamesMissingFiles) {
  auto& d = make();
  auto& model = d.zazez().canvas().model;
  std::string missing = dir.path().toStdString() + "/gone.png";
  EXPECT_EQ(d.openURLs({missing}),
            (NotOpened{NotOpened::Why::noFile, "There's no file at " + missing + "."}));
  clock.advance(1);
  EXPECT_EQ(d.zazez().slider().openness(), 0) << "nothing to show";
  EXPECT_TRUE(model.images().empty());

  EXPECT_EQ(d.openURLs({"http://127.0.0.1:9/page"}), std::nullopt);
  clock.advance(1);
  EXPECT_TRUE(d.zazez().slider().isOpen());
  ASSERT_EQ(model.images().size(), 1u);
  ASSERT_TRUE(model.images()[0].card);
  EXPECT_EQ(model.images()[0].link, "http://127.0.0.1:9/page");

  QImage picture(20, 10, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(dir.path() + "/picture.png"));
  std::string gone = core::Uuid::random().to_string();
  EXPECT_EQ(d.openURLs({"file://" + missing, dir.path().toStdString() + "/picture.png", missing + "2",
                        "vovadavare://open?sheet=" + gone}),
            (NotOpened{NotOpened::Why::noFile, "There are no files at " + missing + ", " + missing +
                                                   "2. No sheet with id " + gone + " in this workspace."}));
  EXPECT_EQ(model.images().size(), 2u) << "the file that is there is added";
  EXPECT_EQ(d.openURLs({dir.path().toStdString()}),
            (NotOpened{NotOpened::Why::invalid,
                       "Vovadavare opens files, not folders: " + dir.path().toStdString() + "."}))
      << "a folder is there, and is told apart from a missing file";
}

// Each answers why nothing was continued, which the bus's caller is told.
TEST_F(AppDelegateTest, ContinuedActivitiesOpenWebPagesAndTheSheet) {
  auto& d = make();
  draw();
  ASSERT_TRUE(d.zazez().saveSheet());
  std::string gone = "vovadavare://open?sheet=" + core::Uuid::random().to_string();
  using Why = NotOpened::Why;
  struct Case {
    const char* name;
    std::string type;
    std::map<std::string, UserActivity::Value> info;
    std::optional<Why> why;
    std::string hint;
  };
  const Case cases[] = {
      {"a web page",
       "NSUserActivityTypeBrowsingWeb",
       {{"webpageURL", gone}},
       Why::noSheet,
       "That sheet isn't here any more"},
      {"a web page without its address", "NSUserActivityTypeBrowsingWeb", {}, Why::invalid, ""},
      {"the open sheet elsewhere",
       kSheetActivityType,
       {{"sheet", core::Uuid::random().to_string()}},
       Why::noSheet,
       "That sheet isn't in a workspace on this computer · add its folder in Settings → Workspaces"},
      {"another kind", "com.example.other", {{"webpageURL", gone}}, Why::invalid, ""},
      {"the open sheet",
       kSheetActivityType,
       {{"sheet", d.zazez().sheets().current().id.to_string()}},
       std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.zazez().hintLine().clear();
    auto answer = d.continueActivity(c.type, c.info);
    EXPECT_EQ(answer ? std::optional(answer->why) : std::nullopt, c.why);
    if (answer) EXPECT_EQ(answer->text.find("NSUserActivity"), std::string::npos) << answer->text;
    EXPECT_EQ(d.zazez().hintLine().text().value_or(""), c.hint);
  }
}

// A page server on 127.0.0.1 that answers every request with one small page.
class PageServer : public QTcpServer {
 public:
  PageServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          QByteArray body = "<html><head><title>Served Here</title></head><body>hi</body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(serverPort()); }
};

TEST_F(AppDelegateTest, AnAddedAddressIsFetchedThroughTheHostsSettingAndOldDownloadsGo) {
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
  QDir().mkpath(cache.path() + "/Vovadavare/Downloads/old");
  PageServer server;
  defaults.setTextDictionary("linkHosts", {{"example.org", server.base()}});
  auto& d = make();
  EXPECT_FALSE(QDir(cache.path() + "/Vovadavare/Downloads/old").exists());
  auto& model = d.zazez().canvas().model;
  model.addLinkCards({"https://example.org/page"}, QPointF(40, 40));
  ASSERT_EQ(model.images().size(), 1u);
  QElapsedTimer waited;
  waited.start();
  while (model.images()[0].card->loading.value_or(false) && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  qunsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(model.images()[0].card->title, "Served Here");
  EXPECT_EQ(model.images()[0].card->site, "example.org");
}

TEST_F(AppDelegateTest, TheZoteroPeekAsksTheApplicationsZoteroWhileItRuns) {
  if (apptest::kStartsNoProcesses)
    GTEST_SKIP() << "starts a helper process, which this build's runtime cannot follow";
  apptest::OutsideFake fake;
  defaults.setText("zoteroLocalAddress", fake.base);
  defaults.setText("doiResolver", "https://doi.example/");
  fake.queue(R"({"GET /api/users/0/items/PEEK0001": [{"json": {"key": "PEEK0001", "data": )"
             R"({"key": "PEEK0001", "itemType": "book", "title": "Fresh From Zotero"}}}]})");
  make();
  auto source = zoteropeek::reach().zotero;
  ASSERT_TRUE(source);
  EXPECT_EQ(zoteropeek::reach().doiResolver, "https://doi.example/");
  std::optional<std::string> title;
  source->item("PEEK0001", [&](zotero::Result<std::optional<zotero::Item>> item) {
    title = item && *item ? (*item)->title : "none";
  });
  ASSERT_TRUE(apptest::waitUntil([&] { return title.has_value(); }));
  EXPECT_EQ(title, "Fresh From Zotero");

  // Once the application is gone its peek's source answers nothing rather than reach freed clients.
  delegate.reset();
  bool failed = false;
  source->item("PEEK0001", [&](zotero::Result<std::optional<zotero::Item>> item) { failed = !item; });
  EXPECT_TRUE(failed);
  zoteropeek::reach() = {};
}

// What arrives on `fd` while the loop runs, up to the first line break or the end of the stream
// ("<closed>"); empty when nothing comes within two seconds.
std::string lineOrEnd(int fd) {
  std::string got;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    char block[4096];
    ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) return got + "<closed>";
    got.append(block, size_t(n));
    if (got.find('\n') != std::string::npos) return got;
  }
  return got;
}

// HOME and the session's runtime folder are a fresh folder while it lives, and as before after.
struct OwnRuntime {
  QTemporaryDir home;
  QByteArray kept = qgetenv("HOME");
  std::optional<QByteArray> runtime =
      qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
  OwnRuntime() {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
  }
  ~OwnRuntime() {
    qputenv("HOME", kept);
    runtime ? qputenv("XDG_RUNTIME_DIR", *runtime) : qunsetenv("XDG_RUNTIME_DIR");
  }
};

TEST_F(AppDelegateTest, TheAiAppsSwitchEndsConnectedClientsAndStartsOneServerAgain) {
  OwnRuntime runtime;  // the socket's folder, as the session's runtime folder: no running app's
  const std::string socket = agent::socketPath().value_or("");
  auto& d = make();
  auto ping = [&](int fd) {
    std::string asked = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n";
    EXPECT_EQ(::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL), ssize_t(asked.size()));
    return lineOrEnd(fd);
  };
  auto client = agent::connectSocket(socket);
  ASSERT_TRUE(client);
  EXPECT_NE(ping(*client).find("\"id\":7"), std::string::npos);

  d.zazez().openSettings(::settings::Section::extensions);
  auto* section =
      dynamic_cast<::settings::pages::ExtensionsSection*>(d.zazez().settingsWindow()->view().page());
  ASSERT_TRUE(section);
  section->flip("ai_apps", false);
  EXPECT_EQ(lineOrEnd(*client), "<closed>");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(socket)));
  EXPECT_FALSE(agent::connectSocket(socket));
  ::close(*client);

  section->flip("ai_apps", true);
  section->flip("ai_apps", true);
  client = agent::connectSocket(socket);
  ASSERT_TRUE(client);
  EXPECT_NE(ping(*client).find("\"id\":7"), std::string::npos);
  ::close(*client);
}

// While the first welcome is up, an AI app's call is answered, not left without a socket: the
// application isn't ready yet. Once the welcome ends the same call reaches the sheets.
TEST_F(AppDelegateTest, DuringTheFirstWelcomeAiAppsHearTheAppIsNotReady) {
  OwnRuntime runtime;
  const std::string socket = agent::socketPath().value_or("");
  firstRun = true;
  auto& d = make();
  ASSERT_TRUE(d.zazez().welcomeWindow());
  auto listSheets = [&] {
    auto client = agent::connectSocket(socket);
    if (!client) return std::string("<no socket>");
    std::string asked =
        "{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"tools/call\","
        "\"params\":{\"name\":\"list_sheets\",\"arguments\":{}}}\n";
    EXPECT_EQ(::send(*client, asked.data(), asked.size(), MSG_NOSIGNAL), ssize_t(asked.size()));
    auto line = lineOrEnd(*client);
    ::close(*client);
    return line;
  };
  auto during = listSheets();
  EXPECT_NE(during.find("Vovadavare isn't ready yet. Try again in a moment."), std::string::npos) << during;
  d.zazez().welcomeWindow()->dialog().close();
  clock.advance(0);
  ASSERT_TRUE(d.zazez().panels());
  auto after = listSheets();
  EXPECT_NE(after.find("\"id\":8"), std::string::npos) << after;
  EXPECT_EQ(after.find("isn't ready"), std::string::npos) << after;
}

}  // namespace app_delegate_test
}  // namespace shell
