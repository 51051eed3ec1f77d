// ZazezController: the one main-thread object that runs the panel at the screen edge. It keeps
// the panel's state and stored settings, owns the panel windows and lays them out, opens and
// closes the panel with the slide, keeps the one hint line, holds the open sheet and applies the
// open key. Views read its state and are told of changes through `changed`; it reaches the
// desktop only through the interfaces of app/platform.
//
// Parts it owns and wires, each with its own state (members at the end): ExportDesk (the export
// panel, its save dialog and sends), Welcome (the welcome and the quest tour), LayersDesk (the
// layers panel), Strips (the stencil and sticker strips), Attaching (the paper clip, drops, files
// handed over and sources already on a sheet), Services (the outside services' clients, the
// import panel and the canvas's readers) and Standing (the window that gets the keyboard back and
// the panel's screen). The panels of search and the archive are given PanelNeeds (panelNeeds),
// sync SyncNeeds (syncNeeds), the import panel ImportNeeds and the welcome window WelcomeNeeds.
// The canvas's closures and the case's hooks are all set by start.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QtContainerFwd>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/export/ExportModel.h"
#include "app/sheets/LayerRow.h"
#include "app/sheets/SheetStore.h"
#include "app/sheets/WorkspaceList.h"
#include "app/shell/Attaching.h"
#include "app/shell/AutosavePace.h"
#include "app/shell/ExportDesk.h"
#include "app/shell/Geometry.h"
#include "app/shell/Handoff.h"
#include "app/shell/LayersDesk.h"
#include "app/shell/OpenKey.h"
#include "app/shell/Prompts.h"
#include "app/shell/Services.h"
#include "app/shell/Slide.h"
#include "app/shell/Standing.h"
#include "app/shell/StoredSettings.h"
#include "app/shell/Strips.h"
#include "app/shell/Welcome.h"
#include "core/vault/renames.h"

namespace platform {
class Clock;
class KeySource;
class HotKeys;
class Windows;
class Trash;
class Heap;
class SecretStore;
class TesseractRecognizer;
class PointerWindow;
}  // namespace platform
namespace canvas {
class CanvasView;
struct StickerGroup;
namespace Handwriting {
class Readings;
}
}  // namespace canvas
namespace look {
struct StickerStrip;
}
namespace sheets {
class SheetWatcher;
}
namespace settings {
enum class Section : int;
class SettingsWindow;
}  // namespace settings
namespace welcome {
enum class Quest : int;
class WelcomeWindow;
class QuestTour;
}  // namespace welcome
namespace core::publish {
struct PublishNote;
}
namespace services {
struct Outside;
}
class QFileDialog;
class QWidget;
namespace vaults {
struct Vaults;
struct LinkUpdate;
enum class LinkChoice;
}  // namespace vaults
class QMimeData;
namespace search {
struct Entry;
class SearchPanel;
}  // namespace search
namespace archive {
class ArchivePanel;
}
namespace importing {
class ImportPanel;
}
namespace syncing {
struct SyncNeeds;
}

namespace shell {

class ClosedUpkeep;
class Defaults;
class KeyWatcher;
struct PanelNeeds;
class Panels;
class VovadavareWeb;

// What the controller is lent by whoever makes it.
struct Desktop {
  Defaults& defaults;
  platform::Clock& clock;
  platform::KeySource& keys;
  platform::HotKeys& hotKeys;
  platform::Windows& windows;
  platform::Trash& trash;
  std::string zazezFolder;  // the folder the sheets live under
  // The desktop's Secret Service; without one (as in tests) nothing is published.
  std::shared_ptr<platform::SecretStore> secrets = {};
  // Where the shut panel gives back free heap; none gives nothing back.
  platform::Heap* heap = nullptr;
  // The shipped sticker packs when none are installed beside the program; none when empty.
  std::string stickerPacks = {};
};

struct HintAction {
  std::string title;
  std::function<void()> run;
};

// The sticker `step` places on from `current` among `stickers`, wrapping; the first when
// `current` is not among them; none for no stickers.
std::optional<std::string> steppedSticker(const std::vector<std::string>& stickers,
                                          const std::optional<std::string>& current, int step);

class ZazezController : public QObject {
  Q_OBJECT
 public:
  // Reads every stored setting; shows nothing and starts nothing.
  explicit ZazezController(Desktop desktop);
  ~ZazezController() override;

