// The open sheet: building it from the canvas, saving it (by itself too), opening, showing and
// starting sheets, the workspace's list of sheets (flipping, deleting, renaming, duplicating,
// showing the folder), and following its sheet.json for changes from outside.
#include "app/shell/SheetDesk.h"

#include <sys/statvfs.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <utility>

#include "app/canvas/CanvasView.h"
#include "app/canvas/HandwritingReading.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "app/platform/FileManager.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/SheetWatcher.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/shell/PreviewPacing.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncCenter.h"
#include "app/threads/Handoff.h"
#include "app/vaults/Vaults.h"
#include "app/webservice/VovadavareWeb.h"
#include "service/zazez_store.h"

namespace shell {
namespace {

// Whether the file system holding `folder` (or the nearest folder above it) has no room left.
bool diskFull(std::filesystem::path folder) {
  struct statvfs room {};
  while (!folder.empty() && ::statvfs(folder.c_str(), &room) != 0) {
    if (folder == folder.parent_path()) return false;
    folder = folder.parent_path();
  }
  return !folder.empty() && room.f_bavail == 0;
}

sheets::Date now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

std::optional<std::string> trimmedName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto isBlank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t from = 0, to = name->size();
  while (from < to && isBlank((*name)[from])) ++from;
  while (to > from && isBlank((*name)[to - 1])) --to;
  if (from == to) return std::nullopt;
  return name->substr(from, to - from);
}

// The current_ workspace's setting `key`; none without a current_ workspace.
std::optional<core::json::Value> workspaceSetting(const std::string& key) {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez || !zazez->current()) return std::nullopt;
  return zazez->workspaces().setting(key, zazez->current()->id);
}

void setWorkspaceSetting(const std::string& key, core::json::Value value) {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez || !zazez->current()) return;
  zazez->workspaces().setSetting(std::move(value), key, zazez->current()->id);
}

// The open sheet as the canvas shows it, but for its strokes and pictures.
sheets::Sheet canvasHead(const sheets::Sheet& current_, const canvas::CanvasView& canvas) {
  const auto& model = canvas.model;
  sheets::Sheet head;
  head.id = current_.id;
  head.name = current_.name;
  head.created = current_.created;
  head.modified = current_.modified;
  head.canvasSize = {double(canvas.width()), double(canvas.height())};
  head.groupParents = model.groupParents();
  head.pins = model.pins();
  head.threads = model.threads();
  return head;
}

// `into` made equal to `from` thing by thing, so that each keeps the room of its points and text.
template <class Thing>
void copyOver(std::vector<Thing>& into, const std::vector<Thing>& from) {
  const size_t common = std::min(into.size(), from.size());
  std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(common), into.begin());
  if (into.size() > common)
    into.erase(into.begin() + static_cast<std::ptrdiff_t>(common), into.end());
  else
    into.insert(into.end(), from.begin() + static_cast<std::ptrdiff_t>(common), from.end());
}

}  // namespace

SheetDesk::SheetDesk(ZazezController& zazez, platform::Clock& clock, platform::Trash& trash,
                     const std::string& folder)
    : zazez_(zazez),
      clock_(clock),
      trash_(trash),
      store_(std::make_unique<sheets::SheetStore>(folder + "/Sheets", trash)),
      current_(sheets::Sheet::make()),
      handwriting_(std::make_unique<canvas::Handwriting::Readings>(clock)),
      // A canvas with changes is saved, picture and all, by the autosave on its way.
      previewPacing_(std::make_unique<PreviewPacing>(clock, [this] {
        if (zazez_.canvasCommands().handingFiles())
          previewPacing_->owe();
        else if (!zazez_.canvasCommands().isDirty())
          writeOwedPreview();
      })) {}

SheetDesk::~SheetDesk() {
  if (autosave_) clock_.cancel(autosave_);
  if (reading_) reading_->drop();
}

