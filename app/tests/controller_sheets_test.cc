// The controller's open sheet and the workspace's list: flipping, opening, renaming, deleting and
// the sheet and view a workspace remembers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasView.h"
#include "app/canvasservices/Viewers.h"
#include "app/platform/Fakes.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncCenter.h"
#include "app/sync/SyncStart.h"
#include "app/tests/file_support.h"
#include "app/tests/qt_support.h"
#include "core/store/files.h"
#include "core/store/limits.h"

namespace shell {
namespace controller_sheets_test {

class ControllerSheets : public ::testing::Test {
 protected:
  ControllerSheets() { apptest::ensureApp(); }
  ~ControllerSheets() override { sheets::ZazezFolder::install(nullptr); }

  ZazezController& make() {
    zazez.reset();
    zazez =
        std::make_unique<ZazezController>(Desktop{defaults, clock, keys, hotKeys, windows, trash, root()});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->start();
    return *zazez;
  }
  std::string root() const { return dir.path().toStdString() + "/" + folderName; }
  // One line of 120,000 points drawn and saved: a sheet.json over the size read aside at the start.
  static sheets::Stroke saveABigLine(ZazezController& z) {
    sheets::Stroke big;
    big.tool = DrawingTool::gelPen;
    big.color = {1, 0, 0, 1};
    for (int i = 0; i < 120'000; ++i) big.points.push_back({i * 0.25, (i % 97) * 1.5});
    z.canvas().model.changeStrokes([&](auto& all) { all.push_back(big); });
    z.canvas().model.setDirty(true);
    EXPECT_TRUE(z.saveSheet());
    return big;
  }
  // A workspace folder of that name chosen, so sheets and views are remembered in it.
  void chooseWorkspace(const std::string& name) {
    folderName = name;
    auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
    QDir().mkpath(QString::fromStdString(root()));
    folder->choose(root());
    sheets::ZazezFolder::install(std::move(folder));
  }

  // One stroke at `x` on the canvas, saved.
  void drawAndSave(ZazezController& z, double x) {
    sheets::Stroke stroke;
    stroke.tool = DrawingTool::gelPen;
    stroke.color = {1, 0, 0, 1};
    stroke.points = {{x, 0}, {x + 40, 30}};
    z.canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    z.canvas().model.setDirty(true);
    ASSERT_TRUE(z.saveSheet());
  }
  double firstX(ZazezController& z) { return z.canvas().model.strokes().at(0).points.at(0).x; }

  std::string folderName = "Zazez";
  QTemporaryDir dir;
  Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<ZazezController> zazez;
};

TEST_F(ControllerSheets, FlippingThroughTheList) {
  auto& z = make();
  z.flipSheet(1);
  EXPECT_EQ(z.hintLine().text(), "No saved sheets yet");
  z.flipSheet(-1);
  EXPECT_EQ(z.hintLine().text(), "No saved sheets yet");

  drawAndSave(z, 100);  // older
  clock.advance(1);
  z.newSheet();
  drawAndSave(z, 200);  // newest, listed first
  ASSERT_EQ(z.sheets().list().size(), 2u);

  struct Step {
    int direction;
    std::string hint;
    double shownX;
  };
  for (const auto& step :
       {Step{-1, "That's the newest sheet", 200}, Step{1, "Sheet 2 of 2 · Ctrl+← Ctrl+→ to flip", 100},
        Step{1, "That's the last sheet", 100}, Step{-1, "Sheet 1 of 2 · Ctrl+← Ctrl+→ to flip", 200}}) {
    z.flipSheet(step.direction);
    EXPECT_EQ(z.hintLine().text(), step.hint);
    EXPECT_EQ(firstX(z), step.shownX) << step.hint;
    EXPECT_FALSE(z.canvas().model.isDirty());
  }
  clock.advance(1);
  EXPECT_EQ(z.slider().openness(), 1) << "a flip opens the panel";

  // From a new sheet, not listed yet, +1 opens the newest.
  z.newSheet();
  z.flipSheet(1);
  EXPECT_EQ(firstX(z), 200);
}

// The hint after a new sheet names a key; that key, pressed on the canvas, brings the sheet back.
TEST_F(ControllerSheets, TheNewSheetHintNamesTheKeyThatFlipsBack) {
  auto& z = make();
  z.slide(1);
  clock.advance(1);
  z.pickTool(DrawingTool::pencil);
  drawAndSave(z, 100);
  z.newSheetFromCanvas();
  ASSERT_TRUE(z.canvas().model.strokes().empty());
  const std::string hint = z.hintLine().text().value_or("");
  const std::string ctrl = "New sheet · Ctrl+";
  ASSERT_EQ(hint.rfind(ctrl, 0), 0u) << hint;
  std::string arrow = hint.substr(ctrl.size(), std::string("→").size());
  ASSERT_TRUE(arrow == "→" || arrow == "←") << hint;
  QTest::keyClick(&z.canvas(), arrow == "→" ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier);
  ASSERT_EQ(z.canvas().model.strokes().size(), 1u) << z.hintLine().text().value_or("");
  EXPECT_EQ(firstX(z), 100);
}

// A sheet left at 150% opens at 150% on the next start, and the view controls say so.
TEST_F(ControllerSheets, TheZoomShownIsTheZoomTheSheetOpensAt) {
  folderName = "Mine";
  auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
  QDir().mkpath(QString::fromStdString(root()));
  folder->choose(root());
  sheets::ZazezFolder::install(std::move(folder));
  auto& z = make();
  drawAndSave(z, 100);
  z.rememberSheetView(1.5, 10, 20);
  auto& again = make();
  EXPECT_EQ(again.canvas().model.zoom(), 1.5);
  EXPECT_EQ(again.state().zoomPercent(), 150);
}

TEST_F(ControllerSheets, OpeningRenamingAndDeleting) {
  auto& z = make();
  drawAndSave(z, 10);
  auto first = z.sheets().current().id;

  // Opening the open sheet saves nothing.
  z.canvas().model.setDirty(true);
  z.openSheet(first);
  EXPECT_TRUE(z.canvas().model.isDirty());
  z.saveSheet();

  // Names are trimmed; blank clears; renaming another sheet goes through the store.
  z.renameSheet(first, std::string("  Trip  "));
  EXPECT_EQ(z.sheets().current().name, "Trip");
  EXPECT_EQ(z.store().load(first)->name, "Trip");
  z.renameSheet(first, std::string(" \n "));
  EXPECT_EQ(z.sheets().current().name, std::nullopt);
  z.newSheet();
  z.renameSheet(first, std::string("Away"));
  EXPECT_EQ(z.store().load(first)->name, "Away");

  // Opening an unreadable id changes nothing; opening the other one shows it.
  auto blank = z.sheets().current().id;
  z.openSheet(core::Uuid::random());
  EXPECT_EQ(z.sheets().current().id, blank);
  z.openSheet(first);
  EXPECT_EQ(z.sheets().current().id, first);
  EXPECT_EQ(z.sheets().currentName(), "Away");

  // Deleting the open saved sheet trashes its folder, hints and starts a new sheet.
  z.hintLine().clear();
  z.deleteSheet(first);
  EXPECT_EQ(trash.trashed.size(), 1u);
  EXPECT_NE(z.sheets().current().id, first);
  EXPECT_TRUE(z.canvas().model.strokes().empty());
  EXPECT_TRUE(z.sheets().list().empty());
  ASSERT_TRUE(z.hintLine().text());

  // Deleting a blank unsaved sheet starts another and says nothing.
  z.hintLine().clear();
  auto unsaved = z.sheets().current().id;
  z.deleteSheet(unsaved);
  EXPECT_NE(z.sheets().current().id, unsaved);
  EXPECT_FALSE(z.hintLine().text());
}

// A web peek made on request, and no other viewer.
struct PeekOnly : canvas::viewers::Factory {
  struct Peek : canvas::viewers::WebPeek {
    void setFrame(const QRectF& f) override { frame_ = f; }
    QRectF frame() const override { return frame_; }
    void focus() override {}
    QRectF frame_;
  };
  template <class V>
  using Held = canvas::viewers::Held<V>;
  Held<canvas::viewers::PDFReader> pdfReader(const std::string&, const std::string&, const std::string&,
                                             int64_t, const QRectF&,
                                             std::shared_ptr<cards::PdfFile>) override {
    return nullptr;
  }
  Held<canvas::viewers::Player> player(const sheets::Uuid&, const std::string&, const std::string&,
                                       std::optional<int64_t>, const QRectF&) override {
    return nullptr;
  }
  Held<canvas::viewers::LivePage> livePage(const sheets::Uuid&, const std::string&,
                                           const std::optional<QImage>&) override {
    return nullptr;
  }
  Held<canvas::viewers::WebPeek> webPeek(const std::string&, const std::string&,
                                         const std::optional<std::string>&, const QRectF& frame) override {
    auto* peek = new Peek;
    peek->setFrame(frame);
    return Held<canvas::viewers::WebPeek>(peek);
  }
  Held<canvas::viewers::NotePreview> notePreview(const std::string&, const std::string&,
                                                 const std::optional<std::string>&,
                                                 const std::optional<std::string>&, const QRectF&,
                                                 const std::optional<sheets::Card>&,
                                                 const std::optional<std::string>&) override {
    return nullptr;
  }
  Held<canvas::viewers::ZoteroPeek> zoteroPeek(const sheets::Card&, bool, bool, const QRectF&) override {
    return nullptr;
  }
};

// A viewer open over a card of the sheet left closes with it: it would go on showing that sheet's
// card, and sticking from it, over the new one.
TEST_F(ControllerSheets, ANewSheetClosesAViewerLeftOpenOverTheOneBefore) {
  auto& z = make();
  PeekOnly viewers;
  auto& model = z.canvas().model;
  model.setViewerFactory(&viewers);
  sheets::SheetImage page;
  page.id = core::Uuid::random();
  page.frame = {100, 100, 200, 150};
  page.link = "https://example.org/";
  model.setImages({page});
  model.openWebPeek(0, std::nullopt);
  ASSERT_TRUE(model.overlayOpen());
  z.newSheet();
  EXPECT_FALSE(model.overlayOpen()) << "the viewer went with the sheet it was open over";
  EXPECT_FALSE(model.peek());
  model.setViewerFactory(nullptr);
}

// What sync brings into the open workspace reaches the controller: a sheet deleted on another
// device leaves the list as it arrives, and the open sheet stays.
TEST_F(ControllerSheets, ASheetDeletedElsewhereLeavesTheListAsItArrives) {
  chooseWorkspace("Ideas");
  auto& z = make();
  drawAndSave(z, 10);
  auto gone = z.sheets().current();
  z.newSheet();
  drawAndSave(z, 20);
  auto open = z.sheets().current().id;
  syncing::startSync(z.syncNeeds(), defaults, nullptr);
  struct Ended {
    ~Ended() { syncing::endSync(); }
  } ended;
  ASSERT_EQ(z.sheets().list().size(), 2u);

  std::string folder = z.store().folder(gone);
  std::filesystem::remove_all(folder);
  auto workspace = sheets::ZazezFolder::shared()->current();
  ASSERT_TRUE(workspace);
  syncing::SyncCenter::shared().postArrived(
      syncing::SyncCenter::key(workspace->id),
      {"Sheets/" + std::filesystem::path(folder).filename().string() + "/sheet.json"});
  ASSERT_EQ(z.sheets().list().size(), 1u);
  EXPECT_EQ(z.sheets().list()[0].id, open);
  EXPECT_EQ(z.sheets().current().id, open);
  EXPECT_EQ(z.canvas().model.strokes().size(), 1u);
}

TEST_F(ControllerSheets, DuplicatingAndRevealing) {
  auto& z = make();
  std::vector<std::string> shown;
  z.standIns().showInFileManager = [&](const std::string& path) { shown.push_back(path); };
  z.revealSheet(z.sheets().current().id);
  EXPECT_EQ(z.hintLine().text(), "Draw on it first, then it has a folder");
  EXPECT_TRUE(shown.empty());
  drawAndSave(z, 10);
  z.revealSheet(z.sheets().current().id);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind(root() + "/Sheets/", 0), 0u) << shown[0];
  auto open = z.sheets().current().id;
  z.duplicateSheet(open);
  EXPECT_EQ(z.sheets().list().size(), 2u);
  EXPECT_EQ(z.sheets().current().id, open);
}

TEST_F(ControllerSheets, AWorkspaceRemembersItsSheetAndView) {
  chooseWorkspace("Mine");

  auto& z = make();
  auto blank = z.sheets().current().id;
  // A new sheet is remembered at once, folder or not.
  auto* zazezFolder = sheets::ZazezFolder::shared();
  auto remembered = [&] {
    return zazezFolder->workspaces().setting("currentSheet", zazezFolder->current()->id);
  };
  ASSERT_TRUE(remembered());
  EXPECT_EQ(remembered()->as_string(), blank.to_string());
  drawAndSave(z, 300);
  auto saved = z.sheets().current().id;

  struct Row {
    double zoom, x, y;
    bool sameSheet;
    double wantZoom;
    QPointF wantOffset;
  };
  for (const auto& row :
       {Row{12, 5, 6, true, 4, {5, 6}}, Row{0.01, 1, 2, true, 0.1, {1, 2}}, Row{2, 5, 6, false, 1, {}}}) {
    z.rememberSheetView(row.zoom, row.x, row.y);
    if (!row.sameSheet)
      zazezFolder->workspaces().setSetting(
          core::json::Value(core::json::Object{{"sheet", core::json::Value(core::Uuid::random().to_string())},
                                               {"zoom", core::json::Value(row.zoom)},
                                               {"x", core::json::Value(row.x)},
                                               {"y", core::json::Value(row.y)}}),
          "sheetView", zazezFolder->current()->id);
    z.restoreSheetView();
    EXPECT_EQ(z.canvas().model.zoom(), row.wantZoom);
    EXPECT_EQ(z.canvas().model.offset(), row.wantOffset);
  }

  // The next start opens the remembered sheet.
  auto& again = make();
  EXPECT_EQ(again.sheets().current().id, saved);
  ASSERT_EQ(again.canvas().model.strokes().size(), 1u);
  EXPECT_EQ(firstX(again), 300);
}

// A sheet too big to read while the start waits is read on another thread: the start ends, the
// canvas keeps answering and the hint says it is opening; the sheet read then takes the canvas,
// unless something was drawn on it meanwhile.
TEST_F(ControllerSheets, ABigSheetIsReadAfterTheStartOnAnotherThread) {
  chooseWorkspace("Mine");
  for (bool drawnMeanwhile : {false, true}) {
    SCOPED_TRACE(drawnMeanwhile ? "drawn on meanwhile" : "left alone");
    auto& z = make();
    const sheets::Stroke big = saveABigLine(z);
    const auto saved = z.sheets().current().id;
    const auto file = std::filesystem::path(z.store().folder(z.sheets().current())) / "sheet.json";
    ASSERT_GE(std::filesystem::file_size(file), sheets::SheetStore::kBigSheetBytes);
    // Nor is it read and drawn for the sheets list's row while the start waits.
    const auto preview = file.parent_path() / "preview.png";
    std::filesystem::remove(preview);

    auto& again = make();
    EXPECT_FALSE(std::filesystem::exists(preview));
    EXPECT_TRUE(again.sheets().readingAhead());
    EXPECT_NE(again.sheets().current().id, saved);
    EXPECT_TRUE(again.canvas().model.strokes().empty());
    ASSERT_TRUE(again.hintLine().text());
    EXPECT_TRUE(again.hintLine().text()->starts_with("Opening “")) << *again.hintLine().text();
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    if (drawnMeanwhile) drawAndSave(again, 7);
    const auto shown = again.sheets().current().id;
    for (int i = 0; i < 60'000 && again.sheets().readingAhead(); i += 5) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    ASSERT_FALSE(again.sheets().readingAhead());
    EXPECT_TRUE(answered);
    EXPECT_FALSE(again.hintLine().text() && again.hintLine().text()->starts_with("Opening “"));
    if (drawnMeanwhile) {
      EXPECT_EQ(again.sheets().current().id, shown);
      ASSERT_EQ(again.canvas().model.strokes().size(), 1u);
      EXPECT_EQ(firstX(again), 7);
      continue;
    }
    EXPECT_EQ(again.sheets().current().id, saved);
    ASSERT_EQ(again.canvas().model.strokes().size(), 1u);
    EXPECT_EQ(again.canvas().model.strokes()[0].points, big.points);
    // Opened from the document read ahead, the sheet saves again as it was read.
    again.canvas().model.setDirty(true);
    EXPECT_TRUE(again.saveSheet());
    auto back = again.store().fromDisk(saved);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->strokes.size(), 1u);
    EXPECT_EQ(back->strokes[0].points, big.points);
  }
}

// The first save of a big sheet read after the start writes what is on the canvas then, the line
// drawn on it included, not the sheet as it was read.
TEST_F(ControllerSheets, TheFirstSaveOfABigSheetReadAfterTheStartWritesTheCanvas) {
  chooseWorkspace("Mine");
  auto& z = make();
  const sheets::Stroke big = saveABigLine(z);
  const auto saved = z.sheets().current().id;
  auto& again = make();
  for (int i = 0; i < 60'000 && again.sheets().readingAhead(); i += 5) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  ASSERT_FALSE(again.sheets().readingAhead()) << "waited a minute for the sheet read after the start";
  ASSERT_EQ(again.sheets().current().id, saved);
  drawAndSave(again, 7);
  auto back = again.store().fromDisk(saved);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->strokes.size(), 2u);
  EXPECT_EQ(back->strokes[0].points, big.points);
  EXPECT_EQ(back->strokes[1].points.at(0).x, 7);
}

std::atomic<bool> readReleased{false};
std::atomic<int> readsHeld{0};
void holdTheRead() {
  ++readsHeld;
  while (!readReleased) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The sheet.json bytes each thread read, by path.
std::mutex readLock;
std::map<std::string, size_t> readOnMain;
void countRead(const std::string& path, size_t bytes) {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  std::lock_guard hold(readLock);
  readOnMain[std::filesystem::path(path).lexically_normal().string()] += bytes;
}

// A quit while a big sheet is still being read does not wait for the read: it is dropped, and
// nothing comes of it.
TEST_F(ControllerSheets, AQuitWhileABigSheetIsReadDropsTheRead) {
  chooseWorkspace("Mine");
  auto& z = make();
  saveABigLine(z);
  const auto file = std::filesystem::path(z.store().folder(z.sheets().current())) / "sheet.json";
  const auto mark = core::store::file_mark(file.string());

  readReleased = false;
  readsHeld = 0;
  SheetDesk::holdRead = holdTheRead;
  auto& again = make();
  ASSERT_TRUE(again.sheets().readingAhead());
  for (int i = 0; i < 10'000 && readsHeld == 0; ++i) QThread::msleep(1);
  ASSERT_EQ(readsHeld, 1);
  // The application's end waits for its pool of threads: the read is not among them.
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(200));
  const auto quit = std::chrono::steady_clock::now();
  zazez.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(2));
  readReleased = true;
  SheetDesk::holdRead = nullptr;
  QThread::msleep(50);
  QCoreApplication::processEvents();
  EXPECT_EQ(core::store::file_mark(file.string()), mark);
}

// A big sheet that doesn't open says why from its read on the other thread: the interface
// thread reads no more of it than the listing's look at its ends, cut short or too large.
TEST_F(ControllerSheets, ABigSheetThatDoesntOpenIsToldWhyFromItsRead) {
  chooseWorkspace("Mine");
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut short" : "too many things");
    auto& z = make();
    drawAndSave(z, 10);
    z.renameSheet(z.sheets().current().id, std::string("Big"));
    auto sheet = z.store().fromDisk(z.sheets().current().id);
    ASSERT_TRUE(sheet);
    sheets::Stroke dot = sheet->strokes.at(0);
    sheet->strokes.assign(core::store::kMostThings + 1, dot);
    std::string text = *sheet->jsonData();
    if (cut) text.resize(text.size() / 2);
    const auto file = (std::filesystem::path(z.store().folder(*sheet)) / "sheet.json").lexically_normal();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ASSERT_GE(text.size(), sheets::SheetStore::kBigSheetBytes);

    readOnMain.clear();
    core::store::read_step = countRead;
    auto& again = make();
    for (int i = 0; i < 60'000 && again.sheets().readingAhead(); i += 5) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    core::store::read_step = nullptr;
    EXPECT_LE(readOnMain[file.string()], (size_t(64) << 10) + 64);
    EXPECT_NE(again.sheets().current().id, sheet->id);
    // One cut short has no head to find its folder by: the start shows the blank sheet.
    if (cut) continue;
    ASSERT_TRUE(again.hintLine().text());
    EXPECT_EQ(again.hintLine().text()->rfind("Couldn't open \u201cBig\u201d: ", 0), 0u)
        << *again.hintLine().text();
    EXPECT_NE(again.hintLine().text()->find("more than the 100000 a sheet may hold"), std::string::npos)
        << *again.hintLine().text();
  }
}

TEST(SheetOpening, FitsOnlyWhatDoesNotShowAtHome) {
  apptest::ensureApp();
  platform::FakeClock clock;
  canvas::CanvasModel model(clock);
  model.setBounds({1000, 800});
  std::vector<std::string> hints;
  model.hooks().onHint = [&](const std::string& text) { hints.push_back(text); };
  auto picture = [](double x, double w) {
    sheets::SheetImage image;
    image.id = core::Uuid::random();
    image.frame = {x, 5, w, 100};
    return image;
  };

  model.setImages({picture(100, 200)});
  model.fitOnOpen();
  EXPECT_EQ(model.zoom(), 1);
  EXPECT_EQ(model.offset(), QPointF());
  EXPECT_TRUE(hints.empty());

  // 1430 wide with its margins: 0.9 × 1000 / 1430 rounds to 63%.
  model.setImages({picture(5, 1420)});
  model.fitOnOpen();
  EXPECT_NEAR(model.zoom(), 900.0 / 1430, 1e-9);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0], "Zoomed to fit this screen · 63% · ⌘0 home");
}

