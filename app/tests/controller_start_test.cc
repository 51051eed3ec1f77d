// What the start joins up: every canvas closure and case hook reaches its operation, every need
// of the look, the settings and the agent is set, the case's tools and pads act on the canvas, N
// makes a note that takes the words typed next, files handed over are added, and the panel menu
// reaches every command.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "app/agent/AgentNeeds.h"
#include "app/canvas/CanvasView.h"
#include "app/importing/ImportPanel.h"
#include "app/look/LookState.h"
#include "app/look/ToolStrip.h"
#include "app/look/ZazezMenu.h"
#include "app/settings/SettingsNeeds.h"
#include "app/settings/SettingsWindow.h"
#include "app/standins/StandIns.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace controller_start_test {

namespace fs = std::filesystem;

// The fixture builds and starts a controller on a fixed-size canvas, and the tests then drive it
// through the hooks, needs, slots and menu items that a user's action would go through. Effects
// are read back from the controller's state, the current hint text and the recorded events. Many
// tests run a table of cases in order on one controller, so a later row can depend on what an
// earlier one left behind. Animations and delays follow the fixture's clock, so a test moves that
// clock on before it reads a state that takes time to settle.
class StartedController : public shelltest::ShellFixture {
 protected:
  // The order matters: make() has to come before anything that uses zazez, and model() reaches the
  // canvas through zazez. The canvas gets a size of its own here, 800 by 600, so the tests don't
  // depend on a window being laid out.
  StartedController() {
    make();
    zazez->start();
    model().setBounds(QSizeF(800, 600));
  }
  canvas::CanvasModel& model() { return zazez->canvas().model; }
  // No hint reads as an empty string, so a test can compare the text directly without first
  // checking that a hint is there.
  std::string hint() const { return zazez->hintLine().text().value_or(""); }
  // True when a recorded event starts with the given words: rfind with position 0 can match only
  // at the beginning. "sheet_created" therefore matches whatever fields follow it, while the same
  // words in the middle of an event don't count. Events pile up until they are cleared, so a test
  // that wants proof of one action clears them just before it.
  bool heard(const std::string& event) const {
    for (const auto& e : events)
      if (e.rfind(event, 0) == 0) return true;
    return false;
  }
  // Notes are strokes with a note value set, so plain ink isn't counted; has_value() adds 0 or 1
  // for each stroke.
  size_t notes() {
    size_t n = 0;
    for (const auto& s : model().strokes()) n += s.note.has_value();
    return n;
  }
  // Does nothing when no chooser is open, so the table loops can call it after each row without
  // knowing which row opened one.
  void closeChooser() {
    if (zazez->attacher().chooser()) zazez->attacher().chooser()->reject();
  }
};