  // Builds the panels, puts the current sheet on the canvas, starts the key watcher and the open
  // key, and lays the closed panel out. Run once.
  void start();

  // Stored settings, read at init; assigning through the setters stores them.
  StoredSettings settings;
  void setLocked(bool locked);
  void setWordOutline(bool on);
  void setRestingLabelOn(bool on);
  void setPinchInFront(bool on);
  void setOpenKey(OpenKey key);
  void setOpenOn(OpenOn on);
  void setOpenShortcut(const std::optional<Shortcut>& shortcut);
  // While the settings record a shortcut the hot key is let go, so the current one can be pressed.
  void setRecordingShortcut(bool recording);
  bool recordingShortcut() const { return recordingShortcut_; }
  // The zazez's size from the settings: stored, sent, and the panels framed again.
  void changeSize(ZazezSize size);
  void setTool(std::optional<DrawingTool> tool);
  void setColor(const look::Colour& colour);
  void setStencilColor(const std::optional<look::Colour>& colour);
  void setStencilFill(std::optional<ShapeFill> fill);

  // Panel state.
  std::optional<DrawingTool> tool = DrawingTool::gelPen;
  std::optional<DrawingTool> lastTool;
  bool handOut = false;
  bool hoveringZazez = false;
  bool attaching = false;
  bool hasKeyboard = false;
  bool steppedBack = false;
  bool openKeyTaken = false;
  bool showingSheets = false;
  bool showingPads = false;
  bool showingArchive() const;
  Rect visibleFrame;  // of the panel's screen, y up
  Rect screenFrame;

  // The hint line and the state lines under the panel.
  std::optional<std::string> hint;
  std::optional<HintAction> hintAction;
  std::optional<std::string> stateTag;
  std::optional<std::string> restingLabel;
  bool cheatSheetShown = false;
  std::optional<std::string> reactionWord;

  // The open sheet's head; its things live on the canvas.
  sheets::Sheet current;
  std::optional<std::string> currentSheetName;
  std::vector<sheets::SheetSummary> sheets;
  bool namingInControls = false;

  // Hint line.
  void showHint(std::optional<std::string> text, std::optional<std::string> actionTitle = std::nullopt,
                std::function<void()> action = nullptr);
  void runHintAction();

  // Geometry and layout.
  PanelPlace place() const;
  Rect zazezFrame() const { return shell::zazezFrame(place()); }
  void placeEdgePieces();
  void refreshRest();
  void arrangePanels();
  void giveKeyboardBack();
  void screenParametersChanged(const Rect& visible, const Rect& whole);
  look::Colour toolColour() const;

  // Opening and closing (Slide).
  Slide& slider() { return *slide_; }
  const Slide& slider() const { return *slide_; }
  void slide(double target);
  void slideFromMenu(double target) { slide_->slideFromMenu(target); }
  void setOpenness(double value);
  void zipDragged(Point pointer);
  void zipReleased();
  void zipTapped();
  // What opening and closing set off: while still open, once shut, and once open.
  void closing();
  void didClose();
  void didOpen();
  void reactWord(const std::string& word);
  ClosedUpkeep& closedUpkeep() { return *closedUpkeep_; }

  // The open sheet and the workspace's sheets.
  sheets::Sheet canvasSheet() const;
  bool canvasIsEmpty() const;
  // Saves the open sheet when it has changes. An autosave may leave preview.png for a while (see
  // PreviewPacing); any other save brings an owed one up to date, changes or none.
  enum class Saving { asked, autosave };
  bool saveSheet(Saving saving = Saving::asked);
  void openSheet(const sheets::Uuid& id);
  // Says (and logs) that the sheet `id` was left unopened, and why; it is not written over.
  void sheetUnopened(const sheets::Uuid& id, const std::string& why);
  void loadSheet(const sheets::Sheet& sheet, bool reframe);
  void showSheet(const sheets::Sheet& sheet);
  void newSheet();
  // The canvas's New Sheet: the open one saved, a blank one shown, the list closed.
  void newSheetFromCanvas();
  // False when its folder could not be moved to the Trash: the sheet stays, on screen too.
  bool deleteSheet(const sheets::Uuid& id);
  void flipSheet(int direction);
  void renameSheet(const sheets::Uuid& id, const std::optional<std::string>& name);
  void finishNaming(const std::optional<std::string>& name);
  void duplicateSheet(const sheets::Uuid& id);
  void revealSheet(const sheets::Uuid& id);
  void toggleSheetsExpanded();
  void restoreSheetView();
  void rememberSheetView(double zoom, double x, double y);
  sheets::SheetStore& store() { return *store_; }

