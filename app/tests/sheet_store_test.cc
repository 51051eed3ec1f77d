#include "app/sheetstore/SheetStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/platform/Fakes.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetEdits.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheetstore/SheetItems.h"
#include "app/sheetstore/SheetSaver.h"
#include "app/tests/held_file.h"
#include "app/tests/qt_support.h"
#include "core/doc/sheet_model.h"
#include "core/json/codec.h"
#include "core/records/json_forms.h"
#include "core/records/sheet.h"
#include "core/store/files.h"
#include "service/sheet_document.h"
#include "service/zazez_store.h"

namespace sheets {
namespace sheet_store_test {

namespace fs = std::filesystem;

std::string png() {
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

Sheet busy(Date created) {
  Sheet s = Sheet::make();
  s.created = s.modified = created;
  s.name = "Busy";
  s.canvasSize = {800, 600};
  Stroke ink;
  ink.tool = DrawingTool::highlighter;
  ink.color = {0.1, 0.2, 0.3, 0.5};
  ink.points = {{1, 2}, {3, 4}};
  ink.pressures = std::vector<double>{0.5, 1};
  ink.key = Uuid::random();
  ink.z = 0;  // the core keeps depths dense from 0 in drawing order
  Stroke note = ink;
  note.tool = DrawingTool::pencil;
  note.text = "remember";
  note.note = StickyNote{{1, 0.9, 0.4, 1}, {200, 190}, true};
  note.key = Uuid::random();
  note.z = 1;
  Stroke tie = ink;
  tie.key = Uuid::random();
  tie.tie = Tie{Uuid::random(), ink.key, note.key, {0, 0}, {9, 9}, 0.5, true};
  tie.z = 2;
  Stroke area = ink;
  area.key = Uuid::random();
  area.text = "Area";
  area.area = SheetArea{{300, 200}};
  area.z = 3;
  s.strokes = {ink, note, tie, area};
  SheetImage card;
  card.id = Uuid::random();
  card.frame = {10, 20, 300, 200};
  card.link = "https://example.org/a";
  card.card = Card{};
  card.card->kind = Card::Kind::article;
  card.card->title = "Title";
  card.card->site = "example.org";
  card.card->summary = "short";
  card.z = 4;
  s.images = {card};
  Uuid g1 = Uuid::random(), g2 = Uuid::random();
  s.strokes[0].group = g1;
  s.groupParents = {{g1, g2}};
  s.pins = {{Uuid::random(), card.id, {0.5, 0.5}, Pin::colors()[2]}};
  s.threads = {{Uuid::random(), s.pins[0].id, s.pins[0].id, {0, 0, 0, 1}, "why", true}};
  return s;
}

class SheetStoreTest : public ::testing::Test {
 protected:
  SheetStoreTest() {
    apptest::ensureApp();
    root = dir.path().toStdString();
    // No workspace chosen: the store works in the default folder below the data folder.
    oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root.string()));
    store = std::make_unique<SheetStore>(trash);
    store->previewRenderer = [this](const Sheet& s) {
      ++renders;
      return s.strokes.empty() && s.images.empty() ? std::string() : png();
    };
  }
  ~SheetStoreTest() override { qputenv("XDG_DATA_HOME", oldData); }

  fs::path sheets() { return root / "Vovadavare/Zazez/Sheets"; }

  QTemporaryDir dir;
  fs::path root;
  QByteArray oldData;
  platform::FakeTrash trash;
  std::unique_ptr<SheetStore> store;
  int renders = 0;
};

TEST_F(SheetStoreTest, SavedSheetsComeBackFieldByField) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  QStringList saved;
  QObject::connect(store.get(), &SheetStore::sheetSaved, [&](const QString& folder) { saved << folder; });
  ASSERT_TRUE(store->save(s));
  ASSERT_EQ(saved.size(), 1);
  QString name = saved[0];
  EXPECT_FALSE(name.isEmpty());
  EXPECT_FALSE(name.contains('/'));
  EXPECT_TRUE(fs::exists(sheets() / name.toStdString() / "sheet.json"));
  EXPECT_TRUE(fs::exists(sheets() / name.toStdString() / "preview.png"));
  std::ifstream md(sheets() / name.toStdString() / "sheet.md");
  std::string markdown((std::istreambuf_iterator<char>(md)), std::istreambuf_iterator<char>());
  EXPECT_NE(markdown.find("<!-- vovadavare sheet " + s.id.to_string()), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("remember"), std::string::npos) << "the note's words are listed";
  EXPECT_EQ(store->folder(s), (sheets() / name.toStdString()).string());

  store->forget();
  auto back = store->fromDisk(s.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->jsonData(), *s.jsonData());
  auto loaded = store->load(s.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded->jsonData(), *s.jsonData());
  auto doc = store->document(s);
  ASSERT_TRUE(doc);
  EXPECT_EQ(store->document(s), doc);
  EXPECT_EQ(store->identify(store->folder(s))->first, s.id);

  // A sheet that can't be encoded writes nothing.
  Sheet bad = busy(now);
  bad.strokes[0].points.change(0, [&](auto& p) { p.x = std::nan(""); });
  EXPECT_FALSE(store->save(bad));
  EXPECT_EQ(saved.size(), 1);
  EXPECT_FALSE(store->load(bad.id));
}

