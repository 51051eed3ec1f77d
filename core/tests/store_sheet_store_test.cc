#include "core/store/sheet_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/json/codec.h"
#include "core/records/json_forms.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/tests/sheet_doc_support.h"
#include "core/tests/sheet_fixtures.h"
#include "core/tests/store_support.h"

namespace core::store {
namespace store_sheet_store_test {

namespace fs = std::filesystem;
using doc::CoreSheet;

constexpr double kMay1 = 1714554300;  // 2024-05-01 09:05 UTC

CoreSheet sheet_of(const char* id, double created, std::optional<std::string> name = std::nullopt) {
  CoreSheet s;
  s.id = *Uuid::parse(id);
  s.name = std::move(name);
  s.created = created;
  s.modified = created + 60;
  s.canvas_w = 800;
  s.canvas_h = 600;
  return s;
}

std::string json_of(const CoreSheet& sheet) { return convert::sheet_for_file(sheet).to_json(); }

struct Fixture {
  TempFolder root;
  std::shared_ptr<DiskPlatform> platform = std::make_shared<DiskPlatform>();
  SheetStore store{root.path(), platform, PlainDocument::make};

  void put(const std::string& folder, const CoreSheet& sheet) {
    root.make_file(folder + "/sheet.json", json_of(sheet));
  }
  std::string path(const std::string& folder) const { return root.path() + "/" + folder; }

  CoreSheet in_document(const Uuid& id) {
    CoreSheet held;
    store.document(id, std::nullopt)->hold([&](doc::LiveSheet& live) { held = *doc::read_sheet(live); });
    return held;
  }
};

const char* const kA = "AAAAAAAA-0000-4000-8000-000000000001";
const char* const kB = "BBBBBBBB-0000-4000-8000-000000000002";
const char* const kC = "CCCCCCCC-0000-4000-8000-000000000003";

TEST(SheetStoreTest, ListsReadableFoldersNewestFirstAndTheFirstOfTwinFolders) {
  Fixture f;
  f.put("2024-05-01 09.05", sheet_of(kA, kMay1, "old"));
  f.put("2024-05-03 10.00", sheet_of(kB, kMay1 + 86400, "new"));
  f.put("2024-05-02 08.00", sheet_of(kC, kMay1 + 3600));
  // Twins of A: the folder that sorts first is the one that counts, listed and saved alike.
  f.put("2024-05-09 12.00", sheet_of(kA, kMay1 + 9 * 86400, "twin"));
  f.put(".hidden", sheet_of("DDDDDDDD-0000-4000-8000-000000000004", kMay1));
  f.root.make_folder("no sheet");
  f.root.make_file("loose file");
  f.root.make_file(
      "bad date/sheet.json",
      R"({"id":"EEEEEEEE-0000-4000-8000-000000000005","created":"May 1","modified":"2024-05-01T09:05:00Z"})");
  f.root.make_file("broken/sheet.json", "{");

  auto rows = f.store.summaries();
  std::vector<std::pair<std::string, std::string>> seen;
  for (const Summary& row : rows) seen.emplace_back(fs::path(row.folder).filename(), row.id.to_string());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"2024-05-03 10.00", kB}, {"2024-05-02 08.00", kC}, {"2024-05-01 09.05", kA}}));
  EXPECT_EQ(rows[0].name, "new");
  EXPECT_EQ(rows[2].created, kMay1);
  EXPECT_EQ(f.store.saved_folder(*Uuid::parse(kA)), f.path("2024-05-01 09.05"));

  auto saved = f.store.save(sheet_of(kA, kMay1, "saved"), {});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_NE(f.root.read("2024-05-01 09.05/sheet.json").find("saved"), std::string::npos);
  EXPECT_NE(f.root.read("2024-05-09 12.00/sheet.json").find("twin"), std::string::npos);
}

TEST(SheetStoreTest, RelistingReadsOnlyChangedFiles) {
  Fixture f;
  f.put("one", sheet_of(kA, kMay1, "first"));
  f.put("two", sheet_of(kB, kMay1 + 1));
  ASSERT_EQ(f.store.summaries().size(), 2u);
  const int reads = f.platform->calls;
  ASSERT_EQ(f.store.summaries().size(), 2u);
  EXPECT_EQ(f.platform->calls, reads);

  f.put("one", sheet_of(kA, kMay1, "second"));
  fs::last_write_time(f.path("one/sheet.json"),
                      fs::last_write_time(f.path("one/sheet.json")) + std::chrono::seconds(5));
  auto rows = f.store.summaries();
  EXPECT_EQ(f.platform->calls, reads + 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "second");

  // The store's own save is listed as written, without reading the file back.
  CoreSheet renamed = sheet_of(kB, kMay1 + 1, "third");
  renamed.modified = kMay1 + 500;
  ASSERT_TRUE(f.store.save(renamed, {}));
  const int saved = f.platform->calls;
  rows = f.store.summaries();
  EXPECT_EQ(f.platform->calls, saved);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "third");
  EXPECT_EQ(rows[0].modified, kMay1 + 500);
  Fixture fresh;
  fs::copy(f.path("two"), fresh.path("two"));
  auto read = fresh.store.summaries();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (Summary{fresh.path("two"), rows[0].name, rows[0].id, rows[0].created, rows[0].modified,
                              read[0].changed}));

  fs::remove_all(f.path("two"));
  EXPECT_EQ(f.store.summaries().size(), 1u);
  EXPECT_EQ(f.store.saved_folder(*Uuid::parse(kB)), std::nullopt);
}

// A big sheet.json is listed from its first bytes when they hold its head, as the stored form's
// do; other forms are read whole, and no file is read again while it stays as it was.
TEST(SheetStoreTest, ABigSheetIsListedFromItsHead) {
  Fixture f;
  StrokeV1 ink;
  ink.tool = "pencil";
  ink.color = {0, 0, 0, 1};
  for (int i = 0; i < 40000; ++i) ink.points.push_back({i * 0.5, double(i % 7)});
  SheetV1 named = convert::sheet_for_file(sheet_of(kA, kMay1, "named"));
  named.strokes.push_back(ink);
  f.root.make_file("named/sheet.json", named.to_json());
  SheetV1 unnamed = convert::sheet_for_file(sheet_of(kB, kMay1 + 1));
  unnamed.strokes.push_back(ink);
  f.root.make_file("unnamed/sheet.json", unnamed.to_json());
  // Keys in another order may name the sheet at the end.
  const std::string late = R"({"id": ")" + std::string(kC) + R"(", "created": ")" + named.created +
                           R"(", "modified": ")" + named.modified + R"(", "strokes": [)" +
                           SheetV1{.strokes = {ink}}.to_json() + R"(], "name": "late"})";
  f.root.make_file("late/sheet.json", late);
  std::string broken = named.to_json().substr(0, 200000);
  while (!std::isdigit(static_cast<unsigned char>(broken.back()))) broken.pop_back();
  f.root.make_file("broken/sheet.json", broken);

  auto& bytes_read = f.platform->bytes_read;
  auto rows = f.store.summaries();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, std::nullopt);
  EXPECT_EQ(rows[1].name, "late");
  EXPECT_EQ(rows[2].name, "named");
  // Its last 64 bytes and first 64 KiB.
  EXPECT_EQ(bytes_read[f.path("named/sheet.json")], (size_t(64) << 10) + 64);
  EXPECT_EQ(bytes_read[f.path("unnamed/sheet.json")], (size_t(64) << 10) + 64);
  EXPECT_EQ(bytes_read[f.path("late/sheet.json")], 64 + (size_t(64) << 10) + late.size());
  // A file cut short can't read: it is told unreadable from its end.
  EXPECT_EQ(bytes_read[f.path("broken/sheet.json")], 64u);
  EXPECT_EQ(f.store.unreadable().size(), 1u);

  bytes_read.clear();
  EXPECT_EQ(f.store.summaries(), rows);
  EXPECT_EQ(f.store.unreadable().size(), 1u);
  EXPECT_TRUE(bytes_read.empty());
}

