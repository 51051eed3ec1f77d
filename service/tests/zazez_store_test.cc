#include "service/zazez_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/records/sheet.h"
#include "core/tests/sheet_doc_support.h"
#include "core/tests/store_support.h"
#include "engine/base/value.h"
#include "service/sheet_files.h"
#include "service/tests/sample_sheets.h"

// ThreadSanitizer's runtime brings its own operator new.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOVA_TSAN_BUILD 1
#endif
#endif

// Every allocation of this program goes through here, so a test can make one block its own
// thread asks for find no memory, as a big request does when memory runs short. Only blocks of
// some size count, the ones that fail first when memory runs short.
namespace service::zazez_store_test {
thread_local long allocations_left = -1;  // blocks counted until the failing one; none when negative
thread_local bool failed_one = false;
constexpr size_t kCounted = 256;
void* take(size_t n) {
  if (n >= kCounted && allocations_left >= 0 && allocations_left-- == 0) {
    failed_one = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace service::zazez_store_test

// ThreadSanitizer brings its own operator new: its build runs no test of running out.
#ifndef VOVA_TSAN_BUILD
void* operator new(size_t n) { return service::zazez_store_test::take(n); }
void* operator new[](size_t n) { return service::zazez_store_test::take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace service {
namespace zazez_store_test {

namespace fs = std::filesystem;
using core::doc::CoreSheet;
using namespace core::doc::testing;

CoreSheet base_sheet() { return testing::whole_seconds(true); }

using testing::moved;

CoreSheet named(CoreSheet sheet, std::optional<std::string> name) {
  sheet.name = std::move(name);
  return sheet;
}

CoreSheet parsed(const std::string& json) {
  auto sheet = sheet_from_json(json);
  EXPECT_TRUE(sheet) << sheet.error().message;
  return sheet ? *sheet : CoreSheet{};
}

const std::string kFolder = "2025-03-14 08.05";
const std::string kId = kSheet.to_string();

struct Fixture {
  core::store::TempFolder root;
  std::shared_ptr<core::store::DiskPlatform> platform = std::make_shared<core::store::DiskPlatform>();
  ZazezStore store{root.path(), platform};

  std::string file() const { return root.read(kFolder + "/sheet.json"); }
  std::string file_path() const { return root.path() + "/" + kFolder + "/sheet.json"; }

  std::shared_ptr<SheetDocument> adopt(const CoreSheet& sheet) {
    auto handle = store.adopt(sheet.id.to_string(), sheet_to_json(sheet));
    EXPECT_TRUE(handle && *handle);
    return handle && *handle ? **handle : nullptr;
  }
  CoreSheet save(const CoreSheet& sheet, const std::vector<std::string>& keeping = {}) {
    auto saved = store.save(sheet_to_json(sheet), keeping);
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? parsed(*saved) : CoreSheet{};
  }
  // Another program changes sheet.json.
  void edit_by_hand(const std::function<void(core::SheetV1&)>& change) {
    auto file = *core::SheetV1::from_json(this->file());
    change(file);
    root.make_file(kFolder + "/sheet.json", file.to_json());
  }
};

TEST(ZazezStoreTest, AdoptApplyAndSaveWriteCanonicalSheetJson) {
  Fixture f;
  auto handle = f.adopt(base_sheet());
  ASSERT_TRUE(handle->apply(sheet_to_json(moved(base_sheet(), 5)), Step::New));
  CoreSheet saved = f.save(moved(base_sheet(), 5));
  EXPECT_EQ(saved, moved(base_sheet(), 5));
  const std::string file = f.file();
  EXPECT_EQ(file, sheet_to_json(saved));
  EXPECT_EQ(core::SheetV1::from_json(file)->to_json(), file);

  // A second handle shares the live sheet, and the next save writes what it changed.
  auto again = f.adopt(base_sheet());
  ASSERT_TRUE(again->apply(sheet_to_json(named(moved(base_sheet(), 5), "Both")), Step::New));
  EXPECT_EQ(parsed(*handle->sheet()).name, "Both");
  EXPECT_EQ(parsed((*f.store.load_sheet(kId))->json).name, "Both");

  auto listed = *f.store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, kId);
  EXPECT_EQ(listed[0].folder, f.root.path() + "/" + kFolder);
  EXPECT_EQ(listed[0].created, 1741939500);
  EXPECT_EQ(**f.store.folder(kId), listed[0].folder);
}

TEST(ZazezStoreTest, AFirstSaveAdoptsTheSheet) {
  Fixture f;
  CoreSheet saved = f.save(base_sheet());
  EXPECT_EQ(saved, base_sheet());
  EXPECT_EQ(f.file(), sheet_to_json(base_sheet()));
  auto handle = f.store.adopt(kId, std::nullopt);
  ASSERT_TRUE(handle && *handle);
  EXPECT_EQ(parsed(*(**handle)->sheet()), base_sheet());
}

TEST(ZazezStoreTest, AHandEditMergesWithTheUnsavedChangeAtTheNextSave) {
  Fixture f;
  auto handle = f.adopt(base_sheet());
  f.save(base_sheet());
  ASSERT_TRUE(handle->apply(sheet_to_json(moved(base_sheet(), 5)), Step::New));
  f.edit_by_hand([](core::SheetV1& file) { file.name = "By hand"; });

  CoreSheet saved = f.save(moved(base_sheet(), 5));
  EXPECT_EQ(saved, named(moved(base_sheet(), 5), "By hand"));
  EXPECT_EQ(f.file(), sheet_to_json(saved));
}

// A saved record is told to be the one its text reads as only when nothing else came into it: not
// after an edit of sheet.json by hand was merged, nor when the store wrote depths of its own.
TEST(ZazezStoreTest, ASavedRecordIsTheGivenTextsOnlyWhenNothingElseCameIn) {
  Fixture f;
  auto save = [&](const std::string& json) {
    auto saved = f.store.save_record(json, {});
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? std::move(*saved) : ZazezStore::SavedRecord{};
  };
  auto plain = save(sheet_to_json(base_sheet()));
  EXPECT_TRUE(plain.as_given);
  EXPECT_EQ(plain.record->to_json(), f.file());
  ASSERT_TRUE(plain.sheet);
  EXPECT_EQ(*plain.sheet, base_sheet());

  f.edit_by_hand([](core::SheetV1& file) { file.name = "By hand"; });
  auto merged = save(sheet_to_json(moved(base_sheet(), 5)));
  EXPECT_FALSE(merged.as_given);
  EXPECT_EQ(merged.record->to_json(), f.file());
  ASSERT_TRUE(merged.sheet);
  EXPECT_EQ(*merged.sheet, named(moved(base_sheet(), 5), "By hand"));

  core::SheetV1 spread = core::convert::sheet_for_file(named(moved(base_sheet(), 5), "By hand"));
  for (auto& stroke : spread.strokes) stroke.z = *stroke.z * 2 + 1;
  for (auto& image : spread.images) image.z = *image.z * 2 + 1;
  auto settled = save(spread.to_json());
  EXPECT_FALSE(settled.as_given);
  EXPECT_EQ(settled.record->to_json(), f.file());
  EXPECT_EQ(*settled.record, core::convert::sheet_for_file(*settled.sheet));

  auto again = save(settled.record->to_json());
  EXPECT_TRUE(again.as_given);
  EXPECT_EQ(again.record->to_json(), f.file());

  // A stroke drawn on top without a depth gets its place as one.
  core::SheetV1 drawn = *again.record;
  drawn.strokes.push_back(drawn.strokes.front());
  drawn.strokes.back().key = core::Uuid::random();
  drawn.strokes.back().z.reset();
  auto on_top = save(drawn.to_json());
  EXPECT_TRUE(on_top.as_given);
  EXPECT_EQ(on_top.record->to_json(), f.file());
  EXPECT_EQ(on_top.record->strokes.back().z, double(drawn.strokes.size() + drawn.images.size() - 1));
  // One without a depth below one with a depth is not on top of it.
  drawn = *on_top.record;
  drawn.strokes.front().z.reset();
  auto raised = save(drawn.to_json());
  EXPECT_FALSE(raised.as_given);
  EXPECT_EQ(raised.record->to_json(), f.file());
}

// The copy of the sheet an edit works on follows a save that changed only the sheet's details
// (the strokes went in as parts): an edit after the save must keep what the save wrote, and do
// what it does on a document opened fresh from the saved sheet.
TEST(ZazezStoreTest, AnEditAfterASaveKeepsWhatTheSaveWrote) {
  namespace c = core::edit::cases;
  auto recolour = [](const core::Uuid& id, double red) {
    return Edit{c::Recolour{{{id.to_string(), core::Colour{red, 0, 0, 1}}}}};
  };
  Fixture f;
  auto handle = f.adopt(base_sheet());
  f.save(base_sheet());
  CoreSheet saved = base_sheet();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    auto edited = handle->edit(recolour(kInk, 0.25 * round), Step::New);
    ASSERT_TRUE(edited && *edited);
    // Read from the cache: reading the document back would leave the copy behind.
    saved = parsed(*handle->sheet_json());
    saved.name = "Saved " + std::to_string(round);
    saved.modified += 60 * round;
    auto written = f.store.save_record(sheet_to_json(saved), {});
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_TRUE(written->sheet);
    EXPECT_EQ(*written->sheet, saved);

    auto after = handle->edit(recolour(kNote, 0.1 * round), Step::New);
    ASSERT_TRUE(after && *after);
    auto fresh = SheetDocument::from_json(sheet_to_json(saved));
    ASSERT_TRUE(fresh);
    auto fresh_after = (*fresh)->edit(recolour(kNote, 0.1 * round), Step::New);
    ASSERT_TRUE(fresh_after && *fresh_after);
    CoreSheet now = parsed(*handle->sheet());
    EXPECT_EQ(now.name, saved.name);
    EXPECT_EQ(now, parsed(*(*fresh)->sheet()));
  }
}

TEST(ZazezStoreTest, ABrokenHandEditFailsTheSaveAndIsLeftAsItIs) {
  Fixture f;
  auto handle = f.adopt(base_sheet());
  f.save(base_sheet());
  ASSERT_TRUE(handle->apply(sheet_to_json(moved(base_sheet(), 5)), Step::New));
  f.root.make_file(kFolder + "/sheet.json", "{\"id\": ");

  auto saved = f.store.save(sheet_to_json(moved(base_sheet(), 5)), {});
  ASSERT_FALSE(saved);
  const std::string nested = "the document doesn't hold a sheet: '" + f.file_path() +
                             "' can't be read, so it's left as it is: couldn't read the sheet: ";
  EXPECT_EQ(saved.error().message.substr(0, nested.size()), nested);
  EXPECT_GT(saved.error().message.size(), nested.size());
  EXPECT_EQ(f.file(), "{\"id\": ");
  EXPECT_EQ(parsed(*handle->sheet()), moved(base_sheet(), 5));
  EXPECT_FALSE(*f.store.load_sheet(kId));
  EXPECT_EQ(*f.store.refresh_sheet(kId), std::nullopt);
}

TEST(ZazezStoreTest, RefreshAnswersOnlyWhatChangedElsewhere) {
  Fixture f;
  EXPECT_EQ(*f.store.refresh_sheet(kId), std::nullopt);
  auto handle = f.adopt(base_sheet());
  f.save(base_sheet());
  EXPECT_EQ(*f.store.refresh_sheet(kId), std::nullopt);

  f.edit_by_hand([](core::SheetV1& file) { file.canvas_size.w = 1000; });
  auto refreshed = *f.store.refresh_sheet(kId);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(parsed(*refreshed).canvas_w, 1000);
  EXPECT_EQ(*f.store.refresh_sheet(kId), std::nullopt);

  // Changes merged from another device show though sheet.json stayed the same.
  // Built from the same sheet, the other document shares the first commit.
  auto other = SheetDocument::from_json(sheet_to_json(base_sheet()));
  ASSERT_TRUE(other) << other.error().message;
  ASSERT_TRUE((*other)->apply(sheet_to_json(named(base_sheet(), "Elsewhere")), Step::New));
  auto changes = (*other)->changes_since(*handle->version());
  ASSERT_TRUE(changes) << changes.error().message;
  auto merged = handle->merge(*changes);
  ASSERT_TRUE(merged) << merged.error().message;
  refreshed = *f.store.refresh_sheet(kId);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(parsed(*refreshed).name, "Elsewhere");
}

// A save and the whole hand-overs to the sheet's document read their texts through one cache,
// passed between them, and a save of another sheet takes it over: every save still writes the
// text handed in, and every hand-over leaves the document holding its sheet.
TEST(ZazezStoreTest, SavesAndHandOversOfSheetsInTurnReadAsGiven) {
  Fixture f;
  CoreSheet second = named(base_sheet(), "Second");
  second.id = core::Uuid::random();
  auto first_handle = f.adopt(base_sheet());
  auto second_handle = f.adopt(second);
  struct Turn {
    const char* name;
    bool first;        // which sheet
    CoreSheet handed;  // applied whole to its document
    CoreSheet saved;
  };
  const std::vector<Turn> turns{
      {"saved as handed", true, base_sheet(), base_sheet()},
      {"a change handed, then saved", true, moved(base_sheet(), 5), moved(base_sheet(), 5)},
      {"saved with a change not handed", true, moved(base_sheet(), 5),
       named(moved(base_sheet(), 7), "Saved")},
      {"the other sheet", false, second, moved(second, 3)},
      {"back to the first", true, moved(base_sheet(), 9), moved(base_sheet(), 9)},
      {"the other again", false, named(second, "Again"), named(second, "Again")},
  };
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.name);
    const auto& handle = turn.first ? first_handle : second_handle;
    ASSERT_TRUE(handle->apply(sheet_to_json(turn.handed), Step::New));
    EXPECT_EQ(parsed(*handle->sheet()), turn.handed);
    auto saved = f.store.save_record(sheet_to_json(turn.saved), {});
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(saved->as_given);
    EXPECT_EQ(*saved->sheet, turn.saved);
    const std::string path = **f.store.folder(turn.saved.id.to_string()) + "/sheet.json";
    EXPECT_EQ(f.platform->read(path).value_or(""), sheet_to_json(turn.saved));
    // The other sheet's document, whose cache the save may have taken, reads its hand-overs alike.
    const auto& other = turn.first ? second_handle : first_handle;
    const CoreSheet& other_sheet = turn.first ? second : base_sheet();
    CoreSheet handed = named(other_sheet, std::string("After ") + turn.name);
    ASSERT_TRUE(other->apply(sheet_to_json(handed), Step::New));
    EXPECT_EQ(parsed(*other->sheet()), handed);
    ASSERT_TRUE(handle->apply(sheet_to_json(turn.handed), Step::New));
    EXPECT_EQ(parsed(*handle->sheet()), turn.handed);
  }
}

TEST(ZazezStoreTest, DuplicateCopiesTheWholeFolderUnderANewId) {
  Fixture f;
  f.save(named(base_sheet(), std::nullopt));
  f.root.make_file(kFolder + "/preview.png", "preview");
  f.root.make_file(kFolder + "/sheet.md", "# notes");
  const double now = 1741950000;  // 2025-03-14 11:00 UTC

  auto copy = *f.store.duplicate(kId, now);
  ASSERT_TRUE(copy);
  CoreSheet copied = parsed(*copy);
  EXPECT_NE(copied.id, kSheet);
  EXPECT_EQ(copied.name, "Sheet copy");
  EXPECT_EQ(copied.created, now);
  EXPECT_EQ(copied.modified, now);
  EXPECT_EQ(copied.nodes, base_sheet().nodes);
  EXPECT_EQ(f.root.read("2025-03-14 11.00/preview.png"), "preview");
  EXPECT_EQ(f.root.read("2025-03-14 11.00/sheet.md"), "# notes");
  EXPECT_EQ(f.root.read("2025-03-14 11.00/sheet.json"), *copy);
  EXPECT_EQ(f.file(), sheet_to_json(named(base_sheet(), std::nullopt)));

  f.save(base_sheet());
  EXPECT_EQ(parsed(**f.store.duplicate(kId, now)).name, "Ideas copy");
  EXPECT_EQ(f.store.list()->size(), 3u);
}

TEST(ZazezStoreTest, RenameSavesWithNothingKept) {
  Fixture f;
  const std::string kept = "EEEEEEEE-0000-4000-8000-000000000001";
  f.save(base_sheet());
  f.root.make_file(kFolder + "/pictures/" + kept + ".png", "seen while editing");
  f.save(base_sheet(), {kept, "not an id"});
  EXPECT_TRUE(f.root.has(kFolder + "/pictures/" + kept + ".png"));

  auto renamed = *f.store.rename(kId, "Plans");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(parsed(*renamed), named(base_sheet(), "Plans"));
  EXPECT_EQ(f.file(), *renamed);
  EXPECT_FALSE(f.root.has(kFolder + "/pictures/" + kept + ".png"));
  EXPECT_EQ(parsed(**f.store.rename(kId, std::nullopt)).name, std::nullopt);
}

TEST(ZazezStoreTest, RemoveForgetsTheSheetButLeavesItsFolder) {
  Fixture f;
  auto first = f.adopt(base_sheet());
  f.save(base_sheet());
  EXPECT_EQ(*f.store.remove(kId), f.root.path() + "/" + kFolder);
  EXPECT_TRUE(f.root.has(kFolder + "/sheet.json"));

  // A sheet the folder table never held still loses its live document.
  const CoreSheet fresh = named(moved(base_sheet(), 1), "Fresh");
  CoreSheet unsaved = fresh;
  unsaved.id = kPicture;
  auto before = f.adopt(unsaved);
  EXPECT_EQ(*f.store.remove(kPicture.to_string()), std::nullopt);
  auto after = f.adopt(unsaved);
  ASSERT_TRUE(before->apply(sheet_to_json(named(unsaved, "Changed")), Step::New));
  EXPECT_EQ(parsed(*after->sheet()).name, "Fresh");
}

// Out of memory anywhere inside a change handed to the sheet's document, the engine may be left
// with its locks poisoned, which stops the program when they are next taken: the next save must
// still write the sheet whole, and the document take the next change.
TEST(ZazezStoreTest, AChangeThatRanOutOfMemoryLeavesTheNextSaveWhole) {
#ifdef VOVA_TSAN_BUILD
  GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
#endif
  namespace c = core::edit::cases;
  const Edit recolour{c::Recolour{{{kInk.to_string(), core::Colour{0.5, 0, 0, 1}}}}};
  const std::string moved_json = sheet_to_json(moved(base_sheet(), 5));
  struct Case {
    const char* change;
    std::function<bool(SheetDocument&)> make;
  };
  const std::vector<Case> cases = {
      {"whole sheet", [&](SheetDocument& d) { return d.apply(moved_json, Step::New).ok(); }},
      {"edit", [&](SheetDocument& d) { return d.edit(recolour, Step::New).ok(); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.change);
    // What the change makes, and how many allocations it takes.
    CoreSheet wanted;
    long needed = 0;
    {
      Fixture f;
      auto handle = f.adopt(base_sheet());
      f.save(base_sheet());
      allocations_left = std::numeric_limits<long>::max();
      ASSERT_TRUE(each.make(*handle));
      needed = std::numeric_limits<long>::max() - allocations_left;
      allocations_left = -1;
      wanted = parsed(*handle->sheet());
    }
    ASSERT_FALSE(wanted == base_sheet());
    // The allocation that fails, spread over the change until it no longer fails (a first run
    // may allocate what later ones find made).
    const long stride = std::max(1L, needed / 150);
    for (long failing = 0;; failing += stride) {
      SCOPED_TRACE(failing);
      Fixture f;
      auto handle = f.adopt(base_sheet());
      f.save(base_sheet());
      failed_one = false;
      allocations_left = failing;
      const bool made = each.make(*handle);
      allocations_left = -1;
      if (!failed_one) {
        EXPECT_TRUE(made);
        break;
      }
      EXPECT_FALSE(made);
      // The canvas still shows the change: the save writes it.
      EXPECT_EQ(f.save(wanted), wanted);
      EXPECT_EQ(f.file(), sheet_to_json(wanted));
      EXPECT_EQ(parsed(*handle->sheet()), wanted);
      ASSERT_TRUE(handle->apply(sheet_to_json(named(wanted, "After")), Step::New));
      EXPECT_EQ(parsed(*handle->sheet()).name, "After");
    }
  }
}

// A document's values are freed in destructors, where a failed allocation ends the program: out
// of memory while freeing a wide and deep value, it must still free, and free all of it (the leak
// check at the program's end sees what it did not).
TEST(ZazezStoreTest, AValueFreesWholeWhenMemoryRunsOutWhileFreeing) {
#ifdef VOVA_TSAN_BUILD
  GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
#endif
  using yerl::YerlValue;
  const auto make = [] {
    YerlValue chain = YerlValue::string("bottom");
    for (int i = 0; i < 30000; ++i) chain = YerlValue::list({std::move(chain)});
    yerl::YerlList wide{std::move(chain)};
    for (int i = 0; i < 1000; ++i) {
      yerl::YerlMap entry;
      entry.emplace("kids", YerlValue::list({YerlValue::list({YerlValue::string(std::to_string(i))})}));
      wide.push_back(YerlValue::map(std::move(entry)));
    }
    return YerlValue::list(std::move(wide));
  };
  // Each block the freeing asks for fails in turn, until it asks for no more.
  for (long failing = 0;; ++failing) {
    SCOPED_TRACE(failing);
    std::optional<YerlValue> value = make();
    failed_one = false;
    allocations_left = failing;
    value.reset();
    allocations_left = -1;
    if (!failed_one) {
      EXPECT_GT(failing, 0);
      break;
    }
  }
}

TEST(ZazezStoreTest, AnIdThatIsNoneChangesNothing) {
  Fixture f;
  const std::string message = "nope isn't an id";
  auto error_of = [](auto answer) -> std::string { return answer ? "no failure" : answer.error().message; };
  EXPECT_EQ(error_of(f.store.refresh_sheet("nope")), message);
  EXPECT_EQ(error_of(f.store.remove("nope")), message);
  EXPECT_EQ(error_of(f.store.adopt("nope", sheet_to_json(base_sheet()))), message);
  EXPECT_EQ(error_of(f.store.duplicate("nope", 0)), message);
  EXPECT_EQ(error_of(f.store.folder_name("nope", 0)), message);
  EXPECT_EQ(error_of(f.store.load_sheet("nope")), message);
  EXPECT_EQ(error_of(f.store.read_sheet_file("nope")), message);
  EXPECT_EQ(error_of(f.store.rename("nope", "x")), message);
  EXPECT_EQ(error_of(f.store.folder("nope")), message);
  // Unreadable sheet JSON is the failure of adopt before its id is read.
  EXPECT_EQ(error_of(f.store.adopt("nope", "{")).rfind("couldn't read the sheet: ", 0), 0u);
  EXPECT_TRUE(f.store.list()->empty());
}

TEST(ZazezStoreTest, ReadSheetFileAnswersTheFileAsItIs) {
  Fixture f;
  auto handle = f.adopt(base_sheet());
  f.save(base_sheet());
  ASSERT_TRUE(handle->apply(sheet_to_json(moved(base_sheet(), 5)), Step::New));
  EXPECT_EQ(parsed(**f.store.read_sheet_file(kId)), base_sheet());
  f.edit_by_hand([](core::SheetV1& file) { file.id = kPicture; });
  EXPECT_EQ(*f.store.read_sheet_file(kId), std::nullopt);
}

}  // namespace zazez_store_test
}  // namespace service