  // Small panel states.
  void showCheatSheet(bool show);
  void closeSheets(bool remember);
  void refreshRestingLabel();
  void focusKeyPanel();

  // The open key.
  void applyOpenKey();
  void openKeyPressed();
  std::optional<std::string> openKeyHint() const;

  // The tool in hand, Escape and the inks.
  void pickTool(std::optional<DrawingTool> wanted);
  void pickPen(const look::Colour& colour);
  // A tool key never puts its own tool away.
  void pickToolKey(DrawingTool wanted, std::optional<StencilShape> shape);
  // True when the typed character is a tool key.
  bool toolKey(const std::string& key);
  void noteFromKey();
  // The sticky-note pad: the tool put down, the panel out and a note in the note colour.
  void addNote();
  // The sheets put away, the tweezers in hand and the panel out.
  void tweezersInOpenPanel();
  void toolHint();
  std::string comeBackPhrase() const;
  void putToolAway();
  // True when this Escape, the second in a row, closed the panel. `watched` is the key watcher's
  // report, stamped `at` by the display server; otherwise the canvas's, read on our clock.
  bool doubleEscape(double at = -1, bool watched = false);
  void escapeElsewhere();
  void closeZazez();
  void setStencilShape(StencilShape shape);
  // True when the Tab key was used.
  bool stepColour(bool backward);
  void stepInkSize(int step);
  void setInkSize(InkSize size);
  void textSizeHint(double size);
  // Mouse presses anywhere in the application, and keys when the key watcher hears nothing.
  void watchLocally();
  double lastEscape = -INFINITY, lastWatchedEscape = -INFINITY, escapeGraceUntil = 0;

  // Ends the application the way the delegate quits; set by the delegate.
  std::function<void()> onQuit;

  // The settings window, at `section` in a fresh view when one is given (else as it was left); it
  // is made on first use and kept (ZazezController_settings.cpp).
  void openSettings(std::optional<settings::Section> section = std::nullopt);
  settings::SettingsWindow* settingsWindow() const { return shopWindow_; }
  Defaults& defaults() { return desktop_.defaults; }

  // Autosave, outside changes and the canvas's reports (Autosave.cpp).
  int zoomPercent = 100;
  // Saves the open sheet 2 s after its last change, unless a gesture still holds it or the last
  // save of a big sheet was too recent (AutosavePace).
  void scheduleAutosave();
  bool canvasBusy() const;
  // The open sheet's sheet.json changed; our own writes are told apart by their bytes.
  void sheetFileChanged();
  void syncArrived(const std::vector<std::string>& paths);
  // Follows the shown sheet's sheet.json.
  void watchOpenSheet();
  std::string openSheetFile() const;
  void trackZoom(double zoom);
  void takeNoteColour(const look::Colour& colour);
  void imagesAdded(int count);
  void canvasHint(const std::string& text);
  void saveBibTeX(const std::string& text);
  // --- card actions carried out by other services (Services) ---------------------------------
  void showInZotero(const std::string& key) { services_->showInZotero(key); }
  void saveToReader(const std::string& link, const std::optional<std::string>& title) {
    services_->saveToReader(link, title);
  }
  // A citation dragged out of Zotero and dropped at a sheet point: its items looked up and put
  // there. False, taking nothing, while Zotero features are off.
  bool zoteroDrop(const std::string& text, std::optional<int> count, QPointF at) {
    return services_->zoteroDrop(text, count, at);
  }
  void toggleImport();
  importing::ImportPanel& importPanel() { return services_->importPanel(); }
  void toggleExport() { exportDesk_->toggle(); }
  // Whether a mouse button is down; Qt's by default.
  std::function<bool()> buttonsDown;

