// SheetStore: the app's door to the sheet folders of the current workspace. The core's ZazezStore
// owns the folder format and writes sheet.json; this store makes and caches that core store for
// the current Sheets/ folder, turns its JSON answers into Sheet values, keeps one live document
// per sheet, writes the side files only the app can make (preview.png, sheet.md), and gives the
// browser its rows with thumbnails. Main thread only; its background saves write on a worker of
// their own.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/sheetstore/PreviewCache.h"
#include "core/doc/sheet_model.h"  // the shell still holds its open sheet in the core's form
#include "core/store/files.h"

class QImage;
namespace service {
class ZazezStore;
class SheetDocument;
struct ListedSheet;
}  // namespace service
namespace platform {
class Trash;
}
namespace core::store {
struct ReadAhead;
}
namespace core::doc {
class SheetJsonCache;
}

namespace sheets {

class SheetSaver;

struct SheetSummary {
  Uuid id;
  Date created;
  Date modified;
  // The folder's preview.png, made when missing or older than the sheet; empty when none could
  // be made. Readers decode it themselves, so listing reads no pictures.
  std::string preview;
  std::optional<std::string> name;
};

class SheetStore : public QObject {
  Q_OBJECT
 public:
  // The sheets of the current workspace's Sheets/ folder, or of `home` when given.
  explicit SheetStore(platform::Trash& trash, std::optional<std::string> home = std::nullopt);
  // The shell's form: the sheets below `sheetsFolder`.
  SheetStore(std::string sheetsFolder, platform::Trash& trash);
  ~SheetStore() override;

  // The second instance, for code without a controller at hand; made on first use.
  static SheetStore& shared();

  // The core store of the current Sheets/ folder, made anew when that folder changed.
  service::ZazezStore& store();

