// The open sheet: building it from the canvas, saving, opening, showing and starting sheets, and
// the workspace's list of sheets (flipping, deleting, renaming, duplicating, showing the folder).
#include <sys/statvfs.h>

#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/canvas/HandwritingReading.h"
#include "app/platform/FileManager.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/shell/Defaults.h"
#include "app/shell/PreviewPacing.h"
#include "app/shell/StandIns.h"
#include "app/shell/VovadavareWeb.h"
#include "app/shell/ZazezController.h"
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

// The current workspace's setting `key`; none without a current workspace.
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
sheets::Sheet canvasHead(const sheets::Sheet& current, const canvas::CanvasView& canvas) {
  const auto& model = canvas.model;
  sheets::Sheet head;
  head.id = current.id;
  head.name = current.name;
  head.created = current.created;
  head.modified = current.modified;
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

sheets::Sheet ZazezController::canvasSheet() const {
  sheets::Sheet sheet = canvasHead(current, *canvas_);
  sheet.strokes = canvas_->model.strokes();
  sheet.images = canvas_->model.images();
  return sheet;
}

bool ZazezController::canvasIsEmpty() const {
  return canvas_->model.strokes().empty() && canvas_->model.images().empty();
}

void ZazezController::writeOwedPreview() {
  if (!store_->previewOwed(current.id)) return;
  // Clean, the canvas is the sheet as last saved.
  store_->writeOwedPreview(canvasSheet());
  previewPacing_->drawn();
}

bool ZazezController::saveSheet(Saving saving) {
  auto& model = canvas_->model;
  if (!model.isDirty()) {
    if (saving == Saving::asked) writeOwedPreview();
    return false;
  }
  model.edits().commit();
  bool wrote = false;
  if (canvasIsEmpty()) {
    // A sheet with nothing left on it keeps no folder; the Trash can still give it back.
    store_->deleteSheet(current.id, true);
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
      *sheet = canvasHead(current, *canvas_);
      copyOver(strokes, model.strokes());
      copyOver(images, model.images());
      sheet->strokes = std::move(strokes);
      sheet->images = std::move(images);
    } else {
      sheet = std::make_shared<sheets::Sheet>(canvasHead(current, *canvas_));
      // With room for the lines drawn until it is written over, which then moves none of them.
      sheet->strokes.reserve(model.strokes().size() + model.strokes().size() / 8 + 64);
      sheet->strokes = model.strokes();
      sheet->images = model.images();
      if (savedSheets_.size() >= 2) savedSheets_.erase(savedSheets_.begin());
      savedSheets_.push_back(sheet);
    }
    sheet->modified = now();
    const bool preview = saving == Saving::asked || previewPacing_->drawNow();
    wrote = store_->save(*sheet, model.edits().seenPictures, preview);
    if (!wrote) {
      // Left unsaved, so the next autosave tries again; the last good sheet.json stays meanwhile.
      std::string why = store_->saveProblem().value_or("");
      if (diskFull(store_->folder(*sheet))) why = "the disk is full";
      showHint(
          (current.name ? "Couldn't save “" + *current.name + "”" : std::string("Couldn't save this sheet")) +
          (why.empty() ? std::string() : ": " + why));
      scheduleAutosave();
      Q_EMIT changed();
      return false;
    }
    if (preview) previewPacing_->drawn();
    if (wrote) {
      const std::string folder = store_->folder(*sheet);
      std::error_code unknown;
      auto bytes = std::filesystem::file_size(std::filesystem::path(folder) / "sheet.json", unknown);
      autosavePace_.wrote(desktop_.clock.now(), unknown ? 0 : bytes);
      if (web) web->sheetSaved(*sheet, folder);
      readHandwriting(std::move(sheet));
      closedUpkeep_->worked();
    }
  }
  model.setDirty(false);
  reloadSheets();
  Q_EMIT changed();
  return wrote;
}

