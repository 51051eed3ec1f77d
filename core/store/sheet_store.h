// The sheet folders of one workspace: listing them newest first, choosing the folder of a new
// sheet, keeping one live document per open sheet, taking in edits other programs made to a
// sheet.json and writing sheet.json from the live document. sheet.json is only ever read and
// written through the Platform; folders are scanned, made and copied on the file system directly.
// The caller serialises every call (the service object's lock).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "core/doc/live_sheet.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "core/store/platform.h"
#include "core/uuid.h"

namespace core {
struct SheetV1;
class SheetTextCache;
}  // namespace core

namespace core::store {

// A live sheet shared with the application's handles on it, behind their common lock.
class LiveDocument {
 public:
  virtual ~LiveDocument() = default;
  // Runs `work` on the live sheet while holding the lock the handles share.
  virtual void hold(const std::function<void(doc::LiveSheet&)>& work) = 0;
  // Told from within hold() that a write changed the live sheet's details and left every node as
  // it was, the stamp before it being `was`: what the holder keeps of the sheet may follow.
  virtual void details_written(doc::LiveSheet& live, uint64_t was) {
    (void)live;
    (void)was;
  }
  // Lets go of what the holder keeps only to make the next write quicker.
  virtual void drop_kept() {}
};

// Wraps a freshly built live sheet in the caller's lock.
using MakeDocument = std::function<std::shared_ptr<LiveDocument>(doc::LiveSheet)>;

// Enough of a text to tell it again, held where a big sheet's text would be.
struct TextDigest {
  size_t size = 0;
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const TextDigest&) const = default;
};

// A sheet.json read and its document built away from the store, so a big sheet is read on a
// thread of its own: what the store would do on opening it, done without the store.
struct ReadAhead {
  Uuid id;
  std::string folder;
  TextDigest text;
  json::Layout layout = json::Layout::Pretty;  // the file's, which its saves keep
  // The document read from the file, and either the sheet it was built from or the version of
  // it that reads as the file, as an open entry keeps them.
  std::optional<doc::LiveSheet> live;
  std::shared_ptr<doc::CoreSheet> sheet;
  std::optional<doc::Bytes> opened_at;
  // The strokes' texts written from the file as read, for its first save to take unchanged; none
  // for a file too large to hold them beside the sheet being built.
  std::shared_ptr<SheetTextCache> writer;
  // With it, the sheet as read and its record as the store writes it, which the writer wrote: the
  // first save then converts and writes again only what changed, as later ones do.
  std::shared_ptr<doc::CoreSheet> written;
  std::shared_ptr<SheetV1> record;
  // The sheet as read, for the caller to show: the document's when it took it over.
  const doc::CoreSheet& read() const { return sheet ? *sheet : live->sheet; }
};

// A file of a sheet known to the store (written there or taken in) against the one before it:
// what it changed, as the earlier file (numbered `file - 1`) and it held them, with the details of
// both; when the earlier one isn't known, every thing as it holds them.
struct FileChange {
  uint64_t file = 0;
  std::optional<doc::CoreSheet> before;
  doc::CoreSheet after;
};

// One listed sheet folder.
struct Summary {
  std::string folder;
  std::optional<std::string> name;
  Uuid id;
  double created = 0;
  double modified = 0;
  double changed = 0;  // modification time of its sheet.json, nanoseconds as the fraction
  bool operator==(const Summary&) const = default;
};

class SheetStore {
 public:
  SheetStore(std::string root, std::shared_ptr<Platform> platform, MakeDocument make);
  SheetStore(const SheetStore&) = delete;
  SheetStore& operator=(const SheetStore&) = delete;

  // Every readable sheet folder, newest created first; equal times keep folder order. When two
  // folders hold one id the first by name is listed and becomes the id's folder. Only folders
  // whose sheet.json changed since the last listing are read.
  std::vector<Summary> summaries();
  // The folders of the last listing whose sheet.json did not read, each with the id last known
  // to live there, so a damaged sheet is told as damaged rather than as missing or empty.
  std::vector<std::pair<std::string, std::optional<Uuid>>> unreadable() const;

  // The id's folder, naming a new one from `created` (local time) when none is known yet.
  std::string folder(const Uuid& id, double created);
  // The id's folder when it exists on disk; an unknown id rescans the folders once.
  std::optional<std::string> saved_folder(const Uuid& id);
  // The first sheet folder, then further folder, holding `relative` (kept inside each folder).
  std::optional<std::string> find(std::string_view relative) const;

