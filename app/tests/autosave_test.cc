#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/canvas/CanvasView.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheets/Sheet.h"
#include "app/shell/PreviewPacing.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/sync/SyncCenter.h"
#include "app/tests/fake_service.h"
#include "app/tests/held_file.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace autosave_test {

class AutosaveTest : public ::testing::Test {
 protected:
  AutosaveTest() {
    apptest::ensureApp();
    zazez = std::make_unique<ZazezController>(
        Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->standIns().buttonsDown = [this] { return buttonDown; };
    zazez->start();
  }

  canvas::CanvasModel& canvas() { return zazez->canvas().model; }

  void draw(double x = 0) {
    sheets::Stroke stroke;
    stroke.tool = DrawingTool::gelPen;
    stroke.color = {1, 0, 0, 1};
    stroke.points = {{x, 0}, {x + 40, 30}};
    stroke.key = sheets::Uuid::random();
    canvas().changeStrokes([&](auto& all) { all.push_back(stroke); });
    canvas().setDirty(true);
  }

  // The open sheet as its sheet.json holds it once the saves under way are written; none before
  // the first save.
  std::optional<sheets::Sheet> onDisk() {
    zazez->sheets().store().settle();
    QFile f(QString::fromStdString(zazez->sheets().file()));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    auto sheet = sheets::Sheet::fromJson(f.readAll().toStdString());
    if (!sheet) return std::nullopt;
    return *sheet;
  }
  QByteArray previewOnDisk() {
    zazez->sheets().store().settle();
    QFile f(QString::fromStdString(zazez->sheets().file()).replace("sheet.json", "preview.png"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  size_t strokesOnDisk() {
    auto s = onDisk();
    return s ? s->strokes.size() : 0;
  }

  QTemporaryDir dir;
  std::unique_ptr<Defaults> defaults =
      std::make_unique<Defaults>(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<ZazezController> zazez;
  bool buttonDown = false;
};

TEST_F(AutosaveTest, SavesTwoSecondsAfterTheLastChange) {
  draw();
  clock.advance(1.5);
  draw(50);  // starts the wait anew
  clock.advance(1.9);
  EXPECT_FALSE(onDisk());
  clock.advance(0.2);
  EXPECT_EQ(strokesOnDisk(), 2u);
  EXPECT_FALSE(canvas().isDirty());
  EXPECT_EQ(zazez->sheets().list().size(), 1u);
}

TEST_F(AutosaveTest, TypingIsSavedAndKeepsTyping) {
  sheets::Stroke words;
  words.text = "";
  words.fontSize = 28;
  words.points = {{10, 10}};
  canvas().changeStrokes([&](auto& all) { all.push_back(words); });
  canvas().setTyping(canvas::Typing::inText(0, 0, 0));
  for (QString letter : {"h", "e", "y"}) {
    canvas::KeyPress press;
    press.key = letter[0].toUpper().unicode();
    press.text = letter;
    ASSERT_TRUE(canvas().keyDown(press));
    clock.advance(1);
  }
  EXPECT_FALSE(onDisk()) << "nothing while the keys come";
  clock.advance(1.1);
  auto saved = onDisk();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->strokes[0].text, "hey");
  ASSERT_TRUE(canvas().typing()) << "the caret stays in the words";
  EXPECT_EQ(canvas().typing()->caret, 3);

  // Our own save is no outside change: no reload, no hint, typing goes on.
  zazez->sheetFileChanged();
  EXPECT_NE(zazez->hintLine().text(), "Brought up to date from another device");
  EXPECT_TRUE(canvas().typing());
}

// While the user keeps drawing, autosaves draw preview.png at most every so often; none is left
// behind for long, and a save the user makes brings it up to date at once.
TEST_F(AutosaveTest, ThePreviewKeepsItsOwnPace) {
  const double every = PreviewPacing::every;
  draw();
  clock.advance(2.1);
  QByteArray first = previewOnDisk();
  ASSERT_FALSE(first.isEmpty());

  // Saved, but the picture waits: the listing after the save does not draw it either.
  draw(300);
  clock.advance(2.1);
  EXPECT_EQ(strokesOnDisk(), 2u);
  EXPECT_EQ(previewOnDisk(), first);

  // Its time up on a clean canvas, it is drawn from what was saved.
  clock.advance(every);
  QByteArray second = previewOnDisk();
  EXPECT_NE(second, first);

  // A canvas with changes when the time is up waits for its autosave, which draws it.
  draw(-300);
  clock.advance(2.1);
  EXPECT_EQ(previewOnDisk(), second);
  clock.advance(every - 5);
  draw(-600);
  clock.advance(1.5);
  EXPECT_EQ(previewOnDisk(), second);
  clock.advance(0.6);
  EXPECT_EQ(strokesOnDisk(), 4u);
  QByteArray third = previewOnDisk();
  EXPECT_NE(third, second);

  // Owed, then asked for by a save with nothing new to write.
  draw(600);
  clock.advance(2.1);
  EXPECT_EQ(previewOnDisk(), third);
  EXPECT_FALSE(zazez->saveSheet());
  EXPECT_NE(previewOnDisk(), third);
}

// The panel shuts without waiting for the disk: its save goes to the worker as an autosave does,
// and the picture it leaves owed is drawn when due, the sheet as it was saved.
TEST_F(AutosaveTest, ShuttingThePanelSavesOnTheWorkerAndItsPictureFollows) {
  draw();
  clock.advance(2.1);
  const QByteArray first = previewOnDisk();
  ASSERT_FALSE(first.isEmpty());
  draw(300);
  {
    apptest::HeldFile slow(zazez->sheets().file());
    zazez->closing();
    EXPECT_FALSE(canvas().isDirty()) << "handed to the worker";
    EXPECT_TRUE(zazez->sheets().store().saving()) << "the shutting did not wait for the write";
    EXPECT_FALSE(slow.release()) << "the save waited on the disk";
  }
  EXPECT_EQ(strokesOnDisk(), 2u);
  EXPECT_EQ(previewOnDisk(), first) << "owed, within the pace of its pictures";
  clock.advance(PreviewPacing::every);
  const QByteArray owed = previewOnDisk();
  EXPECT_NE(owed, first);

  const auto drawn = canvas::renderBitmap(zazez->sheets().canvasSheet(), 360);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(QImage::fromData(owed).convertToFormat(QImage::Format_RGB32),
            drawn->convertToFormat(QImage::Format_RGB32))
      << "the sheet drawn afresh";
}

// Each save writes the whole sheet.json: a big sheet's autosaves are spaced by its size, a small
// one's are not, and a save the user asks for is never held back.
TEST_F(AutosaveTest, ABigSheetSavesLessOften) {
  auto fill = [&](int strokes, int points) {
    canvas().changeStrokes([&](auto& all) {
      for (int i = 0; i < strokes; ++i) {
        sheets::Stroke stroke;
        stroke.tool = DrawingTool::pencil;
        stroke.key = sheets::Uuid::random();
        for (int k = 0; k < points; ++k) stroke.points.push_back({i * 3.14159 + k * 0.123456, k * 0.654321});
        all.push_back(std::move(stroke));
      }
    });
    canvas().setDirty(true);
  };
  // A small sheet: every rest is saved.
  draw();
  clock.advance(2.1);
  draw(50);
  clock.advance(2.1);
  EXPECT_EQ(strokesOnDisk(), 2u);

  fill(40, 2000);
  const double saved = clock.now() + AutosavePace::rest;
  clock.advance(2.1);
  ASSERT_EQ(strokesOnDisk(), 42u);
  auto bytes = QFileInfo(QString::fromStdString(zazez->sheets().file())).size();
  const double gap = double(bytes) / AutosavePace::bytesPerSecond;
  ASSERT_GT(gap, 2.5) << bytes;
  ASSERT_LT(gap, AutosavePace::longest);

  draw(100);
  clock.advance(2.1);
  EXPECT_EQ(strokesOnDisk(), 42u) << "too soon after the last save";
  clock.advance(saved + gap - 0.1 - clock.now());
  EXPECT_EQ(strokesOnDisk(), 42u);
  clock.advance(0.2);
  EXPECT_EQ(strokesOnDisk(), 43u);
  EXPECT_FALSE(canvas().isDirty());

  draw(200);
  EXPECT_TRUE(zazez->saveSheet());
  EXPECT_EQ(strokesOnDisk(), 44u);
}

// Saves one after another, the sheets of earlier saves written over for later ones: each file
// must hold the canvas as it is then, whether things came, went, grew, shrank or changed.
TEST_F(AutosaveTest, EachSaveWritesTheCanvasAsItIsThen) {
  auto line = [](double x, int points, double z) {
    sheets::Stroke stroke;
    stroke.tool = DrawingTool::gelPen;
    stroke.color = {0, 0, 1, 1};
    for (int i = 0; i < points; ++i) stroke.points.push_back({x + i, 2.0 * i});
    stroke.key = sheets::Uuid::random();
    stroke.z = z;
    return stroke;
  };
  struct Edit {
    const char* name;
    std::function<void(std::vector<sheets::Stroke>&)> apply;
  };
  const std::vector<Edit> edits{
      {"a first few",
       [&](auto& all) {
         for (int i = 0; i < 6; ++i) all.push_back(line(10 * i, 3 + i, i));
       }},
      {"one more", [&](auto& all) { all.push_back(line(70, 4, 6)); }},
      {"lines on top",
       [&](auto& all) {
         for (int i = 7; i < 12; ++i) all.push_back(line(10 * i, 2, i));
       }},
      {"a line grown",
       [](auto& all) {
         all[1].points.resize(40, {5, 5});
       }},
      {"a line shortened and words given",
       [](auto& all) {
         all[4].points.resize(1);
         all[4].text = "words";
       }},
      {"most taken away", [](auto& all) { all.erase(all.begin() + 2, all.end()); }},
      {"a pressure and a group",
       [](auto& all) {
         all[0].pressures = std::vector<double>(all[0].points.size(), 0.5);
         all[1].group = sheets::Uuid::random();
       }},
      {"many again",
       [&](auto& all) {
         for (int i = 2; i < 30; ++i) all.push_back(line(3 * i, i % 7 + 1, i));
       }},
      {"the order turned round",
       [](auto& all) {
         std::reverse(all.begin(), all.end());
         for (size_t i = 0; i < all.size(); ++i) all[i].z = double(i);
       }},
      {"all but one taken away", [](auto& all) { all.resize(1); }},
  };
  // No reading holds a saved sheet, so from the third save on each writes over an earlier one.
  canvas().setRecognizer(nullptr);
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    canvas().changeStrokes(edit.apply);
    canvas().setDirty(true);
    ASSERT_TRUE(zazez->saveSheet());
    auto saved = onDisk();
    ASSERT_TRUE(saved);
    const auto& drawn = canvas().strokes();
    ASSERT_EQ(saved->strokes.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i)
      EXPECT_TRUE(sheets::sameButDepth(saved->strokes[i], drawn[i]) && saved->strokes[i].z == drawn[i].z)
          << i;
  }
}

// The autosave writes on the store's worker: a slow disk holds neither the canvas nor the edits that
// follow, and a save asked for meanwhile (as quitting asks) waits for it, then writes the rest.
TEST_F(AutosaveTest, AnAutosaveWritesOffTheMainThreadAndQuittingWaitsForIt) {
  draw();
  clock.advance(2.1);
  ASSERT_EQ(strokesOnDisk(), 1u);
  const std::string file = zazez->sheets().file();
  draw(50);
  {
    apptest::HeldFile slow(file);
    clock.advance(2.1);
    EXPECT_FALSE(canvas().isDirty()) << "handed to the worker";
    EXPECT_TRUE(zazez->sheets().store().saving());
    draw(100);
    EXPECT_FALSE(slow.release()) << "the autosave waited on the disk";
  }
  EXPECT_EQ(strokesOnDisk(), 2u);
  EXPECT_TRUE(canvas().isDirty());

  {
    apptest::HeldFile slow(file, 0.5);
    clock.advance(2.1);
    EXPECT_TRUE(zazez->sheets().store().saving());
    draw(150);
    EXPECT_TRUE(zazez->saveSheet());
  }
  EXPECT_FALSE(zazez->sheets().store().saving());
  EXPECT_EQ(strokesOnDisk(), 4u);
  EXPECT_FALSE(canvas().isDirty());
  EXPECT_EQ(zazez->sheets().list().size(), 1u);
}

// The worker writes sheet.json, then its sheet.md, and notes what it wrote only after both: the
// watcher's report of that write, coming meanwhile, is not taken for another device's change.
TEST_F(AutosaveTest, AnAutosavesOwnWriteSeenBeforeItEndsIsNotTakenForAnotherDevices) {
  draw();
  clock.advance(2.1);
  ASSERT_EQ(strokesOnDisk(), 1u);
  const std::string file = zazez->sheets().file();
  const std::string markdown = (std::filesystem::path(file).parent_path() / "sheet.md").string();
  auto written = [&]() -> size_t {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    auto sheet = sheets::Sheet::fromJson(f.readAll().toStdString());
    return sheet ? sheet->strokes.size() : 0;
  };
  draw(50);
  {
    apptest::HeldFile slow(markdown);
    clock.advance(2.1);
    ASSERT_TRUE(zazez->sheets().store().saving());
    ASSERT_TRUE(apptest::waitUntil([&] { return written() == 2; })) << "the worker wrote sheet.json";
    zazez->sheetFileChanged();
  }
  zazez->sheets().store().settle();
  EXPECT_NE(zazez->hintLine().text(), "Brought up to date from another device");
  EXPECT_EQ(canvas().strokes().size(), 2u);
}

// Another instance puts its file in place the moment our save has written sheet.json, before the
// save ends: its file is not taken for the one we wrote, so the clean canvas takes it in.
TEST_F(AutosaveTest, AnotherWritersFilePutInPlaceAsOurSaveEndsIsTakenIn) {
  draw();
  clock.advance(2.1);
  ASSERT_EQ(strokesOnDisk(), 1u);
  const std::string file = zazez->sheets().file();
  const std::string markdown = (std::filesystem::path(file).parent_path() / "sheet.md").string();
  const sheets::Uuid theirs = sheets::Uuid::random();
  draw(50);
  {
    apptest::HeldFile slow(markdown);
    clock.advance(2.1);
    ASSERT_TRUE(zazez->sheets().store().saving());
    ASSERT_TRUE(apptest::waitUntil([&] { return strokesOnDisk() == 2u; })) << "the worker wrote sheet.json";
    auto sheet = onDisk();
    ASSERT_TRUE(sheet);
    sheets::Stroke more = sheet->strokes[0];
    more.key = theirs;
    sheet->strokes.push_back(more);
    auto bytes = sheet->jsonData();
    ASSERT_TRUE(bytes);
    const std::string next = file + ".theirs";
    {
      QFile f(QString::fromStdString(next));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(bytes->data(), static_cast<qint64>(bytes->size()));
    }
    std::filesystem::rename(next, file);
  }
  zazez->sheets().store().settle();
  EXPECT_FALSE(sheets::SheetStore::asLastSaved(file)) << "their file taken for the one our save wrote";
  zazez->sheetFileChanged();
  ASSERT_EQ(canvas().strokes().size(), 3u);
  EXPECT_TRUE(std::any_of(canvas().strokes().begin(), canvas().strokes().end(),
                          [&](const auto& stroke) { return stroke.key == theirs; }));
}

TEST_F(AutosaveTest, AHeldButtonOrAGestureDefers) {
  draw();
  buttonDown = true;
  clock.advance(10);
  EXPECT_FALSE(onDisk());
  buttonDown = false;
  canvas().startGesture(canvas::MoveGesture{.start = QPointF(1, 1)});
  clock.advance(4);
  EXPECT_FALSE(onDisk());
  canvas().endGesture();
  clock.advance(2);
  EXPECT_EQ(strokesOnDisk(), 1u);
}

TEST_F(AutosaveTest, AnEmptiedCanvasKeepsItsFolder) {
  draw();
  clock.advance(2.1);
  ASSERT_EQ(strokesOnDisk(), 1u);
  canvas().setStrokes({});
  canvas().setDirty(true);
  clock.advance(5);
  EXPECT_EQ(strokesOnDisk(), 1u);
  EXPECT_TRUE(trash.trashed.empty());
  EXPECT_TRUE(canvas().isDirty());
}

TEST_F(AutosaveTest, OutsideChangesReloadACleanCanvasOnly) {
  draw();
  clock.advance(2.1);
  canvas().placeZoom(1.5);
  auto sheet = onDisk();
  ASSERT_TRUE(sheet);
  sheets::Stroke more = sheet->strokes[0];
  more.key = sheets::Uuid::random();
  sheet->strokes.push_back(more);
  auto bytes = sheet->jsonData();
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(sheets::SheetStore::asLastSaved(zazez->sheets().file()));
  {
    QFile f(QString::fromStdString(zazez->sheets().file()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes->data(), static_cast<qint64>(bytes->size()));
  }
  EXPECT_FALSE(platform::CoordinatedFiles::isOwnWrite(zazez->sheets().file(), *bytes));
  EXPECT_FALSE(sheets::SheetStore::asLastSaved(zazez->sheets().file()));

  draw(90);  // dirty: the user's change wins
  zazez->sheetFileChanged();
  EXPECT_EQ(canvas().strokes().size(), 2u);
  EXPECT_NE(zazez->hintLine().text(), "Brought up to date from another device");

  canvas().setDirty(false);
  zazez->sheetFileChanged();
  EXPECT_EQ(zazez->hintLine().text(), "Brought up to date from another device");
  EXPECT_EQ(canvas().strokes().size(), 2u);
  EXPECT_EQ(canvas().strokes()[1].key, more.key);

  // A version restored on this device comes back as an outside change too: reloaded, but it is
  // no news from another device.
  zazez->showHint(std::nullopt);
  more.key = sheets::Uuid::random();
  sheet->strokes.push_back(more);
  bytes = sheet->jsonData();
  ASSERT_TRUE(bytes);
  {
    QFile f(QString::fromStdString(zazez->sheets().file()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes->data(), static_cast<qint64>(bytes->size()));
  }
  std::filesystem::path written(zazez->sheets().file());
  syncing::SyncCenter::restoringHere(
      (written.parent_path().parent_path().filename() / written.parent_path().filename() / "sheet.json")
          .string());
  zazez->sheetFileChanged();
  EXPECT_EQ(canvas().strokes().size(), 3u);
  EXPECT_NE(zazez->hintLine().text(), "Brought up to date from another device");
  EXPECT_EQ(canvas().zoom(), 1.5) << "the view stays";
}

TEST_F(AutosaveTest, CanvasReports) {
  zazez->trackZoom(1.003);
  EXPECT_EQ(zazez->state().zoomPercent(), 100);
  zazez->trackZoom(1.256);
  EXPECT_EQ(zazez->state().zoomPercent(), 126);
  zazez->imagesAdded(0);
  EXPECT_EQ(zazez->hintLine().text(), "Nothing to paste · copy an image first");
  zazez->imagesAdded(2);
  EXPECT_EQ(zazez->hintLine().text(), "Taped on · drag the tape to move · Ctrl-drag to take it out");
}

// Tab on a note being typed gives it the next paper, and the canvas hands that paper over as a
// QColor, whose channels are 16 bits: the paper still has to be known, kept and shown on the pad.
TEST_F(AutosaveTest, ANotesNewPaperIsKeptForTheNextNoteAndShownOnThePad) {
  const auto papers = notePapers();
  for (size_t i = 0; i < papers.size(); ++i) {
    const auto& before = papers[(i + papers.size() - 1) % papers.size()].colour;
    const auto& paper = papers[i].colour;
    SCOPED_TRACE(std::string(papers[i].name));
    sheets::Stroke note;
    note.tool = DrawingTool::pencil;
    note.points = {{100, 100}};
    note.note = sheets::StickyNote{{before.r, before.g, before.b, before.a}, {200, 190}, std::nullopt};
    note.text = "";
    note.key = sheets::Uuid::random();
    canvas().setStrokes({note});
    canvas().beginChange();
    QSignalSpy changes(zazez.get(), &ZazezController::changed);
    canvas().stepNotePaper({0}, false);
    EXPECT_EQ(zazez->settings().noteColor, paper) << "the paper as it is listed";
    EXPECT_EQ(defaults->integer("noteColor"), std::optional<long long>(static_cast<long long>(i)))
        << "kept for the next start";
    EXPECT_GE(changes.count(), 1) << "the pad in the case is drawn again in the new paper";
  }
}

}  // namespace autosave_test
}  // namespace shell
