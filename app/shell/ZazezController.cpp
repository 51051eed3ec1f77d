#include "app/shell/ZazezController.h"
#include "app/shell/GestureRouter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRectF>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasView.h"
#include "app/canvas/HandwritingReading.h"
#include "app/export/ExportPanel.h"
#include "app/export/SheetExport.h"
#include "app/importing/ImportPanel.h"
#include "app/look/Keychain.h"
#include "app/look/LookState.h"
#include "app/look/PanelViews.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/platform/SessionType.h"
#include "app/platform/TextRecognizer.h"
#include "app/search/SearchPanel.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/SheetWatcher.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/shell/KeyWatcher.h"
#include "app/shell/PreviewPacing.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/vaults/Vaults.h"
#include "core/json/reader.h"
#include "service/zazez_store.h"

namespace shell {

Q_LOGGING_CATEGORY(lcOpenKey, "vovadavare.keys", QtWarningMsg)

namespace {

// The canvas's event properties come as a JSON object; its values keep their JSON types.
Telemetry::Properties eventProperties(const std::string& json) {
  auto parsed = core::json::parse(json);
  if (!parsed) return {};
  auto* object = parsed->if_object();
  return object ? std::move(*object) : Telemetry::Properties();
}

}  // namespace

namespace {

// The current workspace's own fabric, which wins over the one stored for every workspace.
std::optional<std::string> workspaceFabric() {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez || !zazez->current()) return std::nullopt;
  auto value = zazez->workspaces().setting("fabric", zazez->current()->id);
  const std::string* text = value ? value->if_string() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace

ZazezController::ZazezController(Desktop desktop)
    : desktop_(std::move(desktop)),
      settings_(StoredSettings::read(desktop_.defaults, workspaceFabric())),
      escapes_(desktop_.clock),
      canvas_(std::make_unique<canvas::CanvasView>(desktop_.clock)),
      keyWatcher_(std::make_unique<KeyWatcher>(desktop_.keys)),
      hints_(std::make_unique<HintLine>(*this, desktop_.clock)),
      sheets_(std::make_unique<SheetDesk>(*this, desktop_.clock, desktop_.trash, desktop_.zazezFolder)),
      closedUpkeep_(std::make_unique<ClosedUpkeep>(desktop_.clock, desktop_.heap,
                                                   [this] {
                                                     canvas::dropDrawings(canvas_->model);
                                                     look::dropKeychainLayers();
                                                     // Kept only to be written over by the next save.
                                                     sheets_->dropLent();
                                                     // Made again by the next save and reading.
                                                     sheets::SheetEncoder::openSheet().forget();
                                                     services_->dropIdleReaders();
                                                     canvas::Handwriting::forgetPictures();
                                                     (void)sheets_->store().store().drop_kept();
                                                   })),
      openKey_(desktop_.hotKeys, settings_.openKey),
      slide_(std::make_unique<Slide>(*this, desktop_.clock)),
      side_(std::make_unique<SidePanels>(*this, desktop_.clock)),
      exportDesk_(std::make_unique<ExportDesk>(*this)),
      welcome_(std::make_unique<Welcome>(*this, desktop_.windows)),
      layers_(std::make_unique<LayersDesk>(*this)),
      strips_(std::make_unique<Strips>(*this)),
      backdrop_(std::make_unique<DesktopBackdrop>(*this, desktop_.clock)),
      attaching_(std::make_unique<Attaching>(*this, desktop_.clock)),
      services_(std::make_unique<Services>(*this, desktop_.defaults, desktop_.secrets, desktop_.clock)),
      standing_(std::make_unique<Standing>(*this, desktop_.windows)),
      search_(std::make_unique<SearchDesk>(*this, desktop_.trash)) {
  closedUpkeep_->busy = [] { return canvas::Handwriting::anyUnderWay(); };
  closedUpkeep_->settle = [this] {
    // A save leaves the sheet's history decoded; the document reads it again from its encoded
    // blocks when an undo or a merge needs it.
    (void)sheets_->store().store().release_history();
    // Copies of the sheet kept only to be written over by the next save, which makes one again.
    sheets_->dropLent();
    look::dropKeychainLayers();
  };
  closedUpkeep_->unsaved = [this] { return canvasCommands().isDirty(); };
  closedUpkeep_->settleLong = [this] {
    // What the store and the encoder keep of the texts and records last written, only so that the
    // next save writes what changed: it then writes every stroke, as a first save does.
    (void)sheets_->store().store().drop_kept();
    sheets::SheetEncoder::openSheet().forget();
    // The pad costs a whole paper texture to make again: a writer's pause between lines keeps it.
    canvas::dropRestingBitmaps(canvas_->model);
    // Band pictures the next reading would lay new strokes on; it lays them from their tiles.
    canvas::Handwriting::forgetBandPictures();
  };
  startVaults();
  sheets::Pictures::setStoreLookup([this](std::string_view relative) -> std::optional<std::string> {
    auto found = sheets_->store().store().file_path(relative);
    if (!found || !*found) return std::nullopt;
    return **found;
  });
  // A stencil colour out of range is dropped from the defaults at once.
  setStencilColor(settings_.stencilColor);
  // Shut, the panel holds the tool it was left with: every layout takes a pen in hand for the last
  // pen, and a stand-in gel pen would write over the one remembered.
  if (auto remembered = storedTool()) state_.takeTool(remembered);
  if (auto* screen = QGuiApplication::primaryScreen()) {
    ScreenSpace space{static_cast<double>(screen->geometry().height())};
    QRect a = screen->availableGeometry(), g = screen->geometry();
    state_.setFrames(space.fromQt(Rect{double(a.x()), double(a.y()), double(a.width()), double(a.height())}),
                     space.fromQt(Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}));
  }
}

ZazezController::~ZazezController() {
  escapes_.stopGrace();
  desktop_.hotKeys.release();
  // Gone before our members: the export panel holds the export model, and the search panel's
  // application-wide key filter calls back into us while other windows close.
  exportDesk_.reset();
  search_->closeDown();
  // The lookup outlives us otherwise, and a later picture would reach into a freed store.
  sheets::Pictures::setStoreLookup(nullptr);
  // The overlay panel owns the canvas's widget once the panels exist.
  if (panels_) (void)canvas_.release();
}

canvas::CanvasCommands& ZazezController::canvasCommands() { return canvas_->model; }

void ZazezController::keyboardStanding() {
  state_.setHasKeyboard(desktop_.windows.ownsKeyboard());
  auto& model = canvasCommands();
  if (model.hasKeyboard() != state_.hasKeyboard()) {
    model.setHasKeyboard(state_.hasKeyboard());
    canvas_->update();
    model.refreshCursor();
    if (model.hooks().onStandingChanged) model.hooks().onStandingChanged();
  }
  if (slide_->isOpen() && state_.tool()) slide_->keepShownAlpha(state_.hasKeyboard() ? 1.0 : 0.8);
  applyAway();
  refreshRestingLabel();
}

// --- stored settings -------------------------------------------------------------------------

void ZazezController::setLocked(bool locked) {
  settings_.locked = locked;
  desktop_.defaults.setBool("locked", locked);
  Q_EMIT changed();
}

void ZazezController::setWordOutline(bool on) {
  settings_.wordOutline = on;
  desktop_.defaults.setBool("wordOutline", on);
  canvasCommands().redrawAll();
  Q_EMIT changed();
}

void ZazezController::setRestingLabelOn(bool on) {
  settings_.restingLabelOn = on;
  desktop_.defaults.setBool("restingLabel", on);
  refreshRestingLabel();
}

void ZazezController::setPinchInFront(bool on) {
  settings_.pinchInFront = on;
  desktop_.defaults.setBool("pinchInFront", on);
  // Only while the key panel has the keyboard: turned on in the settings window, that one keeps it.
  if (on && slide_->isOpen() && state_.tool() && panels_ && panels_->widget(Panel::key)->isActiveWindow())
    focusKeyPanel();
}

void ZazezController::setOpenKey(OpenKey key) {
  settings_.openKey = key;
  desktop_.defaults.setText("openKey", rawValue(key));
  applyOpenKey();
}

void ZazezController::setOpenOn(OpenOn on) {
  settings_.openOn = on;
  desktop_.defaults.setText("openOn", rawValue(on));
}

void ZazezController::setOpenShortcut(const std::optional<Shortcut>& shortcut) {
  settings_.openShortcut = shortcut;
  if (shortcut)
    desktop_.defaults.setBytes("openShortcut", shortcut->toJson());
  else
    desktop_.defaults.remove("openShortcut");
  applyOpenKey();
}

void ZazezController::setTool(std::optional<DrawingTool> t) {
  state_.takeTool(t);
  if (t) {
    desktop_.defaults.setText("tool", rawValue(*t));
  }
  Q_EMIT changed();
}

void ZazezController::setColor(const look::Colour& colour) {
  settings_.color = colour;
  storeColor(desktop_.defaults, "color", colour, look::inks(settings_.theme));
}

void ZazezController::setStencilColor(const std::optional<look::Colour>& colour) {
  settings_.stencilColor = colour;
  storeColor(desktop_.defaults, "stencilColor", colour, look::inks(settings_.theme));
}

void ZazezController::setStencilFill(std::optional<ShapeFill> fill) {
  settings_.stencilFill = fill;
  if (fill)
    desktop_.defaults.setText("stencilFill", rawValue(*fill));
  else
    desktop_.defaults.remove("stencilFill");
}

void ZazezController::storeSticker(const std::string& id) {
  settings_.stickerID = id;
  desktop_.defaults.setText("sticker", id);
}

void ZazezController::storeStickerGroup(const std::string& name) {
  settings_.stickerGroupID = name;
  desktop_.defaults.setText("stickerGroup", name);
}

void ZazezController::storeControlsPlace(std::optional<Point> place) {
  settings_.controlsPlace = place;
  settings_.controlsMoved = place.has_value();
  if (place)
    desktop_.defaults.setNumbers("controlsPlace", {place->x, place->y});
  else
    desktop_.defaults.remove("controlsPlace");
}

std::optional<DrawingTool> ZazezController::storedTool() const {
  auto raw = desktop_.defaults.text("tool");
  if (!raw) return std::nullopt;
  return toolFromRaw(*raw);
}

// --- hint line -------------------------------------------------------------------------------

void ZazezController::showHint(std::optional<std::string> text, std::optional<std::string> actionTitle,
                               std::function<void()> action) {
  hints_->show(std::move(text), std::move(actionTitle), std::move(action));
}

void ZazezController::runHintAction() { hints_->runAction(); }

// --- small panel states ----------------------------------------------------------------------

std::optional<std::string> ZazezController::openKeyHint() const {
  if (openKey_.taken()) return std::nullopt;
  // Under Wayland our X connection hears keys only while we have the focus: no key is sure to work.
  if (!platform::hearsEveryKey()) return std::nullopt;
  if (isDoubleTap(settings_.openKey) && !keyWatcher_->listening()) return std::nullopt;
  // Read on this keyboard: Alt, not the mac glyph the phrase is written with.
  auto key = phrase(settings_.openKey, settings_.openShortcut);
  if (key) *key = keyGlyphs(*key);
  return key;
}

void ZazezController::refreshRestingLabel() { hints_->refreshResting(); }

void ZazezController::focusKeyPanel() {
  if (!panels_) return;
  panels_->setFrame(Panel::key, {state_.screenFrame().x, state_.screenFrame().y, 1, 1});
  panels_->makeKey(Panel::key);
  state_.setHasKeyboard(true);
  canvasCommands().setHasKeyboard(true);
  applyAway();
}

// --- the open key ----------------------------------------------------------------------------

void ZazezController::applyOpenKey() {
  openKey_.apply(settings_.openKey, settings_.openShortcut, [this] { openKeyPressed(); });
  if (openKey_.taken()) {
    qCInfo(lcOpenKey, "open key taken by another application");
  }
  Q_EMIT changed();
}

void ZazezController::openKeyPressed() {
  qCInfo(lcOpenKey, "open key: %s, openness %f", std::string(rawValue(settings_.openKey)).c_str(),
         slide_->openness());
  if (slide_->openness() > 0.5) {
    if (!state_.tool() && slide_->isOpen())
      pickTool(state_.lastTool() ? state_.lastTool() : DrawingTool::lasso);
    else
      closeZazez();
    return;
  }
  if (settings_.openOn == OpenOn::mouse) followPointerScreen();
  slide_->dropZipDrag();
  slide(1);
}

void ZazezController::flagsChanged(int keyCode, long long flags, double at) {
  canvasCommands().watchReach();
  // With the tools away the sheet hears no keys; holding Ctrl still shows them, as the tour says.
  if (slide_->isOpen() && !state_.hasKeyboard())
    canvasCommands().flagsChanged(flags & flags::shift, flags & flags::control, flags & flags::option,
                                  flags & flags::command);
  if (openKey_.feed(keyCode, flags, at >= 0 ? at : desktop_.clock.now())) openKeyPressed();
}

void ZazezController::watchedKeyDown(int keyCode, bool autoRepeat, long long flags, double at) {
  if (keyCode == 53 && !autoRepeat && !doubleEscape(at, true)) escapeElsewhere();
  if (openKey_.keyDown(keyCode, autoRepeat, flags, at >= 0 ? at : desktop_.clock.now())) openKeyPressed();
}

// --- start -----------------------------------------------------------------------------------

void ZazezController::start() {
  if (panels_) return;
  // The current sheet: the one the workspace showed last, else the blank sheet made at init.
  std::optional<core::Uuid> stored;
  std::optional<std::pair<core::Uuid, std::string>> unopened;
  if (auto* zazez = sheets::ZazezFolder::shared(); zazez && zazez->current())
    if (auto id = zazez->workspaces().setting("currentSheet", zazez->current()->id))
      if (auto text = id->as_string())
        if (auto uuid = core::Uuid::parse(*text)) stored = *uuid;
  startVisitorNotes();
  if (stored)
    if (auto opened = sheets_->openAtStart(*stored); !opened)
      unopened.emplace(*stored, std::move(opened).error());
  if (!stored || sheets_->current().id != *stored) showSheet(sheets_->current());
  sheets_->reload();
  if (unopened) sheets_->unopened(unopened->first, unopened->second);

  ScreenSpace space{state_.visibleFrame().maxY()};
  if (auto* screen = QGuiApplication::primaryScreen()) space.height = screen->geometry().height();
  canvasCommands().setLocked(settings_.locked);
  // Installing shipped packs can take a while: done before any window exists, so the rest of the
  // start, up to listening for the open key, follows the windows at once.
  startStickerLibrary();
  panels_ = std::make_unique<Panels>(desktop_.windows, space, std::unique_ptr<QWidget>(canvas_.get()));
  // The canvas has the screen's size before it is first shown, so a view set or read until then
  // (by an agent, say) is the one the user will see.
  if (state_.screenFrame().w > 0 && state_.screenFrame().h > 0) {
    panels_->setFrame(Panel::overlay, state_.screenFrame());
    canvas_->syncGeometry();
  }
  panels_->setPainter(Panel::zazez, [this](QPainter& p) { look::paintZazezBody(look(), p); });
  panels_->setPainter(Panel::hint, [this](QPainter& p) { hints_->paint(p); });
  // Only the button of the hint line answers a click.
  panels_->onPull(Panel::hint, [this](Panels::Pull pull, Point at) {
    Rect f = panels_->frame(Panel::hint);
    if (pull == Panels::Pull::tap &&
        look::hintButton(look(), QRectF(0, 0, f.w, f.h)).contains(QPointF(at.x - f.x, f.maxY() - at.y)))
      runHintAction();
  });
  panels_->setPainter(Panel::keychain, [this](QPainter& p) { look::drawZipPull(look(), p); });
  panels_->onCompositing([this](bool on) { compositingChanged(on); });
  panels_->onHover(Panel::zazez, [this](bool inside) {
    state_.setHoveringZazez(inside);
    refreshRest();
  });
  panels_->onPull(Panel::keychain, [this](Panels::Pull pull, Point at) {
    if (pull == Panels::Pull::drag) zipDragged(at);
    if (pull == Panels::Pull::release) zipReleased();
    if (pull == Panels::Pull::tap) zipTapped();
  });
  panels_->onMenu(Panel::zazez, [this](Point at) { look::showZazezMenu(look(), at); });
  connect(this, &ZazezController::changed, this, [this] {
    if (!panels_) return;
    panels_->redisplay(Panel::zazez);
    panels_->redisplay(Panel::hint);
  });

  canvasCommands().hooks().onMouseDown = [this](bool command) {
    // A ⌘-press may carry things off the sheet: the open archive drawer stays to take them.
    side_->closeSheets(true, !command);
    side_->showCheatSheet(false);
  };
  canvasCommands().hooks().onWantsKeyboard = [this] { focusKeyPanel(); };
  // Before the view is restored, so the view controls show the zoom the sheet was left at.
  canvasCommands().hooks().onZoomChanged = [this](double zoom) { trackZoom(zoom); };
  restoreSheetView();
  canvasCommands().hooks().onViewChanged = [this](double zoom, QPointF offset) {
    sheets_->rememberView(zoom, offset.x(), offset.y());
  };
  canvasCommands().hooks().onHint = [this](const std::string& text) { showHint(text); };
  canvasCommands().hooks().onWantsTweezers = [this] {
    if (state_.tool() != DrawingTool::lasso) pickTool(DrawingTool::lasso);
  };
  attaching_->start();
  strips_->start();
  startStencils();
  startCardMenu();
  startCitations();

  canvasCommands().hooks().onDirty = [this] { sheets_->scheduleAutosave(); };
  canvasCommands().hooks().onCheatSheet = [this](bool show) { side_->showCheatSheet(show); };
  // The keys the canvas hands on.
  auto& model = canvasCommands();
  model.hooks().onToolKey = [this](const std::string& key) { return toolKey(key); };
  model.hooks().onNextColour = [this](bool backward) { return stepColour(backward); };
  model.hooks().onStepSize = [this](int step) { stepInkSize(step); };
  model.hooks().onTextSize = [this](double size) { textSizeHint(size); };
  model.hooks().onFlip = [this](int direction) { sheets_->flip(direction); };
  model.hooks().onWorkspaceKey = [this](int index) { workspaceByNumber(index); };
  model.hooks().onWorkspaceStep = [this](int direction) { stepWorkspace(direction); };
  model.hooks().onLayers = [this] { toggleLayers(); };
  model.hooks().onNewSheet = [this] { sheets_->newFromCanvas(); };
  model.hooks().onOpenSettings = [this] { openSettings(); };
  model.hooks().onEscape = [this] { putToolAway(); };
  model.hooks().onEscapeTap = [this] { return escapePopover() || doubleEscape(); };
  model.hooks().onSearch = [this] { toggleSearch(); };
  model.hooks().onImport = [this] { services_->importPanel().toggle(); };
  model.hooks().onExport = [this] { exportDesk_->toggle(); };
  model.hooks().onOpenSheet = [this](const std::string& link) { openLink(link); };
  model.hooks().onSaveBibTeX = [this](const std::string& text) { saveBibTeX(text); };
  model.hooks().onShowInZotero = [this](const std::string& key) { services_->showInZotero(key); };
  model.hooks().onZoteroDrop = [this](const std::string& text, std::optional<int> count, QPointF at) {
    return services_->zoteroDrop(text, count, at);
  };
  model.hooks().onSaveToReader = [this](const QUrl& link, std::optional<std::string> title) {
    services_->saveToReader(link.toString().toStdString(), title);
  };
  model.hooks().readwiseReady = [this] { return services_->readerReady(); };
  // The core's one citation per source, for the menu's citation items and copies.
  model.hooks().citationTexts = [](const std::vector<sheets::SheetImage>& pictures) {
    auto found = exporting::citations(pictures);
    return found ? std::move(*found) : std::vector<std::string>{};
  };
  model.hooks().onSound = [](const std::string& effect) { Sounds::play(effect, 0, 1); };
  model.hooks().onEvent = [](const std::string& event, const std::string& properties) {
    Telemetry::send(event, eventProperties(properties));
  };
  model.hooks().onNoteColour = [this](const QColor& c) {
    takeNoteColour({c.redF(), c.greenF(), c.blueF(), c.alphaF()});
  };
  sheets_->watch();

  keyWatcher_->onKeyDown = [this](int code, bool repeat, long long flags, double at) {
    watchedKeyDown(code, repeat, flags, at);
  };
  keyWatcher_->onFlagsChanged = [this](int code, long long flags, double at) {
    flagsChanged(code, flags, at);
  };
  keyWatcher_->start();
  // Told of the reach key's changes, the canvas need not poll for it.
  canvasCommands().setReachKeyTold(keyWatcher_->listening());
  watchLocally();
  applyOpenKey();
  standing_->start();

  panels_->setKeyTarget(canvas_.get());
  // The bead chain, the reactions and the theme views' pointer handling.
  look().install();

  panels_->setFrame(Panel::zazez, zazezFrame());
  panels_->orderFront(Panel::zazez);
  placeEdgePieces();
  arrangePanels();
  startSidePanels();
  startEdgeViews();
  search_->start();

  standing_->watchScreens();
  // The start read the sheet and made every window: shut, it hands back what that left over.
  closedUpkeep_->closing();
  closedUpkeep_->openness(slide_->openness());
}

std::vector<std::string> ZazezController::openKeyCaps() const {
  auto both = [](const std::string& cap) { return std::vector<std::string>{cap, cap}; };
  switch (settings_.openKey) {
    case OpenKey::option:
      return both(keyGlyphs("⌥"));
    case OpenKey::rightCommand:
      return both("right " + keyGlyphs("⌘"));
    case OpenKey::control:
      return both(keyGlyphs("⌃"));
    case OpenKey::backtick:
      return both("`");
    case OpenKey::optionSpace:
      return {keyGlyphs("⌥"), "space"};
    case OpenKey::custom:
      return {settings_.openShortcut ? keyGlyphs(settings_.openShortcut->label) : std::string("off")};
    case OpenKey::off:
      return {"off"};
  }
  return {"off"};
}

}  // namespace shell