  // The id's live document: the one held, else one read from its sheet.json, else, when there is
  // no sheet.json at all, one built from `fallback` (which must carry the id).
  std::shared_ptr<LiveDocument> document(const Uuid& id, const std::optional<doc::CoreSheet>& fallback);

  // Reads the sheet `id` from the sheet.json of `folder` through the plain reader and builds its
  // document; any thread may call it. Fails when the file is not there, doesn't read, is too
  // large or holds another sheet: the store then opens it as it does any other, and says why.
  // `converted` is told the sheet as read, on the calling thread, before the document is built
  // from it: work that needs only its points may go on meanwhile, as they stay as they are.
  static vova::Result<ReadAhead, DocError> read_ahead(
      const std::string& folder, const Uuid& id,
      const std::function<void(const doc::CoreSheet&)>& converted = nullptr);
  // A sheet.json up to this size read ahead has its strokes' texts written as it is read; a larger
  // one would hold them beside its record and the sheet being built.
  static constexpr size_t kPrimedWriterBytes = size_t(64) << 20;
  // Holds the document read ahead as the id's own, unless the id has one already or its folder
  // is another's now; answers whether it was taken.
  bool take_read(ReadAhead read);

  // The sheet as its live document holds it, after taking in any outside edit of sheet.json.
  std::optional<doc::CoreSheet> load(const Uuid& id);
  // The sheet exactly as its sheet.json holds it; opens no document.
  std::optional<doc::CoreSheet> peek(const Uuid& id);
  // The open sheet as it now is, when an outside edit or merged changes made it differ from what
  // was last written into or read from its document.
  std::optional<doc::CoreSheet> changed_elsewhere(const Uuid& id);

  // Writes `sheet` into its live document (adopting it first when it has none), merges any
  // outside edit of sheet.json, writes the result to sheet.json and tidies the folder's files,
  // keeping the pictures named by `kept`. Answers the sheet as written. A sheet.json that does
  // not read is never overwritten; after any failure the document keeps the sheet and the
  // record of the file stays, so the next save writes it against the same file.
  vova::Result<doc::CoreSheet, DocError> save(const doc::CoreSheet& sheet, const std::vector<Uuid>& kept);
  // The same, answering the sheet as written without a copy: the store keeps it too, as what
  // sheet.json now holds. With `taken_at`, the document's write count (`LiveSheet::writes`) when
  // `sheet` was taken: a document written since holds a newer sheet, which is saved instead, dated
  // as `sheet` is (see saved_newer()).
  vova::Result<std::shared_ptr<const doc::CoreSheet>, DocError> save_shared(
      const doc::CoreSheet& sheet, const std::vector<Uuid>& kept, std::optional<uint64_t> taken_at = {});
  // The record the id's sheet.json was last written from by a save, shared rather than copied:
  // the store changes it in place only while nothing else holds it. None when not known.
  std::shared_ptr<const SheetV1> written_record(const Uuid& id) const;
  // sheet.json's mark right after the id's last save wrote it, while it held just what was written;
  // none when another write may have come between. A mark taken any later may be another writer's.
  std::optional<FileMark> written_mark(const Uuid& id) const;
  // The layout the id's sheet.json was last read in, which its saves keep; pretty when not known.
  json::Layout layout(const Uuid& id) const;
  // Whether the last save merged another writer's change of sheet.json into what it wrote.
  bool merged_outside() const { return merged_outside_; }
  // Whether the last save wrote what its document held rather than the older sheet handed in.
  bool saved_newer() const { return saved_newer_; }
  // The text of the id's sheet.json as last written while its document is open and the pieces it
  // was written from are kept; none otherwise.
  std::optional<std::string> file_text(const Uuid& id) const;

  // Loads, renames and saves with nothing kept; none on any failure.
  std::optional<doc::CoreSheet> rename(const Uuid& id, const std::optional<std::string>& name);
  // A copy with a new id, made at `now`, in a new folder holding everything of the old one.
  std::optional<doc::CoreSheet> duplicate(const Uuid& id, double now);
  // Drops the id's live document and folder entry; answers the folder it had. Touches no file.
  std::optional<std::string> remove(const Uuid& id);
  // Empties the folder table, the live documents and the listing.
  void forget();
  // Lets go of what each open sheet keeps only to make its next save quicker: the texts of its
  // strokes as last written (only a digest of sheet.json's text is kept instead), the record it
  // was written from and what its document keeps; the next save writes and converts every stroke.
  void drop_kept();
  // Lets each open sheet's document hold its history encoded only, decoded again where needed;
  // nothing else is dropped. drop_kept does this too.
  void release_history();

  void set_search(std::vector<std::string> folders) { folders_ = std::move(folders); }
  void set_utc_offset(int32_t offset) { offset_ = offset; }