void ZazezController::openSheet(const sheets::Uuid& id) {
  if (id == current.id) {
    closeSheets(true);
    return;
  }
  Telemetry::send("sheet_opened");
  saveSheet();
  auto sheet = store_->loadOrWhy(id);
  if (!sheet) return sheetUnopened(id, sheet.error());
  if (!*sheet) return;
  loadSheet(**sheet, true);
  if (!tool) setTool(DrawingTool::lasso);
  Sounds::play("swish", 0, 1);
  closeSheets(true);
  arrangePanels();
}

void ZazezController::sheetUnopened(const sheets::Uuid& id, const std::string& why) {
  qWarning().noquote() << QString::fromStdString("Vovadavare: couldn't open sheet " + id.to_string() + ": " +
                                                 why);
  showHint("Couldn't open “" + placeName(id) + "”: " + why);
}

void ZazezController::loadSheet(const sheets::Sheet& sheet, bool reframe) {
  if (sheet.id != current.id) Q_EMIT leavingSheet();
  sheets::Pictures::setWorkingFolder(store_->folder(sheet));
  auto& model = canvas_->model;
  model.showParts({sheet.strokes, sheet.images, sheet.groupParents, sheet.pins, sheet.threads});
  model.fillMissingDepths();
  model.forgetStrokeBoxes();
  if (reframe) model.fitOnOpen();
  model.redrawAll();
  // Cards saved while their preview was still coming pick up where they left off.
  model.fetchPreviews();
  model.readNewPictureWords();
  if (reframe) model.closeOverlays();
  auto head = sheet;
  head.strokes.clear();
  head.images.clear();
  showSheet(head);
  checkSources();
}

void ZazezController::showSheet(const sheets::Sheet& sheet) {
  std::string folder = store_->folder(sheet);
  sheets::Pictures::setWorkingFolder(folder);
  auto& edits = canvas_->model.edits();
  edits.sheet = [this] { return canvasSheet(); };
  edits.head = [this] { return canvasHead(current, *canvas_); };
  auto document = store_->document(sheet);
  if (document != edits.document()) edits.setDocument(std::move(document));
  bool another = sheet.id != current.id || !sheetWatcher_;
  current = sheet;
  currentSheetName = sheet.name;
  setWorkspaceSetting("currentSheet", core::json::Value(sheet.id.to_string()));
  // The file need not exist yet: the watcher follows it once the first save makes it.
  if (another && panels_) watchOpenSheet();
  Q_EMIT changed();
  // Other copies are offered the sheet on screen.
  if (handoff_) handoff_->publish();
  // The visitor notes held for this sheet at once, then the page's own.
  giveCanvasHeldNotes();
  refreshVisitorNotes();
}

void ZazezController::newSheet() {
  Q_EMIT leavingSheet();
  auto sheet = sheets::Sheet::make();
  showSheet(sheet);
  auto& model = canvas_->model;
  model.showParts({});
  model.fitOnOpen();
  // The blank sheet's document was made for it just now: the cleared canvas is not a change.
  showSheet(sheet);
}

void ZazezController::newSheetFromCanvas() {
  Telemetry::send("sheet_created");
  Sounds::play("swish", 0, 1);
  saveSheet();
  newSheet();
  closeSheets(true);
  // A new sheet is not listed yet: the step towards the list's end reaches the sheet just left.
  showHint("New sheet · ⌘→ flips back to the last one");
}

bool ZazezController::deleteSheet(const sheets::Uuid& id) {
  Telemetry::send("sheet_deleted");
  // Before it goes, so what is saved on leaving it goes with it.
  if (id == current.id) Q_EMIT leavingSheet();
  auto where = store_->store().folder(id.to_string());
  bool hadFolder = where && *where;
  bool moved = store_->deleteSheet(id, true);
  if (moved && id == current.id) newSheet();
  reloadSheets();
  if (!moved)
    showHint("Couldn't move the sheet to the Bin");
  else if (hadFolder)
    showHint("Moved to the Bin · the file manager can put it back");
  Q_EMIT changed();
  return moved;
}

