// ZazezController: the one main-thread object that runs the panel at the screen edge. It keeps the
// stored settings and the panel's state, owns the panel windows and the parts (each header says what
// the part needs), lays the windows out and wires the parts together; views read it and hear
// `changed`. It reaches the desktop only through app/platform and the stand-ins tests set. Windows
// elsewhere are given needs (ZazezController_needs.cpp). An operation of a part under one of our
// names is a one-line call into the part. The canvas's closures and the case's hooks are set by start.
#pragma once

#include <QObject>
#include <QPointF>
#include <QtContainerFwd>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/export/ExportModel.h"
#include "app/prompts/Prompts.h"
#include "app/sheets/LayerRow.h"
#include "app/sheets/RecoveredSheets.h"
#include "app/sheets/WorkspaceList.h"
#include "app/shell/Attaching.h"
#include "app/shell/ControllerDesktop.h"
#include "app/shell/DesktopBackdrop.h"
#include "app/shell/DesktopStandIns.h"
#include "app/shell/EscapeTaps.h"
#include "app/shell/ExportDesk.h"
#include "app/shell/Handoff.h"
#include "app/shell/HintLine.h"
#include "app/shell/LayersDesk.h"
#include "app/shell/OpenKeyGrab.h"
#include "app/shell/PanelState.h"
#include "app/shell/SearchDesk.h"
#include "app/shell/Services.h"
#include "app/shell/SheetDesk.h"
#include "app/shell/SidePanels.h"
#include "app/shell/Slide.h"
#include "app/shell/Standing.h"
#include "app/shell/Strips.h"
#include "app/shell/Welcome.h"
#include "core/vault/renames.h"

// clang-format off
class QMimeData; class QWidget;
namespace canvas { class CanvasCommands; class CanvasView; struct StickerGroup; }
namespace look { struct StickerStrip; struct LookNeeds; class LookState; }
namespace settings { enum class Section : int; class SettingsWindow; struct SettingsNeeds; }
namespace welcome { enum class Quest : int; class WelcomeWindow; class QuestTour; }
namespace core::publish { struct PublishNote; }
namespace vaults { struct Vaults; struct LinkUpdate; enum class LinkChoice; }
namespace syncing { struct SyncNeeds; }
namespace agent { struct AgentNeeds; }
namespace shell { class ClosedUpkeep; class EdgeViews; class KeyWatcher; struct PanelNeeds; class Panels; }
// clang-format on

namespace shell {

class ZazezController : public QObject {
  Q_OBJECT
 public:
  // Reads every stored setting; shows nothing and starts nothing.
  explicit ZazezController(Desktop desktop);
  ~ZazezController() override;
  // Builds the panels, puts the current sheet on the canvas, starts the key watcher and the open
  // key, and lays the closed panel out. Run once.
  void start();

  // The parts, made with us.
  Slide& slider() { return *slide_; }
  const Slide& slider() const { return *slide_; }
  SheetDesk& sheets() { return *sheets_; }
  const SheetDesk& sheets() const { return *sheets_; }
  SidePanels& side() { return *side_; }
  const SidePanels& side() const { return *side_; }
  HintLine& hintLine() { return *hints_; }
  const HintLine& hintLine() const { return *hints_; }
  SearchDesk& searchDesk() { return *search_; }
  ExportDesk& exportDesk() { return *exportDesk_; }
  Welcome& welcome() { return *welcome_; }
  LayersDesk& layers() { return *layers_; }
  Strips& strips() { return *strips_; }
  Attaching& attacher() { return *attaching_; }
  Services& services() { return *services_; }
  Standing& standing() { return *standing_; }
  EscapeTaps& escapes() { return escapes_; }
  ClosedUpkeep& closedUpkeep() { return *closedUpkeep_; }
  // What tests and the delegate set in place of the desktop's; set before start.
  DesktopStandIns& standIns() { return standIns_; }
  canvas::CanvasView& canvas() { return *canvas_; }
  // What the desks tell the canvas on screen.
  canvas::CanvasCommands& canvasCommands();
  Panels* panels() { return panels_.get(); }  // none before start
  KeyWatcher& keyWatcher() { return *keyWatcher_; }
  EdgeViews* edgeViews() const { return edgeViews_; }                       // none until startEdgeViews
  settings::SettingsWindow* settingsWindow() const { return shopWindow_; }  // none until opened
  Defaults& defaults() { return desktop_.defaults; }
  platform::Clock& desktopClock() { return desktop_.clock; }
  const std::string& desktopZazezFolder() const { return desktop_.zazezFolder; }
  // The panel's look, made on first use as our child.
  look::LookState& look();