void SheetDesk::useFolder(const std::string& folder) {
  store_->settle();
  store_ = std::make_unique<sheets::SheetStore>(folder + "/Sheets", trash_);
}

void SheetDesk::reload() {
  list_ = store_->summaries().value_or(std::vector<sheets::SheetSummary>{});
  zazez_.vaults().sync.schedule(*store_, 2);
}

void SheetDesk::dropLent() { savedSheets_.clear(); }

sheets::Sheet SheetDesk::canvasSheet() const {
  sheets::Sheet sheet = canvasHead(current_, zazez_.canvas());
  sheet.strokes = zazez_.canvasCommands().strokes();
  sheet.images = zazez_.canvasCommands().images();
  return sheet;
}

std::string SheetDesk::unsavedNotice() const {
  const std::string what = current_.name ? "“" + *current_.name + "”" : std::string("this sheet");
  int code = store_->saveErrno();
  // A write that failed for another reason on a disk with no room left failed for want of it.
  if (!sheets::unwritableBecause(code) && diskFull(store_->folder(current_))) code = ENOSPC;
  if (auto because = sheets::unwritableBecause(code))
    return "Vovadavare can't save " + what + ": " + *because + ".";
  const std::string why = store_->saveProblem().value_or("");
  return "Couldn't save " + what + (why.empty() ? std::string() : ": " + why);
}

std::string SheetDesk::stayingNotice() const {
  std::string notice = unsavedNotice();
  if (!notice.ends_with('.')) notice += '.';
  return notice + " It stays open so its changes aren't lost.";
}

bool SheetDesk::leave() {
  save();
  if (!zazez_.canvasCommands().isDirty()) return true;
  Sounds::play("thunk", 0, 1);
  zazez_.showHint(stayingNotice());
  return false;
}

bool SheetDesk::canvasIsEmpty() const {
  return zazez_.canvasCommands().strokes().empty() && zazez_.canvasCommands().images().empty();
}

void SheetDesk::writeOwedPreview() {
  if (!store_->previewOwed(current_.id)) return;
  // Clean, the canvas is the sheet as last saved.
  store_->writeOwedPreview(canvasSheet());
  previewPacing_->drawn();
}