// Another writer's big sheet, its keys in another order, is listed as its whole reading lists it,
// never more than a part of it read at once: the listing is made on the interface thread.
TEST(SheetStoreTest, ABigSheetInAnotherOrderIsListedAPartAtATime) {
  Fixture f;
  StrokeV1 ink;
  ink.tool = "pencil";
  ink.color = {0, 0, 0, 1};
  for (int i = 0; i < 120000; ++i) ink.points.push_back({i * 0.25, double(i % 7)});
  const std::string strokes = SheetV1{.strokes = {ink}}.to_json();
  const SheetV1 head = convert::sheet_for_file(sheet_of(kA, kMay1));
  auto member = [](const char* key, const std::string& value) {
    return "\"" + std::string(key) + "\":" + value;
  };
  const std::string id = member("id", "\"" + std::string(kC) + "\"");
  const std::string dates =
      member("created", "\"" + head.created + "\"") + "," + member("modified", "\"" + head.modified + "\"");
  const std::map<std::string, std::string> files = {
      {"late", "{" + id + "," + dates + "," + member("strokes", "[" + strokes + "]") + R"(,"name":"late"})"},
      {"none", "{" + member("strokes", "[" + strokes + "]") + "," + dates + "," +
                   member("id", "\"" + std::string(kB) + "\"") + "}"},
      {"cut", "{" + id + "," + member("strokes", "[" + strokes + "}")},
  };
  for (const auto& [folder, text] : files) f.root.make_file(folder + "/sheet.json", text);

  auto rows = f.store.summaries();
  ASSERT_EQ(rows.size(), 2u);
  for (const Summary& row : rows) {
    auto whole = Header::from_json(files.at(last_component(row.folder)));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(row.id, whole->id);
    EXPECT_EQ(row.name, whole->name);
  }
  EXPECT_EQ(f.store.unreadable().size(), 1u);
  for (const auto& [folder, text] : files) {
    SCOPED_TRACE(folder);
    ASSERT_GT(text.size(), size_t(2) << 20);
    EXPECT_LE(f.platform->most_at_once[f.path(folder + "/sheet.json")], size_t(1) << 20);
  }
}

TEST(SheetStoreTest, FoldersThatDidNotReadAreToldWithTheIdLastFoundThere) {
  Fixture f;
  f.put("one", sheet_of(kA, kMay1));
  f.put("two", sheet_of(kB, kMay1 + 1));
  f.root.make_file("never/sheet.json", "{");
  ASSERT_EQ(f.store.summaries().size(), 2u);
  EXPECT_EQ(f.store.unreadable(),
            (std::vector<std::pair<std::string, std::optional<Uuid>>>{{f.path("never"), std::nullopt}}));

  f.root.make_file("one/sheet.json", json_of(sheet_of(kA, kMay1)).substr(0, 40));
  fs::last_write_time(f.path("one/sheet.json"),
                      fs::last_write_time(f.path("one/sheet.json")) + std::chrono::seconds(5));
  ASSERT_EQ(f.store.summaries().size(), 1u);
  auto unread = f.store.unreadable();
  ASSERT_EQ(unread.size(), 2u);
  EXPECT_EQ(unread[0], (std::pair<std::string, std::optional<Uuid>>{f.path("never"), std::nullopt}));
  EXPECT_EQ(unread[1], (std::pair<std::string, std::optional<Uuid>>{f.path("one"), *Uuid::parse(kA)}));
}

TEST(SheetStoreTest, AReservedFolderOutlivesListingsUntilItIsMade) {
  Fixture f;
  const Uuid a = *Uuid::parse(kA);
  const Uuid b = *Uuid::parse(kB);
  std::string first = f.store.folder(a, kMay1);
  EXPECT_EQ(first, f.path("2024-05-01 09.05"));
  EXPECT_EQ(f.store.folder(b, kMay1), f.path("2024-05-01 09.05 2"));
  f.store.summaries();
  EXPECT_EQ(f.store.folder(a, kMay1 + 999), first);
  EXPECT_EQ(f.store.saved_folder(a), std::nullopt);
  f.root.make_folder("2024-05-01 09.05");
  EXPECT_EQ(f.store.saved_folder(a), first);
}

// A new sheet's pictures are written before its first save, making its folder; a listing in
// between must not hand the sheet a second folder away from its pictures.
TEST(SheetStoreTest, AFolderMadeByItsPicturesBeforeTheFirstSaveStaysTheSheets) {
  Fixture f;
  const Uuid a = *Uuid::parse(kA);
  const Uuid picture = Uuid::random();
  const std::string first = f.store.folder(a, kMay1);
  f.root.make_file("2024-05-01 09.05/pictures/" + picture.to_string() + ".png", "png");
  f.store.summaries();
  ASSERT_TRUE(f.store.save(sheet_of(kA, kMay1), {picture}));
  EXPECT_EQ(f.store.saved_folder(a), first);
  EXPECT_TRUE(f.root.has("2024-05-01 09.05/sheet.json"));
  EXPECT_TRUE(f.root.has("2024-05-01 09.05/pictures/" + picture.to_string() + ".png"));
  EXPECT_FALSE(f.root.has("2024-05-01 09.05 2")) << "no second folder";
}

// Another writer that saves from what it last saw, without the things written here since: they
// were never its to delete, and stay; what it did delete of what it had seen goes.
TEST(SheetStoreTest, AnOutsideWriterDeletesOnlyWhatItHadSeen) {
  Fixture f;
  sheet_fixtures::Fixtures fixtures(9);
  const auto things = fixtures.core_sheet(4).nodes;
  const std::string folder = "2024-05-01 09.05";
  CoreSheet ours = sheet_of(kA, kMay1);
  ours.nodes = {things[0], things[1]};
  f.put(folder, ours);
  ASSERT_TRUE(f.store.load(ours.id));
  // The other writer took out the second thing and added one of its own.
  CoreSheet theirs = ours;
  theirs.nodes = {things[0], things[2]};
  // Meanwhile this side added a thing and saved it.
  ours.nodes.push_back(things[3]);
  ASSERT_TRUE(f.store.save(ours, {}));
  f.put(folder, theirs);
  auto loaded = f.store.load(ours.id);
  ASSERT_TRUE(loaded);
  std::vector<Uuid> ids;
  for (const auto& node : loaded->nodes) ids.push_back(node.id);
  std::sort(ids.begin(), ids.end());
  std::vector<Uuid> expected{things[0].id, things[2].id, things[3].id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected) << "its deletion taken, its addition taken, ours kept";
}