  canvas::CanvasView& canvas() { return *canvas_; }
  Panels* panels() { return panels_.get(); }
  KeyWatcher& keyWatcher() { return *keyWatcher_; }
  DoubleTap openTap;

  // --- workspaces, links, hand-off, stepping aside and moving the panel -----------------------
  using Alert = shell::Alert;
  // Runs a modal alert and answers the index of the button pressed; tests answer it.
  std::function<size_t(const Alert&)> runAlert;
  // An alert through runAlert, else the desktop's message box.
  size_t alert(const Alert& a);
  // Asks for a password with its echo hidden: the typed text, none when cancelled; tests answer it.
  std::function<std::optional<std::string>(const PasswordPrompt&)> runPassword;
  // A password prompt through runPassword, else the desktop's.
  std::optional<std::string> askPassword(const PasswordPrompt& prompt);
  // A modal folder chooser with `message` and "Use This Folder"; none when cancelled.
  std::function<std::optional<std::string>(const std::string& message)> chooseFolder;
  // A folder through chooseFolder, else the desktop's chooser titled `title`, `message` inside it.
  std::optional<std::string> chosenFolder(const std::string& message,
                                          const std::string& title = "Choose a Folder");
  static constexpr const char* kZazezFolderTitle = "Choose a Folder for Your Zazez";
  // The screens as (frame, visible frame), y up; the system's when unset.
  std::function<std::vector<std::pair<Rect, Rect>>()> screens;
  // Shows a folder in the file manager; the desktop's when unset.
  std::function<void(const std::string&)> showInFileManager;

  void openWorkspace(const core::Uuid& id);
  void enterWorkspace();
  void workspaceByNumber(int index);
  void stepWorkspace(int direction);
  // False when the user chose to quit.
  bool ensureFolder();
  void findWorkspaceFolder(const sheets::Workspace& workspace);
  void addWorkspace();
  void revealWorkspace(const sheets::Workspace& workspace);
  void takeToolBack();

  void openLink(const std::string& url);
  void continueHandoff(const std::string& type, const std::map<std::string, UserActivity::Value>& info);
  void reveal();
  SheetHandoff& handoff();
  // Refreshes the hand-off as the view moves, and publishes the sheet now.
  void watchViewForHandoff();
  std::optional<SheetHandoff::Place> handoffPlace() const;

  void closeForOutside();
  void stepBack();
  // Before one of our own windows comes in front of the panel: the sheets list closes and an open
  // panel puts its tool away behind it. Forward again as that window goes.
  void stepBackForWindow();
  void stepForward();
  // `where` names the asking view in the event.
  void askListenPermission(const std::string& where = "settings");

  // --- the layers panel (LayersDesk) ----------------------------------------------------------
  LayersDesk& layers() { return *layers_; }
  bool showingLayers() const { return layers_->showing(); }
  const std::vector<sheets::LayerRow>& layerRows() const { return layers_->rows(); }
  void toggleLayers() { layers_->toggle(); }
  void showLayers() { layers_->show(); }
  void hideLayers(bool remember) { layers_->hide(remember); }
  void refreshLayerRows() { layers_->refreshRows(); }
  void toggleLayerGroup(const core::Uuid& group) { layers_->toggleGroup(group); }
  void pickLayerRow(const sheets::LayerRow& row) { layers_->pickRow(row); }
  void pickLayerGroup(const core::Uuid& group) { layers_->pickGroup(group); }
  void moveLayerRow(const sheets::LayerRow& row, size_t offset) { layers_->moveRow(row, offset); }
  Rect layersPanelFrame() const { return layers_->frame(); }
  // Wires the case's drag to the edges and the layers panel's drawing and input.
  void startSidePanels();