bool SheetDesk::save(Saving saving) {
  // A background save still under way ends first: every save writes after the one before. An
  // autosave is handed to the worker behind it instead.
  if (saving != Saving::autosave) store_->settle();
  auto& model = zazez_.canvasCommands();
  if (!model.isDirty()) {
    if (saving == Saving::asked && !model.handingFiles()) writeOwedPreview();
    return false;
  }
  // A big sheet written in haste goes to its file straight from the canvas: its live document,
  // which the next start builds from that file anyway, is not handed the changes first.
  const bool straight = saving == Saving::ending && store_->hastyFile(current_.id);
  if (!straight) model.edits().commit();
  bool wrote = false;
  if (canvasIsEmpty()) {
    // A sheet with nothing left on it keeps no folder; the Bin can still give it back, with any
    // file of the things erased from it.
    store_->deleteSheet(current_.id, true);
  } else if (straight) {
    // Written from the canvas's own things: a big sheet's are not copied into a sheet first.
    sheets::Sheet head = canvasHead(current_, zazez_.canvas());
    head.modified = now();
    wrote = store_->saveStraight(head, model.strokes(), model.images());
    if (!wrote) {
      unsaved();
      return false;
    }
    afterWrite(nullptr, false, clock_.now());
  } else {
    // Shared with the handwriting reading, which keeps it for as long as the reading runs and its
    // pictures until the next one ends. A sheet an earlier save lent that nothing holds any more is
    // written over: a full sheet's thousands of strokes are then not all made and freed again.
    std::shared_ptr<sheets::Sheet> sheet;
    for (const auto& lent : savedSheets_)
      if (lent.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        sheet = lent;
        break;
      }
    if (sheet) {
      auto strokes = std::move(sheet->strokes);
      auto images = std::move(sheet->images);
      *sheet = canvasHead(current_, zazez_.canvas());
      copyOver(strokes, model.strokes());
      copyOver(images, model.images());
      sheet->strokes = std::move(strokes);
      sheet->images = std::move(images);
    } else {
      sheet = std::make_shared<sheets::Sheet>(canvasHead(current_, zazez_.canvas()));
      // With room for the lines drawn until it is written over, which then moves none of them.
      sheet->strokes.reserve(model.strokes().size() + model.strokes().size() / 8 + 64);
      sheet->strokes = model.strokes();
      sheet->images = model.images();
      if (savedSheets_.size() >= 2) savedSheets_.erase(savedSheets_.begin());
      savedSheets_.push_back(sheet);
    }
    sheet->modified = now();
    // While handed files still land, each save would draw the whole growing sheet again for a
    // picture nobody sees meanwhile: it waits for the last of them.
    const bool landing = model.handingFiles();
    if (landing) previewPacing_->owe();
    const bool preview = !landing && (saving == Saving::asked || previewPacing_->drawNow());
    if (saving == Saving::autosave) {
      // Written on the store's worker: the canvas goes on meanwhile, and is clean unless the
      // write fails.
      store_->saveInBackground(
          sheet, model.edits().seenPictures, preview,
          [this, sheet, preview, at = clock_.now()](bool wrote) { saved(sheet, preview, at, wrote); });
      model.setDirty(false);
      Q_EMIT zazez_.changed();
      return true;
    }
    const bool ending = saving == Saving::ending;
    wrote = store_->save(*sheet, model.edits().seenPictures, preview, ending);
    if (!wrote) {
      unsaved();
      return false;
    }
    // A big sheet written in haste leaves its side files and its reading for the next start.
    const bool hasty = ending && store_->previewOwed(current_.id);
    afterWrite(hasty ? nullptr : std::move(sheet), preview && !hasty, clock_.now());
  }
  model.setDirty(false);
  // The list is not read again for a session that ends: that would read the big file back.
  if (!straight) reload();
  if (saving != Saving::ending) takeInOutside();
  Q_EMIT zazez_.changed();
  return wrote;
}

void SheetDesk::unsaved() {
  // Left unsaved, so the next autosave tries again; the last good sheet.json stays meanwhile.
  zazez_.showHint(unsavedNotice());
  scheduleAutosave();
  Q_EMIT zazez_.changed();
}

void SheetDesk::afterWrite(std::shared_ptr<sheets::Sheet> sheet, bool preview, double at) {
  if (preview) previewPacing_->drawn();
  const std::string folder = store_->folder(sheet ? *sheet : current_);
  // Its folder was renamed or moved, and the save followed it there: so do its pictures and the
  // watcher.
  if (watcher_ && watcher_->presentedItem() != file()) {
    sheets::Pictures::setWorkingFolder(folder);
    watch();
  }
  std::error_code unknown;
  auto bytes = std::filesystem::file_size(std::filesystem::path(folder) / "sheet.json", unknown);
  autosavePace_.wrote(at, unknown ? 0 : bytes);
  if (!sheet) return;
  if (zazez_.standIns().web) zazez_.standIns().web->sheetSaved(*sheet, folder);
  readHandwriting(std::move(sheet));
  zazez_.closedUpkeep().worked();
}

void SheetDesk::saved(std::shared_ptr<sheets::Sheet> sheet, bool preview, double at, bool wrote) {
  if (!wrote) {
    // Nothing else took the canvas meanwhile: whatever does settles the saves first.
    zazez_.canvasCommands().setDirty(true);
    unsaved();
    return;
  }
  afterWrite(std::move(sheet), preview, at);
  // What the document held was saved, newer than the canvas as it was taken: anything of the
  // canvas it lacked goes with the next save.
  if (store_->savedNewer()) {
    zazez_.canvasCommands().setDirty(true);
    scheduleAutosave();
  }
  reload();
  takeInOutside();
  Q_EMIT zazez_.changed();
}