// An opened sheet's points are the live document's buffers, read back to the bit (also where the
// document keeps them under no origin, as it does points that would not come back from one, and
// where they hold a negative zero); a
// change to one holder's points, or an undone one, never shows in another's.
TEST_F(SheetStoreTest, AnOpenedSheetSharesItsPointsWithTheDocumentButNoEdit) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  // Points that would not come back from their first one, the second pair with a negative zero.
  s.strokes[0].points = {{1400.37, 0.1}, {0.3, 1e17}, {2, 2.5}};
  s.strokes[0].pressures.reset();
  s.strokes[3].points = {{-0.0, 0.1}, {0.3, 1e17}};
  s.strokes[3].pressures.reset();
  const std::vector<Point> first = s.strokes[0].points.vector(), second = s.strokes[1].points.vector();
  ASSERT_TRUE(store->save(s));
  store->forget();
  auto loaded = store->load(s.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded->jsonData(), *s.jsonData());
  auto core = store->store().load_sheet(s.id.to_string());
  ASSERT_TRUE(core && *core);
  auto nodePoints = [&](const core::doc::CoreSheet& sheet, const Uuid& key) {
    for (const auto& node : sheet.nodes)
      if (node.id == key && node.stroke()) return node.stroke()->points.bytes();
    return std::shared_ptr<const StrokePoints::Bytes>();
  };
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(loaded->strokes[i].points.bytes(), nodePoints((*core)->sheet, *s.strokes[i].key)) << i;
  EXPECT_TRUE(std::signbit(loaded->strokes[3].points[0].x));

  // Each change, on a copy, leaves the loaded sheet and the document as they were.
  const std::vector<std::function<void(StrokePoints&)>> changes = {
      [](StrokePoints& p) {
        p.set(1, {5, 6});
      },
      [](StrokePoints& p) {
        p.push_back({7, 8});
      },
      [](StrokePoints& p) { p.transform([](Point q) {
                              return Point{q.x + 1, q.y};
                            }); },
      [](StrokePoints& p) { p.clear(); },
  };
  for (const auto& change : changes) {
    Sheet edited = *loaded;
    change(edited.strokes[0].points);
    EXPECT_FALSE(edited.strokes[0].points == first);
    EXPECT_EQ(loaded->strokes[0].points, first);
    EXPECT_TRUE(edited.strokes[1].points.sharesWith(loaded->strokes[1].points));
    EXPECT_EQ(nodePoints((*core)->sheet, *s.strokes[0].key), loaded->strokes[0].points.bytes());
  }

  // Written into the document and undone, the points come back as they were, shared again.
  auto doc = store->document(*loaded);
  ASSERT_TRUE(doc);
  Sheet edited = *loaded;
  edited.strokes[0].points.set(0, {9, 9});
  edited.strokes[1].points.push_back({3, 3});
  ASSERT_TRUE(doc->apply(*edited.jsonData(), core::doc::Step::New));
  auto after = Sheet::fromJson(*doc->sheet());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->strokes[0].points, edited.strokes[0].points);
  EXPECT_EQ(loaded->strokes[0].points, first);
  EXPECT_EQ(loaded->strokes[1].points, second);
  auto undone = doc->undo();
  ASSERT_TRUE(undone && *undone);
  auto back = store->load(s.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->strokes[0].points, first);
  EXPECT_EQ(back->strokes[1].points, second);
  EXPECT_EQ(*back->jsonData(), *s.jsonData());
  auto undoneCore = store->store().load_sheet(s.id.to_string());
  ASSERT_TRUE(undoneCore && *undoneCore);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(back->strokes[i].points.bytes(), nodePoints((*undoneCore)->sheet, *s.strokes[i].key)) << i;
}

// A sheet.json just as a save left it is known by its head without reading it back; once written
// over from outside, in place or by a rename, it is read again.
TEST_F(SheetStoreTest, ASheetIsIdentifiedByWhatIsOnDiskAfterAnOutsideWrite) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  ASSERT_TRUE(store->save(s));
  std::string folder = store->folder(s);
  auto known = SheetStore::identify(folder);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->first, s.id);
  EXPECT_EQ(known->second, s.modified);
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed over" : "written in place");
    Sheet later = s;
    later.modified += std::chrono::hours(renamed ? 2 : 1);
    fs::path file = fs::path(folder) / "sheet.json";
    fs::path written = renamed ? fs::path(folder) / "sheet.json.new" : file;
    std::ofstream(written, std::ios::binary | std::ios::trunc) << *later.jsonData();
    if (renamed) fs::rename(written, file);
    auto now_known = SheetStore::identify(folder);
    ASSERT_TRUE(now_known);
    EXPECT_EQ(now_known->second, later.modified);
  }
}

TEST_F(SheetStoreTest, TheThingsOfASheetComeFromTheCoreWithTheirMeasuredFrames) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  auto items = sheetItems(s, root.string());
  auto find = [&](const Uuid& id) -> const SheetItem* {
    for (const auto& item : items)
      if (item.id == id) return &item;
    return nullptr;
  };
  const SheetItem* note = find(*s.strokes[1].key);
  ASSERT_NE(note, nullptr) << items.size();
  EXPECT_EQ(note->kind, SheetItem::Kind::note);
  EXPECT_EQ(note->text, "remember");
  EXPECT_GE(note->frame.w, 200) << "the note's measured frame, not a point";
  const SheetItem* card = find(s.images[0].id);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->link, "https://example.org/a");
  EXPECT_EQ(card->frame.w, 300);

  Sheet bad = s;
  bad.strokes[0].points.change(0, [&](auto& p) { p.x = std::nan(""); });
  EXPECT_TRUE(sheetItems(bad, std::nullopt).empty());
  EXPECT_TRUE(sheetMarkdown(bad, std::nullopt).empty());
}

TEST_F(SheetStoreTest, SummariesAreNewestFirstWithFreshThumbnails) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet old = busy(now - std::chrono::hours(48));
  Sheet young = busy(now);
  ASSERT_TRUE(store->save(old));
  ASSERT_TRUE(store->save(young));
  fs::path oldFolder = store->folder(old);
  fs::remove(oldFolder / "preview.png");
  renders = 0;
  auto rows = store->summaries().value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, young.id);
  EXPECT_EQ(rows[1].id, old.id);
  EXPECT_EQ(renders, 1);  // only the missing preview
  ASSERT_FALSE(rows[1].preview.empty());
  EXPECT_EQ(QImage(QString::fromStdString(rows[1].preview)).width(), 4);
  EXPECT_EQ(rows[0].name, "Busy");

  // Unchanged listing: answered from memory, even when the file went meanwhile.
  fs::remove(oldFolder / "preview.png");
  rows = store->summaries().value();
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(rows[1].preview, (oldFolder / "preview.png").string());

  // A folder whose sheet.json isn't a sheet is left out.
  fs::create_directories(sheets() / "junk");
  std::ofstream(sheets() / "junk/sheet.json") << "{\"id\":\"nope\"}";
  EXPECT_EQ(store->summaries()->size(), 2u);
}