  // Every sheet, in the core's order (newest first); ids that don't read are left out. None when
  // the Sheets/ folder cannot be read, or is missing and so is the workspace folder above it.
  std::optional<std::vector<SheetSummary>> summaries();
  // The sheet as its live document holds it after outside edits.
  std::optional<Sheet> load(const Uuid& id);
  std::optional<Sheet> sheet(const Uuid& id) { return load(id); }
  // As load, with why a sheet that is there could not be opened (too large, unreadable); a too
  // large one's reason begins with kTooLarge.
  vova::Result<std::optional<Sheet>, std::string> loadOrWhy(const Uuid& id);
  static constexpr std::string_view kTooLarge = "it's too large to open";
  // Why the sheet in `folder` does not open, as people and agents are told it: too large to open
  // (and left as it is) or damaged. Without an id it can only be damaged; `why` is loadOrWhy's.
  std::string unopenedText(const std::optional<Uuid>& id, const std::string& folder);
  static std::string unopenedText(const std::string& folder, std::string_view why);
  // A sheet read with its document on another thread, to be shown once taken (takeRead).
  struct ReadAhead {
    std::shared_ptr<core::store::ReadAhead> document;
    Sheet sheet;
    std::optional<core::store::FileMark> mark;  // of its sheet.json, before the reading
    // The sheet's text as a save would hand it to the core, read, for its first save to read only
    // what changed; none for a sheet too large to hold it beside the one read.
    std::shared_ptr<core::doc::SheetJsonCache> saved;
    // The encoder that wrote that text, keeping every stroke's, for the first save to take over.
    std::shared_ptr<SheetEncoder> encoder;
  };
  // Reads the sheet `id` from the sheet.json of `folder` and builds its document, on any thread
  // and through the plain reader; none when it doesn't open that way, `why` then getting what
  // loadOrWhy would say, when anything.
  static std::optional<ReadAhead> readAhead(const std::string& folder, const Uuid& id,
                                            std::optional<std::string>* why = nullptr);
  // Why the sheet.json of `folder` does not open, as loadOrWhy says it; none when it reads.
  static std::optional<std::string> whyUnopened(const std::string& folder);
  // The sheet the sheet.json of `folder` holds, read through the plain reader on any thread and
  // without a document; none when there is no file, else why it does not open, as whyUnopened.
  static vova::Result<std::optional<Sheet>, std::string> readPlain(const std::string& folder);
  // Holds the document read ahead as the sheet's own; answers the sheet to show, or none when the
  // sheet was opened meanwhile or its folder moved (it is then loaded as usual).
  std::optional<Sheet> takeRead(ReadAhead read);
  // The sheet exactly as its sheet.json holds it.
  std::optional<Sheet> fromDisk(const Uuid& id);
  // A sheet.json this large is never read or drawn on the interface thread: the start reads it on
  // another, and the listing draws no row picture for it.
  static constexpr size_t kBigSheetBytes = size_t(4) << 20;
  // Where the sheet lives (or will): always answers.
  std::string folder(const Sheet& sheet);
  // Why a save of the sheet `id` would fail, told without writing: its folder (or the nearest
  // above it, for a sheet without one yet) is read-only (EACCES, EROFS), or its disk has no room
  // for its sheet.json (ENOSPC); 0 when nothing says so.
  int unwritable(const Uuid& id);
  // Writes sheet.json through the core (keeping the pictures of `keep`), then the side files,
  // then signals `sheetSaved` with the folder's name. A failure is logged and ends the save;
  // answers whether sheet.json was written. Without `drawPreview` preview.png is left as it was
  // and owed until `writeOwedPreview` or a save that draws it.
  // `inHaste` (the session ends): a sheet.json of more than kHastySideFiles bytes is written
  // alone, its preview.png owed and its sheet.md left as it was, for its next save. When the file
  // is as this store last wrote or read it (hastyFile), the sheet's text is written over it
  // straight, in the same form, and its live document is left as it was.
  bool save(const Sheet& sheet, const std::set<Uuid>& keep = {}, bool drawPreview = true,
            bool inHaste = false);
  static constexpr std::uintmax_t kHastySideFiles = 8 << 20;
  // That straight write in haste of a sheet whose things lie elsewhere (the canvas's): `head`
  // with `strokes` and `images` in place of its own, none of them copied. Only for a sheet
  // hastyFile answers a file for; false, and nothing written, for any other.
  bool saveStraight(const Sheet& head, std::span<const Stroke> strokes, std::span<const SheetImage> images);
  // The sheet.json a save in haste of `id` writes straight: a big one, just as this store last
  // wrote or read it, so no change from elsewhere is in it to be merged. None otherwise.
  std::optional<std::string> hastyFile(const Uuid& id);
  // The same save with sheet.json and sheet.md encoded and written on the store's worker, which
  // holds `sheet` meanwhile; preview.png, which draws from the main thread's pictures, is drawn
  // here when the save is done. `done` then runs here with whether sheet.json was written. Saves
  // are written in order, one at a time; one waiting behind another is replaced by a newer one,
  // and its `done` is not called.
  void saveInBackground(std::shared_ptr<const Sheet> sheet, const std::set<Uuid>& keep, bool drawPreview,
                        std::function<void(bool)> done);
  // Waits for the background saves and ends them here as their `done` says. Every other save,
  // deletion or reading of the folders settles first, so they all see the saves in order.
  void settle();
  // Whether a background save is under way or not yet ended here.
  bool saving() const { return saving_ > 0; }
  // Whether the last save that wrote merged another writer's change of sheet.json into it.
  bool mergedOutside() const { return mergedOutside_; }
  // Whether the last background save that wrote found the sheet's document written since the
  // sheet was taken, and saved what the document held instead.
  bool savedNewer() const { return savedNewer_; }
  // Why the last save failed; none once one wrote.
  const std::optional<std::string>& saveProblem() const { return saveProblem_; }
  // The system's error number of the last save's failed write, 0 when it failed otherwise or wrote.
  int saveErrno() const { return saveErrno_; }
  // Whether a save of `id` left its preview.png behind its sheet.json.
  bool previewOwed(const Uuid& id) const { return owedPreview_ == id; }
  // Draws the owed preview.png of `sheet`, which must be as its last save wrote it.
  void writeOwedPreview(const Sheet& sheet);
  // The sheet as the last save wrote it, when that save was of `id`; none otherwise.
  std::shared_ptr<const core::doc::CoreSheet> lastWritten(const Uuid& id) const;
  // preview.png (when `renderPreview` and a picture comes back) and sheet.md (when not empty).
  void writeExtras(const Sheet& sheet, bool renderPreview);
  // The sheet's live document, made on first ask.
  std::shared_ptr<service::SheetDocument> document(const Sheet& sheet);
  // Drops the sheet and its folder: to the Trash when `toBin`, else outright. False when the
  // folder could not be moved to the Trash: it stays, and the next listing finds it again.
  bool deleteSheet(const Uuid& id, bool toBin);
  // The Trash `deleteSheet` moves folders to, for sheets deleted elsewhere to go the same way.
  platform::Trash& trash() const { return trash_; }
  void rename(const Uuid& id, const std::optional<std::string>& name);
  std::optional<Uuid> duplicate(const Uuid& id);
  // Empties the core's sheet cache, the documents and the thumbnails.
  void forget();
  // Rewrites the side files of every sheet folder that sync brought files into.
  void syncArrived(const std::vector<std::string>& paths);
  // The id and modified date of the sheet in `folder`, from its sheet.json's head.
  static std::optional<std::pair<Uuid, Date>> identify(const std::string& folder);
  // Whether the sheet.json at `file` is just as this process's last save of it left it, told
  // without reading it.
  static bool asLastSaved(const std::string& file);
  // Writes `markdown` as the sheet.md in `folder`; an empty text (a failed writer) leaves the file
  // as it is, and so do the very bytes this process last wrote there, while the file holds them.
  static void writeMarkdown(std::string_view markdown, const std::string& folder);