// Each row calls one hook and then checks a visible effect of it. The rows share one controller
// and their order counts: the cheat sheet is shown by one row and hidden by the mouse press in the
// next, and the double Escape comes last because it closes the panel that the table started with.
TEST_F(StartedController, EveryCanvasClosureReachesItsOperation) {
  auto& m = model();
  struct Case {
    const char* name;
    const char* owner;  // the part whose operation it reaches
    // Worked out while the table is built, before any row has run, so it tells whether the start
    // itself set the hook.
    bool set;
    std::function<void()> call;
    std::function<bool()> reached;
  };
  const std::vector<Case> cases = {
      {"onZoomChanged", "ZazezController", bool(m.hooks().onZoomChanged),
       [&] { m.hooks().onZoomChanged(1.5); }, [&] { return zazez->state().zoomPercent() == 150; }},
      {"onPassThrough", "SidePanels", bool(m.hooks().onPassThrough), [&] { m.hooks().onPassThrough(); },
       [&] { return zazez->side().passingThrough(); }},
      {"onNoteColour", "ZazezController", bool(m.hooks().onNoteColour),
       [&] { m.hooks().onNoteColour(QColor::fromRgbF(0.7f, 0.9f, 0.8f)); },
       [&] { return zazez->settings().noteColor.g > 0.89 && zazez->settings().noteColor.g < 0.91; }},
      {"onSearch", "SearchDesk", bool(m.hooks().onSearch), [&] { m.hooks().onSearch(); },
       [&] { return zazez->searchDesk().showing(); }},
      {"onImport", "importing::ImportPanel (held by Services)", bool(m.hooks().onImport),
       [&] { m.hooks().onImport(); },
       [&] { return zazez->services().importer() && zazez->services().importer()->showing(); }},
      {"onExport", "ExportDesk", bool(m.hooks().onExport), [&] { m.hooks().onExport(); },
       [&] { return zazez->exportDesk().showing(); }},
      {"onOpenSettings", "settings::SettingsWindow", bool(m.hooks().onOpenSettings),
       [&] { m.hooks().onOpenSettings(); },
       [&] { return zazez->settingsWindow() && zazez->settingsWindow()->window().isVisible(); }},
      {"onLayers", "LayersDesk", bool(m.hooks().onLayers), [&] { m.hooks().onLayers(); },
       [&] { return zazez->showingLayers(); }},
      {"onStepFill", "ZazezController (set by Strips)", bool(m.hooks().onStepFill),
       [&] { m.hooks().onStepFill(); }, [&] { return zazez->settings().stencilFill == ShapeFill::hatch; }},
      {"onShowInZotero", "Services", bool(m.hooks().onShowInZotero),
       [&] { m.hooks().onShowInZotero("ABCD1234"); },
       [&] { return hint() == "Zotero isn't on this computer · get it at zotero.org"; }},
      {"onSaveToReader", "Services", bool(m.hooks().onSaveToReader),
       [&] { m.hooks().onSaveToReader(QUrl("https://example.org/a"), std::nullopt); },
       [&] { return hint() == "Add your Readwise key in Settings"; }},
      {"onZoteroDrop", "Services", bool(m.hooks().onZoteroDrop),
       [&] {
         // The onImport row has already opened an importer. This row hands Services a new panel,
         // built from its own import needs and a default ImportHost, before the drop.
         zazez->services().setImportPanel(
             new importing::ImportPanel(zazez->services().importNeeds(), importing::ImportHost{}));
         // The hook's return value is checked as well as the hint: the drop counts as taken even
         // though Zotero gives no answer, and the citation still lands on the sheet.
         EXPECT_TRUE(m.hooks().onZoteroDrop("Ann (2020)", 1, QPointF(0, 0)));
       },
       [&] { return hint() == "Its citation is on the sheet · Zotero didn't answer"; }},
      {"onOpenSheet", "ZazezController", bool(m.hooks().onOpenSheet),
       [&] { m.hooks().onOpenSheet("vovadavare://open?sheet=" + core::Uuid::random().to_string()); },
       [&] { return hint() == "That sheet isn't here any more"; }},
      {"onSaveBibTeX", "ExportDesk", bool(m.hooks().onSaveBibTeX),
       [&] { m.hooks().onSaveBibTeX("@misc{a}"); }, [&] { return heard("exported format=bibtex to=file"); }},
      {"onTextSize", "ZazezController", bool(m.hooks().onTextSize), [&] { m.hooks().onTextSize(20); },
       [&] { return hint().rfind("Text size · 20", 0) == 0; }},
      {"onImagesAdded", "ZazezController (set by Attaching)", bool(m.hooks().onImagesAdded),
       [&] { m.hooks().onImagesAdded(0); },
       [&] { return hint() == "Nothing to paste · copy an image first"; }},
      {"onHint", "HintLine", bool(m.hooks().onHint), [&] { m.hooks().onHint("from the canvas"); },
       [&] { return hint() == "from the canvas"; }},
      {"onAutoGrouped", "Attaching", bool(m.hooks().onAutoGrouped), [&] { m.hooks().onAutoGrouped("note"); },
       [&] { return hint().rfind("Grouped with the note", 0) == 0; }},
      {"onStepSize", "ZazezController", bool(m.hooks().onStepSize), [&] { m.hooks().onStepSize(1); },
       [&] { return zazez->settings().inkSize == InkSize::bold; }},
      {"onPickShape", "ZazezController (set by Strips)", bool(m.hooks().onPickShape),
       [&] { m.hooks().onPickShape(2); },
       [&] { return zazez->settings().stencilShape == StencilShape::circle; }},
      {"onToolKey", "ZazezController", bool(m.hooks().onToolKey),
       [&] { EXPECT_TRUE(m.hooks().onToolKey("e")); },
       [&] { return zazez->state().tool() == DrawingTool::eraser; }},
      {"onWantsTweezers", "ZazezController", bool(m.hooks().onWantsTweezers),
       [&] { m.hooks().onWantsTweezers(); }, [&] { return zazez->state().tool() == DrawingTool::lasso; }},
      {"onNextColour", "ZazezController", bool(m.hooks().onNextColour),
       [&] {
         // The row before left the tweezers in hand, so this takes the gel pen up and doesn't put
         // it away. It also gives the onEscape row that follows a tool to drop, without which its
         // check for no tool would prove nothing.
         zazez->pickTool(DrawingTool::gelPen);
         EXPECT_TRUE(m.hooks().onNextColour(false));
       },
       [&] { return zazez->settings().color != look::inks(zazez->settings().theme).front(); }},
      {"onEscape", "ZazezController", bool(m.hooks().onEscape), [&] { m.hooks().onEscape(); },
       [&] { return !zazez->state().tool(); }},
      {"onWantsKeyboard", "ZazezController", bool(m.hooks().onWantsKeyboard),
       [&] { m.hooks().onWantsKeyboard(); }, [&] { return zazez->state().hasKeyboard(); }},
      {"onCheatSheet", "SidePanels", bool(m.hooks().onCheatSheet), [&] { m.hooks().onCheatSheet(true); },
       [&] { return zazez->side().cheatSheetShown(); }},
      {"onMouseDown", "SidePanels", bool(m.hooks().onMouseDown), [&] { m.hooks().onMouseDown(false); },
       [&] { return !zazez->side().cheatSheetShown() && !zazez->side().showingSheets(); }},
      {"onNewSheet", "SheetDesk", bool(m.hooks().onNewSheet), [&] { m.hooks().onNewSheet(); },
       [&] { return heard("sheet_created") && hint().rfind("New sheet", 0) == 0; }},
      {"onFlip", "SheetDesk", bool(m.hooks().onFlip), [&] { m.hooks().onFlip(1); },
       [&] { return heard("sheet_flipped"); }},
      {"onAttach", "Attaching", bool(m.hooks().onAttach), [&] { m.hooks().onAttach(); },
       [&] { return zazez->state().attaching(); }},
      {"onEscapeTap", "EscapeTaps (through ZazezController::doubleEscape)", bool(m.hooks().onEscapeTap),
       [&] {
         // One Escape isn't enough, so the first tap answers false. The second comes 0.2 seconds
         // later, inside the double-tap time, and answers true.
         EXPECT_FALSE(m.hooks().onEscapeTap());
         clock.advance(0.2);
         EXPECT_TRUE(m.hooks().onEscapeTap());
       },
       [&] {
         // The panel slides shut over time, so the clock runs 2 seconds before the check reads
         // whether it is open.
         clock.advance(2);
         return !zazez->slider().isOpen();
       }},
  };
  // The rows start from an open panel with a pen in hand. The onEscapeTap row needs the open
  // panel, since it checks that the panel has closed.
  open();
  zazez->setTool(DrawingTool::gelPen);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " → " + c.owner);
    // An assertion, not an expectation: the next step calls the hook, so the test has to stop here
    // if it was never set.
    ASSERT_TRUE(c.set);
    // Cleared for each row, so that heard() can't be satisfied by an event from an earlier row,
    // such as a sheet made or flipped before.
    events.clear();
    c.call();
    EXPECT_TRUE(c.reached());
    closeChooser();
  }
  // Set, though what they reach shows only with a library, a workspace or a published sheet.
  const std::tuple<const char*, const char*, bool> alsoSet[] = {
      {"onPickSticker", "Strips", bool(m.hooks().onPickSticker)},
      {"onStepSticker", "ZazezController", bool(m.hooks().onStepSticker)},
      {"onWorkspaceKey", "ZazezController", bool(m.hooks().onWorkspaceKey)},
      {"onWorkspaceStep", "ZazezController", bool(m.hooks().onWorkspaceStep)},
      {"onDirty", "SheetDesk", bool(m.hooks().onDirty)},
      {"onStandingChanged", "ZazezController (set by Attaching)", bool(m.hooks().onStandingChanged)},
      {"onNewSources", "Attaching", bool(m.hooks().onNewSources)},
      {"onViewChanged", "SheetDesk", bool(m.hooks().onViewChanged)},
      {"onStickVisitorNote", "ZazezController", bool(m.hooks().onStickVisitorNote)},
      {"onRemoveVisitorNote", "ZazezController", bool(m.hooks().onRemoveVisitorNote)},
      {"onOpenedOutside", "ZazezController", bool(m.hooks().onOpenedOutside)},
      {"onSound", "ZazezController", bool(m.hooks().onSound)},
      {"onEvent", "ZazezController", bool(m.hooks().onEvent)},
      {"fileOpener", "Attaching", m.fileOpener() != nullptr},
      {"movieFrames", "Attaching", m.movieFrames() != nullptr},
  };
  // Expectations carry on after a failure, so one run names every hook in this list that is unset.
  for (const auto& [name, owner, set] : alsoSet) EXPECT_TRUE(set) << name << " → " << owner;
}