TEST_F(SheetStoreTest, AListThatCannotBeReadIsNoEmptyList) {
  fs::path workspace = root / "Workspace";
  fs::create_directories(workspace);
  SheetStore here((workspace / "Sheets").string(), trash);
  // A new workspace has no Sheets/ yet: no sheets.
  auto none = here.summaries();
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(here.save(busy(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()))));
  EXPECT_EQ(here.summaries()->size(), 1u);
  // The workspace moved away, or a file where the folder was: no answer, and nothing made.
  fs::rename(workspace, root / "Moved");
  EXPECT_FALSE(here.summaries().has_value());
  EXPECT_FALSE(fs::exists(workspace));
  fs::create_directories(workspace);
  std::ofstream(workspace / "Sheets") << "a file";
  EXPECT_FALSE(here.summaries().has_value());
}

TEST_F(SheetStoreTest, DeleteRenameDuplicateAndSync) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  ASSERT_TRUE(store->save(s));
  std::string folder = store->folder(s);
  std::string name = fs::path(folder).filename().string();

  store->rename(s.id, std::string("Renamed"));
  EXPECT_EQ(store->load(s.id)->name, "Renamed");
  auto copy = store->duplicate(s.id);
  ASSERT_TRUE(copy);
  EXPECT_NE(*copy, s.id);
  ASSERT_TRUE(store->load(*copy));

  renders = 0;
  store->syncArrived({"Sheets/" + name + "/sheet.json", "Sheets/" + name + "/pictures/A.png",
                      "Sheets/" + name, "Stickers/g/s.png", "Sheets/../../x/y"});
  EXPECT_EQ(renders, 1);
  EXPECT_TRUE(otherFilesChanged({"Sheets/" + name + "/pictures/A.png"}, folder));
  EXPECT_FALSE(otherFilesChanged({"Sheets/" + name + "/sheet.json"}, folder));
  EXPECT_FALSE(otherFilesChanged({"Sheets/" + name + "x/pictures/A.png"}, folder));

  store->deleteSheet(s.id, true);
  ASSERT_EQ(trash.trashed.size(), 1u);
  EXPECT_EQ(trash.trashed[0], folder);
  std::string copyFolder = store->folder(*store->load(*copy));
  store->deleteSheet(*copy, false);
  EXPECT_FALSE(fs::exists(copyFolder));
  EXPECT_EQ(trash.trashed.size(), 1u);
  store->deleteSheet(Uuid::random(), true);
  EXPECT_EQ(trash.trashed.size(), 1u);
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A save hands the core the sheet once and writes its side files from what the core wrote: the
// files must be those of handing over the sheet's full text and reading back the text answered,
// save after save, as strokes change, go, come and move in depth.
TEST_F(SheetStoreTest, ASaveWritesTheFilesOfTheSheetItsTextWouldGive) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  Stroke ink;
  ink.tool = DrawingTool::gelPen;
  ink.color = {0.3, 0.6, 0.9, 1};
  // Points whose offsets from the first do not add back exactly.
  ink.points = {{0.1, 0.7}, {1e6 + 0.3, -2.675}, {1.0 / 3, 2.0 / 3}, {-0.0, 1e-9}};
  ink.key = Uuid::random();
  Stroke words;
  words.tool = DrawingTool::pencil;
  words.points = {{40.5, 60.25}};
  words.text = "Typed words\nover two lines";
  words.key = Uuid::random();
  Stroke sticker = words;
  sticker.text.reset();
  sticker.sticker = "star";
  sticker.key = Uuid::random();
  Stroke keyless = ink;
  keyless.key.reset();
  s.strokes.insert(s.strokes.begin() + 1, {ink, words, sticker, keyless});
  for (size_t i = 0; i < s.strokes.size(); ++i) s.strokes[i].z = double(i);
  SheetImage picture;
  picture.id = Uuid::random();
  picture.frame = {-5.5, 7.25, 120, 80};
  picture.words = "words in it";
  s.images.push_back(picture);

  std::optional<Sheet> drawn;
  store->previewRenderer = [&](const Sheet& shown) {
    drawn = shown;
    return png();
  };
  // The same saves through the full text, in a folder of their own.
  SheetStore reference((root / "Reference").string(), trash);
  auto changes = std::vector<std::function<void(Sheet&)>>{
      [](Sheet&) {},
      [](Sheet& t) {
        t.strokes[1].points.change(2, [&](auto& p) { p.x += 0.1; });
        t.strokes[7].text = "Renamed area";
        t.strokes.erase(t.strokes.begin() + 3);
        Stroke more = t.strokes[1];
        more.key = Uuid::random();
        more.z = 40;
        t.strokes.push_back(more);
      },
      [](Sheet& t) { t.strokes[0].z = 99; },
  };
  for (size_t step = 0; step < changes.size(); ++step) {
    SCOPED_TRACE(step);
    changes[step](s);
    s.modified = now + std::chrono::seconds(step);
    drawn.reset();
    ASSERT_TRUE(store->save(s));
    auto text = reference.store().save(*s.jsonData(), {});
    ASSERT_TRUE(text);
    fs::path folder = store->folder(s);
    EXPECT_EQ(fileText(folder / "sheet.json"), *text);
    auto answered = Sheet::fromJson(*text);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(*drawn->jsonData(), *answered->jsonData());
    std::string markdown = fileText(folder / "sheet.md");
    EXPECT_EQ(markdown, sheetMarkdown(*answered, folder.string()));
    EXPECT_NE(markdown.find("Typed words"), std::string::npos) << markdown;
  }
}