// Another writer saves from its older copy of things changed here since it last saw the file:
// what it left as it had seen it is no change of its, and ours stays; what it did change is taken.
TEST(SheetStoreTest, AnOutsideWritersOlderCopyDoesNotUndoOurChanges) {
  struct Case {
    const char* what;
    bool theyMoveOurs;   // they moved the thing we moved, too
    bool theyMoveOther;  // they moved a thing we left alone
    bool takenInFirst;   // an earlier file of theirs was taken in before our change
  };
  const Case cases[] = {
      {"their copy of our moved thing is older", false, false, false},
      {"after one of their files was taken in", false, false, true},
      {"their own move of another thing", false, true, false},
      {"both moved one thing: theirs, written last", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    sheet_fixtures::Fixtures fixtures(11);
    const auto things = fixtures.core_sheet(3).nodes;
    const std::string folder = "2024-05-01 09.05";
    CoreSheet theirs = sheet_of(kA, kMay1, "Plans");
    theirs.nodes = {things[0], things[1]};
    f.put(folder, theirs);
    ASSERT_TRUE(f.store.load(theirs.id));
    if (c.takenInFirst) {
      theirs.nodes.push_back(things[2]);
      f.put(folder, theirs);
      ASSERT_TRUE(f.store.load(theirs.id));
    }
    CoreSheet ours = theirs;
    ours.nodes[0].x += 50;
    ours.name = "Plans, ours";
    ASSERT_TRUE(f.store.save(ours, {}));
    ours.nodes[0].y += 7;  // saved twice: the last one counts
    ASSERT_TRUE(f.store.save(ours, {}));

    if (c.theyMoveOurs) theirs.nodes[0].x -= 300;
    if (c.theyMoveOther) theirs.nodes[1].y += 40;
    theirs.modified += 5;
    f.put(folder, theirs);
    auto loaded = f.store.load(ours.id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->nodes.size(), theirs.nodes.size());
    EXPECT_EQ(loaded->nodes[0], c.theyMoveOurs ? theirs.nodes[0] : ours.nodes[0]);
    EXPECT_EQ(loaded->nodes[1], theirs.nodes[1]);
    EXPECT_EQ(loaded->name, ours.name) << "they kept the name they had seen";
    // What stays stays on disk too.
    ASSERT_TRUE(f.store.save(*loaded, {}));
    auto onDisk = f.store.peek(ours.id);
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->nodes.size(), loaded->nodes.size());
    EXPECT_EQ(onDisk->nodes[0], loaded->nodes[0]);
    EXPECT_EQ(onDisk->name, ours.name);
  }
}

// Another writer (a second instance, sync) read one of our saves and writes from it after we
// saved again: what it holds as that save of ours held it is its older copy, and our later change
// stays; what it changed is taken, its change back to a state we had before among them when its
// file shows it had read our last save.
// A stroke moves by its points, a picture by its frame.
void move_by(doc::CoreNode& node, double dx, double dy) {
  if (doc::Stroke* stroke = node.stroke()) {
    const doc::Points was = stroke->points;
    stroke->points = doc::Points::made(was.size(), [&](size_t i) {
      return Spot{was[i].x + dx, was[i].y + dy};
    });
  } else {
    node.x += dx;
    node.y += dy;
  }
}

// An edited sheet as the application hands it to the store: in the form its file gives.
void as_handed(CoreSheet& sheet) { sheet = *convert::sheet_from_file(convert::sheet_for_file(sheet)); }

TEST(SheetStoreTest, AWriterFromOneOfOurEarlierSavesDoesNotUndoOurLaterOnes) {
  using Edit = void (*)(CoreSheet&);
  // The things by place: 1 a picture they move, 2 a stroke we change, 3 a stroke we may move.
  static const Rgba kBlue{0, 0, 1, 1}, kGreen{0, 1, 0, 1};
  struct Case {
    const char* what;
    Edit first;   // ours, saved, then read by them
    Edit then;    // ours, saved after that
    int read;     // which of the two saves they read
    Edit theirs;  // what they change in their copy
  };
  static doc::CoreNode added;
  const Case cases[] = {
      {"moved, then moved again", [](CoreSheet& s) { move_by(s.nodes[2], 50, 0); },
       [](CoreSheet& s) { move_by(s.nodes[2], 0, 30); }, 1, [](CoreSheet& s) { s.nodes[1].x += 40; }},
      {"recoloured, then recoloured again", [](CoreSheet& s) { s.nodes[2].stroke()->colour = kBlue; },
       [](CoreSheet& s) { s.nodes[2].stroke()->colour = kGreen; }, 1,
       [](CoreSheet& s) { s.nodes[1].x += 40; }},
      {"renamed, then renamed again", [](CoreSheet& s) { s.name = "Plans B"; },
       [](CoreSheet& s) { s.name = "Plans C"; }, 1, [](CoreSheet& s) { s.nodes[1].x += 40; }},
      {"added, then moved", [](CoreSheet& s) { s.nodes.push_back(added); },
       [](CoreSheet& s) { move_by(s.nodes.back(), -25, 0); }, 1, [](CoreSheet& s) { s.nodes[1].x += 40; }},
      // Their file holds our second save's move: the colour it has is its own change back.
      {"they read the last and recoloured it back", [](CoreSheet& s) { s.nodes[2].stroke()->colour = kBlue; },
       [](CoreSheet& s) { move_by(s.nodes[3], 60, 0); }, 2,
       [](CoreSheet& s) { s.nodes[2].stroke()->colour = kGreen; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    sheet_fixtures::Fixtures fixtures(11);
    const auto things = fixtures.core_sheet(5).nodes;
    added = things[4];
    const std::string folder = "2024-05-01 09.05";
    CoreSheet start = sheet_of(kA, kMay1, "Plans");
    start.nodes = {things[0], things[1], things[2], things[3]};
    start.nodes[2].stroke()->colour = kGreen;
    f.put(folder, start);
    // As the file holds it: a stroke's place is its first point.
    CoreSheet ours = *f.store.load(start.id);
    c.first(ours);
    as_handed(ours);
    ASSERT_TRUE(f.store.save(ours, {}));
    std::optional<CoreSheet> copy = f.store.peek(ours.id);
    c.then(ours);
    as_handed(ours);
    ASSERT_TRUE(f.store.save(ours, {}));
    if (c.read == 2) copy = f.store.peek(ours.id);
    ASSERT_TRUE(copy);
    CoreSheet expected = *f.store.peek(ours.id);
    c.theirs(expected);
    as_handed(expected);
    c.theirs(*copy);
    as_handed(*copy);
    copy->modified += 5;
    f.put(folder, *copy);

    auto loaded = f.store.load(ours.id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->nodes.size(), expected.nodes.size());
    for (size_t i = 0; i < expected.nodes.size(); ++i)
      EXPECT_EQ(loaded->nodes[i], expected.nodes[i]) << "thing " << i;
    EXPECT_EQ(loaded->name, expected.name);
    ASSERT_TRUE(f.store.save(*loaded, {}));
    auto onDisk = f.store.peek(ours.id);
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->nodes.size(), expected.nodes.size());
    for (size_t i = 0; i < expected.nodes.size(); ++i)
      EXPECT_EQ(onDisk->nodes[i], expected.nodes[i]) << "thing " << i;
    EXPECT_EQ(onDisk->name, expected.name);
  }
}

// Two instances save one sheet: one saving between the other's read of sheet.json and its write
// of the merged file would be written over. The save holds the folder's lock meanwhile, which the
// other instance takes too: it saves after, merging, and the file keeps both sides' things.
TEST(SheetStoreTest, AnotherInstanceSavingMeanwhileWaitsForTheFoldersLock) {
  // This instance's file access: the other instance tries to save just after the read.
  struct Racing : DiskPlatform {
    std::function<void()> after_read;
    std::optional<std::string> read(const std::string& path) override {
      auto bytes = DiskPlatform::read(path);
      if (auto then = std::exchange(after_read, nullptr)) then();
      return bytes;
    }
  };
  TempFolder root;
  auto racing = std::make_shared<Racing>();
  SheetStore ours(root.path(), racing, PlainDocument::make);
  SheetStore other(root.path(), std::make_shared<DiskPlatform>(), PlainDocument::make);
  sheet_fixtures::Fixtures fixtures(13);
  const auto things = fixtures.core_sheet(5).nodes;
  CoreSheet sheet = sheet_of(kA, kMay1);
  sheet.nodes = {things[2]};
  root.make_file("2024-05-01 09.05/sheet.json", json_of(sheet));
  const std::string folder = root.path() + "/2024-05-01 09.05";
  ASSERT_TRUE(ours.load(sheet.id));
  ASSERT_TRUE(other.load(sheet.id));
  CoreSheet mine = sheet, theirs = sheet;
  mine.nodes.push_back(things[3]);
  theirs.nodes.push_back(things[4]);

  bool raced = false, waited = false;
  racing->after_read = [&] {
    raced = true;
    // As the other instance's save does: the folder's lock first, its turn after ours when held.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    waited = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (!waited) ASSERT_TRUE(other.save(theirs, {}));
  };
  ASSERT_TRUE(ours.save(mine, {}));
  ASSERT_TRUE(raced) << "our save read the file";
  if (waited) ASSERT_TRUE(other.save(theirs, {}));
  auto kept = other.peek(sheet.id);
  ASSERT_TRUE(kept);
  std::vector<Uuid> ids;
  for (const auto& node : kept->nodes) ids.push_back(node.id);
  std::sort(ids.begin(), ids.end());
  std::vector<Uuid> expected{things[2].id, things[3].id, things[4].id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected) << "both instances' things on disk";
}

// Someone renames (or moves) the open sheet's folder: the sheet is saved where the folder went,
// with what it holds, and its old name is not made again. Both ways in, saving and loading.
TEST(SheetStoreTest, ASheetFollowsItsFolderRenamedWhileOpen) {
  for (bool loadFirst : {false, true}) {
    SCOPED_TRACE(loadFirst ? "loaded after the rename" : "saved after the rename");
    Fixture f;
    sheet_fixtures::Fixtures fixtures(5);
    const auto things = fixtures.core_sheet(2).nodes;
    const Uuid a = *Uuid::parse(kA);
    CoreSheet sheet = sheet_of(kA, kMay1);
    sheet.nodes.push_back(things[0]);
    ASSERT_TRUE(f.store.save(sheet, {}));
    fs::rename(f.path("2024-05-01 09.05"), f.path("Plans"));
    if (loadFirst) {
      auto loaded = f.store.load(a);
      ASSERT_TRUE(loaded);
      EXPECT_EQ(loaded->nodes.size(), 1u);
    }
    sheet.nodes.push_back(things[1]);
    ASSERT_TRUE(f.store.save(sheet, {}));
    EXPECT_EQ(f.store.saved_folder(a), f.path("Plans"));
    EXPECT_FALSE(f.root.has("2024-05-01 09.05")) << "the old name is not made again";
    auto kept = f.store.peek(a);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nodes.size(), 2u);
    auto listed = f.store.summaries();
    EXPECT_EQ(listed.size(), 1u) << "one sheet, in one folder";
  }
}