  // The stored settings, read at init; the setters below change them and store what they change.
  const StoredSettings& settings() const { return settings_; }
  // Changes the settings in memory only, storing nothing: for tests that set up their own cases.
  void useSettings(const std::function<void(StoredSettings&)>& change) { change(settings_); }
  // The panel's own state: the tool in hand, the pointer and the keyboard, its screen.
  PanelState& state() { return state_; }
  const PanelState& state() const { return state_; }
  const OpenKeyGrab& openKeyGrab() const { return openKey_; }

  // While the settings record a shortcut the hot key is let go, so the current one can be pressed.
  void setRecordingShortcut(bool recording);
  bool recordingShortcut() const { return openKey_.recording(); }
  // True when this Escape, the second in a row, closed the panel. `watched` is the key watcher's
  // report, stamped `at` by the display server; otherwise the canvas's, read on our clock.
  bool doubleEscape(double at = -1, bool watched = false);
  // Escape's first reach: closes the topmost of the sheets list, the archive drawer and the pads,
  // and answers whether one was open.
  bool escapePopover();
  bool ensureFolder();  // false when the user chose to quit
  using Saving = SheetDesk::Saving;
  using FileType = ExportDesk::FileType;

  // The named operations, grouped by the part or the file that does the work.
  // clang-format off
  // What panels and windows elsewhere are given (ZazezController_needs.cpp).
  look::LookNeeds lookNeeds(); settings::SettingsNeeds settingsNeeds(); syncing::SyncNeeds syncNeeds();
  agent::AgentNeeds agentNeeds(); PanelNeeds panelNeeds();
  // Settings (ZazezController_settings.cpp, _look.cpp).
  void openSettings(std::optional<settings::Section> section = std::nullopt); void setLocked(bool locked);
  void setWordOutline(bool on); void setRestingLabelOn(bool on); void setPinchInFront(bool on);
  void setOpenKey(OpenKey key); void setOpenOn(OpenOn on);
  void setOpenShortcut(const std::optional<Shortcut>& shortcut); void changeSize(ZazezSize size);
  void setTool(std::optional<DrawingTool> tool); void setColor(const look::Colour& colour);
  void setStencilColor(const std::optional<look::Colour>& colour);
  void setStencilFill(std::optional<ShapeFill> fill); void changeTheme(ZazezTheme theme);
  void changeFabric(look::Fabric fabric); void changeCharm(look::CharmKind charm);
  void storeSticker(const std::string& id); void storeStickerGroup(const std::string& name);
  void storeControlsPlace(std::optional<Point> place);  // none puts the view controls back
  // The hint line (HintLine).
  void showHint(std::optional<std::string> text, std::optional<std::string> actionTitle = std::nullopt,
                std::function<void()> action = nullptr);
  void runHintAction(); void refreshRestingLabel(); void reactWord(const std::string& word);
  // Prompts (ZazezController_workspaces.cpp).
  static constexpr const char* kZazezFolderTitle = "Choose a Folder for Your Zazez";
  size_t alert(const Alert& a); std::optional<std::string> askPassword(const PasswordPrompt& prompt);
  std::optional<std::string> chosenFolder(const std::string& message,
                                          const std::string& title = "Choose a Folder");
  // The layout (ZazezController_layout.cpp, _edges.cpp, DesktopBackdrop).
  PanelPlace place() const; Rect zazezFrame() const; void placeEdgePieces(); void arrangePanels();
  void giveKeyboardBack(); void focusKeyPanel(); void keyboardStanding(); look::Colour toolColour() const;
  void screenParametersChanged(const Rect& visible, const Rect& whole); void dragToEdge(Point pointer);
  void endEdgeDrag(); void startSidePanels(); void startEdgeViews(); void compositingChanged(bool on);
  void showDesktopUnderSheet(); void retakeDesktop(); void desktopBeforeOpening();
  // The open key, the tool in hand and Escape (ZazezController_tools.cpp, _controls.cpp).
  void applyOpenKey(); void openKeyPressed(); std::optional<std::string> openKeyHint() const;
  std::vector<std::string> openKeyCaps() const; void pickTool(std::optional<DrawingTool> wanted);
  void pickPen(const look::Colour& colour);
  void pickToolKey(DrawingTool wanted, std::optional<StencilShape> shape);
  bool toolKey(const std::string& key); void noteFromKey(); void addNote(); void tweezersInOpenPanel();
  void toolHint(); std::string comeBackPhrase() const; void putToolAway(); void takeToolBack();
  std::optional<DrawingTool> storedTool() const; void escapeElsewhere(); void closeZazez();
  void setStencilShape(StencilShape shape); bool stepColour(bool backward); void stepInkSize(int step);
  void setInkSize(InkSize size); void textSizeHint(double size); void watchLocally(); void toggleLock();
  void setPadOpacity(double opacity); void previewPadOpacity(double opacity); void toggleDotGrid();
  void pickPadColour(const look::Colour& colour, bool fromPanel); void clearSheet();
  // The canvas's reports (Autosave.cpp).
  void trackZoom(double zoom); void takeNoteColour(const look::Colour& colour); void imagesAdded(int count);
  void canvasHint(const std::string& text); void saveBibTeX(const std::string& text);
  // Opening and closing (Slide).
  void bringOut(std::optional<DrawingTool> toolOnOpen = std::nullopt); void slide(double target);
  void slideFromMenu(double target); void setOpenness(double value); void zipDragged(Point pointer);
  void zipReleased(); void zipTapped(); void refreshRest(); void setShownAlpha(double alpha); void closing();
  void didClose(); void didOpen();
  // The open sheet and the workspace's sheets (SheetDesk).
  bool saveSheet(Saving saving = Saving::asked); sheets::SheetStore& store();
  sheets::Sheet canvasSheet() const; void openSheet(const sheets::Uuid& id);
  void loadSheet(sheets::Sheet sheet, bool reframe); void showSheet(const sheets::Sheet& sheet);
  void newSheet(); void newSheetFromCanvas(); bool deleteSheet(const sheets::Uuid& id);
  void flipSheet(int direction);
  void renameSheet(const sheets::Uuid& id, const std::optional<std::string>& name);
  void finishNaming(const std::optional<std::string>& name); void duplicateSheet(const sheets::Uuid& id);
  void revealSheet(const sheets::Uuid& id); void toggleSheetsExpanded(); void restoreSheetView();
  void rememberSheetView(double zoom, double x, double y); void scheduleAutosave(); void sheetFileChanged();
  void syncArrived(const std::vector<std::string>& paths); void showVersionHistory(const sheets::Uuid& id);
  bool historyOn() const;
  // Workspaces, the folder, links and the hand-off (ZazezController_workspaces.cpp).
  // Both answer why nothing was opened, for an outside caller; the user is told by a hint.
  std::optional<NotOpened> continueHandoff(const std::string& type,
                                           const std::map<std::string, UserActivity::Value>& info);
  std::optional<NotOpened> openLink(const std::string& url);
  void askListenPermission(const std::string& where = "settings"); void openWorkspace(const core::Uuid& id);
  void enterWorkspace(); void workspaceByNumber(int index); void stepWorkspace(int direction);
  void findWorkspaceFolder(const sheets::Workspace& workspace); void addWorkspace();
  void revealWorkspace(const sheets::Workspace& workspace); void chooseFolderFromWelcome();
  void moveWorkspace(); void adoptFolder(const std::string& folder);
  std::string documentsFolder(const std::string& fallback) const;
  void moveFolderChosen(const std::string& folder); void reveal();
  SheetHandoff& handoff(); void publishHandoff(); void watchViewForHandoff();
  std::optional<SheetHandoff::Place> handoffPlace() const; void closeForOutside(); void stepBack();
  void stepBackForWindow(); void stepForward();
  // The view controls, the pads, the sheets list and the cheat sheet (SidePanels).
  void passThrough(); void armPassThrough(); void endPassThrough(); void gestureElsewhere();
  void togglePads(); void hidePads(); void closePads(); Rect controlsFrame() const;
  Rect sidePanelFrame(double width, double height) const; void placeControls();
  void dragControls(Point pointer); void putControlsBack(); void openSheets(); void tearOffSheet();
  void showCheatSheet(bool show); void closeSheets(bool remember); Rect sheetsPanelFrame() const;
  // The layers panel (LayersDesk).
  bool showingLayers() const; const std::vector<sheets::LayerRow>& layerRows() const; void toggleLayers();
  void showLayers(); void hideLayers(bool remember); void refreshLayerRows();
  void toggleLayerGroup(const core::Uuid& group); void pickLayerGroup(const core::Uuid& group);
  void moveLayerRow(const sheets::LayerRow& row, size_t offset);
  // Attaching and things added (Attaching).
  void attach();
  void attachChosen(bool accepted, const QStringList& files, std::optional<DrawingTool> toolBefore);
  void autoGrouped(const std::string& name);
  void checkAddedSources(const std::vector<sheets::SheetImage>& added); void installDropTargets();
  bool dropOnZazez(const QMimeData& data, bool ownDrag);
  void findSourceElsewhere(std::vector<std::string> folders, std::set<std::string> sources);
  std::string placeName(const sheets::Uuid& sheet) const;
  // The stencil and sticker strips (Strips, ZazezController_stencils.cpp).
  void pickShape(StencilShape shape); void pickShapeNumber(int position);
  void pickStickerNumber(int position); void pickSticker(const std::string& id);
  std::optional<canvas::StickerGroup> stickerGroup() const; look::StickerStrip stickerStrip() const;
  void stepSticker(int step);
  // The welcome and the quest tour (Welcome).
  void showWelcomeTour(); welcome::WelcomeWindow* welcomeWindow() const;
  void startQuests(welcome::Quest at, bool newSheet); void closeQuests(); welcome::QuestTour* quests() const;
  Rect questPanelFrame() const; void putSampleCard();
  // Standing (Standing), search and the archive (SearchDesk).
  void appActivated(uint64_t window); void followPointerScreen(); void showSearch(); void closeSearch();
  void toggleSearch(); bool searchKey(int keyCode, long long flags);
  void openSearchResult(const search::Entry& entry); void showThing(const std::optional<sheets::Uuid>& thing);
  // The export panel and the outside services (ExportDesk, Services).
  void saveWithPanel(const std::string& name, const std::optional<FileType>& type, const std::string& message,
                     std::function<void(const std::string&)> done,
                     std::function<bool(const std::string&)> write);
  void showExport(); void openExport(std::optional<exporting::ExportModel::Tab> tab); void closeExport();
  void exportToFile(); void copyExport(exporting::ExportModel::Copy kind); void sendToZotero();
  void sendToReadwise(); void linkSourceToZotero(const exporting::Source& source);
  void linkCardsToZotero(const exporting::Source& source, const service::ZoteroItem& item);
  void savePanelEnded(bool accepted, const std::string& path); services::Outside& outside();
  void showInZotero(const std::string& key);
  void saveToReader(const std::string& link, const std::optional<std::string>& title);
  void sendToReader(const std::string& url, const std::optional<std::string>& title);
  bool zoteroDrop(const std::string& text, std::optional<int> count, QPointF at); void checkSources();
  // Visitor notes (ZazezController_visitorNotes.cpp) and Obsidian vaults (_vaults.cpp).
  void visitorNotesTick(); void runVisitorNotes(bool open); void refreshVisitorNotes();
  void stickVisitorNotes(const std::vector<core::publish::PublishNote>& notes);
  void removeVisitorNote(const core::publish::PublishNote& note);
  void showVisitorNote(const core::publish::PublishNote& note); void giveCanvasHeldNotes();
  vaults::Vaults& vaults(); bool vaultLinkOn() const; void copyObsidianLink(const sheets::Uuid& id);
  void applyNoteRenames(const std::string& vault, const std::vector<core::vault::NoteMove>& moves);
  vaults::LinkChoice askToUpdateLinks(const vaults::LinkUpdate& update);
  // Quitting with an open sheet its folder can't take (ZazezController_recovered.cpp): the user's
  // quit saves and, when that failed, asks; a quit that can't ask keeps a copy aside, which the
  // next start offers back. None without an installed workspace folder.
  bool mayQuit(); void keepUnsaved(); void offerRecovered(); sheets::RecoveredSheets* recovered();
  // The alert shown without waiting for it: `answered` gets the button pressed, closing counting
  // as the last.
  void ask(const Alert& a, std::function<void(size_t)> answered);
  // clang-format on