void ZazezController::flipSheet(int direction) {
  Telemetry::send("sheet_flipped");
  saveSheet();
  long place = -1;
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].id == current.id) place = long(i);
  long target = place + direction;
  std::optional<sheets::Sheet> sheet;
  if (target >= 0 && target < long(sheets.size())) sheet = store_->load(sheets[size_t(target)].id);
  if (!sheet) {
    Sounds::play("thunk", 0, 1);
    if (sheets.empty())
      showHint("No saved sheets yet");
    else if (direction > 0)
      showHint("That's the last sheet");
    else
      showHint("That's the newest sheet");
    return;
  }
  loadSheet(*sheet, true);
  Sounds::play("swish", 0, 1);
  closeSheets(true);
  if (slide_->isOpen()) {
    arrangePanels();
  } else {
    slide_->dropZipDrag();
    slide(1);
  }
  showHint("Sheet " + std::to_string(target + 1) + " of " + std::to_string(sheets.size()) +
           " · ⌘← ⌘→ to flip");
}

void ZazezController::renameSheet(const sheets::Uuid& id, const std::optional<std::string>& name) {
  Telemetry::send("sheet_renamed");
  auto trimmed = trimmedName(name);
  if (id == current.id) {
    if (trimmed == current.name) return;
    current.name = trimmed;
    currentSheetName = trimmed;
    if (!canvasIsEmpty()) {
      canvas_->model.setDirty(true);
      saveSheet();
    }
  } else {
    store_->rename(id, trimmed);
  }
  reloadSheets();
  Q_EMIT changed();
}

void ZazezController::finishNaming(const std::optional<std::string>& name) {
  namingInControls = false;
  if (name) renameSheet(current.id, name);
  if (slide_->isOpen() && tool) focusKeyPanel();
  Q_EMIT changed();
}

void ZazezController::duplicateSheet(const sheets::Uuid& id) {
  if (id == current.id) saveSheet();
  if (!store_->duplicate(id)) {
    Sounds::play("thunk", 0, 1);
    return;
  }
  Telemetry::send("sheet_duplicated");
  reloadSheets();
  Sounds::play("swish", 0, 1);
  Q_EMIT changed();
}

void ZazezController::revealSheet(const sheets::Uuid& id) {
  if (id == current.id) saveSheet();
  auto where = store_->store().folder(id.to_string());
  if (!where || !*where) {
    showHint("Draw on it first, then it has a folder");
    return;
  }
  if (showInFileManager)
    showInFileManager(**where);
  else
    platform::showInFileManager(**where);
  stepBack();
}

void ZazezController::toggleSheetsExpanded() {
  settings.sheetsExpanded = !settings.sheetsExpanded;
  desktop_.defaults.setBool("sheetsExpanded", settings.sheetsExpanded);
  Q_EMIT changed();
}

void ZazezController::rememberSheetView(double zoom, double x, double y) {
  setWorkspaceSetting("sheetView", core::json::Object{{"sheet", core::json::Value(current.id.to_string())},
                                                      {"zoom", core::json::Value(zoom)},
                                                      {"x", core::json::Value(x)},
                                                      {"y", core::json::Value(y)}});
}

void ZazezController::restoreSheetView() {
  auto& model = canvas_->model;
  if (auto view = workspaceSetting("sheetView"); view && view->is_object()) {
    auto sheet = view->get("sheet").as_string();
    auto zoom = view->get("zoom").as_f64(), x = view->get("x").as_f64(), y = view->get("y").as_f64();
    if (sheet && *sheet == current.id.to_string() && zoom && x && y && std::isfinite(*zoom)) {
      model.setView(false, std::clamp(*zoom, 0.1, 4.0), QPointF(*x, *y));
      return;
    }
  }
  model.setView(false, 1, QPointF());
}

void ZazezController::readHandwriting(std::shared_ptr<const sheets::Sheet> sheet) {
  auto& reader = canvas_->model.recognizer;
  if (!reader) return;
  std::string folder = store_->folder(*sheet);
  auto written = store_->lastWritten(sheet->id);
  handwriting_->saved(std::move(sheet), std::move(written), folder, reader);
}

void ZazezController::readHeldHandwriting() { handwriting_->readHeldNow(); }

}  // namespace shell