// The side files of a save show the sheet as saved: the sheet handed in, when that is what was
// written, else the sheet with what another program wrote into sheet.json merged in, at that save
// and the saves after it.
TEST_F(SheetStoreTest, SideFilesShowTheSheetAsSaved) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  s.images[0].card.reset();
  std::optional<Sheet> drawn;
  store->previewRenderer = [&](const Sheet& shown) {
    drawn = shown;
    return png();
  };
  ASSERT_TRUE(store->save(s));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*drawn->jsonData(), *s.jsonData());
  fs::path folder = store->folder(s);
  // Saves `s` a second later; the sheet.json it wrote, read back.
  auto saveLater = [&]() -> std::optional<Sheet> {
    s.modified += std::chrono::seconds(1);
    drawn.reset();
    if (!store->save(s)) return std::nullopt;
    auto read = Sheet::fromJson(fileText(folder / "sheet.json"));
    if (!read) return std::nullopt;
    return *read;
  };

  // A line drawn on top has no depth until it is saved; the saved sheet has one for it, and shows
  // and lists the same as the sheet handed in.
  Stroke line = s.strokes[0];
  line.key = Uuid::random();
  line.z.reset();
  line.points = {{5, 5}, {60, 30}};
  s.strokes.push_back(line);
  auto saved = saveLater();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->strokes.back().z, 5);
  ASSERT_TRUE(drawn);
  EXPECT_FALSE(drawn->strokes.back().z) << "the sheet handed in is drawn";
  EXPECT_EQ(canvas::renderBitmap(*drawn, 360)->convertToFormat(QImage::Format_RGB32),
            canvas::renderBitmap(*saved, 360)->convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(fileText(folder / "sheet.md"), sheetMarkdown(*saved, folder.string()));

  auto file = core::SheetV1::from_json(fileText(folder / "sheet.json"));
  ASSERT_TRUE(file);
  file->name = "Named by hand";
  file->strokes[1].text = "words by hand";
  std::ofstream(folder / "sheet.json", std::ios::trunc) << file->to_json();
  s.strokes[0].points.change(1, [&](auto& p) { p.x += 7; });
  auto merged = saveLater();
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->name, "Named by hand");
  EXPECT_EQ(merged->strokes[0].points[1].x, 10);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*drawn->jsonData(), *merged->jsonData());
  std::string markdown = fileText(folder / "sheet.md");
  EXPECT_EQ(markdown, sheetMarkdown(*merged, folder.string()));
  EXPECT_NE(markdown.find("words by hand"), std::string::npos) << markdown;

  // Saved again, the sheet keeps what came in from outside.
  s.strokes[2].points.change(0, [&](auto& p) { p.y -= 1; });
  auto again = saveLater();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name, "Named by hand");
  EXPECT_EQ(again->strokes[2].points[0].y, 1);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*drawn->jsonData(), *again->jsonData());
}

// A note's words written into sheet.json by another program, taken in by a save and then by a
// reload, stay as they were once the reloaded sheet is saved back: neither lost nor written twice.
TEST_F(SheetStoreTest, WordsWrittenFromOutsideAreKeptOnceWhenSavedBack) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  s.images[0].card.reset();
  ASSERT_TRUE(store->save(s));
  fs::path folder = store->folder(s);
  auto file = core::SheetV1::from_json(fileText(folder / "sheet.json"));
  ASSERT_TRUE(file);
  file->strokes[1].text = "words by hand";
  std::ofstream(folder / "sheet.json", std::ios::trunc) << file->to_json();
  s.strokes[0].points.change(1, [&](auto& p) { p.x += 7; });
  s.modified += std::chrono::seconds(1);
  ASSERT_TRUE(store->save(s));
  auto shown = store->load(s.id);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->strokes[1].text, "words by hand");
  for (int save = 0; save < 2; ++save) {
    shown->strokes[2].points.change(0, [&](auto& p) { p.y -= 1; });
    shown->modified += std::chrono::seconds(1);
    ASSERT_TRUE(store->save(*shown));
    auto written = Sheet::fromJson(fileText(folder / "sheet.json"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->strokes[1].text, "words by hand") << save;
  }
}

// A synced or copied folder may hold links where the save puts its side files: the links are
// replaced, their targets outside the folder stay as they were.
TEST_F(SheetStoreTest, SideFilesReplaceLinksInsteadOfWritingThroughThem) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sheet s = busy(now);
  ASSERT_TRUE(store->save(s));
  fs::path folder = store->folder(s);
  QTemporaryDir elsewhere;
  fs::path outside = elsewhere.path().toStdString();
  for (const char* name : {"preview.png", "sheet.md"}) {
    std::ofstream(outside / name) << "keep me";
    fs::remove(folder / name);
    fs::create_symlink(outside / name, folder / name);
  }
  s.strokes[0].points.change(0, [&](auto& p) { p.x += 1; });
  ASSERT_TRUE(store->save(s));
  for (const char* name : {"preview.png", "sheet.md"}) {
    SCOPED_TRACE(name);
    std::ifstream kept(outside / name);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
  }
  // The preview is always written here; sheet.md when the Markdown writer is plugged in.
  EXPECT_FALSE(fs::is_symlink(folder / "preview.png"));
  EXPECT_GT(fs::file_size(folder / "preview.png"), 0u);
}

// sheet.md is left alone when it would get the very bytes this process last wrote to it, and only
// while the file still holds them.
TEST_F(SheetStoreTest, SheetMdIsWrittenOnlyWhenItWouldChange) {
  const fs::path folder = root / "a", other = root / "b";
  fs::create_directories(folder);
  fs::create_directories(other);
  auto markOf = [](const fs::path& file) { return core::store::file_mark(file.string()); };
  struct Step {
    const char* name;
    std::function<void()> before;
    fs::path folder;
    std::string text;
    bool written;
    std::string after;
  };
  const std::string first = "# Sheet\n\nfirst\n", second = "# Sheet\n\nsecond\n";
  const std::vector<Step> steps{
      {"no file yet", [] {}, folder, first, true, first},
      {"the same text", [] {}, folder, first, false, first},
      {"another text", [] {}, folder, second, true, second},
      {"the first again", [] {}, folder, first, true, first},
      {"the same length changed outside", [&] { std::ofstream(folder / "sheet.md") << "# Sheet\n\nfirsT\n"; },
       folder, first, true, first},
      {"taken away outside", [&] { fs::remove(folder / "sheet.md"); }, folder, first, true, first},
      {"a link put in its place",
       [&] {
         fs::remove(folder / "sheet.md");
         fs::create_symlink(other / "elsewhere.md", folder / "sheet.md");
       },
       folder, first, true, first},
      {"an empty text", [] {}, folder, "", false, first},
      {"the same text in another folder", [] {}, other, first, true, first},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    const fs::path file = step.folder / "sheet.md";
    const auto was = markOf(file);
    SheetStore::writeMarkdown(step.text, step.folder.string());
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(fileText(file), step.after);
    EXPECT_EQ(markOf(file) != was, step.written);
  }
  EXPECT_FALSE(fs::exists(other / "elsewhere.md"));
}