void SheetDesk::open(const sheets::Uuid& id) {
  if (id == current_.id) {
    zazez_.closeSheets(true);
    return;
  }
  Telemetry::send("sheet_opened");
  if (!leave()) return;
  auto sheet = store_->loadOrWhy(id);
  if (!sheet) return unopened(id, sheet.error());
  if (!*sheet) return;
  load(std::move(**sheet), true);
  opened();
}

vova::Result<void, std::string> SheetDesk::openAtStart(const sheets::Uuid& id) {
  auto where = store_->store().folder(id.to_string());
  std::error_code unknown;
  const std::string folder = where && *where ? **where : std::string();
  const auto bytes =
      folder.empty() ? 0 : std::filesystem::file_size(std::filesystem::path(folder) / "sheet.json", unknown);
  if (folder.empty() || unknown || bytes < sheets::SheetStore::kBigSheetBytes) {
    auto sheet = store_->loadOrWhy(id);
    if (!sheet) return vova::err(std::move(sheet).error());
    if (*sheet) load(std::move(**sheet), true);
    return {};
  }
  readingAhead_.emplace(id, current_.id);
  readAside(id, folder);
  return {};
}

void SheetDesk::openAside(const sheets::Uuid& id, std::function<void(std::optional<std::string>)> done) {
  auto where = store_->store().folder(id.to_string());
  const std::string folder = where && *where ? **where : std::string();
  std::error_code unknown;
  const auto bytes =
      folder.empty() ? 0 : std::filesystem::file_size(std::filesystem::path(folder) / "sheet.json", unknown);
  if (id == current_.id || folder.empty() || unknown || bytes < sheets::SheetStore::kBigSheetBytes) {
    open(id);
    if (current_.id == id) return done(std::nullopt);
    return done(zazez_.canvasCommands().isDirty() ? stayingNotice()
                                                  : "The sheet " + id.to_string() + " couldn't be opened.");
  }
  Telemetry::send("sheet_opened");
  if (!leave()) return done(stayingNotice());
  // An earlier asker is overtaken: only the last sheet asked for is shown.
  if (asked_)
    std::exchange(asked_, {})("Another sheet was asked for before " + readingAhead_->first.to_string() +
                              " was read, so that one is opened instead.");
  readingAhead_.emplace(id, current_.id);
  asked_ = std::move(done);
  readAside(id, folder);
}

void SheetDesk::readAside(const sheets::Uuid& id, const std::string& folder) {
  zazez_.showHint("Opening “" + zazez_.placeName(id) + "”…");
  auto self = QPointer<ZazezController>(&zazez_);
  // On a thread of its own, which the application's end does not wait for: a quit meanwhile
  // drops the read, and nothing comes of it.
  if (reading_) reading_->drop();
  reading_ = std::make_shared<ReadingAside>();
  std::thread([reading = reading_, self, id, folder] {
    if (holdRead) holdRead();
    if (reading->dropped()) return;
    std::optional<std::string> why;
    auto read = std::make_shared<std::optional<sheets::SheetStore::ReadAhead>>(
        sheets::SheetStore::readAhead(folder, id, &why));
    reading->hand([&] {
      threads::post(qApp, [self, id, read, why] {
        if (self) self->sheets().readArrived(id, std::move(*read), why);
      });
    });
  }).detach();
}

void SheetDesk::ReadingAside::drop() {
  std::lock_guard hold(lock_);
  dropped_ = true;
}

bool SheetDesk::ReadingAside::dropped() {
  std::lock_guard hold(lock_);
  return dropped_;
}

void SheetDesk::ReadingAside::hand(const std::function<void()>& post) {
  std::lock_guard hold(lock_);
  if (!dropped_) post();
}