// Every closure the controller hands the look, the settings and the agent is set (a field left
// out of the wiring would be an empty call), and each kind reaches the controller's own state.
TEST_F(StartedController, EveryNeedOfTheLookTheSettingsAndTheAgentIsSet) {
  // The three sets of needs are asked for once and used for the whole test. The closures called
  // further down must therefore follow the controller as it changes, as the sheet id does after
  // newSheet().
  auto look = zazez->lookNeeds();
  auto shop = zazez->settingsNeeds();
  auto agent = zazez->agentNeeds();
  // One row for each closure, with its state read as the table is built. A field added to one of
  // these structs is checked only once it has a row here.
  const std::tuple<const char*, const char*, bool> needs[] = {
      {"LookNeeds", "panels", bool(look.panels)},
      {"LookNeeds", "settings", bool(look.settings)},
      {"LookNeeds", "place", bool(look.place)},
      {"LookNeeds", "openness", bool(look.openness)},
      {"LookNeeds", "isOpen", bool(look.isOpen)},
      {"LookNeeds", "tool", bool(look.tool)},
      {"LookNeeds", "attaching", bool(look.attaching)},
      {"LookNeeds", "handOut", bool(look.handOut)},
      {"LookNeeds", "showingSheets", bool(look.showingSheets)},
      {"LookNeeds", "cheatSheetShown", bool(look.cheatSheetShown)},
      {"LookNeeds", "hasSelection", bool(look.hasSelection)},
      {"LookNeeds", "hint", bool(look.hint)},
      {"LookNeeds", "stateTag", bool(look.stateTag)},
      {"LookNeeds", "restingLabel", bool(look.restingLabel)},
      {"LookNeeds", "hintActionTitle", bool(look.hintActionTitle)},
      {"LookNeeds", "openKeyHint", bool(look.openKeyHint)},
      {"LookNeeds", "sheetOnScreen", bool(look.sheetOnScreen)},
      {"LookNeeds", "changed", bool(look.changed)},
      {"LookNeeds", "showHint", bool(look.showHint)},
      {"LookNeeds", "pickTool", bool(look.pickTool)},
      {"LookNeeds", "pickPen", bool(look.pickPen)},
      {"LookNeeds", "addNote", bool(look.addNote)},
      {"LookNeeds", "attach", bool(look.attach)},
      {"LookNeeds", "takeNoteColour", bool(look.takeNoteColour)},
      {"LookNeeds", "zipDragged", bool(look.zipDragged)},
      {"LookNeeds", "zipReleased", bool(look.zipReleased)},
      {"LookNeeds", "zipTapped", bool(look.zipTapped)},
      {"LookNeeds", "slideFromMenu", bool(look.slideFromMenu)},
      {"LookNeeds", "showImport", bool(look.showImport)},
      {"LookNeeds", "newSheet", bool(look.newSheet)},
      {"LookNeeds", "openSheets", bool(look.openSheets)},
      {"LookNeeds", "closeSheets", bool(look.closeSheets)},
      {"LookNeeds", "clearSheet", bool(look.clearSheet)},
      {"LookNeeds", "toggleLock", bool(look.toggleLock)},
      {"LookNeeds", "deleteSheet", bool(look.deleteSheet)},
      {"LookNeeds", "saveSheet", bool(look.saveSheet)},
      {"LookNeeds", "addPadMenu", bool(look.addPadMenu)},
      {"LookNeeds", "openWorkspace", bool(look.openWorkspace)},
      {"LookNeeds", "addWorkspace", bool(look.addWorkspace)},
      {"LookNeeds", "openSettings", bool(look.openSettings)},
      {"LookNeeds", "changeTheme", bool(look.changeTheme)},
      {"LookNeeds", "changeFabric", bool(look.changeFabric)},
      {"LookNeeds", "changeCharm", bool(look.changeCharm)},
      {"SettingsNeeds", "settings", bool(shop.settings)},
      {"SettingsNeeds", "onChanged", bool(shop.onChanged)},
      {"SettingsNeeds", "changeTheme", bool(shop.changeTheme)},
      {"SettingsNeeds", "changeFabric", bool(shop.changeFabric)},
      {"SettingsNeeds", "changeCharm", bool(shop.changeCharm)},
      {"SettingsNeeds", "changeSize", bool(shop.changeSize)},
      {"SettingsNeeds", "setInkSize", bool(shop.setInkSize)},
      {"SettingsNeeds", "setWordOutline", bool(shop.setWordOutline)},
      {"SettingsNeeds", "setPinchInFront", bool(shop.setPinchInFront)},
      {"SettingsNeeds", "setRestingLabelOn", bool(shop.setRestingLabelOn)},
      {"SettingsNeeds", "setOpenKey", bool(shop.setOpenKey)},
      {"SettingsNeeds", "setOpenOn", bool(shop.setOpenOn)},
      {"SettingsNeeds", "setOpenShortcut", bool(shop.setOpenShortcut)},
      {"SettingsNeeds", "setRecordingShortcut", bool(shop.setRecordingShortcut)},
      {"SettingsNeeds", "openKeyTaken", bool(shop.openKeyTaken)},
      {"SettingsNeeds", "askListenPermission", bool(shop.askListenPermission)},
      {"SettingsNeeds", "alert", bool(shop.alert)},
      {"SettingsNeeds", "chosenFolder", bool(shop.chosenFolder)},
      {"SettingsNeeds", "askPassword", bool(shop.askPassword)},
      {"SettingsNeeds", "stepBack", bool(shop.stepBack)},
      {"SettingsNeeds", "openWorkspace", bool(shop.openWorkspace)},
      {"SettingsNeeds", "revealWorkspace", bool(shop.revealWorkspace)},
      {"SettingsNeeds", "addWorkspace", bool(shop.addWorkspace)},
      {"SettingsNeeds", "moveWorkspace", bool(shop.moveWorkspace)},
      {"SettingsNeeds", "store", bool(shop.store)},
      {"SettingsNeeds", "outside", bool(shop.outside)},
      {"SettingsNeeds", "vaults", bool(shop.vaults)},
      {"SettingsNeeds", "accounts", bool(shop.accounts)},
      {"SettingsNeeds", "web", bool(shop.web)},
      {"SettingsNeeds", "showWelcomeTour", bool(shop.showWelcomeTour)},
      {"AgentNeeds", "settings", bool(agent.settings)},
      {"AgentNeeds", "canvas", bool(agent.canvas)},
      {"AgentNeeds", "store", bool(agent.store)},
      {"AgentNeeds", "sheetOnScreen", bool(agent.sheetOnScreen)},
      {"AgentNeeds", "canvasSheet", bool(agent.canvasSheet)},
      {"AgentNeeds", "saveSheet", bool(agent.saveSheet)},
      {"AgentNeeds", "openSheet", bool(agent.openSheet)},
      {"AgentNeeds", "newSheet", bool(agent.newSheet)},
      {"AgentNeeds", "deleteSheet", bool(agent.deleteSheet)},
      {"AgentNeeds", "openWorkspace", bool(agent.openWorkspace)},
      {"AgentNeeds", "reveal", bool(agent.reveal)},
      {"AgentNeeds", "onLeavingSheet", bool(agent.onLeavingSheet)},
  };
  for (const auto& [of, name, set] : needs) EXPECT_TRUE(set) << of << "." << name;

  // Addresses are compared, not values. A closure that returned a copy would hold equal settings
  // now but miss later changes, and writes to the copy would never reach the controller.
  EXPECT_EQ(&look.settings(), &zazez->settings());
  EXPECT_EQ(&shop.settings(), &zazez->settings());
  EXPECT_EQ(&agent.canvas(), &model());
  EXPECT_EQ(&agent.store(), &zazez->store());
  EXPECT_EQ(look.panels(), zazez->panels());
  // The change goes in through the look's closure and is read from the controller, which shows
  // that the closure acts on the real settings and isn't merely set.
  look.changeTheme(ZazezTheme::pixel);
  EXPECT_EQ(zazez->settings().theme, ZazezTheme::pixel);
  shop.setWordOutline(!zazez->settings().wordOutline);
  EXPECT_EQ(zazez->settings().wordOutline, shop.settings().wordOutline);
  auto before = agent.sheetOnScreen();
  EXPECT_EQ(before, zazez->sheets().current().id);
  // The id is taken before the new sheet is made and read again afterwards. It has to differ from
  // the old one and also match the controller's current sheet, so the agent and the screen can't
  // drift apart.
  agent.newSheet();
  EXPECT_NE(agent.sheetOnScreen(), before);
  EXPECT_EQ(agent.sheetOnScreen(), zazez->sheets().current().id);
  int changes = 0;
  QObject context;
  // The listener is registered through the settings' needs but set off through the look's, so this
  // shows that both share one signal. The count must be exactly 1: 0 would mean they aren't
  // joined, and 2 that a change is announced twice.
  shop.onChanged(&context, [&] { ++changes; });
  look.changed();
  EXPECT_EQ(changes, 1);
}