// Background saves hand their writing to a worker: the caller goes on while the disk is slow, the
// saves are written in the order given, and one waiting behind another gives way to a newer one.
TEST_F(SheetStoreTest, BackgroundSavesWriteOnAWorkerInOrder) {
  Sheet sheet = busy(Date(std::chrono::seconds(1767225600)));
  ASSERT_TRUE(store->save(sheet));
  const fs::path file = fs::path(store->folder(sheet)) / "sheet.json";
  auto withLines = [&](size_t count) {
    auto s = std::make_shared<Sheet>(sheet);
    for (size_t i = 0; i < count; ++i) {
      Stroke more = sheet.strokes[0];
      more.key = Uuid::random();
      more.group.reset();
      more.z = double(s->strokes.size() + s->images.size());
      s->strokes.push_back(more);
    }
    return s;
  };
  std::vector<std::string> ended;
  int savedSignals = 0;
  QObject::connect(store.get(), &SheetStore::sheetSaved, [&] { ++savedSignals; });
  {
    apptest::HeldFile slow(file.string());
    for (const auto& [name, count] :
         {std::pair<std::string, size_t>{"first", 1}, {"second", 2}, {"third", 3}})
      store->saveInBackground(withLines(count), {}, false, [&ended, name = name](bool wrote) {
        ended.push_back(name + (wrote ? "" : " failed"));
      });
    EXPECT_TRUE(store->saving());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(slow.release()) << "the caller waited on the disk";
  }
  store->settle();
  EXPECT_FALSE(store->saving());
  // Those the worker had not taken yet gave way; the ones written came in order, the last one last.
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back(), "third");
  const std::vector<std::string> order{"first", "second", "third"};
  auto place = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  for (size_t i = 1; i < ended.size(); ++i) EXPECT_LT(place(ended[i - 1]), place(ended[i])) << ended[i];
  EXPECT_EQ(savedSignals, int(ended.size()));
  auto onDisk = store->fromDisk(sheet.id);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->strokes.size(), sheet.strokes.size() + 3);
  EXPECT_TRUE(store->previewOwed(sheet.id)) << "left to be drawn, as asked";
  EXPECT_TRUE(SheetStore::asLastSaved(file.string()));
  EXPECT_TRUE(store->lastWritten(sheet.id));

  // A save made at once waits for one under way, and writes after it.
  {
    apptest::HeldFile slow(file.string(), 0.3);
    store->saveInBackground(withLines(5), {}, true,
                            [&](bool wrote) { ended.push_back(wrote ? "fifth" : "x"); });
    ASSERT_TRUE(store->save(*withLines(6)));
  }
  EXPECT_EQ(ended.back(), "fifth");
  onDisk = store->fromDisk(sheet.id);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->strokes.size(), sheet.strokes.size() + 6);
  EXPECT_FALSE(store->previewOwed(sheet.id));
}

// A picture is kept on the pool while it already shows; the save that comes meanwhile prunes the
// folder's pictures and must find it written, not half way (its hidden file would be pruned).
TEST_F(SheetStoreTest, ASaveWaitsForThePicturesStillBeingWritten) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "in the background" : "at once");
    Sheet sheet = Sheet::make();
    sheet.created = sheet.modified = Date(std::chrono::seconds(1767225600));
    Pictures::setWorkingFolder(store->folder(sheet));
    auto prepared = Pictures::prepare(QByteArray::fromStdString(png()));
    ASSERT_TRUE(prepared);
    static std::atomic<bool> entered;
    entered = false;
    // The write stops just before its hidden file takes the picture's name.
    core::store::fail_step = [](std::string_view step, const std::string& path) {
      if (step == "rename" && path.find("/pictures/") != std::string::npos && !entered.exchange(true))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return false;
    };
    SheetImage image;
    image.id = Uuid::random();
    image.frame = {0, 0, 4, 3};
    ASSERT_TRUE(Pictures::keepPrepared(std::move(*prepared), image.id));
    sheet.images.push_back(image);
    for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);
    if (background) {
      store->saveInBackground(std::make_shared<Sheet>(sheet), {}, false, [](bool) {});
      store->settle();
    } else {
      ASSERT_TRUE(store->save(sheet, {}, false));
    }
    ASSERT_TRUE(Pictures::pictureURL(image.id));
    core::store::fail_step = nullptr;
    const fs::path folder = store->folder(sheet);
    EXPECT_TRUE(fs::is_regular_file(folder / "sheet.json"));
    EXPECT_TRUE(fs::is_regular_file(folder / "pictures" / (image.id.to_string() + ".png")))
        << "the picture written whole where the sheet was saved";
    Pictures::setWorkingFolder("");
  }
}