void SheetDesk::readArrived(const sheets::Uuid& id, std::optional<sheets::SheetStore::ReadAhead> read,
                            const std::optional<std::string>& why) {
  if (!readingAhead_ || readingAhead_->first != id) return;
  const sheets::Uuid shown = readingAhead_->second;
  readingAhead_.reset();
  auto asked = std::exchange(asked_, {});
  auto tell = [&](std::optional<std::string> what) {
    if (asked) asked(std::move(what));
  };
  const bool saying = zazez_.hintLine().text() && zazez_.hintLine().text()->starts_with("Opening “");
  if (saying) zazez_.showHint(std::nullopt);
  // What was done on the canvas meanwhile stays: the sheet read is then opened only when asked.
  if (current_.id != shown || zazez_.canvasCommands().isDirty() || (!asked && !canvasIsEmpty())) {
    setWorkspaceSetting("currentSheet", core::json::Value(current_.id.to_string()));
    return tell("The sheet on screen changed while " + id.to_string() +
                " was being read, so it stays on screen and that sheet wasn't opened.");
  }
  // The reading said why the sheet doesn't open: it is not read again here to say it.
  auto unopenedText = [&](const std::string& why) {
    auto where = store_->store().folder(id.to_string());
    return sheets::SheetStore::unopenedText(where && *where ? **where : id.to_string(), why);
  };
  if (!read && why) {
    unopened(id, *why);
    return tell(unopenedText(*why));
  }
  std::optional<sheets::Sheet> sheet = read ? store_->takeRead(std::move(*read)) : std::nullopt;
  // The document taken was built from this very sheet: it is not handed the whole sheet again.
  std::optional<sheets::Sheet> held = sheet;
  if (!sheet) {
    auto loaded = store_->loadOrWhy(id);
    if (!loaded) {
      unopened(id, loaded.error());
      return tell(unopenedText(loaded.error()));
    }
    if (!*loaded) return tell("No sheet with id " + id.to_string() + " is there any more.");
    sheet = std::move(**loaded);
  }
  load(std::move(*sheet), true);
  if (held) zazez_.canvasCommands().edits().documentHolds(*held);
  reload();
  if (asked) opened();
  Q_EMIT zazez_.changed();
  tell(std::nullopt);
}

void SheetDesk::opened() {
  if (!zazez_.state().tool()) zazez_.setTool(DrawingTool::lasso);
  Sounds::play("swish", 0, 1);
  zazez_.closeSheets(true);
  zazez_.arrangePanels();
}

void SheetDesk::unopened(const sheets::Uuid& id, const std::string& why) {
  qWarning().noquote() << QString::fromStdString("Vovadavare: couldn't open sheet " + id.to_string() + ": " +
                                                 why);
  zazez_.showHint("Couldn't open “" + zazez_.placeName(id) + "”: " + why);
}

void SheetDesk::load(sheets::Sheet sheet, bool reframe) {
  store_->settle();
  if (sheet.id != current_.id) Q_EMIT zazez_.leavingSheet();
  sheets::Pictures::setWorkingFolder(store_->folder(sheet));
  onCanvas_ = sheet.id;
  auto& model = zazez_.canvasCommands();
  model.showParts(
      {std::move(sheet.strokes), std::move(sheet.images), sheet.groupParents, sheet.pins, sheet.threads});
  model.fillMissingDepths();
  model.forgetStrokeBoxes();
  if (reframe) model.fitOnOpen();
  model.redrawAll();
  // Cards saved while their preview was still coming pick up where they left off.
  model.fetchPreviews();
  model.readNewPictureWords();
  if (reframe) model.closeOverlays();
  sheet.strokes.clear();
  sheet.images.clear();
  show(sheet);
  zazez_.checkSources();
}