TEST(SheetStoreTest, AnUnreadableSheetFileIsNeverReplacedByTheApplicationsSheet) {
  Fixture f;
  f.put("2024-05-01 09.05", sheet_of(kA, kMay1));
  const Uuid a = *Uuid::parse(kA);
  ASSERT_EQ(f.store.saved_folder(a), f.path("2024-05-01 09.05"));
  f.root.make_file("2024-05-01 09.05/sheet.json", "{ not json");
  EXPECT_EQ(f.store.document(a, sheet_of(kA, kMay1)), nullptr);
  auto saved = f.store.save(sheet_of(kA, kMay1), {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message().rfind(
                "the document doesn't hold a sheet: couldn't open the sheet: couldn't read the sheet: ", 0),
            0u)
      << saved.error().message();
  EXPECT_EQ(f.root.read("2024-05-01 09.05/sheet.json"), "{ not json");
  // A fallback must be the sheet asked for.
  EXPECT_EQ(f.store.document(*Uuid::parse(kB), sheet_of(kC, kMay1)), nullptr);
}

TEST(SheetStoreTest, ABrokenHandEditFailsTheSaveAndStaysOnDisk) {
  Fixture f;
  CoreSheet sheet = sheet_of(kA, kMay1, "mine");
  ASSERT_TRUE(f.store.save(sheet, {}));
  const std::string file = f.path("2024-05-01 09.05/sheet.json");
  f.root.make_file("2024-05-01 09.05/sheet.json", R"({"id": 1})");
  sheet.name = "changed";
  auto saved = f.store.save(sheet, {});
  ASSERT_FALSE(saved);
  const std::string reading = SheetV1::from_json(R"({"id": 1})").error().message();
  ASSERT_EQ(reading.rfind("couldn't read the sheet: ", 0), 0u);
  EXPECT_EQ(saved.error().message(), "the document doesn't hold a sheet: '" + file +
                                         "' can't be read, so it's left as it is: " + reading);
  EXPECT_EQ(f.root.read("2024-05-01 09.05/sheet.json"), R"({"id": 1})");
  EXPECT_EQ(f.in_document(sheet.id).name, "mine");
  EXPECT_EQ(f.store.load(sheet.id), std::nullopt);

  // Once the file reads again, the next save merges it and writes the application's sheet.
  f.put("2024-05-01 09.05", sheet_of(kA, kMay1, "mine"));
  auto again = f.store.save(sheet, {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->name, "changed");
}

// Another program writes sheet.json in the moment between the save's write and its look at the
// file: that look must not pass the other program's bytes off as the save's own.
TEST(SheetStoreTest, AHandEditRightAfterTheWriteIsNotTakenForTheSaves) {
  struct Racing : DiskPlatform {
    std::string edit;
    bool write_pieces(const std::string& path, std::span<const std::string_view> pieces) override {
      const bool wrote = DiskPlatform::write_pieces(path, pieces);
      if (!edit.empty()) std::ofstream(path, std::ios::trunc) << std::exchange(edit, "");
      return wrote;
    }
  };
  TempFolder root;
  auto platform = std::make_shared<Racing>();
  SheetStore store{root.path(), platform, PlainDocument::make};
  CoreSheet sheet = sheet_of(kA, kMay1, "mine");
  ASSERT_TRUE(store.save(sheet, {}));
  platform->edit = "{ broken";
  sheet.name = "changed";
  ASSERT_TRUE(store.save(sheet, {}));
  sheet.name = "again";
  EXPECT_FALSE(store.save(sheet, {}));
  EXPECT_EQ(root.read("2024-05-01 09.05/sheet.json"), "{ broken");
}

// Every call the file access gets during a save, failed in turn: the failure is reported, the
// files on disk stay whole, and once the file access works again the next save writes the sheet
// the application last handed in, merged with the hand edit that was waiting on disk.
TEST(SheetStoreTest, ASaveSurvivesTheFileAccessFailingAtAnyCall) {
  using doc::testing::stroke;
  const CoreSheet first = [] {
    CoreSheet s = sheet_of(kA, kMay1, "app");
    s.nodes.push_back({*Uuid::parse(kB), 10, 10, std::nullopt, stroke(doc::Sticker{"heart"})});
    s.nodes.push_back({*Uuid::parse(kC), 0, 0, std::nullopt, stroke(doc::Ink{})});
    return s;
  }();
  CoreSheet second = first;
  second.nodes[0].x = 50;
  CoreSheet third = second;
  third.canvas_w = 1200;
  TempFolder library;
  library.make_file("heart.png", "heart picture");

  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    Fixture f;
    f.platform->stickers["heart"] = library.path() + "/heart.png";
    ASSERT_TRUE(f.store.save(first, {}));
    const std::string folder = "2024-05-01 09.05";
    std::string edited = f.root.read(folder + "/sheet.json");
    edited.replace(edited.find("\"app\""), 5, "\"hand\"");
    f.root.make_file(folder + "/sheet.json", edited);
    f.platform->calls = 0;
    f.platform->fail_at = n;

    std::string before = edited;
    for (const CoreSheet* handed : {&second, &third}) {
      auto saved = f.store.save(*handed, {});
      std::string after = f.root.read(folder + "/sheet.json");
      if (saved) {
        EXPECT_EQ(after, json_of(*saved));
        EXPECT_EQ(saved->name, "hand");
      } else {
        ++failures;
        EXPECT_EQ(after, before);
      }
      before = after;
    }
    if (f.platform->calls < n) break;

    f.platform->fail_at = 0;
    auto healed = f.store.save(third, {});
    ASSERT_TRUE(healed) << healed.error().message();
    CoreSheet expected = third;
    expected.name = "hand";
    EXPECT_EQ(*healed, expected);
    EXPECT_EQ(f.root.read(folder + "/sheet.json"), json_of(expected));
    EXPECT_EQ(f.root.read(folder + "/stickers/heart.png"), "heart picture");
  }
  EXPECT_GT(failures, 0);
}

// The file system steps a save takes, failed one at a time: the n-th rename or folder creation.
int fs_steps = 0;
int fs_fail_at = 0;
bool fail_nth_step(std::string_view, const std::string&) { return ++fs_steps == fs_fail_at; }

// A save that fails at any point (a file access call, a rename, a folder creation, the first read
// of a document opened by the save itself) reports it, leaves the file as it was and the
// application's sheet waiting; a save that reports success has written the application's change.
TEST(SheetStoreTest, NoReportedSuccessLeavesTheApplicationsChangeUnwritten) {
  using doc::testing::stroke;
  const CoreSheet first = [] {
    CoreSheet s = sheet_of(kA, kMay1, "app");
    s.nodes.push_back({*Uuid::parse(kB), 10, 10, std::nullopt, stroke(doc::Sticker{"heart"})});
    return s;
  }();
  CoreSheet second = first;
  second.nodes[0].x = 50;
  TempFolder library;
  library.make_file("heart.png", "heart picture");
  const std::string folder = "2024-05-01 09.05";

  enum class Fault { Call, Step };
  for (Fault fault : {Fault::Call, Fault::Step}) {
    for (bool reopened : {false, true}) {
      int failures = 0;
      for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(std::string(fault == Fault::Call ? "call " : "step ") + std::to_string(n) +
                     (reopened ? " of a store that opens the document" : ""));
        Fixture f;
        f.platform->stickers["heart"] = library.path() + "/heart.png";
        ASSERT_TRUE(f.store.save(first, {}));
        // A hand edit waits on disk.
        std::string edited = f.root.read(folder + "/sheet.json");
        edited.replace(edited.find("\"app\""), 5, "\"hand\"");
        f.root.make_file(folder + "/sheet.json", edited);
        // A store that starts afresh opens the document, and lists the folders, within the save.
        SheetStore fresh{f.root.path(), f.platform, PlainDocument::make};
        SheetStore& store = reopened ? fresh : f.store;

        f.platform->calls = 0;
        fs_steps = 0;
        (fault == Fault::Call ? f.platform->fail_at : fs_fail_at) = n;
        fail_step = fault == Fault::Step ? fail_nth_step : nullptr;
        auto saved = store.save(second, {});
        fail_step = nullptr;
        const int reached = fault == Fault::Call ? f.platform->calls : fs_steps;
        f.platform->fail_at = 0;
        fs_fail_at = 0;

        // The store that saw the file before the hand edit merges both; a store that first
        // opens the document with the hand edit in it writes the application's sheet over it.
        CoreSheet expected = second;
        if (!reopened) expected.name = "hand";
        if (saved) {
          EXPECT_EQ(*saved, expected);
          EXPECT_EQ(f.root.read(folder + "/sheet.json"), json_of(expected));
        } else {
          ++failures;
          EXPECT_EQ(f.root.read(folder + "/sheet.json"), edited);
          // Whatever the document took in, it is the application's sheet or what it held before.
          if (auto held = store.document(second.id, std::nullopt)) {
            CoreSheet now;
            held->hold([&](doc::LiveSheet& live) { now = *doc::read_sheet(live); });
            EXPECT_TRUE(now == expected || now.nodes[0].x == first.nodes[0].x) << now.nodes[0].x;
          }
        }
        // No second folder is ever made for the sheet.
        EXPECT_FALSE(f.root.has(folder + " 2"));
        auto healed = store.save(second, {});
        ASSERT_TRUE(healed) << healed.error().message();
        EXPECT_EQ(*healed, expected);
        EXPECT_EQ(f.root.read(folder + "/sheet.json"), json_of(expected));
        EXPECT_EQ(f.root.read(folder + "/stickers/heart.png"), "heart picture");
        if (reached < n) break;
      }
      EXPECT_GT(failures, 0);
    }
  }
}