// --- an added source already on another sheet ----------------------------------------------------

sheets::SheetImage linked(const std::string& link, std::optional<sheets::Card::Kind> kind = std::nullopt,
                          std::optional<int64_t> page = std::nullopt) {
  sheets::SheetImage image;
  image.id = core::Uuid::random();
  image.frame = {0, 0, 200, 120};
  image.link = link;
  if (kind) {
    sheets::Card card;
    card.kind = *kind;
    card.title = "T";
    card.page = page;
    image.card = card;
  }
  return image;
}

TEST_F(ControllerSheets, AnAddedSourceIsLookedForOnTheOtherSheets) {
  // Twenty sheet folders; the last holds the source as a card.
  std::vector<sheets::Sheet> held(20, sheets::Sheet::make());
  for (auto& sheet : held) sheet.id = core::Uuid::random();
  held[10].images = {linked("https://example.org/d")};
  held[18].images = {linked("https://example.org/c", sheets::Card::Kind::quote),
                     linked("https://example.org/c", sheets::Card::Kind::pdf, 4)};
  held[19].images = {linked("https://example.org/b"),
                     linked("https://example.org/a", sheets::Card::Kind::page)};
  held[19].created = sheets::Date(std::chrono::seconds(1772539200));  // 3 March 2026, noon UTC
  for (size_t i = 0; i < held.size(); ++i) {
    // Named so the listing comes in order.
    auto folder = std::filesystem::path(root()) / "Sheets" / ("s" + std::to_string(100 + i));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "sheet.json", std::ios::binary) << *held[i].jsonData();
  }
  auto& z = make();
  auto settle = [] {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  };

  int pauses = z.attacher().scanPauses();
  z.checkAddedSources({linked("https://example.org/a", sheets::Card::Kind::page)});
  EXPECT_FALSE(z.hintLine().text()) << "the scan lets other work run after eight folders";
  settle();
  EXPECT_EQ(z.attacher().scanPauses() - pauses, 2) << "after the 8th and the 16th folder";
  ASSERT_TRUE(z.hintLine().action());
  EXPECT_EQ(z.hintLine().action()->title, "Go There");
  EXPECT_EQ(z.placeName(held[19].id), "the sheet from Mar 3");
  EXPECT_EQ(z.hintLine().text(), "Already on \u201cthe sheet from Mar 3\u201d");
  EXPECT_EQ(z.placeName(core::Uuid::random()), "another sheet");

  z.runHintAction();
  EXPECT_EQ(z.sheets().current().id, held[19].id);
  EXPECT_EQ(z.state().tool(), DrawingTool::lasso);
  EXPECT_EQ(z.canvas().model.selectedImages(), (canvas::IndexSet{1}));

  // Only quotes and pages of a PDF hold it elsewhere, or the open sheet itself: nothing is told.
  struct Case {
    const char* name;
    std::string link;
  };
  const Case silent[] = {{"in a quote or on a PDF's page", "https://example.org/c"},
                         {"nowhere", "https://example.org/z"}};
  for (const auto& c : silent) {
    SCOPED_TRACE(c.name);
    z.showHint(std::nullopt);
    z.checkAddedSources({linked(c.link)});
    settle();
    EXPECT_FALSE(z.hintLine().text());
  }

  // A newer search ends the one under way.
  z.showHint(std::nullopt);
  z.checkAddedSources({linked("https://example.org/d")});
  z.checkAddedSources({linked("https://example.org/z")});
  settle();
  EXPECT_FALSE(z.hintLine().text());
}