void SheetDesk::show(const sheets::Sheet& sheet) {
  std::string folder = store_->folder(sheet);
  sheets::Pictures::setWorkingFolder(folder);
  auto& edits = zazez_.canvasCommands().edits();
  edits.sheet = [this] { return canvasSheet(); };
  edits.head = [this] { return canvasHead(current_, zazez_.canvas()); };
  auto document = store_->document(sheet);
  if (document != edits.document()) edits.setDocument(std::move(document));
  // A folder renamed meanwhile is followed too.
  bool another = sheet.id != current_.id || !watcher_ ||
                 watcher_->presentedItem() != (std::filesystem::path(folder) / "sheet.json").string();
  current_ = sheet;
  onCanvas_.reset();
  currentName_ = sheet.name;
  zazez_.placeControls();
  // The sheet being read stays the one to show at the next start until it is shown or given up.
  if (!readingAhead_) setWorkspaceSetting("currentSheet", core::json::Value(sheet.id.to_string()));
  // The file need not exist yet: the watcher follows it once the first save makes it.
  if (another && zazez_.panels()) watch();
  Q_EMIT zazez_.changed();
  // Other copies are offered the sheet on screen.
  zazez_.publishHandoff();
  // The visitor notes held for this sheet at once, then the page's own.
  zazez_.giveCanvasHeldNotes();
  zazez_.refreshVisitorNotes();
}

void SheetDesk::newSheet() {
  Q_EMIT zazez_.leavingSheet();
  auto sheet = sheets::Sheet::make();
  show(sheet);
  auto& model = zazez_.canvasCommands();
  model.showParts({});
  model.fitOnOpen();
  // A viewer left open would go on showing, and sticking from, the sheet just left.
  model.closeOverlays();
  // The blank sheet's document was made for it just now: the cleared canvas is not a change.
  show(sheet);
}

void SheetDesk::newFromCanvas() {
  Telemetry::send("sheet_created");
  if (!leave()) return;
  Sounds::play("swish", 0, 1);
  newSheet();
  zazez_.closeSheets(true);
  // A new sheet is not listed yet: the step towards the list's end reaches the sheet just left.
  zazez_.showHint("New sheet · ⌘→ flips back to the last one");
}

bool SheetDesk::remove(const sheets::Uuid& id) {
  Telemetry::send("sheet_deleted");
  if (id == current_.id) {
    // The Bin keeps it as it was on screen; an empty one is not saved, which would take its folder.
    if (zazez_.canvasCommands().isDirty() && !canvasIsEmpty() && !leave()) return false;
    // Before it goes, so what is saved on leaving it goes with it.
    Q_EMIT zazez_.leavingSheet();
  }
  auto where = store_->store().folder(id.to_string());
  bool hadFolder = where && *where;
  bool moved = store_->deleteSheet(id, true);
  if (moved && id == current_.id) newSheet();
  reload();
  if (!moved)
    zazez_.showHint("Couldn't move the sheet to the Bin");
  else if (hadFolder)
    zazez_.showHint("Moved to the Bin · the file manager can put it back");
  Q_EMIT zazez_.changed();
  return moved;
}

void SheetDesk::flip(int direction) {
  Telemetry::send("sheet_flipped");
  if (!leave()) return;
  long place = -1;
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].id == current_.id) place = long(i);
  long target = place + direction;
  std::optional<sheets::Sheet> sheet;
  if (target >= 0 && target < long(list_.size())) sheet = store_->load(list_[size_t(target)].id);
  if (!sheet) {
    Sounds::play("thunk", 0, 1);
    if (list_.empty())
      zazez_.showHint("No saved sheets yet");
    else if (direction > 0)
      zazez_.showHint("That's the last sheet");
    else
      zazez_.showHint("That's the newest sheet");
    return;
  }
  load(std::move(*sheet), true);
  Sounds::play("swish", 0, 1);
  zazez_.closeSheets(true);
  if (zazez_.slider().isOpen()) {
    zazez_.arrangePanels();
  } else {
    zazez_.slider().dropZipDrag();
    zazez_.slide(1);
  }
  zazez_.showHint("Sheet " + std::to_string(target + 1) + " of " + std::to_string(list_.size()) +
                  " · ⌘← ⌘→ to flip");
}