// Slots work as toggles: picking the slot of the tool in hand puts it away. The canvas pen is
// checked rather than only the controller's state, because the canvas is what draws.
TEST_F(StartedController, TheCasePicksToolsOnTheCanvasAndPutsTheHeldOneAway) {
  open();
  auto& picks = zazez->look().picks;
  // The palette depends on the theme. The slot name's number is an index into it, so "pen2" takes
  // palette[2], the third ink counting from zero.
  auto palette = look::inks(zazez->settings().theme);
  zazez->setTool(DrawingTool::pencil);
  zazez->arrangePanels();

  look::pickSlot(picks, palette, "pen2");
  EXPECT_EQ(model().pen().tool, DrawingTool::gelPen) << "the canvas draws with the pen taken";
  EXPECT_EQ(zazez->settings().color, palette[2]);
  // The same slot again, with the same palette, so the pick finds its own pen in hand and empties
  // it.
  look::pickSlot(picks, palette, "pen2");
  EXPECT_EQ(model().pen().tool, std::nullopt) << "the pen in hand goes back in the case";
  EXPECT_EQ(hint().rfind("Tools away", 0), 0u) << hint();

  events.clear();
  look::pickSlot(picks, palette, "eraser");
  EXPECT_EQ(model().pen().tool, DrawingTool::eraser);
  EXPECT_TRUE(heard("tool_picked tool=eraser")) << "the event names the tool taken";
  look::pickSlot(picks, palette, "eraser");
  EXPECT_EQ(model().pen().tool, std::nullopt);

  // The sticky pad puts the tool down and sticks a note on in the note colour.
  look::pickSlot(picks, palette, "lasso");
  // The tweezers were picked up just before, so an empty hand afterwards shows that the pad put
  // them down.
  look::pickSlot(picks, palette, "note");
  EXPECT_EQ(zazez->state().tool(), std::nullopt);
  // This has to hold before going on: the next line takes the last stroke and reads its note,
  // which needs a stroke that has one.
  ASSERT_EQ(notes(), 1u);
  const auto& paper = model().strokes().back().note->paper;
  // Colour parts are floating-point numbers, so they are compared within a thousandth and not for
  // exact equality.
  EXPECT_NEAR(paper.r, zazez->settings().noteColor.r, 1e-3);

  // The paper clip opens the one chooser; a second click only brings it forward.
  look::pickSlot(picks, palette, "clip");
  ASSERT_TRUE(zazez->state().attaching());
  auto* chooser = zazez->attacher().chooser();
  look::pickSlot(picks, palette, "clip");
  // The same pointer means the same chooser: a second click that opened another one would give a
  // different address.
  EXPECT_EQ(zazez->attacher().chooser(), chooser);
  closeChooser();
  EXPECT_FALSE(zazez->state().attaching());
}

