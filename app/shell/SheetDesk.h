// SheetDesk: the open sheet and the workspace's sheets. It holds the store of the workspace's
// sheets, the open sheet's head (its things live on the canvas) and the list of sheets; it saves the
// open sheet (and 2 s after its last change by itself, AutosavePace), opens, shows, flips, renames,
// duplicates and deletes sheets, follows the open sheet's sheet.json for changes from outside, and
// lends each save to the handwriting reading. The controller owns it and calls in.
//
// What it needs from the controller: the canvas, the clock and the trash, the hint line, the panel
// (open or shut, the tool in hand, the sheets list, the panels' layout and the slide), the vault
// pass after a change of the list, the publishing client, the visitor notes and the source check of
// a sheet shown, the hand-off, the closed panel's upkeep and `changed`/`leavingSheet`.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/sheetstore/SheetStore.h"
#include "app/shell/AutosavePace.h"

namespace platform {
class Clock;
class Trash;
}  // namespace platform
namespace canvas::Handwriting {
class Readings;
}
namespace sheets {
class SheetWatcher;
}

namespace shell {

class PreviewPacing;
class ZazezController;

class SheetDesk {
 public:
  SheetDesk(ZazezController& zazez, platform::Clock& clock, platform::Trash& trash,
            const std::string& folder);
  ~SheetDesk();
  SheetDesk(const SheetDesk&) = delete;
  SheetDesk& operator=(const SheetDesk&) = delete;

  sheets::SheetStore& store() { return *store_; }
  // The sheets of the zazez folder `folder`, from now on.
  void useFolder(const std::string& folder);
  // The open sheet's head; its strokes and pictures are the canvas's.
  const sheets::Sheet& current() const { return current_; }
  // The open sheet's name as the controls and the export show it.
  const std::optional<std::string>& currentName() const { return currentName_; }
  void setCurrentName(std::optional<std::string> name) { currentName_ = std::move(name); }
  // The workspace's sheets, newest first.
  const std::vector<sheets::SheetSummary>& list() const { return list_; }
  void setList(std::vector<sheets::SheetSummary> list) { list_ = std::move(list); }
  // Replaces the list with the store's; the vault pass follows 2 s after the last one.
  void reload();
  // Whether the controls' name field is open.
  bool naming() const { return naming_; }
  void setNaming(bool naming) { naming_ = naming; }

  sheets::Sheet canvasSheet() const;
  bool canvasIsEmpty() const;
  // Saves the open sheet when it has changes. An autosave writes on the store's worker (answering
  // true when handed to it) and may leave preview.png for a while (see PreviewPacing); any other
  // save waits for one under way, then writes at once and brings an owed preview up to date,
  // changes or none.
  // `ending`: the session ends and waits for nobody: the changes are written at once, and a big
  // sheet's side files and reading are left for the next start (SheetStore::save in haste).
  enum class Saving { asked, autosave, ending };
  bool save(Saving saving = Saving::asked);
  // What the hint says of the open sheet's last failed save: its cause in a user's words when the
  // folder is read-only or the disk full, else the store's.
  std::string unsavedNotice() const;
  // Saves the open sheet before something else takes the canvas. False when its changes could not
  // be written: then it stays, changes and all, and the hint says why (stayingNotice).
  bool leave();
  std::string stayingNotice() const;
  void open(const sheets::Uuid& id);
  // The sheet the workspace showed last, at the start: a big one is read on another thread while
  // the sheet on the canvas stays and the hint says it is opening; the rest at once. Answers why a
  // sheet read at once did not open, as loadOrWhy.
  vova::Result<void, std::string> openAtStart(const sheets::Uuid& id);
  // Opens the sheet `id` as open does, but for a big one read on another thread as at the start,
  // the interface thread free meanwhile; `done` runs here once it is shown (no text) or left
  // unopened (why). A read that another reading, or a change on the canvas, overtakes is told so.
  void openAside(const sheets::Uuid& id, std::function<void(std::optional<std::string>)> done);
  // Whether a sheet is still being read on another thread.
  bool readingAhead() const { return readingAhead_.has_value(); }
  // For tests: run on the reading thread before it reads.
  static inline void (*holdRead)() = nullptr;
  // What follows putting another sheet on the canvas by opening it: the tweezers when the hand is
  // free, the swish, the sheets list closed for good and the panels laid out.
  void opened();
  // Says (and logs) that the sheet `id` was left unopened, and why; it is not written over.
  void unopened(const sheets::Uuid& id, const std::string& why);
  // Takes the sheet's things rather than copying them: a big sheet is then never held twice.
  void load(sheets::Sheet sheet, bool reframe);
  void show(const sheets::Sheet& sheet);
  void newSheet();
  // The canvas's New Sheet: the open one saved, a blank one shown, the list closed.
  void newFromCanvas();
  // False when its folder could not be moved to the Trash, or when it is the open sheet and its
  // changes could not be saved first: the sheet stays, on screen too.
  bool remove(const sheets::Uuid& id);
  void flip(int direction);
  void rename(const sheets::Uuid& id, const std::optional<std::string>& name);
  void finishNaming(const std::optional<std::string>& name);
  void duplicate(const sheets::Uuid& id);
  void reveal(const sheets::Uuid& id);
  // The view remembered for the workspace's open sheet, else the home view; or the view
  // `remembered` there before a load that framed the sheet, and so remembered the frame.
  void restoreView();
  void restoreView(const std::optional<core::json::Value>& remembered);
  void rememberView(double zoom, double x, double y);