  void dragToEdge(Point pointer);
  void endEdgeDrag();
  Rect sheetsPanelFrame() const;
  // --- attaching and things added (Attaching) ------------------------------------------------
  Attaching& attacher() { return *attaching_; }
  void attach() { attaching_->attach(); }
  void attachChosen(bool accepted, const QStringList& files, std::optional<DrawingTool> toolBefore) {
    attaching_->chosen(accepted, files, toolBefore);
  }
  void addHandedFiles(const std::vector<std::string>& paths) { attaching_->addHandedFiles(paths); }
  void addHandedPages(const std::vector<std::string>& links) { attaching_->addHandedPages(links); }
  void autoGrouped(const std::string& name) { attaching_->autoGrouped(name); }
  void checkAddedSources(const std::vector<sheets::SheetImage>& added) {
    attaching_->checkAddedSources(added);
  }
  void installDropTargets() { attaching_->installDropTargets(); }
  bool dropOnZazez(const QMimeData& data, bool ownDrag) { return attaching_->dropOnZazez(data, ownDrag); }
  // --- the stencil and sticker strips (Strips; the picks in ZazezController_stencils.cpp) -------
  void pickShape(StencilShape shape);
  // Keys 1–9 with the stencil in hand: positions 0–8.
  void pickShapeNumber(int position);
  // Keys 1–9 with the sticker tool in hand; nothing out of range.
  void pickStickerNumber(int position);
  // The library group named by the stored group, else the first; none without groups.
  std::optional<canvas::StickerGroup> stickerGroup() const;
  // The shared sticker library with the shipped packs installed; run by start before the panels.
  void startStickerLibrary();
  // The strips' panels and the canvas's pick keys; run by start.
  void startStrips() { strips_->start(); }
  void pickSticker(const std::string& id) { strips_->pickSticker(id); }
  void pickStickerGroup(const std::string& name) { strips_->pickStickerGroup(name); }
  look::StickerStrip stickerStrip() const;
  double stickerLift(const std::string& id) const { return strips_->stickerLift(id); }

  // --- stepping through stickers (ZazezController_stencils.cpp) ----------------------------------
  // Places on in the group in hand (back when negative), wrapping.
  void stepSticker(int step);
  // Hands the canvas's sticker steps here; run by start.
  void startStencils();

  // --- the lock, the pads, the view controls and the sheet stack (ZazezController_controls.cpp) --
  void toggleLock();
  // A scroll or pinch over the locked sheet: the overlay lets the mouse through for a moment.
  void passThrough();
  void armPassThrough();
  void endPassThrough();
  // A wheel or gesture that went to another application.
  void gestureElsewhere();
  bool passingThrough() const { return passTimer_ != 0; }
  void setPadOpacity(double opacity);
  // The slider's value shown on the canvas at once; nothing stored.
  void previewPadOpacity(double opacity);
  void toggleDotGrid();
  // A swatch of the pads panel (`fromPanel`) or a colour item of a pad menu.
  void pickPadColour(const look::Colour& colour, bool fromPanel);
  void togglePads();
  void hidePads();
  void closePads() { hidePads(); }
  // The controls' size for the current name.
  std::pair<double, double> controlsSize() const;
  Rect controlsFrame() const;
  Rect sidePanelFrame(double width, double height) const;
  void placeControls();
  void storeControlsPlace();
  struct ControlsDrag {
    Point mouse, origin;
  };
  std::optional<ControlsDrag> controlsDrag;
  // A step of the grip's drag, with the pointer's screen position.
  void dragControls(Point pointer);
  void putControlsBack();
  void openSheets();
  void tearOffSheet();
  int tornOff = 0;
  // Lays the pad out on the canvas and in the shared pad style, and shows the view controls.
  void arrangePad();
  double padFadeTarget = -1;
  // The stack, the view controls, the pads and the sheets panels' drawing and input.
  void startEdgeViews();
  void showExport() { openExport(std::nullopt); }
  // The sheet's versions in a window of their own (app/synclists), offered while the current
  // workspace syncs.
  void showVersionHistory(const sheets::Uuid& id);
  bool historyOn() const;
  // What the sync centre is given of us: the store, the account and opening a workspace.
  syncing::SyncNeeds syncNeeds();
  // --- the look and clearing the sheet (ZazezController_look.cpp) ------------------------------
  // Each choice is stored and reported even when unchanged; the panel follows at once.
  void changeTheme(ZazezTheme theme);
  void changeFabric(look::Fabric fabric);
  void changeCharm(look::CharmKind charm);
  // Takes every stroke off the open sheet as one undo step; pictures and cards stay.
  void clearSheet();
  class EdgeViews* edgeViews = nullptr;  // made by startEdgeViews, a child of the controller
  platform::Clock& desktopClock() { return desktop_.clock; }
  platform::Trash& desktopTrash() { return desktop_.trash; }
  const std::string& desktopZazezFolder() const { return desktop_.zazezFolder; }
  // The archive, its drawer and its tab (app/archive), made on first use.
  archive::ArchivePanel& archivePanel();
  // What a panel beside the zazez (search, the archive) reads of it, for one owned by us.
  PanelNeeds panelNeeds();
  double desktopClockNow() const;