  // Renders the picture for preview.png as PNG bytes; empty for none. The store writes no
  // preview without it.
  std::function<std::string(const Sheet&)> previewRenderer;
  // Plain ink of this many points at the bottom of a sheet has its preview drawn partly aside (see
  // PreviewCache::aside); only with the store's own renderer.
  size_t heavyInk = PreviewCache::kHeavyInk;
  // Whether a preview is being drawn aside.
  bool drawingPreviewAside() const { return drawingAside_; }

 Q_SIGNALS:
  // After each save: the sheet folder's name, not its path (empty when unknown).
  void sheetSaved(const QString& folder);
  // Once the last background save under way has ended and saveProblem tells how, before its
  // side work here (the preview), so that whoever waits on the save need not wait on that.
  void savesEnded();

 private:
  std::string sheetsFolder();
  std::string previewPath(const service::ListedSheet& listed);
  std::optional<Sheet> decoded(const std::optional<std::string>& json);
  std::string drawnPreview(const Sheet& sheet);
  // The renderer the store starts with; only its pictures are drawn partly aside.
  struct OwnRenderer;
  // preview.png of `sheet` in `folder`, drawn here.
  void writePreviewNow(const Sheet& sheet, const std::string& folder);
  // The same, or, for a sheet whose bottom is heavy ink (PreviewCache::aside), that part drawn on a
  // thread of its own and the rest here once it is in, written then unless a later one was.
  void writePreviewSoon(std::shared_ptr<const Sheet> sheet, const std::string& folder);
  void previewDrawn(PreviewCache::Aside drawn, std::optional<QImage> below, const std::string& folder,
                    uint64_t asked);
  struct Written;
  // Ends here the background saves the worker finished, in order.
  void endWritten();
  void ended(Written& written);
  // `file` as this store last wrote or read it, with `mark`; none: not known.
  void held(const std::string& file, const std::optional<core::store::FileMark>& mark);
  // The hasty save's write over `file`, which hastyFile answered.
  // Logs why a save failed and keeps it for the hint; always false.
  bool failedSave(const Uuid& id, const std::string& why, int code);
  bool writeStraight(const std::string& file, const Sheet& head, std::span<const Stroke> strokes,
                     std::span<const SheetImage> images);
  // The worker's part of a background save: sheet.json, then sheet.md.
  static void writeOnWorker(service::ZazezStore& store, SheetEncoder& encoder, Written& written,
                            const std::vector<std::string>& keeping);

  bool mergedOutside_ = false;
  bool savedNewer_ = false;
  platform::Trash& trash_;
  std::optional<std::string> home_;  // stands in for the workspace's Sheets/
  struct Made {
    std::string folder;
    std::unique_ptr<service::ZazezStore> store;
  };
  std::optional<Made> made_;
  std::map<Uuid, std::shared_ptr<service::SheetDocument>> documents_;
  std::map<std::string, double> previewsChecked_;  // sheet folder path → its listing's change
  std::shared_ptr<const core::doc::CoreSheet> lastWritten_;
  std::optional<Uuid> owedPreview_;                    // the sheet whose preview.png a save left for later
  std::map<std::string, core::store::FileMark> held_;  // each sheet.json as last written or read
  std::optional<std::string> saveProblem_;
  int saveErrno_ = 0;
  std::unique_ptr<PreviewCache> previews_;  // the last preview drawn, to draw on at the next save
  uint64_t previewsAsked_ = 0;  // previews drawn or started: one drawn aside is written if still the last
  bool drawingAside_ = false;
  std::thread drawingThread_;  // the drawing aside, joined before the next and at the end
  std::optional<std::pair<std::shared_ptr<const Sheet>, std::string>> previewWaiting_;  // and its folder
  // The background saves the worker finished, to be ended here, in order.
  struct Finished;
  std::unique_ptr<Finished> finished_;
  int saving_ = 0;                         // background saves handed in and not ended here
  std::optional<Uuid> savingId_;           // the sheet they save
  std::unique_ptr<SheetEncoder> encoder_;  // the worker's own, as the main thread's is its own
  std::unique_ptr<SheetSaver> saver_;      // last: its worker is done before the rest goes
};

// Whether sync brought something other than sheet.json into the sheet folder `folder`.
bool otherFilesChanged(const std::vector<std::string>& paths, const std::string& folder);

// What a notice says of a save that could not write, for the system's errors a user can act on: a
// read-only folder (EROFS, EACCES, EPERM) and a full disk (ENOSPC, EDQUOT). None for any other.
std::optional<std::string> unwritableBecause(int code);

}  // namespace sheets