void SheetDesk::rename(const sheets::Uuid& id, const std::optional<std::string>& name) {
  Telemetry::send("sheet_renamed");
  auto trimmed = trimmedName(name);
  if (id == current_.id) {
    if (trimmed == current_.name) return;
    current_.name = trimmed;
    currentName_ = trimmed;
    // The controls are as wide as the name they show.
    zazez_.placeControls();
    if (!canvasIsEmpty()) {
      zazez_.canvasCommands().setDirty(true);
      save();
    }
  } else {
    store_->rename(id, trimmed);
  }
  reload();
  Q_EMIT zazez_.changed();
}

void SheetDesk::finishNaming(const std::optional<std::string>& name) {
  naming_ = false;
  if (name) rename(current_.id, name);
  if (zazez_.slider().isOpen() && zazez_.state().tool()) zazez_.focusKeyPanel();
  Q_EMIT zazez_.changed();
}

void SheetDesk::duplicate(const sheets::Uuid& id) {
  if (id == current_.id) save();
  if (!store_->duplicate(id)) {
    Sounds::play("thunk", 0, 1);
    return;
  }
  Telemetry::send("sheet_duplicated");
  reload();
  Sounds::play("swish", 0, 1);
  Q_EMIT zazez_.changed();
}

void SheetDesk::reveal(const sheets::Uuid& id) {
  if (id == current_.id) save();
  auto where = store_->store().folder(id.to_string());
  if (!where || !*where) {
    zazez_.showHint("Draw on it first, then it has a folder");
    return;
  }
  if (zazez_.standIns().showInFileManager)
    zazez_.standIns().showInFileManager(**where);
  else
    platform::showInFileManager(**where);
  zazez_.stepBack();
}

void SheetDesk::rememberView(double zoom, double x, double y) {
  const sheets::Uuid& shown = onCanvas_ ? *onCanvas_ : current_.id;
  setWorkspaceSetting("sheetView", core::json::Object{{"sheet", core::json::Value(shown.to_string())},
                                                      {"zoom", core::json::Value(zoom)},
                                                      {"x", core::json::Value(x)},
                                                      {"y", core::json::Value(y)}});
}

void SheetDesk::restoreView() { restoreView(workspaceSetting("sheetView")); }

void SheetDesk::restoreView(const std::optional<core::json::Value>& view) {
  auto& model = zazez_.canvasCommands();
  if (view && view->is_object()) {
    auto sheet = view->get("sheet").as_string();
    auto zoom = view->get("zoom").as_f64(), x = view->get("x").as_f64(), y = view->get("y").as_f64();
    if (sheet && *sheet == current_.id.to_string() && zoom && x && y && std::isfinite(*zoom)) {
      model.setView(false, std::clamp(*zoom, 0.1, 4.0), QPointF(*x, *y));
      return;
    }
  }
  model.setView(false, 1, QPointF());
}

void SheetDesk::readHandwriting(std::shared_ptr<const sheets::Sheet> sheet) {
  auto& reader = zazez_.canvas().model.recognizer();
  if (!reader) return;
  std::string folder = store_->folder(*sheet);
  auto written = store_->lastWritten(sheet->id);
  handwriting_->saved(std::move(sheet), std::move(written), folder, reader);
}

void SheetDesk::readHeldHandwriting() { handwriting_->readHeldNow(); }

bool SheetDesk::canvasBusy() const {
  // Typing does not hold the save back: the caret stays in words long after the last key.
  const auto& m = zazez_.canvasCommands();
  bool buttons = zazez_.standIns().buttonsDown ? zazez_.standIns().buttonsDown()
                                               : QGuiApplication::mouseButtons() != Qt::NoButton;
  return buttons || m.gestureHoldsSheet();
}

void SheetDesk::scheduleAutosave() {
  if (autosave_) clock_.cancel(autosave_);
  autosave_ = clock_.after(AutosavePace::rest, [this] { autosaveDue(); });
}