  // Saves the open sheet 2 s after its last change, unless a gesture still holds it or the last
  // save of a big sheet was too recent (AutosavePace).
  void scheduleAutosave();
  bool canvasBusy() const;
  // The open sheet's sheet.json changed; our own writes are told apart by their bytes.
  void fileChanged();
  void syncArrived(const std::vector<std::string>& paths);
  // Follows the shown sheet's sheet.json.
  void watch();
  std::string file() const;

  // After a save: the handwriting of the sheet is read in the background.
  void readHandwriting(std::shared_ptr<const sheets::Sheet> sheet);
  // On quitting: handwriting held back for a rest is read at once.
  void readHeldHandwriting();
  // What the shut panel hands back: the sheets lent to the last saves' readings.
  void dropLent();

 private:
  void autosaveDue();
  void writeOwedPreview();
  // After a save: the hint and the next try when it failed, the readings and pacing when it wrote.
  void unsaved();
  // `at`: when the save began, which the autosave's pace counts from. Without a sheet, nothing is
  // lent to the readings or the publishing.
  void afterWrite(std::shared_ptr<sheets::Sheet> sheet, bool preview, double at);
  void saved(std::shared_ptr<sheets::Sheet> sheet, bool preview, double at, bool wrote);
  // After a save that merged another writer's changes, a clean canvas shows them too.
  void takeInOutside();
  void readArrived(const sheets::Uuid& id, std::optional<sheets::SheetStore::ReadAhead> read,
                   const std::optional<std::string>& why);
  // Reads the sheet `id` in `folder` on a thread of its own; readArrived takes it.
  void readAside(const sheets::Uuid& id, const std::string& folder);
  // What a reading on its own thread shares with the desk that began it: once dropped (the desk
  // gone), the read is handed nowhere.
  class ReadingAside {
   public:
    void drop();
    bool dropped();
    // Runs `post` unless dropped, the desk's end waiting for it meanwhile.
    void hand(const std::function<void()>& post);

   private:
    std::mutex lock_;
    bool dropped_ = false;
  };

  ZazezController& zazez_;
  platform::Clock& clock_;
  platform::Trash& trash_;
  std::unique_ptr<sheets::SheetStore> store_;
  sheets::Sheet current_;
  // The sheet a load has put on the canvas before it becomes current: its framing is its own view.
  std::optional<sheets::Uuid> onCanvas_;
  std::optional<std::string> currentName_;
  std::vector<sheets::SheetSummary> list_;
  bool naming_ = false;
  std::unique_ptr<canvas::Handwriting::Readings> handwriting_;  // paces the readings after saves
  std::unique_ptr<PreviewPacing> previewPacing_;
  // The last saves' sheets, lent to their readings; written over once nothing holds them.
  std::vector<std::shared_ptr<sheets::Sheet>> savedSheets_;
  int autosave_ = 0;  // the pending autosave
  AutosavePace autosavePace_;
  std::unique_ptr<sheets::SheetWatcher> watcher_;
  // Another writer changed sheet.json while the canvas had changes of its own: the next save
  // merges them, and the canvas then takes in what it wrote.
  bool outsideWaiting_ = false;
  // sheet.json changed while a save was under way: whether the change was that save's own is
  // asked once the saves end, as only then has each noted what it wrote.
  bool changedWhileSaving_ = false;
  // The sheet being read on another thread, and the sheet shown when its reading began: the one
  // read replaces it only when nothing was done to it meanwhile.
  std::optional<std::pair<sheets::Uuid, sheets::Uuid>> readingAhead_;
  std::shared_ptr<ReadingAside> reading_;
  // Who asked for the sheet being read (openAside), told once it is shown or given up.
  std::function<void(std::optional<std::string>)> asked_;
};

}  // namespace shell