// A folder that holds its sheet.json behind a link, or is itself a link to a folder elsewhere,
// is no sheet folder: it is not listed, and nothing is read or written through it.
TEST(SheetStoreTest, LinksAreNeitherListedNorWrittenThrough) {
  Fixture f;
  TempFolder outside;
  outside.make_file("elsewhere/sheet.json", json_of(sheet_of(kA, kMay1, "outside")));
  outside.make_file("elsewhere/pictures/keep.png", "not the workspace's");
  outside.make_file("lone.json", json_of(sheet_of(kB, kMay1, "behind a link")));
  fs::create_directory_symlink(outside.path() + "/elsewhere", f.path("linked"));
  f.root.make_folder("2024-05-01 09.05");
  fs::create_symlink(outside.path() + "/lone.json", f.path("2024-05-01 09.05/sheet.json"));

  EXPECT_TRUE(f.store.summaries().empty());
  EXPECT_EQ(f.store.saved_folder(*Uuid::parse(kA)), std::nullopt);
  EXPECT_EQ(f.store.peek(*Uuid::parse(kB)), std::nullopt);

  auto saved = f.store.save(sheet_of(kA, kMay1, "mine"), {});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(outside.read("elsewhere/sheet.json"), json_of(sheet_of(kA, kMay1, "outside")));
  EXPECT_EQ(outside.read("elsewhere/pictures/keep.png"), "not the workspace's");

  // The sheet behind the linked sheet.json is saved in a folder of its own; the link and the
  // file behind it stay.
  const std::string lone = outside.read("lone.json");
  auto other = f.store.save(sheet_of(kB, kMay1, "changed"), {});
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_TRUE(fs::is_symlink(f.path("2024-05-01 09.05/sheet.json")));
  EXPECT_EQ(outside.read("lone.json"), lone);
  EXPECT_EQ(f.store.summaries().size(), 2u);
}