 private:
  using Digest = TextDigest;
  // The digest of the pieces' text, as one.
  static Digest digest_of(const std::vector<std::string_view>& pieces);
  struct Entry {
    std::optional<Digest> text;    // of sheet.json as last read or written
    bool composed = false;         // instead of `text`, sheet.json is the pieces `writer` last wrote
    std::optional<FileMark> mark;  // sheet.json just after it was written as known
    // The layout sheet.json was last read in, which the saves keep: a compact file stays compact.
    json::Layout layout = json::Layout::Pretty;
    // What `text` holds; handed out as const, and changed in place only while nothing else holds it.
    std::shared_ptr<doc::CoreSheet> sheet;
    // Instead of `sheet`, the version of `document` that reads as it: the document as it was
    // opened from the file, read again only when an outside edit is merged against it.
    std::optional<doc::Bytes> opened_at;
    std::shared_ptr<LiveDocument> document;
    std::shared_ptr<SheetTextCache> writer;  // keeps the text of the strokes it last wrote
    // The ids of the things sheet.json held as it was opened or another writer last left it,
    // sorted: what others have seen. A thing written here since that their next file lacks was
    // never seen there, so it is not taken for deleted.
    std::vector<Uuid> seen;
    // That file itself, from which another writer's next one is told apart: held, or as the
    // version of `document` that read as it. A thing it holds just as that file did is no change
    // of theirs, and what was written here since stays.
    std::shared_ptr<const doc::CoreSheet> seen_sheet;
    std::optional<doc::Bytes> seen_at;
    // The files are numbered as they come, the one opened 0: the last one's number, and that of
    // the one `seen_sheet` stands for. The changes of the last few, oldest first, tell a thing
    // another writer left as one of our earlier files held it from one it changed.
    uint64_t file = 0;
    uint64_t seen_file = 0;
    std::deque<FileChange> changes;
    // The record `sheet` was last written from, kept so the next one converts only what changed;
    // none when it may not be that.
    std::shared_ptr<SheetV1> record;
    // Whether sheet.json, as last read or written, is known and holds `bytes`.
    bool known() const { return text || composed; }
    bool holds(std::string_view bytes) const;
  };

  static std::vector<Uuid> ids_of(const doc::CoreSheet& sheet);
  // Counts one more file of the entry's sheet, remembering what it changed when that is not too much.
  static void remember(Entry& entry, std::optional<FileChange> change);
  // Merges a changed sheet.json into the open document; false when nothing was taken in. With
  // `strict`, a sheet.json that exists yet gives nothing to read fails instead of counting as
  // missing, so it is not written over.
  vova::Result<bool, DocError> take_outside_edit(const Uuid& id, const std::string& folder, bool strict);
  // Brings the listing's row of `folder` up to the sheet.json just written from `record`.
  void note_written(const std::string& folder, const SheetV1& record);
  // Whether the sheet.json of the id's folder, once read or written here, is gone from there.
  bool moved_away(const Uuid& id);
  // The folder a save of `id` writes to: the one known, else one found by listing again, else a
  // new one, unless a folder whose sheet.json does not read might hold the sheet.
  vova::Result<std::string, DocError> folder_to_save(const Uuid& id, double created);
  // The sheet read from the bytes of `path` when it reads, converts and carries `id`; why it did
  // not read goes into `refusal_`.
  std::optional<doc::CoreSheet> sheet_of(const std::optional<std::string>& bytes, const Uuid& id,
                                         const std::string& path);

  const std::string root_;
  bool merged_outside_ = false;
  bool saved_newer_ = false;
  std::vector<std::string> folders_;  // looked through after the sheet folders
  std::shared_ptr<Platform> platform_;
  MakeDocument make_;
  std::unordered_map<Uuid, std::string> folders_by_id_;
  std::unordered_map<Uuid, Entry> documents_;
  std::map<std::string, Summary> listing_;  // by folder; the cache of summaries()
  // The size, modification and change time of each folder's sheet.json when last listed, read or
  // not: one unchanged is not read again.
  struct Seen {
    int64_t size = 0;
    double changed = 0;
    double status = 0;
    bool operator==(const Seen&) const = default;
  };
  std::map<std::string, Seen> seen_;
  std::vector<std::string> unsettled_;  // folders whose sheet.json the last listing couldn't read
  std::string refusal_;                 // why the last sheet.json read for a document didn't read
  int32_t offset_ = 0;                  // seconds east of UTC, for new folder names
};

// The folder's sheet.json.
std::string sheet_file(const std::string& folder);

}  // namespace core::store