  // --- the welcome and the quest tour (Welcome) -----------------------------------------------
  // Nothing else of the start happens while the first welcome shows.
  bool showFirstWelcome(std::function<void(bool quests)> then) {
    return welcome_->showFirst(std::move(then));
  }
  void showWelcomeTour() { welcome_->showTour(); }
  bool raiseWelcome() { return welcome_->raise(); }
  welcome::WelcomeWindow* welcomeWindow() const { return welcome_->window(); }
  void startQuests(welcome::Quest at, bool newSheet) { welcome_->startQuests(at, newSheet); }
  void closeQuests() { welcome_->closeQuests(); }
  // Run after the start.
  void resumeQuests() { welcome_->resumeQuests(); }
  welcome::QuestTour* quests() const { return welcome_->quests(); }
  QWidget* questPanel() const { return welcome_->questPanel(); }
  Rect questPanelFrame() const { return welcome_->questPanelFrame(); }
  void putSampleCard() { welcome_->putSampleCard(); }
  void placeQuestPanel() { welcome_->placeQuestPanel(); }
  // The welcome's "Choose Folder…": the first folder before the panel is built, else a move.
  void chooseFolderFromWelcome();
  // Asks where the current workspace goes and moves it there, its sheets copied.
  void moveWorkspace();
  void adoptFolder(const std::string& folder);
  // The key caps of the open key, as this keyboard names them.
  std::vector<std::string> openKeyCaps() const;

  // --- keyboard standing and the pointer's screen (Standing) -----------------------------------
  Standing& standing() { return *standing_; }
  // Follows whether one of our windows has the keyboard: the canvas, the tag and the fade.
  void keyboardStanding();
  void appActivated(uint64_t window) { standing_->appActivated(window); }
  void followPointerScreen() { standing_->followPointerScreen(); }
  // The pointer's place on the desktop, y up; the system's when unset.
  std::function<Point()> pointerAt;
  void screensChanged() { standing_->screensChanged(); }
  std::vector<std::pair<Rect, Rect>> screenFrames() const { return standing_->screenFrames(); }

  void findSourceElsewhere(std::vector<std::string> folders, std::set<std::string> sources) {
    attaching_->findSourceElsewhere(std::move(folders), std::move(sources));
  }
  std::string placeName(const sheets::Uuid& sheet) const { return attaching_->placeName(sheet); }

  // --- search (ZazezController_search.cpp) -----------------------------------------------------
  // The panel, its keys and the edge tab; run by start once the panels exist.
  void startSearch();
  void showSearch();
  void closeSearch();
  // The canvas's ⌘K and the edge tab.
  void toggleSearch();
  bool showingSearch() const;
  // A key-down of the search panel as mac key code and flags; true when it was used.
  bool searchKey(int keyCode, long long flags);
  // Goes where the result lives: its workspace, its sheet and the thing picked with the tweezers.
  void openSearchResult(const search::Entry& entry);
  // Takes up the tweezers with the panel out, and picks the thing when one is given.
  void showThing(const std::optional<sheets::Uuid>& thing);
  search::SearchPanel* searchPanel() const { return searchPanel_; }

 private:
  search::SearchPanel* searchPanel_ = nullptr;     // a child of the controller, made by startSearch
  archive::ArchivePanel* archivePanel_ = nullptr;  // a child of the controller