void SheetDesk::autosaveDue() {
  autosave_ = 0;
  if (canvasBusy()) {
    scheduleAutosave();
    return;
  }
  if (double wait = autosavePace_.wait(clock_.now()); wait > 0) {
    autosave_ = clock_.after(wait, [this] { autosaveDue(); });
    return;
  }
  // Emptying the canvas takes the folder away, which no undo brings back: that is left to
  // the saves the user asks for.
  if (zazez_.canvasCommands().isDirty() && !canvasIsEmpty()) save(Saving::autosave);
}

std::string SheetDesk::file() const {
  return (std::filesystem::path(store_->folder(current_)) / "sheet.json").string();
}

void SheetDesk::watch() {
  watcher_.reset();
  outsideWaiting_ = false;
  changedWhileSaving_ = false;
  std::string file = this->file();
  if (file.empty()) return;
  // A wait under way may outlive the watcher, and the controller too.
  auto self = QPointer<ZazezController>(&zazez_);
  watcher_ = std::make_unique<sheets::SheetWatcher>(file, clock_, [self] {
    if (self) self->sheets().fileChanged();
  });
}

void SheetDesk::fileChanged() {
  std::string file = this->file();
  // The canvas's own changes go first: its next save merges the file's into them, and then the
  // canvas shows what it wrote. A save under way writes the file itself, and its change may be ours.
  if (store_->saving()) {
    // The worker writes sheet.json before it notes what it wrote: asked now, its own write would
    // be taken for another's.
    changedWhileSaving_ = true;
    return;
  }
  if (zazez_.canvasCommands().isDirty()) {
    if (!sheets::SheetStore::asLastSaved(file)) outsideWaiting_ = true;
    return;
  }
  // Our own save wakes the watcher too; a big sheet is not read back to find that out.
  if (sheets::SheetStore::asLastSaved(file)) return;
  auto bytes = platform::CoordinatedFiles::shared().read(file);
  if (!bytes || platform::CoordinatedFiles::isOwnWrite(file, *bytes)) return;
  auto sheet = store_->load(current_.id);
  if (!sheet) return;
  load(std::move(*sheet), false);
  reload();
  if (!syncing::SyncCenter::restoredHere(file)) zazez_.showHint("Brought up to date from another device");
}

void SheetDesk::takeInOutside() {
  auto& model = zazez_.canvasCommands();
  if (store_->saving()) return;
  if (std::exchange(changedWhileSaving_, false) && !sheets::SheetStore::asLastSaved(file()))
    outsideWaiting_ = true;
  if (model.isDirty()) return;
  // The save merged another writer's change: the watcher's report of it may come only after our
  // own write, and would be taken for ours.
  if (store_->mergedOutside()) outsideWaiting_ = true;
  if (!outsideWaiting_) return;
  outsideWaiting_ = false;
  auto sheet = store_->load(current_.id);
  if (!sheet) return;
  load(std::move(*sheet), false);
  reload();
  if (!syncing::SyncCenter::restoredHere(file())) zazez_.showHint("Brought up to date from another device");
}

void SheetDesk::syncArrived(const std::vector<std::string>& paths) {
  store_->syncArrived(paths);
  reload();
  auto folderName = [&]() -> std::optional<std::string> {
    auto where = store_->store().folder(current_.id.to_string());
    if (!where || !*where) return std::nullopt;
    return std::filesystem::path(**where).filename().string();
  };
  if (auto name = folderName()) {
    std::string prefix = "Sheets/" + *name + "/";
    for (const auto& p : paths)
      if (p.starts_with(prefix) && !p.ends_with("/sheet.json")) {
        zazez_.canvasCommands().redrawAll();
        break;
      }
  }
  if (canvasIsEmpty() && !folderName() && !list_.empty()) {
    // Read before the load, whose framing is remembered in its place.
    auto view = workspaceSetting("sheetView");
    if (auto first = store_->load(list_.front().id)) {
      load(std::move(*first), true);
      restoreView(view);
    }
  }
  Q_EMIT zazez_.changed();
}

}  // namespace shell