// A folder whose sheet.json could not be read during a listing may be the sheet's own: a save
// finds that folder or fails, and never makes a second one for the same sheet.
TEST(SheetStoreTest, ASaveNeverForksTheSheetsFolder) {
  const CoreSheet mine = sheet_of(kA, kMay1, "mine");
  const std::string folder = "2024-05-01 09.05";
  {
    SCOPED_TRACE("a listing that could not read the folder");
    Fixture f;
    ASSERT_TRUE(f.store.save(mine, {}));
    fs::last_write_time(f.path(folder + "/sheet.json"),
                        fs::last_write_time(f.path(folder + "/sheet.json")) + std::chrono::seconds(5));
    f.platform->calls = 0;
    f.platform->fail_at = 1;
    EXPECT_TRUE(f.store.summaries().empty());
    CoreSheet changed = mine;
    changed.name = "changed";
    auto saved = f.store.save(changed, {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(f.root.read(folder + "/sheet.json"), json_of(changed));
    EXPECT_FALSE(f.root.has(folder + " 2"));
  }
  {
    SCOPED_TRACE("a save before any listing, with the folder unreadable");
    Fixture f;
    f.put(folder, mine);
    for (int fail_at : {1, 2}) {
      SheetStore fresh{f.root.path(), f.platform, PlainDocument::make};
      f.platform->calls = 0;
      f.platform->fail_at = fail_at;
      CoreSheet changed = mine;
      changed.name = "changed";
      auto saved = fresh.save(changed, {});
      f.platform->fail_at = 0;
      if (saved) {
        EXPECT_EQ(f.root.read(folder + "/sheet.json"), json_of(changed));
      }
      EXPECT_FALSE(f.root.has(folder + " 2")) << fail_at;
    }
    // A hand-broken sheet.json that names the sheet is its folder too: the save fails.
    f.root.make_file(folder + "/sheet.json", "{\"id\": \"" + std::string(kA) + "\", ");
    SheetStore fresh{f.root.path(), f.platform, PlainDocument::make};
    auto saved = fresh.save(mine, {});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find("can't be read"), std::string::npos) << saved.error().message();
    EXPECT_FALSE(f.root.has(folder + " 2"));
    // Another sheet is still saved in a folder of its own.
    EXPECT_TRUE(fresh.save(sheet_of(kB, kMay1), {}));
  }
}

// A copy is whole or not at all: when its sheet.json can't be written, no half-made folder with
// the original's file and id is left behind.
TEST(SheetStoreTest, AFailedDuplicateLeavesNoFolder) {
  Fixture f;
  ASSERT_TRUE(f.store.save(sheet_of(kA, kMay1, "mine"), {}));
  f.root.make_file("2024-05-01 09.05/files/a.txt", "a");
  const auto before = std::distance(fs::directory_iterator(f.root.path()), fs::directory_iterator());
  f.platform->refuse_writes = true;
  EXPECT_EQ(f.store.duplicate(*Uuid::parse(kA), kMay1 + 3600), std::nullopt);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.root.path()), fs::directory_iterator()), before);
  f.platform->refuse_writes = false;
  ASSERT_EQ(f.store.summaries().size(), 1u);

  fail_step = [](std::string_view step, const std::string&) { return step == "mkdir"; };
  EXPECT_EQ(f.store.duplicate(*Uuid::parse(kA), kMay1 + 3600), std::nullopt);
  fail_step = nullptr;
  EXPECT_EQ(std::distance(fs::directory_iterator(f.root.path()), fs::directory_iterator()), before);

  auto copy = f.store.duplicate(*Uuid::parse(kA), kMay1 + 3600);
  ASSERT_TRUE(copy);
  EXPECT_EQ(f.store.summaries().size(), 2u);
}

// What a save answers is what the document reads after it, whether it was read whole or taken
// from what was written: over saves of tidy and untidy sheets, and one after an outside edit.
TEST(SheetStoreTest, ASaveAnswersWhatTheDocumentReads) {
  Fixture f;
  using doc::testing::sample_sheet;
  const CoreSheet base = sample_sheet(true);
  const std::string folder = f.path("2025-03-14 08.05");
  auto step = [](CoreSheet s, double dx) {
    s.nodes[2].x += dx;
    s.modified += 1;
    return s;
  };
  CoreSheet sheet = base;
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    auto saved = f.store.save(sheet, {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, f.in_document(sheet.id));
    EXPECT_EQ(*f.store.file_text(sheet.id), f.root.read("2025-03-14 08.05/sheet.json"));
  };
  check("first");
  sheet = step(sheet, 5);
  check("one thing moved");
  sheet.nodes.push_back({*Uuid::parse("EEEEEEEE-0000-4000-8000-000000000001"), 1, 2, std::nullopt,
                         doc::testing::stroke(doc::Ink{})});
  check("a stroke drawn");
  CoreSheet theirs = sheet;
  theirs.name = "renamed elsewhere";
  theirs.nodes[0].y += 40;
  f.root.make_file("2025-03-14 08.05/sheet.json", json_of(theirs));
  sheet = step(sheet, 5);
  check("after an outside edit");
  EXPECT_EQ(f.in_document(sheet.id).name, "renamed elsewhere");
  sheet = step(f.in_document(sheet.id), 1);
  sheet.pins[1].thing = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000009");
  check("a pin on nothing");
  sheet = step(f.in_document(sheet.id), 1);
  check("tidy again");
  sheet = step(sheet, 1e-9);
  check("moved less than the document notices");
}

