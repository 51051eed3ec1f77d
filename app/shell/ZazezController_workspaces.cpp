// Workspaces in the controller, links and hand-off from outside, and the alerts they raise.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/cards/SheetCards.h"
#include "app/look/PaperButton.h"
#include "app/lookvalues/Look.h"
#include "app/panels/Panels.h"
#include "app/platform/Choosers.h"
#include "app/platform/FileManager.h"
#include "app/settings/SettingsWindow.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/SheetStore.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "service/sheet_files.h"
#include "service/vault.h"
#include "service/zazez_store.h"

namespace shell {
namespace {

// Looked up at each use rather than kept. It can be null, so the methods here test it before
// reaching the workspace list.
sheets::ZazezFolder* folder() { return sheets::ZazezFolder::shared(); }

// Returns a copy of the record, so callers can still use its name and id after a switch has
// changed the list. An unknown id and a null folder both come back empty.
std::optional<sheets::Workspace> listed(const core::Uuid& id) {
  if (!folder()) return std::nullopt;
  for (const auto& w : folder()->list())
    if (w.id == id) return w;
  return std::nullopt;
}

bool isCurrent(const core::Uuid& id) {
  return folder() && folder()->current() && folder()->current()->id == id;
}

NotOpened unreadable(sheets::SheetStore& store, const core::Uuid& id, const std::string& folder) {
  return {NotOpened::Why::unreadable, store.unopenedText(id, folder)};
}

NotOpened folderMissing(const sheets::Workspace& workspace) {
  return {NotOpened::Why::noWorkspace,
          "Couldn't open \u201c" + workspace.name + "\u201d: its folder can't be found."};
}

// The open sheet saved before a link or hand-off takes its place; when its changes can't be
// written it stays, with the panel out to say why.
std::optional<NotOpened> keptOpen(ZazezController& zazez) {
  // A successful leave() means the open sheet may be replaced. Callers return the NotOpened as it
  // is, and by then the panel is already out, so they needn't call bringOut themselves.
  if (zazez.sheets().leave()) return std::nullopt;
  zazez.bringOut();
  return NotOpened{NotOpened::Why::unsaved, zazez.sheets().stayingNotice()};
}

}  // namespace

// --- alerts ----------------------------------------------------------------------------------

size_t ZazezController::alert(const Alert& a) {
  if (standIns_.runAlert) return standIns_.runAlert(a);
  QMessageBox box;
  box.setWindowTitle("Vovadavare");
  // In the paper look of the settings and their sheets, not the desktop's grey.
  settings::lightWindow(box);
  // Names in alerts come from folders and the service: never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(a.message));
  box.setInformativeText(QString::fromStdString(a.informative));
  // Runs after both texts are set, because the box's own text format doesn't reach the separate
  // label of the informative text. Qt names the main label "qt_msgbox_label", which is how the
  // title is picked out for a larger, heavier font.
  for (auto* label : box.findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    if (label->objectName() == QLatin1String("qt_msgbox_label")) {
      QFont title = label->font();
      // pointSizeF() is -1 for a font sized in pixels. 10 stands in for it then, giving a 12-point
      // title; an 11-point font gives 13.
      title.setPointSizeF((title.pointSizeF() > 0 ? title.pointSizeF() : 10) + 2);
      title.setWeight(QFont::DemiBold);
      label->setFont(title);
    }
  }
  // Kept in the order of a.buttons, since the platform may lay the buttons out differently. The
  // index returned at the end comes from this list, not from the place on screen.
  std::vector<QAbstractButton*> buttons;
  for (size_t i = 0; i < a.buttons.size(); ++i) {
    // The first answer is the sheet's own, as "Done" is on the others.
    auto* button =
        new look::paper::Button(QString::fromStdString(a.buttons[i]),
                                i == 0 ? look::paper::ButtonStyle::pill : look::paper::ButtonStyle::outline);
    box.addButton(button, QMessageBox::AcceptRole);
    buttons.push_back(button);
  }
  if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  if (a.destructive && !buttons.empty()) {
    // Through the palette: a style sheet would take the native look from the button.
    QPalette palette = buttons.front()->palette();
    // Just the first button turns red, so a destructive alert has to list its destructive answer
    // first.
    palette.setColor(QPalette::ButtonText, QColor(0xdd, 0x33, 0x33));
    buttons.front()->setPalette(palette);
  }
  // Every button accepts, so Qt finds no button for Escape by itself.
  if (!buttons.empty()) box.setEscapeButton(buttons.back());
  box.exec();
  // With three buttons, a click on the second returns 1, and Escape returns 2 through the escape
  // button set above. Callers therefore put the answer that changes nothing, or quits, last.
  auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  // Closing the alert counts as its last button.
  return it == buttons.end() ? a.buttons.size() - 1 : size_t(it - buttons.begin());
}

std::optional<std::string> ZazezController::askPassword(const PasswordPrompt& prompt) {
  return standIns_.runPassword ? standIns_.runPassword(prompt) : runPasswordPrompt(prompt);
}

std::optional<std::string> ZazezController::chosenFolder(const std::string& message,
                                                         const std::string& title) {
  if (standIns_.chooseFolder) return standIns_.chooseFolder(message);
  // The user's documents, else home: never the folder we happened to be started from, where a
  // chooser given no folder would open.
  QString start = QString::fromStdString(documentsFolder(QDir::homePath().toStdString()));
  // documentsFolder() can name a folder that doesn't exist, as when it falls back to "Documents"
  // under home, so the path is checked before the chooser starts there.
  if (!QFileInfo(start).isDir()) start = QDir::homePath();
  // Over the window that asked, or the middle of the screen when that is an edge piece.
  QWidget* over = QApplication::activeWindow();
  std::unique_ptr<QFileDialog> dialog(platform::makeChooser(
      {QString::fromStdString(title), QString::fromStdString(message), "Use This Folder"}, start, over));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  const QStringList chosen = platform::runChooser(*dialog, over);
  // An empty result means the chooser was cancelled. Callers take it as "no change", apart from
  // ensureFolder, which asks again.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first().toStdString();
}

// --- workspaces ------------------------------------------------------------------------------

void ZazezController::openWorkspace(const core::Uuid& id) {
  // Everything that switches workspaces ends here. It returns nothing, so a caller that must know
  // whether the switch happened, as openLink does, checks isCurrent afterwards.
  if (isCurrent(id)) return;
  auto workspace = listed(id);
  if (!workspace) return;
  // Has to come before switchTo: the open sheet belongs to the old workspace and must be written
  // there. If it can't be, the switch is dropped and the old workspace stays.
  if (!sheets_->leave()) return;
  if (!folder()->switchTo(id)) {
    // A listed workspace whose folder can't be entered leads to the alert that looks for it. After
    // a relink that method calls openWorkspace again, so a second failure asks again until the
    // folder opens or the user cancels.
    findWorkspaceFolder(*workspace);
    return;
  }
  enterWorkspace();
  Sounds::play("swish", 0, 1);
  // The number keys in the hint stop at 9: three workspaces show ⌃1–⌃3, twelve show ⌃1–⌃9.
  size_t shown = std::min<size_t>(folder()->list().size(), 9);
  showHint(workspace->name + " · ⌘⇧← ⌘⇧→ or ⌃1–⌃" + std::to_string(shown) + " switch workspaces");
}

// Brings the controller in line with whatever folder is now current: store, stickers, sheet,
// fabric, view and panels. It saves nothing, so the sheet on the canvas must be dealt with before
// the call, as openWorkspace does with leave() and adoptFolder with saveSheet().
void ZazezController::enterWorkspace() {
  if (!folder()) return;
  // ensureFolder compares this with the folder's root to notice a change. Left stale, it would
  // make ensureFolder enter the workspace again.
  desktop_.zazezFolder = folder()->root();
  sheets_->useFolder(desktop_.zazezFolder);
  sheets_->reload();
  if (auto* library = canvas::StickerLibrary::shared()) library->folderChanged();
  auto& list = folder()->workspaces();
  std::optional<sheets::Sheet> stored;
  // Read before the sheet is framed on opening, which remembers the frame in its place.
  std::optional<core::json::Value> view;
  if (auto here = folder()->current()) {
    view = list.setting("sheetView", here->id);
    auto setting = list.setting("currentSheet", here->id);
    const std::string* text = setting ? setting->if_string() : nullptr;
    // A missing setting is turned into a failed parse, so no setting, a value that isn't text and
    // a malformed id all end the same way: nothing is loaded and a new sheet is begun.
    auto id =
        text ? core::Uuid::parse(*text) : vova::Result<core::Uuid, std::string>(vova::err(std::string()));
    if (id) stored = sheets_->store().load(*id);
    // The stored name is matched against the known fabrics. One that matches none of them, or no
    // setting at all, leaves the present fabric as it is.
    auto fabric = list.setting("fabric", here->id);
    if (const std::string* raw = fabric ? fabric->if_string() : nullptr) {
      for (auto f : {look::Fabric::navy, look::Fabric::cream, look::Fabric::sakura, look::Fabric::black})
        if (look::rawValue(f) == *raw && f != settings_.fabric) settings_.fabric = f;
    }
  }
  if (stored)
    loadSheet(std::move(*stored), true);
  else
    newSheet();
  // Comes after the sheet is in place, because opening it frames it and would override a view
  // restored earlier.
  sheets_->restoreView(view);
  if (slide_->isOpen()) arrangePanels();
  Q_EMIT changed();
}

void ZazezController::workspaceByNumber(int index) {
  // One branch is a temporary, so the whole expression is one, and the reference keeps it alive to
  // the end of the method. The workspace taken from it below stays valid while openWorkspace
  // changes the real list.
  const auto& list = folder() ? folder()->list() : std::vector<sheets::Workspace>{};
  // The index counts from 0 and the hint from 1: index 4 with three workspaces says "No workspace
  // 5".
  if (index < 0 || size_t(index) >= list.size()) {
    showHint("No workspace " + std::to_string(index + 1) + " · add one in Settings → Workspaces");
    return;
  }
  const auto& workspace = list[size_t(index)];
  if (isCurrent(workspace.id)) {
    showHint("Already in " + workspace.name);
    return;
  }
  openWorkspace(workspace.id);
}

void ZazezController::stepWorkspace(int direction) {
  auto list = folder() ? folder()->list() : std::vector<sheets::Workspace>{};
  if (list.size() < 2) {
    showHint("Just one workspace · add another in Settings → Workspaces");
    return;
  }
  Telemetry::send("workspace_switched");
  // place stays 0 when none of the listed workspaces is current, so stepping then starts from the
  // first.
  long count = long(list.size()), place = 0;
  for (long i = 0; i < count; ++i)
    if (isCurrent(list[size_t(i)].id)) place = i;
  // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
  // count: with three workspaces, stepping -1 from place 0 gives -1, then 2, the last one.
  // Stepping 1 from place 2 gives 3, then 0.
  long target = ((place + direction) % count + count) % count;
  openWorkspace(list[size_t(target)].id);
}

// True means work can go on, false that the user chose to quit. Answers only change the folder's
// state and the loop then looks again, so a cancelled chooser or a drive that is still absent
// brings the question back.
bool ZazezController::ensureFolder() {
  if (!folder()) return true;
  for (;;) {
    if (folder()->isChosen()) {
      // The panel was made for the folder found at launch; an answer here may have changed it.
      if (folder()->root() != desktop_.zazezFolder) enterWorkspace();
      return true;
    }
    auto current = folder()->current();
    std::optional<sheets::Workspace> other;
    // Finds the first workspace other than the current one whose folder can be located, to offer
    // as a way out when the current folder is missing.
    for (const auto& w : folder()->list()) {
      if ((current && w.id == current->id) || other) continue;
      if (folder()->workspaces().url(w)) other = w;
    }
    bool missing = folder()->isMissing();
    Alert a;
    if (missing) {
      a.message = "Can't find " + (current ? current->name : std::string("your zazez folder"));
      a.informative =
          "It may have been moved or renamed, or be on a drive that isn't connected. Find it, or plug "
          "the drive in and try again.";
      a.buttons = {"Find It…", "Try Again"};
      if (other) a.buttons.push_back("Open " + other->name);
      // Quit is last in both alerts, so closing the window or pressing Escape quits instead of
      // asking forever.
      a.buttons.push_back("Quit Vovadavare");
    } else {
      a.message = "Choose a folder for your zazez";
      a.informative =
          "Your sheets, stickers and archive are kept there as ordinary files you can open, back up and "
          "browse in the file manager.";
      a.buttons = {"Choose Folder…", "Quit Vovadavare"};
    }
    size_t pressed = std::min(alert(a), a.buttons.size() - 1);
    const std::string& button = a.buttons[pressed];
    if (button == "Quit Vovadavare") return false;
    if (button == "Try Again") {
      folder()->restore();
    } else if (other && button == "Open " + other->name && pressed == a.buttons.size() - 2) {
      (void)folder()->switchTo(other->id);
    } else if (auto chosen = chosenFolder(
                   "Choose a folder for your zazez. A new empty folder is best, or one with a zazez "
                   "already in it to pick up where you left off.",
                   kZazezFolderTitle)) {
      // A missing workspace keeps its record and has its folder replaced, so settings stored under
      // its id still apply. With no workspace to repair, the folder is taken as the first one.
      if (missing && current) {
        folder()->workspaces().relink(current->id, *chosen);
        folder()->restore();
      } else {
        takeFirstFolder(*chosen);
      }
    }
  }
}

void ZazezController::takeFirstFolder(const std::string& chosen) {
  auto& list = folder()->workspaces();
  // Both paths are standardized before comparing, so two spellings of one folder count as the
  // same.
  if (!folder()->current() && sheets::standardized(chosen) == sheets::standardized(folder()->root())) {
    // Choosing the folder already in use changes nothing there, so it is listed here.
    std::error_code ignored;
    std::filesystem::create_directories(chosen, ignored);
    // The new record has to be made current and saved before restore(), which takes no argument
    // and so must find the choice in the list. If the folder can't be added nothing changes, and
    // ensureFolder's loop asks again.
    if (auto record = list.add(chosen, std::nullopt)) {
      list.currentID = record->id;
      list.saveCurrent();
      folder()->restore();
    }
  } else {
    folder()->choose(chosen);
  }
}

void ZazezController::findWorkspaceFolder(const sheets::Workspace& workspace) {
  if (!folder()) return;
  stepBackForWindow();
  Alert a{"Can't find " + workspace.name,
          "Its folder may have been moved or renamed, or be on a drive that isn't connected.",
          {"Find It…", "Cancel"}};
  // Closing the alert gives 1, the last button, and so cancels like "Cancel" does.
  if (alert(a) != 0) return;
  auto chosen = chosenFolder("Find the folder for " + workspace.name + ".");
  if (!chosen) return;
  // Relinked under its old id, which is why the same id can be opened two lines below.
  folder()->workspaces().relink(workspace.id, *chosen);
  folder()->restore();
  openWorkspace(workspace.id);
  takeToolBack();
}

void ZazezController::addWorkspace() {
  if (!folder()) return;
  stepBackForWindow();
  auto chosen = chosenFolder(
      "Choose a folder for a new workspace: a new empty folder, or one with a zazez already in it.");
  if (!chosen) return;
  // Listing a workspace and entering it are separate steps. If the open sheet can't be saved,
  // openWorkspace returns early and the new workspace stays listed without being entered.
  auto added = folder()->addWorkspace(*chosen, std::nullopt);
  if (!added) {
    showHint("Couldn't use that folder");
    return;
  }
  Telemetry::send("workspace_added");
  openWorkspace(added->id);
  takeToolBack();
}

void ZazezController::revealWorkspace(const sheets::Workspace& workspace) {
  if (!folder()) return;
  auto url = folder()->workspaces().url(workspace);
  // When the folder can't be located the user is asked to find it. A folder found that way is
  // opened as the workspace, not shown in the file manager.
  if (!url) {
    findWorkspaceFolder(workspace);
    return;
  }
  if (standIns_.showInFileManager)
    standIns_.showInFileManager(*url);
  else
    platform::showInFileManager(*url);
  stepBack();
}

// Called after a folder dialog that went through. It does nothing when the panel is closed or a
// tool is already in hand; otherwise it picks the last tool used, or the lasso if there was none.
void ZazezController::takeToolBack() {
  if (!slide_->isOpen() || state_.tool()) return;
  pickTool(state_.lastTool() ? state_.lastTool() : DrawingTool::lasso);
}

// --- links and hand-off ----------------------------------------------------------------------

void ZazezController::bringOut(std::optional<DrawingTool> toolOnOpen) {
  // Already out is fine, so callers needn't check. A tool passed while the panel is open is
  // ignored.
  if (slide_->isOpen()) return;
  if (toolOnOpen) slide_->openWithTool(toolOnOpen);
  slide_->dropZipDrag();
  slide(1);
}

// An empty result means the link was followed; otherwise it holds the reason for the caller. The
// workspace is settled before the sheet, because sheets are looked up in the current workspace's
// store.
std::optional<NotOpened> ZazezController::openLink(const std::string& url) {
  auto ids = cards::SheetCards::linkIDs(url);
  if (!ids) return NotOpened{NotOpened::Why::invalid, "\u201c" + url + "\u201d isn't a Vovadavare link."};
  bool scheme = QUrl(QString::fromStdString(url)).scheme() == "vovadavare";
  Telemetry::send("link_opened", {{"kind", scheme ? "scheme" : "web"}});
  std::optional<core::Uuid> sheetID = ids->sheet;
  if (auto id = ids->workspace) {
    if (!isCurrent(*id)) {
      auto workspace = listed(*id);
      if (!workspace) {
        bringOut();
        showHint("That sheet's workspace isn't on this computer · add its folder in Settings → Workspaces");
        return NotOpened{NotOpened::Why::noWorkspace,
                         "No workspace with id " + id->to_string() + " on this computer."};
      }
      openWorkspace(*id);
      // openWorkspace stays put for two reasons: the open sheet couldn't be saved, or the folder
      // couldn't be entered. Asking keptOpen again tells them apart: if leaving still fails the
      // answer is "unsaved", else the missing folder is reported.
      if (!isCurrent(*id)) return keptOpen(*this).value_or(folderMissing(*workspace));
    }
  }
  // A link to the sheet already open skips the loading, so the canvas isn't replaced under the
  // user.
  if (sheetID && *sheetID != sheets_->current().id) {
    auto where = sheets_->store().store().folder(sheetID->to_string());
    // Two layers: the lookup itself can fail, or succeed and find no folder. Either is reported as
    // a sheet that isn't here.
    if (!where || !*where) {
      bringOut();
      showHint("That sheet isn't here any more");
      return NotOpened{NotOpened::Why::noSheet,
                       "No sheet with id " + sheetID->to_string() + " in this workspace."};
    }
    // Must come before loadSheet, which replaces what is on the canvas.
    if (auto unsaved = keptOpen(*this)) return unsaved;
    Telemetry::send("sheet_opened");
    auto sheet = sheets_->store().load(*sheetID);
    if (!sheet) {
      bringOut();
      return unreadable(sheets_->store(), *sheetID, **where);
    }
    loadSheet(std::move(*sheet), true);
    sheets_->opened();
  }
  if (auto card = service::link_card_id(url)) {
    auto id = core::Uuid::parse(*card);
    auto& model = canvas_->model;
    std::optional<canvas::Item> thing;
    // An id equal to the sheet's own names the sheet, not a thing on it. An id with no item on the
    // canvas isn't an error either: the panel just comes out on the sheet.
    if (id && (!sheetID || *id != *sheetID)) thing = model.itemFor(*id);
    if (thing) {
      closeSheets(true);
      setTool(DrawingTool::lasso);
      reveal();
      // Both kinds are cleared first, so that an earlier selection of strokes doesn't stay beside
      // a linked image, or the other way round.
      model.setSelectedStrokes({});
      model.setSelectedImages({});
      if (thing->isImage())
        model.setSelectedImages({thing->index});
      else
        model.setSelectedStrokes({thing->index});
      QRectF box = model.drawnBox(*thing);
      // A sheet point p is drawn at p × zoom + offset, so this offset puts the middle of the thing
      // at the middle of the view. In an 800 × 600 view at zoom 2, a box centred on (100, 50)
      // needs (400 − 200, 300 − 100) = (200, 200), and 100 × 2 + 200 is 400 again.
      model.placeOffset(QPointF(model.bounds().width() / 2, model.bounds().height() / 2) -
                        box.center() * model.zoom());
      model.viewMoved();
      model.display();
      return std::nullopt;
    }
  }
  bringOut();
  return std::nullopt;
}

std::optional<NotOpened> ZazezController::continueHandoff(
    const std::string& type, const std::map<std::string, UserActivity::Value>& info) {
  Telemetry::send("handoff_continued");
  auto place = Handoff::place(type, info);
  // No place can mean a foreign activity type or the right type without a usable sheet id. The
  // type is tested first so that each gets its own message.
  if (!place && type != kSheetActivityType)
    return NotOpened{NotOpened::Why::invalid, "Vovadavare continues " + std::string(kSheetActivityType) +
                                                  " activities, not \u201c" + type + "\u201d."};
  if (!place)
    return NotOpened{NotOpened::Why::invalid, "A " + std::string(kSheetActivityType) +
                                                  " activity names its sheet by id under \u201csheet\u201d."};
  const std::string id = place->sheet.to_string();
  // The current workspace is tried first. Others are searched only when it lacks the sheet, so a
  // sheet found here never causes a switch.
  auto here = sheets_->store().store().folder(id);
  if (!here || !*here) {
    auto workspace = Handoff::workspace(place->sheet);
    if (!workspace) {
      bringOut();
      showHint("That sheet isn't in a workspace on this computer · add its folder in Settings → Workspaces");
      return NotOpened{NotOpened::Why::noSheet,
                       "No sheet with id " + id + " in a workspace on this computer."};
    }
    openWorkspace(workspace->id);
    if (!isCurrent(workspace->id)) return keptOpen(*this).value_or(folderMissing(*workspace));
  }
  if (place->sheet != sheets_->current().id) {
    if (auto unsaved = keptOpen(*this)) return unsaved;
    Telemetry::send("sheet_opened");
    auto sheet = sheets_->store().load(place->sheet);
    if (!sheet) {
      bringOut();
      // Looked up again, because the earlier answer may come from the workspace that was open
      // before the switch. Without a folder, the id is used in the message.
      auto where = sheets_->store().store().folder(id);
      return unreadable(sheets_->store(), place->sheet, where && *where ? **where : id);
    }
    loadSheet(std::move(*sheet), true);
    sheets_->opened();
  }
  bringOut();
  if (place->center && place->zoom) {
    // The zoom keys stop at 4; a handed-over zoom may go up to 8.
    double zoom = std::clamp(*place->zoom, 0.1, 8.0);
    // Through the view's one way in, so the zoom controls and the hint show the zoom handed over.
    auto& model = canvasCommands();
    // Same sum as for a linked thing, with the centre handed over. A zoom of 12 is cut to 8;
    // centre (30, 20) in an 800 × 600 view then gives the offset (400 − 240, 300 − 160) = (160,
    // 140).
    model.setView(true, zoom,
                  QPointF(model.bounds().width() / 2 - place->center->first * zoom,
                          model.bounds().height() / 2 - place->center->second * zoom));
    model.display();
  }
  return std::nullopt;
}

void ZazezController::reveal() {
  closeSheets(true);
  if (!state_.tool()) setTool(DrawingTool::lasso);
  if (slide_->isOpen()) {
    arrangePanels();
  } else {
    slide_->dropZipDrag();
    slide(1);
  }
}

SheetHandoff& ZazezController::handoff() {
  // Made at first use. Go through this method rather than the member, which is null until then.
  if (!handoff_) {
    handoff_ = std::make_unique<SheetHandoff>();
    // The controller owns the hand-off, so the closure never outlives it.
    handoff_->current = [this] { return handoffPlace(); };
  }
  return *handoff_;
}

void ZazezController::watchViewForHandoff() {
  auto& model = canvasCommands();
  // The hook already in place is captured before being replaced and still runs first. Each further
  // call would wrap the hook once more and refresh the hand-off that many times for one change.
  model.hooks().onViewChanged = [this, before = model.hooks().onViewChanged](double zoom, QPointF offset) {
    if (before) before(zoom, offset);
    handoff().refresh();
  };
  handoff().publish();
}

std::optional<SheetHandoff::Place> ZazezController::handoffPlace() const {
  const canvas::CanvasReading& model = canvas_->model;
  const double created = static_cast<double>(sheets_->current().created.time_since_epoch().count());
  auto when = QDateTime::fromSecsSinceEpoch(sheets_->current().created.time_since_epoch().count());
  // The offset that held when the sheet was created, not today's: a sheet made in summer time
  // keeps the summer offset when read in winter.
  int offset = QTimeZone::systemTimeZone().offsetFromUtc(when);
  // Divided by below, so a zoom of zero or less is read as 1.
  double zoom = model.zoom() > 0 ? model.zoom() : 1;
  // The inverse of the offset set in continueHandoff: at zoom 8 with offset (160, 140) in an 800 ×
  // 600 view, (400 − 160) / 8 = 30 and (300 − 140) / 8 = 20. The centre is in sheet points, so a
  // window of another size can show the same spot.
  return SheetHandoff::Place{sheets_->current().id,
                             service::sheet_title(sheets_->current().name, created, offset),
                             (model.bounds().width() / 2 - model.offset().x()) / zoom,
                             (model.bounds().height() / 2 - model.offset().y()) / zoom, zoom};
}

// Only builds a path; whether the folder exists is left to the caller.
std::string ZazezController::documentsFolder(const std::string& fallback) const {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? fallback + "/Documents" : documents.toStdString();
}

void ZazezController::moveFolderChosen(const std::string& folder) {
  // Every file is on this computer, so nothing has to be fetched before the move.
  adoptFolder(folder);
}

namespace {

// The same words as in ensureFolder's chooser; change them together.
constexpr char kFirstFolderMessage[] =
    "Choose a folder for your zazez. A new empty folder is best, or one with a zazez already in it to pick "
    "up where you left off.";

}  // namespace

void ZazezController::chooseFolderFromWelcome() {
  Telemetry::send("zazez_folder_chosen", {{"icloud", false}});
  // With panels there is a workspace in use, so choosing a folder means moving it. Before that,
  // the choice is simply the first folder.
  if (panels_) {
    moveWorkspace();
    return;
  }
  if (!sheets::ZazezFolder::shared()) return;
  if (auto chosen = chosenFolder(kFirstFolderMessage, kZazezFolderTitle)) takeFirstFolder(*chosen);
}

void ZazezController::moveWorkspace() {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez) return;
  stepBackForWindow();
  std::string name = zazez->current() ? zazez->current()->name : std::string("this workspace");
  auto chosen = chosenFolder("Choose where to move " + name + " to. Everything in it comes along.");
  if (chosen) moveFolderChosen(*chosen);
}