// A source the open sheet holds already, far off screen: "Show" picks it and brings it into view.
TEST_F(ControllerSheets, AnAddedSourceOnThisSheetIsShownWhereItLies) {
  auto& z = make();
  auto& model = z.canvas().model;
  model.setBounds(QSizeF(1440, 875));
  sheets::SheetImage there = linked("https://example.org/a"), added = linked("https://example.org/a");
  there.frame = {6000, 4000, 200, 120};
  model.setImages({linked("https://example.org/b"), there, added});
  z.checkAddedSources({added});
  EXPECT_EQ(z.hintLine().text(), "Already on this sheet");
  ASSERT_TRUE(z.hintLine().action());
  EXPECT_EQ(z.hintLine().action()->title, "Show");
  z.runHintAction();
  EXPECT_EQ(model.selectedImages(), (canvas::IndexSet{1}));
  auto item = model.itemFor(there.id);
  ASSERT_TRUE(item);
  EXPECT_TRUE(model.openArea().contains(model.viewRect(model.thingBox(*item)))) << "brought into view";
}

// Sheet folders others shape: a pipe, an endless device or a link out at sheet.json is passed over
// by the scan for a source elsewhere, which finds it on the next plain sheet.
TEST_F(ControllerSheets, TheSourceScanPassesOverSheetFilesThatAreNoPlainFiles) {
  sheets::Sheet holder = sheets::Sheet::make();
  holder.images = {linked("https://example.org/a", sheets::Card::Kind::page)};
  holder.name = "Holder";
  auto sheetsFolder = std::filesystem::path(root()) / "Sheets";
  std::filesystem::create_directories(sheetsFolder / "s4");
  std::ofstream(sheetsFolder / "s4" / "sheet.json", std::ios::binary) << *holder.jsonData();
  sheets::Sheet outside = holder;
  outside.id = core::Uuid::random();
  outside.name = "Outside";
  std::string outsideFile = dir.path().toStdString() + "/outside.json";
  std::ofstream(outsideFile, std::ios::binary) << *outside.jsonData();
  for (const char* name : {"s1", "s2", "s3"}) std::filesystem::create_directories(sheetsFolder / name);
  ASSERT_EQ(::mkfifo((sheetsFolder / "s1" / "sheet.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", sheetsFolder / "s2" / "sheet.json");
  std::filesystem::create_symlink(outsideFile, sheetsFolder / "s3" / "sheet.json");

  auto& z = make();
  z.checkAddedSources({linked("https://example.org/a", sheets::Card::Kind::page)});
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(z.hintLine().text());
  EXPECT_EQ(*z.hintLine().text(), "Already on \u201cHolder\u201d");
}

// A sheet the store will not open (more things than it takes) is named with why, and stays as it is.
TEST_F(ControllerSheets, ASheetTooLargeToOpenIsNamedAndNeverWrittenOver) {
  chooseWorkspace("Mine");

  // The sheet last open grows past the bound elsewhere (another device, by hand).
  auto& first = make();
  drawAndSave(first, 10);
  first.renameSheet(first.sheets().current().id, std::string("Big"));
  auto big = first.store().fromDisk(first.sheets().current().id);
  ASSERT_TRUE(big);
  sheets::Stroke dot = big->strokes.at(0);
  big->strokes.assign(core::store::kMostThings + 1, dot);
  auto file = std::filesystem::path(first.store().folder(*big)) / "sheet.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << *big->jsonData();
  // Read whole, not character by character: the sheet is tens of megabytes.
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    std::string all(std::filesystem::file_size(file), '\0');
    in.read(all.data(), std::streamsize(all.size()));
    return all;
  };
  const std::string before = bytes();

  auto& z = make();
  // Big as it is, it is read after the start.
  for (int i = 0; i < 60'000 && z.sheets().readingAhead(); i += 5) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  EXPECT_NE(z.sheets().current().id, big->id);
  ASSERT_TRUE(z.hintLine().text());
  EXPECT_EQ(z.hintLine().text()->rfind("Couldn't open \u201cBig\u201d: ", 0), 0u) << *z.hintLine().text();
  EXPECT_NE(z.hintLine().text()->find("more than the 100000 a sheet may hold"), std::string::npos)
      << *z.hintLine().text();

  // Drawing on what is shown instead and letting it save leaves the large sheet alone.
  sheets::Stroke stroke;
  stroke.points = {{1, 1}, {40, 30}};
  z.canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
  z.canvas().model.setDirty(true);
  clock.advance(60);
  EXPECT_FALSE(z.canvas().model.isDirty()) << "the autosave ran";
  EXPECT_TRUE(bytes() == before) << "the large sheet was written over";

  // Asked for from the list, it says the same.
  z.showHint(std::nullopt);
  z.openSheet(big->id);
  ASSERT_TRUE(z.hintLine().text());
  EXPECT_EQ(z.hintLine().text()->rfind("Couldn't open \u201cBig\u201d: ", 0), 0u) << *z.hintLine().text();
  EXPECT_TRUE(bytes() == before);
}

// A save that fails keeps the sheet unsaved, says so and tries again; the last good file stays.
TEST_F(ControllerSheets, AFailedSaveSaysSoAndIsTriedAgain) {
  auto& z = make();
  drawAndSave(z, 10);
  auto file = std::filesystem::path(z.store().folder(z.sheets().current())) / "sheet.json";
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string good = bytes();
  z.renameSheet(z.sheets().current().id, std::string("Plans"));
  const std::string named = bytes();

  static bool full = false;
  full = true;
  core::store::write_step = [](int fd, const iovec* pieces, int count) -> ssize_t {
    if (!full) return ::writev(fd, pieces, count);
    errno = ENOSPC;
    return -1;
  };
  sheets::Stroke stroke;
  stroke.points = {{50, 0}, {90, 30}};
  z.canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
  z.canvas().model.setDirty(true);
  EXPECT_FALSE(z.saveSheet());
  EXPECT_EQ(z.hintLine().text(), "Vovadavare can't save \u201cPlans\u201d: the disk is full.");
  EXPECT_TRUE(z.store().saveProblem()) << "an agent's answer reads this";
  EXPECT_TRUE(z.canvas().model.isDirty());
  EXPECT_EQ(bytes(), named) << "the last good file stays";

  full = false;
  clock.advance(60);
  z.store().settle();  // the autosave writes on the store's worker
  core::store::write_step = ::writev;
  EXPECT_FALSE(z.canvas().model.isDirty()) << "the autosave tried again";
  EXPECT_FALSE(z.store().saveProblem());
  EXPECT_NE(bytes(), named);
  EXPECT_NE(bytes(), good);
}

// A folder the system refuses to write in says why in the words of the user's remedy, not the
// store's; any other failure keeps the store's words.
TEST_F(ControllerSheets, AFailedSaveNamesItsCause) {
  auto& z = make();
  drawAndSave(z, 10);
  const auto folder = std::filesystem::path(z.store().folder(z.sheets().current()));
  const struct {
    int code;
    const char* hint;
  } cases[] = {
      {EROFS, "Vovadavare can't save this sheet: its folder is read-only."},
      {EACCES, "Vovadavare can't save this sheet: its folder is read-only."},
      {EPERM, "Vovadavare can't save this sheet: its folder is read-only."},
      {ENOSPC, "Vovadavare can't save this sheet: the disk is full."},
      {EDQUOT, "Vovadavare can't save this sheet: its disk quota is used up."},
      {EIO, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    apptest::Unwritable refused(folder, c.code);
    sheets::Stroke stroke;
    stroke.points = {{50, 0}, {90, double(c.code)}};
    z.canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    z.canvas().model.setDirty(true);
    EXPECT_FALSE(z.saveSheet());
    ASSERT_TRUE(z.hintLine().text());
    if (c.hint) {
      EXPECT_EQ(*z.hintLine().text(), c.hint);
    } else {
      EXPECT_EQ(*z.hintLine().text(), "Couldn't save this sheet: couldn't write the sheet: " +
                                          (folder / "sheet.json").string() + ": " + std::strerror(EIO));
    }
  }
}

// Lines, notes, words, areas, pictures, cards and pins with threads placed at `huge` and −`huge` and over the
// view, each sized `huge`, added to `sheet` as another program might write them.
void addHugeThings(sheets::Sheet& sheet, double huge, const std::filesystem::path& folder) {
  for (double at : {huge, -huge, -huge / 2}) {
    sheets::Stroke line;
    line.tool = DrawingTool::gelPen;
    line.color = {0, 0, 1, 1};
    line.points = {{at, at}, {-at, -at}};
    line.size = huge;
    sheet.strokes.push_back(line);
    sheets::Stroke note;
    note.color = {0, 0, 0, 1};
    note.points = {{at, -at / 2}};
    note.text = std::string("far");
    note.note = sheets::StickyNote{{1, 1, 0.5, 1}, {huge, huge}, std::nullopt};
    note.key = sheets::Uuid::random();
    sheet.strokes.push_back(note);
    sheets::Stroke words = note;
    words.note = {};
    words.fontSize = huge;
    words.key = sheets::Uuid::random();
    sheet.strokes.push_back(words);
    sheets::Stroke area = words;
    area.fontSize = {};
    area.area = sheets::SheetArea{{huge, huge}};
    area.key = sheets::Uuid::random();
    sheet.strokes.push_back(area);
    sheets::SheetImage picture;
    picture.id = sheets::Uuid::random();
    picture.frame = {at, at, huge, huge};
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    std::filesystem::create_directories(folder / "pictures");
    EXPECT_TRUE(pixels.save(
        QString::fromStdString((folder / "pictures" / (picture.id.to_string() + ".png")).string())));
    sheet.images.push_back(picture);
    sheets::SheetImage card;
    card.id = sheets::Uuid::random();
    card.frame = {at, at, huge, huge};
    card.link = "https://example.org/far";
    card.card = sheets::Card{};
    card.card->title = "Far";
    card.card->site = "example.org";
    sheet.images.push_back(card);
    // Pinned together by a labelled thread.
    sheets::Pin onPicture{sheets::Uuid::random(), picture.id, {0.5, 0.5}, std::nullopt};
    sheets::Pin onCard{sheets::Uuid::random(), card.id, {0.1, 0.9}, std::nullopt};
    sheet.pins.push_back(onPicture);
    sheet.pins.push_back(onCard);
    sheet.threads.push_back({sheets::Uuid::random(), onPicture.id, onCard.id, {1, 0, 0, 1}, "far", true});
  }
  apptest::spit(folder / "sheet.json", *sheet.jsonData());
}

// A sheet.json another program wrote, with things placed and sized far beyond what a screen shows
// (finite all the same): it opens, draws at any zoom, makes its preview and saves.
// Up to where the sums of its numbers are past what a double holds.
class HugeSheets : public ControllerSheets, public ::testing::WithParamInterface<double> {};
INSTANTIATE_TEST_SUITE_P(Sizes, HugeSheets, ::testing::Values(1e300, 1.7e308));

TEST_P(HugeSheets, ASheetOfHugeNumbersOpensDrawsAndSaves) {
  const double huge = GetParam();
  auto& first = make();
  drawAndSave(first, 10);
  sheets::Sheet hostile = first.canvasSheet();
  const auto folder = std::filesystem::path(first.store().folder(hostile));
  addHugeThings(hostile, huge, folder);

  auto& z = make();
  z.openSheet(hostile.id);
  ASSERT_EQ(z.sheets().current().id, hostile.id) << z.hintLine().text().value_or("");
  ASSERT_EQ(z.canvas().model.images().size(), 6u);
  auto& model = z.canvas().model;
  model.setScale(2);
  // As it opened (fitted to what's on it), then at home at the least, the usual and the most zoom.
  for (double zoom : {0.0, 0.1, 1.0, 4.0}) {
    SCOPED_TRACE(zoom);
    if (zoom > 0) model.setView(false, zoom, QPointF(0, 0));
    model.redrawAll();
    QImage view(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(2);
    view.fill(Qt::transparent);
    QPainter painter(&view);
    canvas::drawCanvas(model, painter, QRectF(QPointF(), model.bounds()));
  }
  model.setDirty(true);
  EXPECT_TRUE(z.saveSheet());
  EXPECT_TRUE(std::filesystem::exists(folder / "preview.png"));
  auto saved = z.store().fromDisk(hostile.id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->images.size(), 6u);
  EXPECT_EQ(saved->threads.size(), 3u);
}

// One whose numbers are each a double, but whose sums are past what a double holds, is listed
// with its preview drawn.
TEST_F(ControllerSheets, ASheetPastWhatDoublesAddUpToIsListed) {
  auto& z = make();
  drawAndSave(z, 10);
  sheets::Sheet hostile = z.canvasSheet();
  const auto folder = std::filesystem::path(z.store().folder(hostile));
  z.newSheet();
  addHugeThings(hostile, 1.7e308, folder);
  std::filesystem::remove(folder / "preview.png");
  z.sheets().reload();
  ASSERT_EQ(z.sheets().list().size(), 1u);
  EXPECT_EQ(z.sheets().list()[0].id, hostile.id);
}

}  // namespace controller_sheets_test
}  // namespace shell