// A sheet is written back in the layout its sheet.json was last read in: a compact file (as
// generators leave them) stays compact rather than growing by its indentation, the app's indented
// form stays indented, and a sheet that had no file is written indented. Opened here or read ahead,
// over saves that write every stroke and saves that keep most of their texts, and after another
// writer left the file in the other layout.
TEST(SheetStoreTest, ASheetIsWrittenBackInTheLayoutItWasReadIn) {
  for (const auto& [text, layout] : {std::pair{"{\n  \"id\": 1}", json::Layout::Pretty},
                                     {" {\r\n\"id\": 1}", json::Layout::Pretty},
                                     {"{\"id\": 1}", json::Layout::Compact},
                                     {"{ \"id\":1}", json::Layout::Compact},
                                     {"", json::Layout::Pretty}})
    EXPECT_EQ(sheet_layout(text), layout) << text;

  using doc::testing::sample_sheet;
  const std::string folder = "2025-03-14 08.05";
  auto text_of = [](const CoreSheet& sheet, json::Layout layout) {
    return json::write_text(convert::sheet_for_file(sheet), layout, json::KeyOrder::Sorted);
  };
  struct Case {
    const char* name;
    std::optional<json::Layout> file;  // none: no file before the first save
    bool ahead;
    // Spaced as another writer left it: the saves still write their own text of what was read.
    bool spaced = false;
  };
  for (const Case& c :
       {Case{"indented", json::Layout::Pretty, false}, Case{"compact", json::Layout::Compact, false},
        Case{"compact, read ahead", json::Layout::Compact, true},
        Case{"indented, read ahead", json::Layout::Pretty, true},
        Case{"compact of another writer, read ahead", json::Layout::Compact, true, true},
        Case{"no file", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    CoreSheet sheet = sample_sheet(true);
    if (c.file) {
      std::string text = text_of(sheet, *c.file);
      for (size_t at = 0; c.spaced && (at = text.find(",\"", at)) != std::string::npos; at += 3)
        text.insert(at + 1, " ");
      f.root.make_file(folder + "/sheet.json", text);
    }
    if (c.ahead) {
      auto read = SheetStore::read_ahead(f.path(folder), sheet.id);
      ASSERT_TRUE(read) << read.error().message();
      ASSERT_TRUE(f.store.take_read(std::move(*read)));
    } else if (c.file) {
      ASSERT_TRUE(f.store.load(sheet.id));
    }
    const json::Layout kept = c.file.value_or(json::Layout::Pretty);
    for (int save = 0; save < 3; ++save) {
      SCOPED_TRACE(save);
      sheet.nodes[2].x += 5;
      sheet.modified += 1;
      auto saved = f.store.save(sheet, {});
      ASSERT_TRUE(saved) << saved.error().message();
      EXPECT_EQ(f.root.read(folder + "/sheet.json"), text_of(*saved, kept));
      EXPECT_EQ(f.store.layout(sheet.id), kept);
    }
    // Another writer's file in the other layout: its layout is kept from then on.
    const json::Layout other = kept == json::Layout::Pretty ? json::Layout::Compact : json::Layout::Pretty;
    CoreSheet theirs = f.in_document(sheet.id);
    theirs.name = "renamed elsewhere";
    f.root.make_file(folder + "/sheet.json", text_of(theirs, other));
    sheet = f.in_document(sheet.id);
    sheet.modified += 1;
    auto saved = f.store.save(sheet, {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->name, "renamed elsewhere");
    EXPECT_EQ(f.root.read(folder + "/sheet.json"), text_of(*saved, other));
  }
}

// An outside edit of sheet.json merges against the file as it was last read or written, so what
// was drawn through the document and not yet saved stays: before the first save, when the store
// holds the version the document opened at in place of the file's sheet, and after it; for a sheet
// the document reads as it is, and for one it reads otherwise (a pin on nothing).
TEST(SheetStoreTest, AnOutsideEditKeepsWhatWasDrawnSinceTheFileWasLastRead) {
  const Uuid drawn = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000001");
  for (const bool tidy : {true, false}) {
    for (const bool saved_first : {false, true}) {
      SCOPED_TRACE(std::string(tidy ? "tidy" : "untidy") + (saved_first ? ", saved first" : ", unsaved"));
      Fixture f;
      CoreSheet file = doc::testing::sample_sheet(true);
      if (!tidy) file.pins[1].thing = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000009");
      f.put("2025-03-14 08.05", file);
      auto opened = f.store.load(file.id);
      ASSERT_TRUE(opened);
      if (saved_first) {
        ASSERT_TRUE(f.store.save(*opened, {}));
        file = *convert::sheet_from_file(*SheetV1::from_json(f.root.read("2025-03-14 08.05/sheet.json")));
      }
      CoreSheet mine = *opened;
      mine.nodes.push_back({drawn, 1, 2, std::nullopt, doc::testing::stroke(doc::Ink{})});
      mine.nodes[2].x += 5;
      f.store.document(file.id, std::nullopt)->hold([&](doc::LiveSheet& live) {
        ASSERT_TRUE(doc::write_sheet(live, mine, doc::Step::New));
      });
      CoreSheet theirs = file;
      theirs.name = "renamed elsewhere";
      theirs.nodes[0].y += 40;
      f.put("2025-03-14 08.05", theirs);

      auto saved = f.store.save(mine, {});
      ASSERT_TRUE(saved) << saved.error().message();
      EXPECT_EQ(saved->name, "renamed elsewhere");
      EXPECT_EQ(saved->nodes[0].y, theirs.nodes[0].y);
      EXPECT_EQ(saved->nodes[2].x, mine.nodes[2].x);
      ASSERT_FALSE(saved->nodes.empty());
      EXPECT_EQ(saved->nodes.back().id, drawn);
      EXPECT_EQ(*saved, f.in_document(file.id));
    }
  }
}

// A save skips reading back the file it last wrote while its stat is as that write left it; an
// outside edit that keeps the size and puts the modification time back is still taken in.
// Also once the panel rested, when the store knows the file only by a digest of its text.
TEST(SheetStoreTest, AnOutsideEditOfTheSameSizeAndTimeIsTakenIn) {
  for (const bool rested : {false, true}) {
    SCOPED_TRACE(rested ? "rested" : "as written");
    Fixture f;
    CoreSheet sheet = sheet_of(kA, kMay1, "mine");
    ASSERT_TRUE(f.store.save(sheet, {}));
    const std::string file = f.path("2024-05-01 09.05/sheet.json");
    const int calls = f.platform->calls;
    sheet.canvas_w = 900;
    ASSERT_TRUE(f.store.save(sheet, {}));
    EXPECT_EQ(f.platform->calls, calls + 1) << "only the write";
    if (rested) f.store.drop_kept();

    struct stat before;
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    std::string text = f.root.read("2024-05-01 09.05/sheet.json");
    const size_t at = text.find("\"mine\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "\"them\"");
    // Past the coarsest clock tick a file system stamps times with.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out.write(text.data(), std::streamsize(text.size()));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    struct stat after;
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    sheet.canvas_h = 700;
    auto saved = f.store.save(sheet, {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->name, "them");
    EXPECT_EQ(saved->canvas_h, 700);
    EXPECT_EQ(f.store.load(sheet.id)->name, "them");
  }
}

// A save converts and writes again only what changed since the last one, and brings the sheet it
// answered last up to the new one when nothing else holds that. Over a run of edits a person
// makes, each drawn through the document as the application draws or handed in whole, the file
// and the record it was written from must be what converting the saved sheet whole gives, and the
// saved sheet the document's, also after a write that failed and after an outside edit.
// A disk with room for half of what one call hands it, and then none.
ssize_t half_full_disk(int fd, const iovec* pieces, int count) {
  static bool filled = false;
  if (filled) {
    filled = false;
    errno = ENOSPC;
    return -1;
  }
  filled = true;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  std::vector<iovec> some;
  for (size_t room = total / 2, i = 0; room > 0 && i < size_t(count); ++i) {
    some.push_back({pieces[i].iov_base, std::min(room, pieces[i].iov_len)});
    room -= some.back().iov_len;
  }
  return ::writev(fd, some.data(), int(some.size()));
}

TEST(SheetStoreTest, EverySaveWritesWhatConvertingTheSavedSheetWholeGives) {
  using doc::CoreNode;
  Fixture f;
  sheet_fixtures::Fixtures fixtures(11);
  CoreSheet sheet = fixtures.core_sheet(40);
  sheet.created = kMay1;
  const CoreNode pen = fixtures.core_sheet(3).nodes[2];
  auto drawn = [&] {
    CoreNode node = pen;
    node.id = Uuid::random();
    sheet_fixtures::EditedPoints(std::get<doc::Stroke>(node.body).points).back().x += 1;
    return node;
  };
  auto points = [](CoreNode& node) {
    return sheet_fixtures::EditedPoints(std::get<doc::Stroke>(node.body).points);
  };
  const std::string file = "2024-05-01 09.05/sheet.json";
  struct Edit {
    const char* what;
    std::function<void(CoreSheet&)> apply;
    bool through_document = false;  // written into the document before the save, as the app draws
  };
  const std::vector<Edit> edits = {
      {"first", [](CoreSheet&) {}},
      {"three drawn on top",
       [&](CoreSheet& s) {
         for (int i = 0; i < 3; ++i) s.nodes.push_back(drawn());
       },
       true},
      {"two more handed in",
       [&](CoreSheet& s) {
         for (int i = 0; i < 2; ++i) s.nodes.push_back(drawn());
       }},
      {"a point moved", [&](CoreSheet& s) { points(s.nodes.back()).front().y += 2; }, true},
      {"moved", [&](CoreSheet& s) { s.nodes[3].y = points(s.nodes[3]).back().y = 5; }},
      {"moved to zero", [&](CoreSheet& s) { s.nodes[3].y = points(s.nodes[3]).back().y = 0.0; }, true},
      // The document takes it for the same number; what the save answers keeps its sign.
      {"then to negative zero", [&](CoreSheet& s) { s.nodes[3].y = points(s.nodes[3]).back().y = -0.0; },
       true},
      {"grouped", [&](CoreSheet& s) { s.nodes[4].group = s.nodes[5].group = Uuid::random(); }, true},
      {"dated only", [&](CoreSheet& s) { s.modified += 30; }},
      {"one removed", [&](CoreSheet& s) { s.nodes.erase(s.nodes.begin() + 9); }, true},
      {"drawn after the removal", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }, true},
      {"raised to the top",
       [&](CoreSheet& s) {
         CoreNode node = s.nodes[2];
         s.nodes.erase(s.nodes.begin() + 2);
         s.nodes.push_back(node);
       }},
      {"lowered to the bottom",
       [&](CoreSheet& s) {
         CoreNode node = s.nodes.back();
         s.nodes.pop_back();
         s.nodes.insert(s.nodes.begin(), node);
       },
       true},
      {"a write that fails", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }},
      {"drawn after it", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }, true},
      {"the disk fills up part-way", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }, true},
      {"drawn after that one", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }},
      // What only speeds a save is let go while the panel rests; the next save makes it again.
      {"kept texts let go, then drawn on top",
       [&](CoreSheet& s) {
         f.store.drop_kept();
         s.nodes.push_back(drawn());
       },
       true},
      {"let go again, then moved",
       [&](CoreSheet& s) {
         f.store.drop_kept();
         s.nodes[3].y = points(s.nodes[3]).back().y = 7;
       }},
      {"an outside edit", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }},
      {"drawn after that", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }, true},
  };
  std::string last_whole;
  std::shared_ptr<const CoreSheet> held;
  std::string held_text;
  std::shared_ptr<const SheetV1> held_record;
  std::string held_record_text;
  int step = 0;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    edit.apply(sheet);
    if (edit.through_document) {
      auto document = f.store.document(sheet.id, std::nullopt);
      ASSERT_TRUE(document);
      document->hold(
          [&](doc::LiveSheet& live) { ASSERT_TRUE(doc::write_sheet(live, sheet, doc::Step::New)); });
    }
    const bool full = std::string_view(edit.what) == "the disk fills up part-way";
    const bool failing = full || std::string_view(edit.what) == "a write that fails";
    if (failing && !full) f.platform->refuse_writes = true;
    if (full) write_step = half_full_disk;
    if (std::string_view(edit.what) == "an outside edit") {
      CoreSheet theirs = f.in_document(sheet.id);
      points(theirs.nodes[6]).front().x += 7;
      theirs.name = "theirs";
      f.root.make_file(file, json_of(theirs));
    }
    auto saved = f.store.save_shared(sheet, {});
    f.platform->refuse_writes = false;
    write_step = ::writev;
    if (failing) {
      EXPECT_FALSE(saved);
      EXPECT_EQ(f.root.read(file), last_whole) << "the file as the last save left it";
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().message();
    const std::string whole = *convert::sheet_for_file(**saved).to_readable_json();
    EXPECT_EQ(f.root.read(file), whole);
    last_whole = whole;
    // The record shared is the one written.
    const std::shared_ptr<const SheetV1> shared = f.store.written_record(sheet.id);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->to_json(), whole);
    // The answer is what the document reads, and, down to the sign of a zero, either that or the
    // sheet the document took as written.
    f.store.document(sheet.id, std::nullopt)->hold([&](doc::LiveSheet& live) {
      const CoreSheet read = *doc::read_sheet(live);
      EXPECT_EQ(**saved, read);
      const std::string as_written = *convert::sheet_for_file(live.sheet).to_readable_json();
      const std::string as_read = *convert::sheet_for_file(read).to_readable_json();
      EXPECT_TRUE(whole == as_written || whole == as_read);
    });
    if (std::string_view(edit.what) == "then to negative zero")
      EXPECT_TRUE(std::signbit((*saved)->nodes[3].y));
    // An earlier answer or record still held stays as it was.
    if (held) EXPECT_EQ(json_of(*held), held_text);
    if (held_record) EXPECT_EQ(held_record->to_json(), held_record_text);
    const bool hold = step++ % 2;
    held = hold ? *saved : nullptr;
    if (held) held_text = json_of(*held);
    held_record = hold ? shared : nullptr;
    if (held_record) held_record_text = held_record->to_json();
    sheet = **saved;
  }
  EXPECT_EQ(sheet.name, "theirs");
}