 public:
  // --- reading words (Services) and handwriting (ZazezController_sheets.cpp) --------------------
  void startReading() { services_->startReading(); }
  void setTextLanguages(const std::string& languages) { services_->setTextLanguages(languages); }
  // After a save: the handwriting of the sheet in `folder` is read in the background.
  void readHandwriting(std::shared_ptr<const sheets::Sheet> sheet);
  // On quitting: handwriting held back for a rest is read at once.
  void readHeldHandwriting();

  // --- citations (ZazezController_citations.cpp) ---------------------------------
  // Gives the canvas its citation readers and the saved BibTeX options; run by start.
  void startCitations();
  // Checks the open sheet's cards against their sources in the background; the last step of
  // every load. Findings that arrive after another sheet came are dropped.
  void checkSources();

  // --- the canvas menu (ZazezController_menu.cpp) ---------------------------------------------
  // Gives the canvas its menu swatches and the tuck-away after opening elsewhere; run by start.
  void startCardMenu();

  // --- visitor notes (ZazezController_visitorNotes.cpp) ------------------------------------------
  // The publishing client; set before start, else one that knows of no published sheet.
  std::shared_ptr<VovadavareWeb> web;
  // Hands the canvas's visitor-note menu items here and starts the 60-second refresh.
  void startVisitorNotes();
  // Runs the refresh while the panel is open.
  void visitorNotesTick();
  // Starts the refresh's minute timer as the panel opens and stops it as it shuts.
  void runVisitorNotes(bool open);
  // Fetches the open sheet's notes when it is published with notes, else clears the canvas's.
  void refreshVisitorNotes();
  void stickVisitorNotes(const std::vector<core::publish::PublishNote>& notes);
  void removeVisitorNote(const core::publish::PublishNote& note);
  void showVisitorNote(const core::publish::PublishNote& note);
  // The notes the client holds for the open sheet, onto the canvas.
  void giveCanvasHeldNotes();

  // --- the export panel, saving elsewhere and the sends (ExportDesk) ---------------------------
  ExportDesk& exportDesk() { return *exportDesk_; }
  bool showingExport() const { return exportDesk_->showing(); }
  void openExport(std::optional<exporting::ExportModel::Tab> tab) { exportDesk_->open(tab); }
  void closeExport() { exportDesk_->close(); }
  void exportToFile() { exportDesk_->toFile(); }
  void copyExport(exporting::ExportModel::Copy kind) { exportDesk_->copy(kind); }
  using FileType = ExportDesk::FileType;
  void saveWithPanel(const std::string& name, const std::optional<FileType>& type, const std::string& message,
                     std::function<void(const std::string&)> done,
                     std::function<bool(const std::string&)> write) {
    exportDesk_->saveWithPanel(name, type, message, std::move(done), std::move(write));
  }
  void savePanelEnded(bool accepted, const std::string& path) { exportDesk_->savePanelEnded(accepted, path); }
  void sendToZotero() { exportDesk_->sendToZotero(); }
  void linkSourceToZotero(const exporting::Source& source) { exportDesk_->linkSourceToZotero(source); }
  void linkCardsToZotero(const exporting::Source& source, const service::ZoteroItem& item) {
    exportDesk_->linkCardsToZotero(source, item);
  }
  void sendToReadwise() { exportDesk_->sendToReadwise(); }
  // The panel comes out when shut, taking up `toolOnOpen` as it opens when one is given.
  void bringOut(std::optional<DrawingTool> toolOnOpen = std::nullopt);
  // Fades the sheet to `alpha` over 0.25 s and applies the away alphas again.
  void setShownAlpha(double alpha);
  // Where the folder chooser starts: the user's documents folder.
  std::string documentsFolder(const std::string& fallback) const;
  // Finishes moving the workspace to the folder the user chose.
  void moveFolderChosen(const std::string& folder);

  // --- the outside services' clients, the import panel and the readers (Services) -------------
  Services& services() { return *services_; }
  services::Outside& outside() { return services_->outside(); }
  void sendToReader(const std::string& url, const std::optional<std::string>& title) {
    services_->sendToReader(url, title);
  }

