// ZazezStore: the sheet folders of one workspace as the application keeps them. It lists them,
// names new ones, loads, saves, renames, duplicates and forgets sheets, finds their files, and
// hands out the live SheetDocument of a sheet, so that the document the canvas edits is the one
// the store saves from and takes outside edits of sheet.json into. Every call holds the store's
// lock for its whole run; a call that works on a live document takes that document's lock inside
// it, the lock its SheetDocument handles share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records/sheet.h"
#include "core/store/platform.h"
#include "core/store/sheet_store.h"
#include "service/frame.h"
#include "service/sheet_document.h"

namespace core::doc {
class SheetJsonCache;
}

namespace service {

using Platform = core::store::Platform;

struct ListedSheet {
  std::string id;  // upper-case UUID text
  std::optional<std::string> name;
  double created = 0;   // seconds since 1970
  double modified = 0;  // seconds since 1970
  std::string folder;
  double changed = 0;  // when its sheet.json last changed, seconds since 1970
};

struct UnreadSheet {
  std::string folder;
  std::optional<std::string> id;  // upper-case UUID text of the sheet last found there
};

class ZazezStore {
 public:
  // A store of the sheet folders below `root`. Every sheet.json goes through `platform`, which
  // must not call back into the store.
  ZazezStore(std::string root, std::shared_ptr<Platform> platform);
  ~ZazezStore();

  // The open sheet as it now is, when sheet.json changed outside or changes were merged into its
  // document since it was last written or read back; none otherwise.
  Answer<std::optional<std::string>> refresh_sheet(std::string_view id);
  // Forgets the sheet and its live document; answers the folder it had. No file is touched.
  Answer<std::optional<std::string>> remove(std::string_view id);
  // A handle on the sheet's live document: the one held, else one read from sheet.json, else,
  // when the sheet has no sheet.json, one built from `fresh` (sheet JSON of the same sheet).
  Answer<std::optional<std::shared_ptr<SheetDocument>>> adopt(std::string_view id,
                                                              std::optional<std::string_view> fresh);
  // Holds a sheet read ahead on another thread (core::store::SheetStore::read_ahead) as the
  // sheet's live document, unless it has one already; answers whether it was taken.
  Answer<bool> take_read(core::store::ReadAhead read);
  // A copy of the sheet made at `now` in a folder of its own, with every file of the first.
  Answer<std::optional<std::string>> duplicate(std::string_view id, double now);
  // The first sheet folder, then further folder, that holds `relative`.
  Answer<std::optional<std::string>> file_path(std::string_view relative);
  // The sheet's folder, choosing and reserving a new one from `created` when it has none.
  Answer<std::string> folder_name(std::string_view id, double created);
  // Empties the folder table, the live documents and the listing.
  Answer<void> forget_cache();
  // Lets go of what the open sheets keep only to make their next hand-over and save quicker.
  Answer<void> drop_kept();
  // Lets the open sheets' documents hold their histories encoded only.
  Answer<void> release_history();
  // The sheet as its live document holds it after taking in outside edits, as JSON and as the
  // sheet itself, whose strokes' points are the buffers the document holds.
  struct Loaded {
    std::string json;
    core::doc::CoreSheet sheet;
  };
  Answer<std::optional<Loaded>> load_sheet(std::string_view id);
  // The sheet exactly as its sheet.json holds it.
  Answer<std::optional<std::string>> read_sheet_file(std::string_view id);
  // Loads, renames (none clears the name) and saves with nothing kept; none on failure.
  Answer<std::optional<std::string>> rename(std::string_view id, std::optional<std::string_view> name);
  // Writes the sheet into its live document and its folder, keeping the pictures whose ids are in
  // `keeping`; answers the sheet as saved, which includes changes that reached it from elsewhere.
  Answer<std::string> save(std::string_view json, const std::vector<std::string>& keeping);
  // The same, answering the record sheet.json was written from rather than its text.
  struct SavedRecord {
    std::shared_ptr<const core::SheetV1> record;        // kept by the store too, so never copied
    std::shared_ptr<const core::doc::CoreSheet> sheet;  // the sheet as saved, the record made from it
    // Whether the record is the one `json` reads as, but for the depths the store gave things that
    // had none (on top of the rest, they stay there in the same order): the sheet handed in then
    // stands for the sheet as saved. Not when an outside edit was merged in or the store settled
    // anything else.
    bool as_given = false;
    bool merged = false;  // another writer's change of sheet.json was merged into it
    // The document had been written since `taken_at`: what it held was saved rather than `json`.
    bool newer = false;
    // sheet.json's mark just after this save wrote it; none when another write may have followed.
    std::optional<core::store::FileMark> mark;
  };
  // With `taken_at`, the sheet's document's writes() when `json` was taken from the canvas.
  Answer<SavedRecord> save_record(std::string_view json, const std::vector<std::string>& keeping,
                                  std::optional<uint64_t> taken_at = std::nullopt);
  // `read`, the sheet JSON a save of the open sheet `id` would be handed as it was read, is kept as
  // though the last save had been handed it: the first save after opening a full sheet then reads
  // only what changed. False when the sheet has no document here.
  Answer<bool> prime_saved(std::string_view id, core::doc::SheetJsonCache&& read);
  // The sheet's folder when it exists.
  Answer<std::optional<std::string>> folder(std::string_view id);
  // The layout the sheet's sheet.json was last read in, which its saves keep.
  Answer<core::json::Layout> layout(std::string_view id);
  // Folders looked through after the sheet folders when files are searched for.
  Answer<void> set_folders(std::vector<std::string> folders);
  // Seconds east of UTC, used to name new folders.
  Answer<void> set_utc_offset(int32_t offset);
  // Every readable sheet folder, newest created first.
  Answer<std::vector<ListedSheet>> list();
  // The folders the last `list` found with a sheet.json that did not read.
  Answer<std::vector<UnreadSheet>> unreadable();

 private:
  // Runs `call` on the store under the lock; a fault becomes a CoreError.
  template <class F>
  auto locked(F&& call);

  // The sheet JSON of the last save, cut into its things, so the next save reads only what changed.
  vova::Result<const core::doc::CoreSheet*, core::DocError> read_saved(std::string_view json);
  // Takes the cache of saved text back from the document it was lent to, when it was.
  bool read_saved_back();
  // Between saves the cache of saved text is the one the id's document reads whole hand-overs
  // through: both read the same text, which is then kept once.
  void lend_saved(const core::Uuid& id);

  CallLock lock_{CallLock::Poisoning::Ignore};
  std::unordered_map<core::Uuid, std::weak_ptr<LiveSlot>> slots_;  // of the documents the store made
  core::store::SheetStore store_;
  std::unique_ptr<core::doc::SheetJsonCache> saved_;
  std::optional<core::Uuid> lent_to_;  // the sheet whose document holds the cache of saved text
};

}  // namespace service