void ZazezController::adoptFolder(const std::string& chosen) {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez) return;
  // A folder inside the workspace's own would be copied into itself.
  auto inside = [](const std::string& folder, const std::string& root) {
    // The slash keeps a sibling with a longer name from matching: with root /a/zazez, /a/zazez/old
    // is inside but /a/zazez2 is not. The root itself doesn't count as inside.
    auto f = sheets::standardized(folder), r = sheets::standardized(root);
    return f != r && f.rfind(r + "/", 0) == 0;
  };
  if (inside(chosen, zazez->root())) {
    showHint("Couldn't use that folder");
    return;
  }
  saveSheet();
  // What the old folder could not take comes along, and is saved in the new one.
  std::optional<sheets::Sheet> unsaved;
  // Still dirty right after saving means the save failed. The copy has to be taken now, since
  // enterWorkspace puts another sheet on the canvas.
  if (canvasCommands().isDirty()) unsaved = canvasSheet();
  zazez->choose(chosen);
  enterWorkspace();
  Sounds::play("swish", 0, 1);
  showHint("Your zazez now lives in " + zazez->shownPath());
  if (unsaved) {
    loadSheet(std::move(*unsaved), false);
    // Loading alone wouldn't mark the sheet as changed. Set before saving, so that it counts as
    // unsaved until it has been written.
    canvasCommands().setDirty(true);
    saveSheet();
  }
}

}  // namespace shell