// Runs once with the panel open and once with it closed, since N has to open the panel itself in
// the second case. The end of each pass closes the panel, which is what makes the second pass
// start from a closed one.
TEST_F(StartedController, NMakesANoteThatTakesTheWordsTypedNext) {
  for (bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst);
    if (openFirst) open();
    // The note from the first pass stays on the sheet, so the count is compared with its value
    // before the key: 0 to 1 in the first pass, 1 to 2 in the second.
    size_t before = notes();
    QTest::keyClick(&zazez->canvas(), Qt::Key_N);
    clock.advance(2);
    EXPECT_TRUE(zazez->slider().isOpen());
    EXPECT_EQ(zazez->state().tool(), DrawingTool::lasso);
    ASSERT_EQ(notes(), before + 1);
    // The words hold letters that are tool keys outside a note: "e" takes the eraser and "n" makes
    // another note. If the typing leaked through, the tool checked below would no longer be the
    // tweezers.
    QTest::keyClicks(&zazez->canvas(), "pen ink");
    EXPECT_EQ(model().strokes().back().text, "pen ink") << "typed words are not tool keys";
    EXPECT_EQ(zazez->state().tool(), DrawingTool::lasso);
    QTest::keyClick(&zazez->canvas(), Qt::Key_Escape);
    zazez->closeZazez();
    clock.advance(2);
  }
}

TEST_F(StartedController, FilesHandedOverGoOnTheSheetAsThePaperClipsDo) {
  fs::path picture = fs::path(root) / "handed.png";
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // Without the file on disk the rest would test a missing picture, so a failed save ends the test
  // here.
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  // The panel has to be closed at this point, or the later check that handing over a file opens it
  // would prove nothing.
  ASSERT_FALSE(zazez->slider().isOpen());
  zazez->attacher().addHandedFiles({picture.string()});
  EXPECT_EQ(model().images().size(), 1u);
  // The expected words go through keyGlyphs too, so the comparison holds whichever way the key
  // sign is written out for the platform.
  EXPECT_EQ(hint(), keyGlyphs("Taped on · drag the tape to move · ⌘-drag to take it out"));
  clock.advance(2);
  EXPECT_TRUE(zazez->slider().isOpen());

  // Neither path can be added: the first names a file that doesn't exist and the second is the
  // folder itself. The picture count stays at 1 from the first call.
  zazez->attacher().addHandedFiles({(fs::path(root) / "missing.png").string(), root});
  EXPECT_EQ(model().images().size(), 1u);
  EXPECT_EQ(hint(), "Nothing to paste · copy an image first") << "a missing file or a folder adds nothing";
}

// The words a menu item shows: "&&" reads "&", a lone "&" marks the mnemonic and is not shown.
std::string shown(const QString& text) {
  QString words;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Steps over the "&" and lets the next line add the character after it: "Shop && Settings"
    // gives "Shop & Settings", and "&Open" gives "Open". A "&" at the very end has nothing after
    // it and is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    words += text[i];
  }
  // Menu text can carry its shortcut after a tab, and only the part before the tab is kept, so
  // paths are written without keys.
  return words.section('\t', 0, 0).toStdString();
}

// The menu's item at `path` by the words it shows, submenus entered with " > "; none when it is
// not there.
QAction* item(QMenu& menu, const std::string& path) {
  QMenu* at = &menu;
  size_t from = 0;
  while (at) {
    // Takes one title at a time. For "Look > Fabric > Sakura" the first cut is at 4 and the search
    // goes on from 7; the next cut is at 13 and goes on from 16, where "Sakura" has no separator
    // after it and is the last title.
    size_t cut = path.find(" > ", from);
    std::string title = path.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
    QAction* found = nullptr;
    // The loop doesn't stop at the first match, so if two items show the same words the later one
    // is taken.
    for (QAction* a : at->actions())
      if (shown(a->text()) == title) found = a;
    // Ends the walk in two cases: a title that isn't there gives null, and the last title gives
    // the item found, which may itself be a submenu.
    if (!found || cut == std::string::npos) return found;
    // An action without a submenu gives null here, which ends the loop, so a path that goes on
    // below a plain item is reported as not there.
    at = found->menu();
    // 3 is the length of " > ".
    from = cut + 3;
  }
  return nullptr;
}

// Chooses the panel menu's item at `path`, as a click on it does.
void chooseIn(ZazezController& zazez, const std::string& path) {
  // The menu is filled anew for each choice, so its items match the controller's state at that
  // moment and not that of an earlier choice.
  QMenu menu;
  look::fillZazezMenu(menu, zazez.look());
  QAction* a = item(menu, path);
  // A failed assertion leaves only this helper, before the null action is used. The calling test
  // is marked as failed but carries on with its next line.
  ASSERT_NE(a, nullptr) << path;
  a->trigger();
}

