// What the controller gives the subsystems it wires, so that none of them needs to know it: each
// is handed the parts of the zazez it reads and the operations it asks for.
#include "app/account/AccountStore.h"
#include "app/agent/AgentNeeds.h"
#include "app/canvas/CanvasView.h"
#include "app/importing/ImportPanel.h"
#include "app/look/LookState.h"
#include "app/panels/PanelNeeds.h"
#include "app/settings/SettingsNeeds.h"
#include "app/shell/EdgeViews.h"
#include "app/shell/ZazezController.h"

namespace shell {

// Builds the bundles through which the agent, the look, the panels and the settings reach the
// controller. Most entries are lambdas that capture this and ask the owning part when called, so a
// reader sees the state of that moment and not of the time the bundle was built. For the same
// reason a bundle must not be called once the controller is gone. Settings go out as a const
// reference, so a subsystem changes them by asking for an operation. look() is where lookNeeds is
// put to use, when the look's state is first made.
agent::AgentNeeds ZazezController::agentNeeds() {
  // Designated initialisers have to follow the order in which the struct declares its members, so
  // a new entry goes at the place the declaration gives it, here and in the other bundles.
  return {
      .owner = this,
      .clock = desktop_.clock,
      .settings = [this]() -> const StoredSettings& { return settings_; },
      .canvas = [this]() -> canvas::CanvasEditing& { return canvas_->model; },
      .store = [this]() -> sheets::SheetStore& { return store(); },
      .sheetOnScreen = [this] { return sheets_->current().id; },
      .canvasSheet = [this] { return canvasSheet(); },
      .saveSheet = [this] { saveSheet(); },
      .saveAside = [this] { saveSheet(Saving::autosave); },
      .openSheet = [this](const sheets::Uuid& id) { openSheet(id); },
      .openSheetAside =
          [this](const sheets::Uuid& id, std::function<void(std::optional<std::string>)> done) {
            // done was taken by value and is moved on, so the opening owns the callback and can
            // answer after this lambda has returned.
            sheets().openAside(id, std::move(done));
          },
      .newSheet = [this] { newSheetFromCanvas(); },
      .deleteSheet = [this](const sheets::Uuid& id) { return deleteSheet(id); },
      .openWorkspace = [this](const core::Uuid& id) { openWorkspace(id); },
      .reveal = [this] { reveal(); },
      .onLeavingSheet =
          [this](QObject* context, std::function<void()> then) {
            // Qt ties the connection to context: when that object is destroyed the connection goes
            // with it, so then is not run for a listener that no longer exists. The subscriber
            // therefore has to pass an object that lives as long as its callback may run.
            connect(this, &ZazezController::leavingSheet, context, std::move(then));
          },
  };
}

// Nothing inside the lambdas runs while the bundle is built, so parts such as slide_, side_ or
// hints_ need only exist when their reader is first called. The defaults and the onQuit hook are
// different: they are read from the controller right here, so they must be in place before the
// look is first asked for.
look::LookNeeds ZazezController::lookNeeds() {
  // Where a lambda spells out a reference as its return type, as for settings, hint and stateTag,
  // the caller reads the value in place. Without that type the lambda would return a copy, so keep
  // it when adding a reader of this kind.
  return {
      .owner = this,
      .defaults = desktop_.defaults,
      .panels = [this] { return panels(); },
      .settings = [this]() -> const StoredSettings& { return settings_; },
      .place = [this] { return place(); },
      .openness = [this] { return slide_->openness(); },
      .isOpen = [this] { return slide_->isOpen(); },
      .tool = [this] { return state_.tool(); },
      .attaching = [this] { return state_.attaching(); },
      .handOut = [this] { return state_.handOut(); },
      .showingSheets = [this] { return side_->showingSheets(); },
      .cheatSheetShown = [this] { return side_->cheatSheetShown(); },
      .hasSelection = [this] { return canvasCommands().hasSelection(); },
      .oneCardPicked = [this] { return canvasCommands().pickedThing().has_value(); },
      .viewerOpen = [this] { return canvasCommands().overlayOpen(); },
      .hint = [this]() -> const std::optional<std::string>& { return hints_->text(); },
      .stateTag = [this]() -> const std::optional<std::string>& { return hints_->stateTag(); },
      .restingLabel = [this]() -> const std::optional<std::string>& { return hints_->restingLabel(); },
      .hintActionTitle =
          [this] {
            // Only the title leaves the controller, for drawing the button; the action itself
            // stays with hints_. No action gives no title.
            const auto& action = hints_->action();
            return action ? std::optional(action->title) : std::nullopt;
          },
      .openKeyHint = [this] { return openKeyHint(); },
      .sheetOnScreen = [this] { return sheets_->current().id; },
      .changed = [this] { Q_EMIT changed(); },
      .showHint =
          [this](std::optional<std::string> text, std::optional<std::string> actionTitle,
                 std::function<void()> action) {
            // The three arguments came by value and are moved on, so the text and the callback are
            // not copied a second time.
            showHint(std::move(text), std::move(actionTitle), std::move(action));
          },
      .pickTool = [this](std::optional<DrawingTool> wanted) { pickTool(wanted); },
      .pickPen = [this](const look::Colour& colour) { pickPen(colour); },
      .addNote = [this] { addNote(); },
      .attach = [this] { attach(); },
      .takeNoteColour = [this](const look::Colour& colour) { takeNoteColour(colour); },
      .zipDragged = [this](Point pointer) { zipDragged(pointer); },
      .zipReleased = [this] { zipReleased(); },
      .zipTapped = [this] { zipTapped(); },
      .slideFromMenu = [this](double target) { slideFromMenu(target); },
      .showImport = [this](importing::Source source) { services_->importPanel().show(source); },
      .newSheet = [this] { newSheetFromCanvas(); },
      .openSheets = [this] { openSheets(); },
      .closeSheets = [this](bool remember) { closeSheets(remember); },
      .clearSheet = [this] { clearSheet(); },
      .toggleLock = [this] { toggleLock(); },
      .deleteSheet = [this](const sheets::Uuid& id) { deleteSheet(id); },
      .saveSheet = [this] { saveSheet(); },
      .addPadMenu = [this](QMenu& into) { addPadMenu(into, *this); },
      .openWorkspace = [this](const core::Uuid& id) { openWorkspace(id); },
      .addWorkspace = [this] { addWorkspace(); },
      .openSettings = [this](std::optional<settings::Section> section) { openSettings(section); },
      .changeTheme = [this](ZazezTheme theme) { changeTheme(theme); },
      .changeFabric = [this](look::Fabric fabric) { changeFabric(fabric); },
      .changeCharm = [this](look::CharmKind charm) { changeCharm(charm); },
      .onQuit = standIns_.onQuit,
  };
}

// The panels get readers for geometry and openness and a single operation, a line of text for the
// hint. visibleFrame has no spelled-out return type, so each call gives a copy of the frame, which
// stays as it was if the screen changes later; ask again instead of keeping it.
PanelNeeds ZazezController::panelNeeds() {
  return {
      .owner = this,
      .clock = desktop_.clock,
      .panels = [this] { return panels(); },
      .settings = [this]() -> const StoredSettings& { return settings_; },
      .openness = [this] { return slide_->openness(); },
      .isOpen = [this] { return slide_->isOpen(); },
      .visibleFrame = [this] { return state_.visibleFrame(); },
      .hint = [this](const std::string& text) { showHint(text); },
  };
}

look::LookState& ZazezController::look() {
  // No member holds the look's state: it is found among the direct children by its type and object
  // name together. The name here has to match the one the object carries, or the lookup misses it.
  if (auto* made = findChild<look::LookState*>(QStringLiteral("look::LookState"), Qt::FindDirectChildrenOnly))
    return *made;
  // Reached when no such child is found. lookNeeds() names this controller as owner, and later
  // calls count on finding the new object among the controller's children.
  return *new look::LookState(lookNeeds());
}

// The settings never write settings_ themselves. A change goes through an operation such as
// changeFabric, which updates the field, stores the default and emits changed if the value
// differs, so the other views follow along with the window that asked.
settings::SettingsNeeds ZazezController::settingsNeeds() {
  // accounts searches the direct children at each call and gives null while there is no account
  // store, so its caller has to test the pointer. web hands out a plain pointer whose ownership
  // stays with standIns_.
  return {
      .owner = this,
      .defaults = desktop_.defaults,
      .clock = desktop_.clock,
      .settings = [this]() -> const StoredSettings& { return settings_; },
      .onChanged =
          [this](QObject* context, std::function<void()> then) {
            // changed is a broad signal: arrangePanels and a refreshed layer list emit it too. The
            // callback may thus run often with no setting altered, and should compare or simply
            // redraw. As with onLeavingSheet, the connection ends with context.
            connect(this, &ZazezController::changed, context, std::move(then));
          },
      .changeTheme = [this](ZazezTheme theme) { changeTheme(theme); },
      .changeFabric = [this](look::Fabric fabric) { changeFabric(fabric); },
      .changeCharm = [this](look::CharmKind charm) { changeCharm(charm); },
      .changeSize = [this](ZazezSize size) { changeSize(size); },
      .setInkSize = [this](InkSize size) { setInkSize(size); },
      .setWordOutline = [this](bool on) { setWordOutline(on); },
      .setPinchInFront = [this](bool on) { setPinchInFront(on); },
      .setRestingLabelOn = [this](bool on) { setRestingLabelOn(on); },
      .setOpenKey = [this](OpenKey key) { setOpenKey(key); },
      .setOpenOn = [this](OpenOn on) { setOpenOn(on); },
      .setOpenShortcut = [this](const std::optional<Shortcut>& shortcut) { setOpenShortcut(shortcut); },
      .setRecordingShortcut = [this](bool recording) { setRecordingShortcut(recording); },
      .openKeyTaken = [this] { return openKey_.taken(); },
      .askListenPermission = [this](const std::string& where) { askListenPermission(where); },
      .alert = [this](const Alert& a) { return alert(a); },
      .chosenFolder = [this](const std::string& message) { return chosenFolder(message); },
      .askPassword = [this](const PasswordPrompt& prompt) { return askPassword(prompt); },
      .chooseFolder = standIns_.chooseFolder,
      .showInFileManager = standIns_.showInFileManager,
      .screens = standIns_.screens,
      .stepBack = [this] { stepBack(); },
      .openWorkspace = [this](const core::Uuid& id) { openWorkspace(id); },
      .revealWorkspace = [this](const sheets::Workspace& workspace) { revealWorkspace(workspace); },
      .addWorkspace = [this] { addWorkspace(); },
      .moveWorkspace = [this] { moveWorkspace(); },
      .store = [this]() -> sheets::SheetStore& { return store(); },
      .outside = [this]() -> services::Outside& { return outside(); },
      .vaults = [this]() -> vaults::Vaults& { return vaults(); },
      .accounts = [this] { return findChild<account::AccountStore*>(QString(), Qt::FindDirectChildrenOnly); },
      .web = [this] { return standIns_.web.get(); },
      .showWelcomeTour = [this] { showWelcomeTour(); },
  };
}

}  // namespace shell