// A sheet read ahead on another thread becomes the open document as the store would have read it;
// what changed in the file since is merged in by the next load, and a sheet.json that is a link,
// missing or another sheet's is not read ahead at all.
TEST(SheetStoreTest, ASheetReadAheadIsTakenAsTheOpenDocument) {
  struct Case {
    const char* name;
    bool changed_after;
  };
  for (const Case& c : {Case{"as read", false}, Case{"changed after the read", true}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.put("2024-05-01 09.05", sheet_of(kA, kMay1, "read"));
    auto read = SheetStore::read_ahead(f.path("2024-05-01 09.05"), *Uuid::parse(kA));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->read().name, "read");
    if (c.changed_after) f.put("2024-05-01 09.05", sheet_of(kA, kMay1, "changed"));
    ASSERT_TRUE(f.store.take_read(std::move(*read)));
    auto loaded = f.store.load(*Uuid::parse(kA));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name, c.changed_after ? "changed" : "read");
    // Once the sheet has a document, another read ahead is not taken over it.
    auto again = SheetStore::read_ahead(f.path("2024-05-01 09.05"), *Uuid::parse(kA));
    ASSERT_TRUE(again);
    EXPECT_FALSE(f.store.take_read(std::move(*again)));
  }

  TempFolder outside;
  outside.make_file("lone.json", json_of(sheet_of(kA, kMay1)));
  Fixture f;
  f.root.make_folder("linked");
  fs::create_symlink(outside.path() + "/lone.json", f.path("linked/sheet.json"));
  f.root.make_folder("empty");
  f.put("other", sheet_of(kB, kMay1));
  for (const char* folder : {"linked", "empty", "other"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(SheetStore::read_ahead(f.path(folder), *Uuid::parse(kA)));
  }
}

// The caller of a read ahead is told the sheet as read before its document is built, so that
// work on its points can go on meanwhile: the document and the sheet read keep those very points.
TEST(SheetStoreTest, AReadAheadTellsTheSheetBeforeItsDocumentIsBuilt) {
  Fixture f;
  StrokeV1 ink;
  ink.tool = "pencil";
  ink.color = {0, 0, 0, 1};
  for (int i = 0; i < 5000; ++i) ink.points.push_back({100 + i * 0.5, double(i % 7)});
  SheetV1 file = convert::sheet_for_file(sheet_of(kA, kMay1, "lines"));
  file.strokes = {ink, ink};
  f.root.make_file("lines/sheet.json", file.to_json());
  std::vector<std::shared_ptr<const doc::Points::Bytes>> told;
  int calls = 0;
  auto read = SheetStore::read_ahead(f.path("lines"), *Uuid::parse(kA), [&](const CoreSheet& sheet) {
    ++calls;
    EXPECT_EQ(sheet.name, "lines");
    for (const doc::CoreNode& node : sheet.nodes)
      if (const doc::Stroke* stroke = node.stroke()) told.push_back(stroke->points.bytes());
  });
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(told.size(), 2u);
  std::vector<std::shared_ptr<const doc::Points::Bytes>> held;
  for (const doc::CoreNode& node : read->read().nodes)
    if (const doc::Stroke* stroke = node.stroke()) held.push_back(stroke->points.bytes());
  EXPECT_EQ(held, told);
  ASSERT_TRUE(f.store.take_read(std::move(*read)));
  const SheetV1 opened = convert::sheet_for_file(f.in_document(*Uuid::parse(kA)));
  ASSERT_EQ(opened.strokes.size(), 2u);
  for (const StrokeV1& stroke : opened.strokes) EXPECT_EQ(stroke.points, ink.points);

  // A sheet that isn't read ahead is never told.
  f.put("other", sheet_of(kB, kMay1));
  calls = 0;
  EXPECT_FALSE(SheetStore::read_ahead(f.path("other"), *Uuid::parse(kA), [&](const CoreSheet&) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace store_sheet_store_test
}  // namespace core::store
