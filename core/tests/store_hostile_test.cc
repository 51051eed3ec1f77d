// Sheets as a user's synced folder may hold them, hostile or just large and odd: each one either
// saves and reads back with every thing in it, or is refused with a clear error that leaves the
// file as it was. And sheets that open and save without edits write the very bytes they held.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "core/convert.h"
#include "core/doc/doc_access.h"
#include "core/json/reader.h"
#include "core/records/sheet.h"
#include "core/store/limits.h"
#include "core/store/sheet_store.h"
#include "core/tests/sheet_fixtures.h"
#include "core/tests/store_support.h"

namespace core::store {
namespace store_hostile_test {

namespace fs = std::filesystem;
using doc::CoreSheet;

constexpr const char* kFolder = "2024-05-01 09.05";
const Uuid kSheetId = *Uuid::parse("11111111-2222-4333-8444-555555555555");

struct Hold {
  TempFolder root;
  std::shared_ptr<DiskPlatform> platform = std::make_shared<DiskPlatform>();
  SheetStore store{root.path(), platform, PlainDocument::make};

  std::string file() const { return root.read(std::string(kFolder) + "/sheet.json"); }
  std::string path() const { return root.path() + "/" + kFolder + "/sheet.json"; }
};

std::string stroke_json(const std::string& points, const std::string& extra = "") {
  return R"({"tool": "pencil", "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": )" + points + extra + "}";
}

std::string sheet_json(const std::string& strokes, const std::string& images = "",
                       const std::string& pins = "", const std::string& threads = "") {
  return R"({"id": "11111111-2222-4333-8444-555555555555", "created": "2024-05-01T09:05:00Z",
             "modified": "2024-05-01T09:05:00Z", "canvasSize": [800, 600], "groupParents": [],
             "strokes": [)" +
         strokes + R"(], "images": [)" + images + R"(], "pins": [)" + pins + R"(], "threads": [)" + threads +
         "]}";
}

const std::string kPicture = R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "frame": [[0, 0], [10, 10]],
    "card": {"kind": "paper", "size": "card", "title": "T", "site": "s", "record": {"type": "book"}}})";
const std::string kKey = R"(, "key": "AAAAAAAA-0000-4000-8000-000000000001")";
const std::string kPin = R"({"id": "99999999-0000-4000-8000-000000000001",
    "thing": "AAAAAAAA-0000-4000-8000-000000000001", "at": [0.5, 0.5]})";
const std::string kThread = R"({"id": "99999999-0000-4000-8000-000000000002",
    "from": "99999999-0000-4000-8000-000000000001", "to": "99999999-0000-4000-8000-000000000001",
    "color": {"r": 0, "g": 0, "b": 0, "a": 1}})";

std::string many_strokes(size_t count) {
  std::string strokes;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) strokes += ",";
    strokes += R"({"tool":"p","color":{"r":0,"g":0,"b":0,"a":1},"points":[]})";
  }
  return sheet_json(strokes);
}

// Puts a card record nested `depth` lists deep into the document, as a peer's change could.
void deep_record(doc::LiveSheet& live, size_t depth) {
  auto child = [](const yerl::MapHandler& map, std::string_view key) {
    auto entry = map.get_(key);
    return *yerl::MapHandler::from_handler(*(*entry)->handler());
  };
  yerl::YerlValue record = yerl::YerlValue::list({});
  for (size_t i = 1; i < depth; ++i) record = yerl::YerlValue::list({record});
  auto card = child(child(doc::root_map(live.doc, "nodes"), "AAAAAAAA-0000-4000-8000-000000000001"), "card");
  ASSERT_TRUE(doc::set(card, "record", record));
  doc::commit(live.doc, false);
}

// Puts texts that are no UTF-8 (a stray byte, a cut sequence, a surrogate) where a peer's change
// could: the sheet's name, a picture's title, and a card's field and author.
void broken_texts(doc::LiveSheet& live) {
  auto child = [](const yerl::MapHandler& map, std::string_view key) {
    auto entry = map.get_(key);
    return *yerl::MapHandler::from_handler(*(*entry)->handler());
  };
  auto picture = child(doc::root_map(live.doc, "nodes"), "AAAAAAAA-0000-4000-8000-000000000001");
  ASSERT_TRUE(doc::set(doc::root_map(live.doc, "sheet"), "name", yerl::YerlValue::string("Sheet \xc3")));
  ASSERT_TRUE(doc::set(picture, "title", yerl::YerlValue::string("a \xff\xfe b")));
  auto card = child(picture, "card");
  ASSERT_TRUE(doc::set(card, "site", yerl::YerlValue::string("\xed\xa0\x80")));
  ASSERT_TRUE(doc::set(card, "authors", yerl::YerlValue::list({yerl::YerlValue::string("x\xe2\x82")})));
  doc::commit(live.doc, false);
}