// The rows are chosen one after another on the same controller, and several come in pairs: the
// first pick of Pencil takes it and the second puts it away, and browsing and locking toggle in
// the same way.
TEST_F(StartedController, ThePanelMenuReachesEveryCommand) {
  auto choose = [&](const std::string& path) { chooseIn(*zazez, path); };
  choose("Open Zazez");
  clock.advance(2);
  EXPECT_TRUE(zazez->slider().isOpen());

  struct Case {
    const char* path;
    std::function<bool()> reached;
  };
  // The order carries meaning. Stickers leaves a tool in hand for the sticky note to put down,
  // Clear Sheet removes the note made earlier, and the fabric is picked before Pixel Quest, whose
  // menu no longer offers fabrics.
  const std::vector<Case> cases = {
      {"Tools > Pencil", [&] { return zazez->state().tool() == DrawingTool::pencil; }},
      {"Tools > Pencil", [&] { return !zazez->state().tool(); }},
      {"Tools > Stickers", [&] { return zazez->state().tool() == DrawingTool::sticker; }},
      {"New Sticky Note", [&] { return notes() == 1 && !zazez->state().tool(); }},
      {"Attach Pictures or Files…", [&] { return zazez->state().attaching(); }},
      {"Add from Zotero…",
       [&] {
         return zazez->services().importer() &&
                zazez->services().importer()->model().source() == importing::Source::zotero;
       }},
      {"Add from Obsidian…",
       [&] {
         return zazez->services().importer() &&
                zazez->services().importer()->model().source() == importing::Source::obsidian;
       }},
      {"Sheet > Browse Sheets…", [&] { return zazez->side().showingSheets(); }},
      {"Sheet > Browse Sheets…", [&] { return !zazez->side().showingSheets(); }},
      {"Sheet > Clear Sheet", [&] { return notes() == 0 && heard("sheet_cleared"); }},
      {"Sheet > Lock Sheet", [&] { return zazez->settings().locked; }},
      {"Sheet > Lock Sheet", [&] { return !zazez->settings().locked; }},
      {"Sheet > Pad > Dot Grid", [&] { return zazez->settings().dotGrid; }},
      {"Sheet > New Sheet", [&] { return heard("sheet_created"); }},
      {"Sheet > Move Sheet to Bin", [&] { return heard("sheet_deleted"); }},
      {"Workspace > Workspaces in Settings…", [&] { return heard("shop_shown section=folder"); }},
      {"Look > Fabric > Sakura",
       [&] {
         // Checked in two places: the live settings and the stored defaults, so the choice is both
         // in force and saved.
         return zazez->settings().fabric == look::Fabric::sakura && defaults->text("fabric") == "sakura";
       }},
      {"Look > Charm > Shy Cat", [&] { return heard("charm_changed charm=cat"); }},
      {"Look > Pixel Quest",
       [&] { return zazez->settings().theme == ZazezTheme::pixel && defaults->text("theme") == "pixel"; }},
      {"Shop & Settings…", [&] { return heard("shop_shown section=zazez"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Several rows are proved only by an event, so the ones left by earlier rows have to go first.
    events.clear();
    choose(c.path);
    EXPECT_TRUE(c.reached());
    closeChooser();
  }
  // The pixel theme's look menu holds the themes only.
  QMenu menu;
  // The table has left the pixel theme on, so this fresh menu is the one that theme gives.
  look::fillZazezMenu(menu, zazez->look());
  EXPECT_EQ(item(menu, "Look > Fabric"), nullptr);
  // The part after the tab is the shortcut that the item shows.
  EXPECT_EQ(item(menu, "Attach Pictures or Files…")->text().section('\t', 1).toStdString(), "Ctrl+O");
  EXPECT_EQ(item(menu, "Shop & Settings…")->text().section('\t', 1).toStdString(), "Ctrl+,");
}

// The import items follow the feature switches, and the one import key goes to exactly one item.
TEST_F(StartedController, TheImportItemsFollowTheSwitchesAndShareOneKey) {
  struct Case {
    bool zotero, obsidian;
    std::vector<std::pair<std::string, std::string>> items;  // title, key
  };
  // The key goes to Zotero when it is on, otherwise to Obsidian, and with both off to the card
  // item, which appears only then. With both on, Obsidian's item is listed without a key.
  const Case cases[] = {
      {true, true, {{"Add from Zotero…", "Ctrl+I"}, {"Add from Obsidian…", ""}}},
      {true, false, {{"Add from Zotero…", "Ctrl+I"}}},
      {false, true, {{"Add from Obsidian…", "Ctrl+I"}}},
      {false, false, {{"Add a Sheet as a Card…", "Ctrl+I"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zotero) + std::to_string(c.obsidian));
    // The switches are written to the defaults after the start, so the menu has to look them up
    // each time it is filled.
    defaults->setBool("zoteroOn", c.zotero);
    defaults->setBool("obsidianOn", c.obsidian);
    QMenu menu;
    look::fillZazezMenu(menu, zazez->look());
    std::vector<std::pair<std::string, std::string>> shown;
    for (QAction* a : menu.actions()) {
      QString title = a->text().section('\t', 0, 0);
      // The space after "Add" matters: it keeps the import items and leaves out others such as
      // "Attach Pictures or Files…". The whole list is compared afterwards, so an extra item, a
      // missing one or a different order fails.
      if (title.startsWith("Add "))
        shown.emplace_back(title.toStdString(), a->text().section('\t', 1).toStdString());
    }
    EXPECT_EQ(shown, c.items);
  }
}

// A zip drag left over from before a menu opened or closed the panel no longer moves it.
TEST_F(StartedController, TheMenuForgetsAZipDragUnderWay) {
  // Chooses an item and then lets the slide finish, so the openness read afterwards is the resting
  // one.
  auto choose = [&](const std::string& path) {
    chooseIn(*zazez, path);
    clock.advance(2);
  };
  struct Case {
    const char* path;
    bool startOpen;
    double openness;
  };
  for (const auto& c :
       {Case{"Open Zazez", false, 1}, Case{"Close Zazez", true, 0}, Case{"Tools > Pencil", false, 1}}) {
    SCOPED_TRACE(c.path);
    zazez->slide(c.startOpen ? 1 : 0);
    clock.advance(2);
    // With the hand empty, "Tools > Pencil" takes the pencil up, which opens the panel. Had the
    // pencil been in hand from before, the same item would have put it away.
    zazez->setTool(std::nullopt);
    // Starts a drag that is still under way when the menu is used; no release comes before the
    // choice.
    zazez->zipDragged({700, 880});
    choose(c.path);
    ASSERT_EQ(zazez->slider().openness(), c.openness);
    // The same point as before, so this is no movement. If the old drag were still alive, it would
    // pull the panel back towards where it stood before the menu.
    zazez->zipDragged({700, 880});
    EXPECT_EQ(zazez->slider().openness(), c.openness) << "the pointer has not moved since the menu";
    // Letting go must not settle the panel anywhere else either, so the openness is checked once
    // more after the time a slide would take.
    zazez->zipReleased();
    clock.advance(2);
    EXPECT_EQ(zazez->slider().openness(), c.openness);
  }
}

// The tour's last card: holding Ctrl shows the keys, also while the tools are away.
TEST_F(StartedController, HoldingCtrlShowsTheKeysWhileTheToolsAreAway) {
  open();
  // Picked twice on purpose: the first takes the pencil up and the second puts it away, which
  // leaves the panel open with no tool.
  zazez->pickTool(DrawingTool::pencil);
  zazez->pickTool(DrawingTool::pencil);
  // Gives the keyboard time to be let go, so the two assertions that follow start the test from no
  // tool and no keyboard.
  clock.advance(1);
  ASSERT_FALSE(zazez->state().tool());
  ASSERT_FALSE(zazez->state().hasKeyboard());
  // The modifier goes down and stays down. After 0.5 seconds the keys aren't shown yet, and after
  // 1 second they are, so the hold time lies between the two.
  keys.send({platform::KeyEvent::Kind::flagsChanged, 55, false, flags::command});
  clock.advance(0.5);
  EXPECT_FALSE(zazez->side().cheatSheetShown()) << "a press is not a hold";
  clock.advance(0.5);
  EXPECT_TRUE(zazez->side().cheatSheetShown());
  // The same key event without the modifier flag is the release, and the keys go away again.
  keys.send({platform::KeyEvent::Kind::flagsChanged, 55, false, 0});
  clock.advance(0.5);
  EXPECT_FALSE(zazez->side().cheatSheetShown());
}

TEST_F(StartedController, TheKeyboardStaysThroughTheEscapeGrace) {
  struct Case {
    const char* name;
    bool byEscape;    // the tool went away by an Escape on the sheet
    bool takenAgain;  // a tool was taken up again before the grace ran out
    double after;
    bool keyboard;
  };
  // After an Escape the sheet keeps the keyboard for a short while: it still has it after 0.1
  // seconds and has lost it by 0.5. Putting the tool away by picking it again gives the keyboard
  // up at once, with no time passing, and a tool taken within the grace keeps it beyond the end.
  const Case cases[] = {
      {"inside the grace", true, false, 0.1, true},
      {"after the grace", true, false, 0.5, false},
      {"without an Escape", false, false, 0, false},
      {"a tool taken again", true, true, 0.5, true},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full second between cases, so that the Escape of one case can't pair with that of the next
    // and close the panel.
    clock.advance(1);
    zazez->pickTool(DrawingTool::gelPen);
    ASSERT_TRUE(zazez->state().hasKeyboard());
    if (c.byEscape) {
      // Both hooks are called for the one key press: the tap is counted first and answers that it
      // isn't a double, and then the Escape puts the tool away.
      EXPECT_FALSE(model().hooks().onEscapeTap());
      model().hooks().onEscape();
    } else {
      // Picking the pen already in hand puts it away, the route that involves no Escape.
      zazez->pickTool(DrawingTool::gelPen);
    }
    ASSERT_FALSE(zazez->state().tool());
    if (c.takenAgain) zazez->pickTool(DrawingTool::pencil);
    clock.advance(c.after);
    EXPECT_EQ(zazez->state().hasKeyboard(), c.keyboard);
    EXPECT_TRUE(zazez->slider().isOpen()) << "one Escape never closes the panel";
    // The last case ends with a pencil in hand, and a tool left over would change what the next
    // pick does, so each case ends with an empty hand.
    zazez->setTool(std::nullopt);
    zazez->arrangePanels();
  }
}

TEST_F(StartedController, AnEscapeThatClosesAViewerDoesNotCountTowardsClosing) {
  open();
  zazez->pickTool(DrawingTool::lasso);
  struct Case {
    const char* name;
    bool viewerOpen;
    double closedAgo;  // seconds since a viewer closed, negative for never
    bool closes;
  };
  // An Escape used on a viewer isn't counted. With a viewer open, or closed 0.1 seconds ago, the
  // first tap is left out, so the second is at most a first one and nothing closes. At 0.3 seconds
  // the viewer no longer matters and two taps close the panel.
  const Case cases[] = {
      {"no viewer", false, -1, true},
      {"a viewer open", true, -1, false},
      {"a viewer just closed", false, 0.1, false},
      {"a viewer closed a while ago", false, 0.3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(1);
    model().setOverlayOpen(c.viewerOpen);
    model().setOverlayClosedAt(std::nullopt);
    // A negative value leaves the closing time empty, as if no viewer had ever closed; otherwise
    // the time is set back from the clock's present moment.
    if (c.closedAgo >= 0) model().setOverlayClosedAt(clock.now() - c.closedAgo);
    EXPECT_FALSE(zazez->doubleEscape());
    // Any viewer is gone before the second tap, so in the "a viewer open" case it is only the
    // first tap that meets it.
    model().setOverlayOpen(false);
    clock.advance(0.05);
    EXPECT_EQ(zazez->doubleEscape(), c.closes);
    clock.advance(2);
    EXPECT_EQ(zazez->slider().isOpen(), !c.closes);
    // The cases that close the panel would leave the next one without an open panel to close, so
    // it is opened again.
    if (!zazez->slider().isOpen()) open();
  }
}

TEST_F(StartedController, TakingAToolAfterAStepBackBringsBackTheSidePanels) {
  struct Case {
    bool layers, sheets;
  };
  // All four combinations, because each side panel must return on its own saved choice: one that
  // was closed must not come back along with the other.
  for (auto c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::to_string(c.layers) + std::to_string(c.sheets));
    open();
    defaults->setBool("layersOpen", c.layers);
    defaults->setBool("sheetsOpen", c.sheets);
    zazez->stepBack();
    ASSERT_TRUE(zazez->state().steppedBack());
    // Both are hidden while stepped back, even when the saved choices say open, so what shows
    // after the pencil is taken was really brought back.
    EXPECT_FALSE(zazez->showingLayers() || zazez->side().showingSheets());
    zazez->pickTool(DrawingTool::pencil);
    EXPECT_FALSE(zazez->state().steppedBack());
    EXPECT_EQ(zazez->showingLayers(), c.layers);
    EXPECT_EQ(zazez->side().showingSheets(), c.sheets);
    zazez->closeZazez();
    clock.advance(2);
  }
}

TEST_F(StartedController, OpeningNamesTheToolAndBringsBackTheSheetsList) {
  struct Case {
    const char* tool;
    bool sheetsOpen;
    const char* hint;
  };
  const Case cases[] = {
      {"eraser", false, "Eraser · E · rub over a line to remove it · + − size"},
      {"lasso", true,
       "Tweezers · V · loop around ink or pictures to pick them up · double-click words to edit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    // The tool is written to the defaults and not picked, so the hint shows that opening reads the
    // saved tool and names it.
    defaults->setText("tool", c.tool);
    defaults->setBool("sheetsOpen", c.sheetsOpen);
    zazez->slide(1);
    // Moves in small steps and stops at the first one that finds the panel open, so the hint is
    // read as the opening ends. The limit of 200 steps, a little over 3 seconds, keeps a panel
    // that never opens from looping for ever; the assertion then reports it.
    for (int step = 0; step < 200 && !zazez->slider().isOpen(); ++step) clock.advance(1.0 / 60);
    ASSERT_TRUE(zazez->slider().isOpen());
    EXPECT_EQ(hint(), c.hint);
    EXPECT_EQ(zazez->side().showingSheets(), c.sheetsOpen);
    zazez->closeZazez();
    clock.advance(2);
  }
}

TEST_F(StartedController, RevealingASheetStepsBackOnceItHasAFolder) {
  std::vector<std::string> shown;
  // Takes the place of opening a file manager and records the folders, so the test can count how
  // often one would be shown and look inside it.
  zazez->standIns().showInFileManager = [&](const std::string& folder) { shown.push_back(folder); };
  open();
  zazez->pickTool(DrawingTool::pencil);
  // Nothing has been drawn, so there is no folder yet: the user gets a hint, and the sheet neither
  // steps back nor loses its tool.
  zazez->revealSheet(zazez->sheets().current().id);
  EXPECT_EQ(hint(), "Draw on it first, then it has a folder");
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(zazez->state().steppedBack());

  model().setStrokes(inkedSheet().strokes);
  // The strokes are put in directly, so the sheet is marked as changed by hand; the reveal then
  // has something to save.
  model().setDirty(true);
  zazez->revealSheet(zazez->sheets().current().id);
  // Has to hold before shown[0] is read below, which would be out of range on an empty list.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(fs::exists(fs::path(shown[0]) / "sheet.json")) << "saved before it is shown";
  EXPECT_TRUE(zazez->state().steppedBack());
  EXPECT_FALSE(zazez->state().tool());
  EXPECT_EQ(hint().rfind("In the folder · the sheet stepped back", 0), 0u) << hint();
}

TEST_F(StartedController, TheStateLineSaysWhatTheSheetDoes) {
  struct Case {
    bool dropOver, tool, reaching, keyboard;
    std::optional<std::string> tag;
  };
  // The rows show which message wins. A drop over the sheet comes first, with or without a tool;
  // then reaching to the app behind; then the pause, when a tool is in hand without the keyboard.
  // A tool with the keyboard, or no tool at all, gives no line.
  const Case cases[] = {
      {true, true, false, true, "Drop to stick it on the sheet · hold Right Alt to drop on the app behind"},
      {true, false, false, false, "Drop to stick it on the sheet · hold Right Alt to drop on the app behind"},
      {false, true, true, true, "Right Alt · clicks go to the app behind · drag things off the sheet"},
      {false, true, false, false, "Paused · click the sheet to draw again"},
      {false, true, false, true, std::nullopt},
      {false, false, false, false, std::nullopt},
  };
  open();
  for (const auto& c : cases) {
    auto& m = model();
    // The four conditions are placed directly on the model and the state, and the label is then
    // refreshed by hand, so each row is tested without the gestures that would lead to it.
    m.placeTool(c.tool ? std::optional(DrawingTool::pencil) : std::nullopt);
    m.placeDropOver(c.dropOver);
    m.setReaching(c.reaching);
    zazez->state().setHasKeyboard(c.keyboard);
    zazez->refreshRestingLabel();
    // Only the paused line waits a moment; the clock would also run the reach key's poll.
    if (c.tag && c.tag->starts_with("Paused")) clock.advance(0.3);
    // The flags are streamed in the order of the struct's fields, so a failure reading 0100 is the
    // paused row.
    EXPECT_EQ(zazez->hintLine().stateTag(), c.tag) << c.dropOver << c.tool << c.reaching << c.keyboard;
  }
}

}  // namespace controller_start_test
}  // namespace shell