 Q_SIGNALS:
  // Any state a view draws changed.
  void changed();
  // Another sheet is about to replace the one on screen, which is still there.
  void leavingSheet();

 private:
  // clang-format off
  void startStickerLibrary(); void startStencils(); void startCardMenu(); void startCitations();
  void startVisitorNotes(); void startVaults(); void storeTool(); void stickNoteOnceOpen(); void applyAway();
  void flagsChanged(int keyCode, long long flags, double at = -1);  // `at` < 0: now
  void watchedKeyDown(int keyCode, bool autoRepeat, long long flags, double at = -1);
  DrawingTool lastPenTool() const; void takeFirstFolder(const std::string& folder);
  void putBack(const sheets::RecoveredSheets::Copy& copy);
  void offerCopies(std::vector<sheets::RecoveredSheets::Copy> copies, size_t next);
  bool popoverShown() const;
  // clang-format on

  Desktop desktop_;
  StoredSettings settings_;
  PanelState state_;
  DesktopStandIns standIns_;
  EscapeTaps escapes_;
  std::unique_ptr<canvas::CanvasView> canvas_;
  std::unique_ptr<Panels> panels_;                  // made at start
  settings::SettingsWindow* shopWindow_ = nullptr;  // a child, made at the first opening
  std::unique_ptr<KeyWatcher> keyWatcher_;
  const std::unique_ptr<HintLine> hints_;  // before the parts, which may show a hint as they go
  const std::unique_ptr<SheetDesk> sheets_;
  std::unique_ptr<ClosedUpkeep> closedUpkeep_;
  std::unique_ptr<SheetHandoff> handoff_;
  std::unique_ptr<class GestureRouter> gestureRouter_;
  OpenKeyGrab openKey_;
  EdgeViews* edgeViews_ = nullptr;  // our child
  // The parts: made with us, gone before the members above.
  const std::unique_ptr<Slide> slide_;
  const std::unique_ptr<SidePanels> side_;
  std::unique_ptr<ExportDesk> exportDesk_;
  std::unique_ptr<Welcome> welcome_;
  std::unique_ptr<LayersDesk> layers_;
  std::unique_ptr<Strips> strips_;
  const std::unique_ptr<DesktopBackdrop> backdrop_;
  // The export desk reaches these through us: the chooser's close and the outside clients.
  const std::unique_ptr<Attaching> attaching_;
  const std::unique_ptr<Services> services_;
  const std::unique_ptr<Standing> standing_;
  const std::unique_ptr<SearchDesk> search_;
  std::unique_ptr<sheets::RecoveredSheets> recovered_;  // made on first use
  std::unique_ptr<vaults::Vaults> vaults_;              // last: its pass calls back into the members above
};

}  // namespace shell