TEST(StoreHostileTest, EveryHostileSheetSavesWholeOrIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::string file;
    // Done to the opened sheet before it is saved again; none when nothing is.
    std::function<void(Hold&)> meanwhile;
    bool saves;
  };
  const Case cases[] = {
      {"points at -1e308 and 1e308", sheet_json(stroke_json("[[-1e308, -1e308], [1e308, 1e308]]")), nullptr,
       true},
      {"two strokes with one key",
       sheet_json(stroke_json("[[1, 1]]", kKey) + "," + stroke_json("[[2, 2]]", kKey)), nullptr, true},
      {"a stroke key equal to a picture id", sheet_json(stroke_json("[[1, 1]]", kKey), kPicture), nullptr,
       true},
      {"two pictures with one id", sheet_json("", kPicture + "," + kPicture), nullptr, true},
      {"pins and threads sharing ids", sheet_json("", kPicture, kPin + "," + kPin, kThread + "," + kThread),
       nullptr, true},
      {"a 200-deep record arriving through a document change", sheet_json("", kPicture),
       [](Hold& h) {
         h.store.document(kSheetId, std::nullopt)->hold([](doc::LiveSheet& live) { deep_record(live, 200); });
       },
       true},
      {"texts that are no UTF-8 arriving through a document change", sheet_json("", kPicture),
       [](Hold& h) { h.store.document(kSheetId, std::nullopt)->hold(broken_texts); }, true},
      {"an area 1e10 wide",
       sheet_json(stroke_json("[[0, 0]]", R"(, "text": "Zone", "area": {"size": [1e10, 30]})")), nullptr,
       true},
      {"more things than a sheet may hold", many_strokes(kMostThings + 1), nullptr, false},
      {"a link as sheet.json", sheet_json(stroke_json("[[1, 1]]")),
       [](Hold& h) {
         const std::string target = h.root.path() + "/elsewhere.json";
         fs::rename(h.path(), target);
         fs::create_symlink(target, h.path());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold h;
    h.root.make_file(std::string(kFolder) + "/sheet.json", c.file);
    // What the application hands back: the sheet as opened, or as it read the file itself.
    auto opened = h.store.load(kSheetId);
    if (!opened) opened = *convert::sheet_from_file(*SheetV1::from_json(c.file));
    if (c.meanwhile) c.meanwhile(h);
    const std::string before = h.file();
    auto saved = h.store.save(*opened, {});
    ASSERT_EQ(bool(saved), c.saves) << (saved ? "saved" : saved.error().message());
    if (!saved) {
      EXPECT_NE(saved.error().message().find(h.path()), std::string::npos) << saved.error().message();
      EXPECT_EQ(h.file(), before);
      continue;
    }
    auto back = SheetV1::from_json(h.file());
    ASSERT_TRUE(back.ok()) << back.error().message();
    const SheetV1 given = *SheetV1::from_json(c.file);
    EXPECT_EQ(back->strokes.size(), given.strokes.size());
    EXPECT_EQ(back->images.size(), given.images.size());
    EXPECT_EQ(back->pins.size(), given.pins.size());
    EXPECT_EQ(back->threads.size(), given.threads.size());
    // Opened again from the file, the sheet is the one saved.
    SheetStore again{h.root.path(), h.platform, PlainDocument::make};
    EXPECT_EQ(again.load(kSheetId), *saved);
  }
}

TEST(StoreHostileTest, FoldersNamedInBytesThatAreNoUtf8AreTheirSheetsOwn) {
  TempFolder root;
  const std::string other =
      R"({"id": "22222222-2222-4333-8444-555555555555", "created": "2024-05-01T09:05:00Z",
      "modified": "2024-05-01T09:05:00Z", "canvasSize": [1, 1], "groupParents": [], "strokes": [],
      "images": [], "pins": [], "threads": []})";
  root.make_file("\xff sheet/sheet.json", sheet_json(stroke_json("[[1, 1]]")));
  // The name the stray byte would read as, holding another sheet.
  root.make_file("\xef\xbf\xbd sheet/sheet.json", other);
  SheetStore store{root.path(), std::make_shared<DiskPlatform>(), PlainDocument::make};
  EXPECT_EQ(store.summaries().size(), 2u);
  EXPECT_EQ(store.saved_folder(kSheetId), root.path() + "/\xff sheet");
  auto sheet = store.load(kSheetId);
  ASSERT_TRUE(sheet);
  sheet->name = "Renamed";
  ASSERT_TRUE(store.save(*sheet, {}));
  EXPECT_NE(root.read("\xff sheet/sheet.json").find("Renamed"), std::string::npos);
  EXPECT_EQ(root.read("\xef\xbf\xbd sheet/sheet.json"), other);
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 2);
}

// The first line where two texts differ, with its number; empty when they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
  auto line_at = [&](const std::string& s) {
    size_t start = s.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return s.substr(start, s.find('\n', at) - start);
  };
  return "line " + std::to_string(line) + ": " + line_at(a) + " | " + line_at(b);
}

TEST(StoreHostileTest, SheetsOpenedAndSavedWithoutEditsWriteTheSameBytes) {
  sheet_fixtures::Fixtures fixtures(29);
  for (size_t things : {0, 1, 7, 60, 400}) {
    SCOPED_TRACE(std::to_string(things) + " things");
    const std::string text = fixtures.sheet(things).to_json();
    ASSERT_TRUE(SheetV1::from_json(text).ok());
    Hold h;
    h.root.make_file(std::string(kFolder) + "/sheet.json", text);
    const Uuid id = SheetV1::from_json(text)->id;
    auto opened = h.store.load(id);
    ASSERT_TRUE(opened);
    auto saved = h.store.save(*opened, {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(first_difference(h.file(), text), "");
    // As the application gets it and hands it back.
    EXPECT_EQ(
        first_difference(
            convert::sheet_for_file(*convert::sheet_from_file(*SheetV1::from_json(text))).to_json(), text),
        "");
  }
}

}  // namespace store_hostile_test
}  // namespace core::store