  // --- Obsidian vaults (ZazezController_vaults.cpp) ----------------------------------
  vaults::Vaults& vaults();
  // Replaces `sheets` with the store's list; the vault pass follows 2 s after the last one.
  void reloadSheets();
  // Whether the workspace writes to a vault: the sheet browser then offers Copy Obsidian Link.
  bool vaultLinkOn() const;
  void copyObsidianLink(const sheets::Uuid& id);
  // Cards on every sheet of the workspace follow notes moved in the vault; the open sheet is saved
  // when it changed, the others read, changed and saved one by one.
  void applyNoteRenames(const std::string& vault, const std::vector<core::vault::NoteMove>& moves);
  vaults::LinkChoice askToUpdateLinks(const vaults::LinkUpdate& update);

  // --- a desktop without a compositing manager (ZazezController_compositing.cpp) ---------------
  // Takes the picture of the sheet's screen that the sheet shows under its ink while no
  // compositing manager runs; tests give their own.
  std::function<QImage()> grabDesktop;
  // Run as the panel opens: the sheet gets the desktop's picture when it would show black, and
  // the first time the user hears what a compositing manager would change.
  void showDesktopUnderSheet();
  // Takes the picture again when what it shows went stale, while the sheet shows one.
  void retakeDesktop();
  void compositingChanged(bool on);

 Q_SIGNALS:
  // Any state a view draws changed.
  void changed();
  // Another sheet is about to replace the one on screen, which is still there.
  void leavingSheet();

 private:
  void storeTool();

 public:
  std::optional<DrawingTool> storedTool() const;

 private:
  // The sticky note of N or the pad: now when the panel is open, else as it opens.
  void stickNoteOnceOpen();
  void applyAway();
  // `at`: the event's own time in seconds, negative for now.
  void flagsChanged(int keyCode, long long flags, double at = -1);
  void watchedKeyDown(int keyCode, bool autoRepeat, long long flags, double at = -1);
  DrawingTool lastPenTool() const;

  Desktop desktop_;
  std::unique_ptr<canvas::CanvasView> canvas_;
  std::unique_ptr<Panels> panels_;                  // made at start
  settings::SettingsWindow* shopWindow_ = nullptr;  // a child, made at the first opening
  // Makes `folder` the first workspace's, also when it is the default folder already in use.
  void takeFirstFolder(const std::string& folder);
  std::unique_ptr<KeyWatcher> keyWatcher_;
  std::unique_ptr<sheets::SheetStore> store_;
  std::unique_ptr<class ClosedUpkeep> closedUpkeep_;
  std::unique_ptr<canvas::Handwriting::Readings> handwriting_;  // paces the readings after saves
  std::unique_ptr<class PreviewPacing> previewPacing_;
  // The last saves' sheets, lent to their readings; written over once nothing holds them.
  std::vector<std::shared_ptr<sheets::Sheet>> savedSheets_;
  int hintTimer_ = 0;     // pending clearing of the hint line
  int desktopTimer_ = 0;  // the desktop's picture, taken once our windows are out of it
  int tagTimer_ = 0;
  int cheatTimer_ = 0;
  int autosave_ = 0;  // the pending autosave
  AutosavePace autosavePace_;
  void autosaveDue();
  void writeOwedPreview();
  std::unique_ptr<sheets::SheetWatcher> sheetWatcher_;
  std::unique_ptr<SheetHandoff> handoff_;
  int graceTimer_ = 0;  // the keyboard given back once the Escape grace is over
  void layersTick();
  int passTimer_ = 0;  // the pending end of a pass-through
  std::unique_ptr<class GestureRouter> gestureRouter_;
  void startVaults();
  bool recordingShortcut_ = false;
  // The parts: made with us, gone before the members above.
  const std::unique_ptr<Slide> slide_;
  std::unique_ptr<ExportDesk> exportDesk_;
  std::unique_ptr<Welcome> welcome_;
  std::unique_ptr<LayersDesk> layers_;
  std::unique_ptr<Strips> strips_;
  // The export desk reaches these through us: the chooser's close and the outside clients.
  const std::unique_ptr<Attaching> attaching_;
  const std::unique_ptr<Services> services_;
  const std::unique_ptr<Standing> standing_;
  std::unique_ptr<vaults::Vaults> vaults_;  // last: its pass calls back into the members above
};

}  // namespace shell