// A picture kept while a background save of its sheet is under way, there before its place on the
// sheet reaches any save: the save's pruning of the folder must not take its file.
TEST_F(SheetStoreTest, APictureKeptWhileASaveRunsKeepsItsFile) {
  Sheet sheet = Sheet::make();
  sheet.created = sheet.modified = Date(std::chrono::seconds(1767225600));
  Pictures::setWorkingFolder(store->folder(sheet));
  SheetImage first;
  first.id = Uuid::random();
  first.frame = {0, 0, 4, 3};
  auto prepared = Pictures::prepare(QByteArray::fromStdString(png()));
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(Pictures::keepPrepared(std::move(*prepared), first.id));
  sheet.images.push_back(first);
  static std::atomic<bool> entered, go;
  entered = go = false;
  // The save stops as its sheet.json takes its name, before it gathers and prunes the pictures.
  core::store::fail_step = [](std::string_view step, const std::string& path) {
    if (step == "rename" && path.ends_with("sheet.json") && !entered.exchange(true))
      for (int i = 0; i < 3000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  store->saveInBackground(std::make_shared<Sheet>(sheet), {first.id}, false, [](bool) {});
  for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(entered);
  prepared = Pictures::prepare(QByteArray::fromStdString(png()));
  ASSERT_TRUE(prepared);
  const Uuid later = Uuid::random();
  ASSERT_TRUE(Pictures::keepPrepared(std::move(*prepared), later));
  const fs::path picture = fs::path(store->folder(sheet)) / "pictures" / (later.to_string() + ".png");
  // Time for the write aside to end, were it let.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!fs::exists(picture) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  go = true;
  store->settle();
  core::store::fail_step = nullptr;
  EXPECT_TRUE(Pictures::pictureURL(later));
  EXPECT_TRUE(fs::is_regular_file(picture)) << "the picture kept while the save ran";
  EXPECT_TRUE(
      fs::is_regular_file(fs::path(store->folder(sheet)) / "pictures" / (first.id.to_string() + ".png")));
  Pictures::setWorkingFolder("");
}

// A picture kept after a background save was handed over, written whole while the save still waits
// for an earlier picture's write: the save's pruning, once it runs, must not take its file.
TEST_F(SheetStoreTest, APictureWrittenWhileASaveWaitsKeepsItsFile) {
  Sheet sheet = Sheet::make();
  sheet.created = sheet.modified = Date(std::chrono::seconds(1767225600));
  Pictures::setWorkingFolder(store->folder(sheet));
  SheetImage first;
  first.id = Uuid::random();
  first.frame = {0, 0, 4, 3};
  static std::string held;
  static std::atomic<bool> entered, go;
  held = "/pictures/" + first.id.to_string();
  entered = go = false;
  // The first picture's write stops as its file takes its name; the save waits for it.
  core::store::fail_step = [](std::string_view step, const std::string& path) {
    if (step == "rename" && path.find(held) != std::string::npos && !entered.exchange(true))
      for (int i = 0; i < 3000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  auto prepared = Pictures::prepare(QByteArray::fromStdString(png()));
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(Pictures::keepPrepared(std::move(*prepared), first.id));
  sheet.images.push_back(first);
  for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(entered);
  store->saveInBackground(std::make_shared<Sheet>(sheet), {first.id}, false, [](bool) {});
  prepared = Pictures::prepare(QByteArray::fromStdString(png()));
  ASSERT_TRUE(prepared);
  const Uuid later = Uuid::random();
  ASSERT_TRUE(Pictures::keepPrepared(std::move(*prepared), later));
  const fs::path picture = fs::path(store->folder(sheet)) / "pictures" / (later.to_string() + ".png");
  for (int i = 0; i < 2000 && !fs::exists(picture); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(fs::exists(picture));
  go = true;
  store->settle();
  core::store::fail_step = nullptr;
  EXPECT_TRUE(fs::is_regular_file(picture)) << "the picture written while the save waited";
  EXPECT_TRUE(
      fs::is_regular_file(fs::path(store->folder(sheet)) / "pictures" / (first.id.to_string() + ".png")));
  Pictures::setWorkingFolder("");
}

// A background save still waiting while the canvas hands its document something newer (an undo,
// a rolled back agent call) must not write the sheet it took over it: the undone line would come
// back as no step of anyone's, and the next undo would take back something else.
TEST_F(SheetStoreTest, ASaveTakenBeforeAnUndoLeavesTheUndoneLineOut) {
  Sheet sheet = busy(Date(std::chrono::seconds(1767225600)));
  ASSERT_TRUE(store->save(sheet));
  auto document = store->document(sheet);
  ASSERT_TRUE(document);
  Sheet drawn = sheet;
  Stroke line = drawn.strokes.front();
  line.key = Uuid::random();
  line.z = double(drawn.strokes.size());
  drawn.strokes.push_back(line);
  auto json = drawn.jsonData();
  ASSERT_TRUE(json);
  ASSERT_TRUE(document->apply(*json, core::doc::Step::New));
  Pictures::setWorkingFolder(store->folder(sheet));
  SheetImage picture;
  picture.id = Uuid::random();
  static std::string held;
  static std::atomic<bool> entered, go;
  held = "/pictures/" + picture.id.to_string();
  entered = go = false;
  // A picture's write stops as its file takes its name; the save waits for it before it writes.
  core::store::fail_step = [](std::string_view step, const std::string& path) {
    if (step == "rename" && path.find(held) != std::string::npos && !entered.exchange(true))
      for (int i = 0; i < 10000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  auto prepared = Pictures::prepare(QByteArray::fromStdString(png()));
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(Pictures::keepPrepared(std::move(*prepared), picture.id));
  for (int i = 0; i < 10000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(entered);
  bool wrote = false;
  store->saveInBackground(std::make_shared<Sheet>(drawn), {}, false, [&](bool ok) { wrote = ok; });
  auto undone = document->undo();
  ASSERT_TRUE(undone && *undone);
  go = true;
  store->settle();
  core::store::fail_step = nullptr;
  Pictures::setWorkingFolder("");
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(store->savedNewer());
  auto holds = readSheet(*document);
  ASSERT_TRUE(holds);
  EXPECT_EQ(holds->strokes.size(), sheet.strokes.size()) << "the undone line stays undone";
  auto onDisk = store->fromDisk(sheet.id);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->strokes.size(), sheet.strokes.size()) << "and is not saved";
  auto redone = document->redo();
  ASSERT_TRUE(redone && *redone);
  holds = readSheet(*document);
  ASSERT_TRUE(holds);
  EXPECT_EQ(holds->strokes.size(), drawn.strokes.size()) << "the undo's redo still brings it back";
}

// The worker's own order: one save at a time, in the order handed in, a waiting one replaced by a
// newer one, and whatever was handed in written before the worker ends.
TEST(SheetSaverTest, OneAtATimeInOrderAndTheNewestOfThoseWaiting) {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false, go = false;
  std::vector<std::string> order, dropped;
  int running = 0, most = 0;
  auto job = [&](std::string name, bool hold) {
    return [&, name, hold] {
      std::unique_lock h(lock);
      most = std::max(most, ++running);
      started = true;
      changed.notify_all();
      if (hold) changed.wait(h, [&] { return go; });
      order.push_back(name);
      --running;
    };
  };
  {
    SheetSaver saver;
    saver.post(job("a", true));
    {
      std::unique_lock h(lock);
      changed.wait(h, [&] { return started; });
    }
    saver.post(job("b", false), [&] { dropped.push_back("b"); });
    saver.post(job("c", false), [&] { dropped.push_back("c"); });
    EXPECT_TRUE(saver.busy());
    {
      std::lock_guard h(lock);
      go = true;
    }
    changed.notify_all();
    saver.settle();
    EXPECT_FALSE(saver.busy());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(dropped, std::vector<std::string>{"b"});
    saver.post(job("d", false));
  }
  EXPECT_EQ(order.back(), "d") << "written before the worker ended";
  EXPECT_EQ(most, 1) << "never two at once";
}

// A store that goes while its worker still writes lets nothing handed in go unwritten.
TEST_F(SheetStoreTest, ABackgroundSaveIsWrittenWhenTheStoreGoes) {
  Sheet sheet = busy(Date(std::chrono::seconds(1767225600)));
  ASSERT_TRUE(store->save(sheet));
  const fs::path file = fs::path(store->folder(sheet)) / "sheet.json";
  auto later = std::make_shared<Sheet>(sheet);
  later->name = "Later";
  bool called = false;
  {
    apptest::HeldFile slow(file.string(), 0.3);
    store->saveInBackground(later, {}, false, [&](bool) { called = true; });
    store.reset();
  }
  EXPECT_FALSE(called) << "nothing is left to tell";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = Sheet::fromJson(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "Later");
}

// A big sheet is read aside; the box of a line of very many points, a second's work, is measured
// there too, so the canvas framing the sheet as it arrives finds it kept.
TEST_F(SheetStoreTest, ALongLineReadAsideHasItsBoxMeasuredOnTheReadingThread) {
  Sheet sheet = busy(Date(std::chrono::seconds(1767225600)));
  Stroke line = sheet.strokes[0];
  line.group.reset();
  line.pressures.reset();
  std::vector<Point> points;
  for (size_t i = 0; i <= canvas::kLongLine; ++i)
    points.push_back({i * 0.0173, std::sin(i * 0.01) * 40 + 0.321});
  line.points = points;
  line.key = Uuid::random();
  line.z = 9;
  sheet.strokes.push_back(line);
  ASSERT_TRUE(store->save(sheet, {}, false));
  const fs::path folder = store->folder(sheet);

  const size_t before = canvas::boxesMeasured();
  std::optional<SheetStore::ReadAhead> read;
  std::thread([&] { read = SheetStore::readAhead(folder.string(), sheet.id); }).join();
  ASSERT_TRUE(read);
  EXPECT_EQ(canvas::boxesMeasured(), before + 1) << "the long line alone, on the reading thread";
  for (const auto& stroke : read->sheet.strokes) canvas::bounds(stroke);
  const size_t framed = canvas::boxesMeasured();
  auto kept = canvas::bounds(read->sheet.strokes.back());
  ASSERT_TRUE(kept);
  EXPECT_EQ(canvas::boxesMeasured(), framed) << "found kept";
  canvas::dropSmoothBoxes();
  EXPECT_EQ(canvas::bounds(read->sheet.strokes.back()), kept) << "the same box as measured anew";
}

// A sheet read ahead comes with what its first save would otherwise work out anew (the text of its
// strokes as read, the sheet and record as read, an encoder that wrote it): that save, and the
// next, write the very bytes a store that opened the sheet the usual way writes, in the layout the
// file was read in; also when another writer changed the file between them, which none of that
// may stand for any more.
TEST_F(SheetStoreTest, TheSavesOfASheetReadAheadWriteWhatTheUsualOpeningsSavesWrite) {
  auto slurp = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  Sheet sheet = busy(Date(std::chrono::seconds(1767225600)));
  for (int i = 0; i < 40; ++i) {
    Stroke more = sheet.strokes[0];
    more.key = Uuid::random();
    more.group.reset();
    more.points.change(1, [i](auto& p) { p.x += i * 0.7; });
    more.z = double(sheet.strokes.size() + sheet.images.size());
    sheet.strokes.push_back(more);
  }
  ASSERT_TRUE(store->save(sheet, {}, false));
  const fs::path file = fs::path(store->folder(sheet)) / "sheet.json";
  auto record = core::SheetV1::from_json(slurp(file));
  ASSERT_TRUE(record);
  const std::string compact =
      core::json::write_text(*record, core::json::Layout::Compact, core::json::KeyOrder::Sorted);
  std::vector<Sheet> saves(2, sheet);
  for (size_t k = 0; k < saves.size(); ++k) {
    Sheet& next = saves[k];
    next = k ? saves[k - 1] : sheet;
    next.modified += std::chrono::seconds(60);
    Stroke note = sheet.strokes[1];
    note.key = Uuid::random();
    note.text = "added " + std::to_string(k);
    note.z = double(next.strokes.size() + next.images.size());
    next.strokes.push_back(note);
    next.strokes[2 + k].points.change(0, [](auto& p) { p.y += 1; });
  }
  // Another writer's file after the first save: a stroke of the opened ones moved, one added.
  const Uuid theirs = Uuid::random();
  auto editOutside = [&] {
    auto now = core::SheetV1::from_json(slurp(file));
    ASSERT_TRUE(now);
    ASSERT_GT(now->strokes.size(), 12u);
    now->strokes[12].points[0].x += 3.5;
    core::StrokeV1 added = now->strokes[13];
    added.key = theirs;
    added.text = "theirs";
    added.z = double(now->strokes.size() + now->images.size() + 5);
    now->strokes.push_back(added);
    ASSERT_TRUE(core::store::write_file(
        file.string(),
        core::json::write_text(*now, core::json::Layout::Compact, core::json::KeyOrder::Sorted)));
  };
  auto savedBy = [&](bool ahead, bool outside) {
    SCOPED_TRACE(ahead ? "read ahead" : "loaded");
    EXPECT_TRUE(core::store::write_file(file.string(), compact));
    SheetStore opening(trash);
    if (ahead) {
      auto read = SheetStore::readAhead(file.parent_path().string(), sheet.id);
      EXPECT_TRUE(read && read->saved && read->encoder);
      if (read) EXPECT_TRUE(opening.takeRead(std::move(*read)));
    } else {
      EXPECT_TRUE(opening.load(sheet.id));
    }
    std::vector<std::string> files;
    for (const Sheet& next : saves) {
      if (outside && !files.empty()) editOutside();
      bool wrote = false;
      opening.saveInBackground(std::make_shared<const Sheet>(next), {}, false, [&](bool w) { wrote = w; });
      opening.settle();
      EXPECT_TRUE(wrote);
      files.push_back(slurp(file));
    }
    return files;
  };
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "edited outside between the saves" : "saved alone");
    const auto usual = savedBy(false, outside);
    ASSERT_EQ(usual.size(), 2u);
    EXPECT_EQ(usual[0].find("\n"), std::string::npos) << "kept compact";
    EXPECT_NE(usual[1].find("added 1"), std::string::npos);
    EXPECT_EQ(usual[1].find("theirs") != std::string::npos, outside);
    const auto ahead = savedBy(true, outside);
    ASSERT_EQ(ahead.size(), usual.size());
    for (size_t k = 0; k < usual.size(); ++k) EXPECT_TRUE(ahead[k] == usual[k]) << "save " << k;
  }
}

// The session's end writes a big sheet whose sheet.json is as this process last wrote or read it
// straight from the sheet, in the very bytes the store's save writes, and leaves its live document
// as it was; a file changed from elsewhere since goes through the store, which merges it in.
TEST_F(SheetStoreTest, AHastySaveOfABigSheetWritesItsFileStraightUnlessItChangedElsewhere) {
  Sheet sheet = busy(Date(std::chrono::seconds(1767225600)));
  Stroke line = sheet.strokes[0];
  line.group.reset();
  line.pressures.reset();
  std::vector<Point> points;
  for (int i = 0; i < 160000; ++i) points.push_back({i * 0.0137, i * 0.0291 + 0.123});
  line.points = points;
  line.key = Uuid::random();
  line.z = 5;
  sheet.strokes.push_back(line);
  Sheet later = sheet;
  later.modified += std::chrono::seconds(60);
  Stroke drawn = sheet.strokes[0];
  drawn.group.reset();
  drawn.key = Uuid::random();
  drawn.z = 6;
  later.strokes.push_back(drawn);
  auto slurp = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  // The store's own save, elsewhere, for the bytes it writes.
  QTemporaryDir other;
  SheetStore usual(other.path().toStdString() + "/Sheets", trash);
  ASSERT_TRUE(usual.save(sheet, {}, false));
  ASSERT_TRUE(usual.save(later, {}, false));
  const std::string written = slurp(fs::path(usual.folder(later)) / "sheet.json");
  ASSERT_GT(written.size(), SheetStore::kHastySideFiles);

  ASSERT_TRUE(store->save(sheet, {}, false));
  const fs::path file = fs::path(store->folder(sheet)) / "sheet.json";
  ASSERT_EQ(store->hastyFile(sheet.id), file.lexically_normal().string());
  auto document = store->document(sheet);
  ASSERT_TRUE(document);
  const std::string held = *document->sheet_json();
  ASSERT_TRUE(store->save(later, {}, false, true));
  EXPECT_TRUE(slurp(file) == written) << "written as the store writes it";
  EXPECT_TRUE(*document->sheet_json() == held) << "the live document is left as it was";
  EXPECT_TRUE(store->previewOwed(sheet.id));
  EXPECT_EQ(fs::exists(file.parent_path() / "preview.png"), false);
  EXPECT_TRUE(SheetStore::asLastSaved(file.string()));

  // Changed from elsewhere: the store merges that change in as it writes the sheet's.
  auto outside = core::SheetV1::from_json(slurp(file));
  ASSERT_TRUE(outside);
  outside->name = "Renamed elsewhere";
  ASSERT_TRUE(core::store::write_file(file.string(), *outside->to_readable_json()));
  EXPECT_FALSE(store->hastyFile(sheet.id));
  {
    // Read ahead, as the start reads a big sheet, the file is as that store read it.
    SheetStore reading(trash);
    auto read = SheetStore::readAhead(file.parent_path().string(), sheet.id);
    ASSERT_TRUE(read);
    ASSERT_TRUE(reading.takeRead(std::move(*read)));
    EXPECT_EQ(reading.hastyFile(sheet.id), file.lexically_normal().string());
  }
  EXPECT_FALSE(store->hastyFile(sheet.id)) << "not as this store's document holds it";
  Sheet last = later;
  last.modified += std::chrono::seconds(60);
  drawn.key = Uuid::random();
  drawn.z = 7;
  last.strokes.push_back(drawn);
  ASSERT_TRUE(store->save(last, {}, false, true));
  auto back = Sheet::fromJson(slurp(file));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Renamed elsewhere");
  ASSERT_EQ(back->strokes.size(), last.strokes.size());
  EXPECT_EQ(back->strokes.back().key, drawn.key);

  // A file read compact (big enough for haste compact too) is written straight and compact, as
  // the store's own saves keep it.
  for (int i = 0; i < 300000; ++i) points.push_back({i * 0.0173, i * 0.0219 + 0.5});
  for (Stroke& stroke : last.strokes)
    if (stroke.key == line.key) stroke.points = points;
  ASSERT_TRUE(store->save(last, {}, false));
  auto record = core::SheetV1::from_json(slurp(file));
  ASSERT_TRUE(record);
  const std::string compact =
      core::json::write_text(*record, core::json::Layout::Compact, core::json::KeyOrder::Sorted);
  ASSERT_GT(compact.size(), SheetStore::kHastySideFiles);
  ASSERT_TRUE(core::store::write_file(file.string(), compact));
  SheetStore reading(trash);
  auto read = SheetStore::readAhead(file.parent_path().string(), sheet.id);
  ASSERT_TRUE(read);
  ASSERT_TRUE(reading.takeRead(std::move(*read)));
  ASSERT_TRUE(reading.hastyFile(sheet.id));
  last.modified += std::chrono::seconds(60);
  drawn.key = Uuid::random();
  drawn.z = 8;
  last.strokes.push_back(drawn);
  ASSERT_TRUE(reading.save(last, {}, false, true));
  EXPECT_TRUE(reading.previewOwed(sheet.id)) << "written straight";
  const std::string hasty = slurp(file);
  record = core::SheetV1::from_json(hasty);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->strokes.size(), last.strokes.size());
  EXPECT_TRUE(hasty ==
              core::json::write_text(*record, core::json::Layout::Compact, core::json::KeyOrder::Sorted));
}

}  // namespace sheet_store_test
}  // namespace sheets
