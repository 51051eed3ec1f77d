// Switching, stepping through and checking workspaces from the controller.
#include <gtest/gtest.h>

#include "app/canvas/CanvasView.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace workspace_switching_test {

using shell::ZazezController;

// These tests drive a controller built over the process-wide ZazezFolder and compare what the
// fixture recorded: sounds, events, alerts and the hint line. User choices are scripted
// beforehand, with answers holding button indexes and chosen holding the paths a folder chooser
// hands back. The shared folder has to be installed before make() builds the controller on it. To
// start again within one test, the controller is dropped first and the folder after it.
class WorkspaceSwitching : public ShellFixture {
 protected:
  // Three reachable workspaces A, B, C; A current.
  void three() {
    install({{"A", workspaceFolder("a")}, {"B", workspaceFolder("b")}, {"C", workspaceFolder("c")}});
    make();
  }
  // Needs an installed folder with a current workspace, since neither shared() nor current() is
  // checked before it is dereferenced.
  std::string currentName() { return sheets::ZazezFolder::shared()->current()->name; }
  // The reference points into the installed folder, so it must be fetched again after another
  // install rather than kept across one.
  const std::vector<sheets::Workspace>& list() { return sheets::ZazezFolder::shared()->list(); }
};

TEST_F(WorkspaceSwitching, SwitchOpensTheStoredSheetAndHints) {
  auto kept = inkedSheet();
  install({{"A", workspaceFolder("a")},
           {"Notes", workspaceFolder("notes", {kept})},
           {"C", workspaceFolder("c")}});
  auto& folder = *sheets::ZazezFolder::shared();
  // The sheet to reopen is stored per workspace as the text of its id. Both settings are written
  // for Notes while A is current, so finding them in effect later proves that the switch reads the
  // target's settings.
  folder.workspaces().setSetting(core::json::Value(kept.id.to_string()), "currentSheet", folder.list()[1].id);
  folder.workspaces().setSetting(core::json::Value("sakura"), "fabric", folder.list()[1].id);
  auto& z = make();
  z.openWorkspace(folder.list()[1].id);
  EXPECT_EQ(currentName(), "Notes");
  EXPECT_EQ(z.sheets().current().id, kept.id);
  EXPECT_EQ(z.canvas().model.strokes().size(), 1u);
  EXPECT_EQ(z.settings().fabric, look::Fabric::sakura);
  // The key range in the hint follows the number of workspaces: three are installed, so it ends at
  // Super+3.
  EXPECT_EQ(z.hintLine().text(), "Notes · Ctrl+Shift+← Ctrl+Shift+→ or Super+1–Super+3 switch workspaces");
  // Comparing the whole vector also proves that the switch plays its sound once.
  EXPECT_EQ(sounds, std::vector<std::string>{"swish@1.0"});
}

// Each workspace keeps the view of the sheet last open in it, named by that sheet, and a switch
// back brings that view back rather than framing the sheet afresh.
TEST_F(WorkspaceSwitching, EachWorkspaceKeepsItsSheetsView) {
  auto a = inkedSheet(), b = inkedSheet();
  install({{"A", workspaceFolder("a", {a})}, {"B", workspaceFolder("b", {b})}});
  auto& folder = *sheets::ZazezFolder::shared();
  // The ids are copied out up front because the settings and the switches below are keyed by them,
  // whichever workspace is current.
  const core::Uuid idA = folder.list()[0].id, idB = folder.list()[1].id;
  folder.workspaces().setSetting(core::json::Value(a.id.to_string()), "currentSheet", idA);
  folder.workspaces().setSetting(core::json::Value(b.id.to_string()), "currentSheet", idB);
  auto& z = make();
  z.start();
  ASSERT_EQ(z.sheets().current().id, a.id);
  auto& canvas = z.canvas().model;
  // Flattens the stored view to the sheet id and the zoom, so one comparison checks both. A
  // missing or non-object setting gives "none"; std::to_string writes six decimals, so 1.56 reads
  // as "1.560000". An object is expected to hold both keys, as neither lookup is checked.
  auto remembered = [&](const core::Uuid& workspace) {
    auto view = folder.workspaces().setting("sheetView", workspace);
    if (!view || !view->is_object()) return std::string("none");
    return std::string(*view->get("sheet").as_string()) + " " + std::to_string(*view->get("zoom").as_f64());
  };
  // The view is expected in the settings straight after this call, with no switch or save between,
  // so a view change is stored as it happens.
  canvas.setView(false, 1.56, QPointF(-40, 25));
  EXPECT_EQ(remembered(idA), a.id.to_string() + " 1.560000");

  z.openWorkspace(idB);
  ASSERT_EQ(z.sheets().current().id, b.id);
  EXPECT_EQ(remembered(idA), a.id.to_string() + " 1.560000") << "left as it was";
  EXPECT_EQ(remembered(idB), b.id.to_string() + " 1.000000") << "the sheet opened there, framed";
  // B gets a zoom and offset unlike A's, so a view stored under the wrong workspace would show in
  // the checks that follow.
  canvas.setView(false, 0.8, QPointF(12, -7));

  z.openWorkspace(idA);
  EXPECT_EQ(z.sheets().current().id, a.id);
  EXPECT_DOUBLE_EQ(canvas.zoom(), 1.56);
  EXPECT_EQ(canvas.offset(), QPointF(-40, 25));
  // B's last view was stored before the switch away from it, and opening A did not overwrite it.
  EXPECT_EQ(remembered(idB), b.id.to_string() + " 0.800000");

  z.openWorkspace(idB);
  EXPECT_DOUBLE_EQ(canvas.zoom(), 0.8);
  EXPECT_EQ(canvas.offset(), QPointF(12, -7));
  EXPECT_EQ(remembered(idA), a.id.to_string() + " 1.560000");
}

TEST_F(WorkspaceSwitching, SwitchingToTheCurrentOneDoesNothing) {
  three();
  // The stroke gives the open sheet something worth saving; without it, an untouched dirty mark
  // would say little.
  zazez->canvas().model.changeStrokes([](auto& all) { all.push_back(inkedSheet().strokes[0]); });
  zazez->canvas().model.setDirty(true);
  zazez->openWorkspace(list()[0].id);
  // The dirty mark is the detector here: a switch that saved the open sheet first would have
  // cleared it.
  EXPECT_TRUE(zazez->canvas().model.isDirty()) << "nothing saved";
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(zazez->hintLine().text(), std::nullopt);
}

TEST_F(WorkspaceSwitching, DeletedStoredSheetOpensABlankOne) {
  three();
  auto& folder = *sheets::ZazezFolder::shared();
  // A fresh random id names no sheet in C, which is how the setting looks once the stored sheet
  // has been deleted.
  folder.workspaces().setSetting(core::json::Value(core::Uuid::random().to_string()), "currentSheet",
                                 list()[2].id);
  auto before = zazez->sheets().current().id;
  zazez->openWorkspace(list()[2].id);
  EXPECT_EQ(currentName(), "C");
  // Emptiness alone could also describe the sheet that was open before, so the id has to differ as
  // well.
  EXPECT_NE(zazez->sheets().current().id, before);
  EXPECT_TRUE(zazez->sheets().canvasIsEmpty());
}

TEST_F(WorkspaceSwitching, KeysByNumberAndStepping) {
  three();
  // One key press with the workspace and hint expected after it. The hint is optional to match
  // what text() returns.
  struct Step {
    std::function<void()> press;
    std::string current;
    std::optional<std::string> hint;
  };
  auto& z = *zazez;
  // The rows run in order, each starting where the one before ended. Numbers count from zero, so 4
  // asks for the fifth workspace and is refused by that name. Stepping wraps at both ends: -1 from
  // A, the first, lands on C, the last, and +1 from C returns to A.
  const Step steps[] = {
      {[&] { z.workspaceByNumber(4); }, "A", "No workspace 5 · add one in Settings → Workspaces"},
      {[&] { z.workspaceByNumber(0); }, "A", "Already in A"},
      {[&] { z.stepWorkspace(-1); }, "C",
       "C · Ctrl+Shift+← Ctrl+Shift+→ or Super+1–Super+3 switch workspaces"},
      {[&] { z.stepWorkspace(+1); }, "A",
       "A · Ctrl+Shift+← Ctrl+Shift+→ or Super+1–Super+3 switch workspaces"},
      {[&] { z.workspaceByNumber(1); }, "B",
       "B · Ctrl+Shift+← Ctrl+Shift+→ or Super+1–Super+3 switch workspaces"},
  };
  for (const auto& step : steps) {
    step.press();
    EXPECT_EQ(currentName(), step.current);
    EXPECT_EQ(z.hintLine().text(), step.hint);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"workspace_switched", "workspace_switched"}));
}

TEST_F(WorkspaceSwitching, OneWorkspaceCannotStepAndManyCapTheHintAtNine) {
  install({{"Only", workspaceFolder("only")}});
  make().stepWorkspace(1);
  // With nowhere to step to, the key press still gets an explanation, but no switch event is
  // recorded.
  EXPECT_EQ(zazez->hintLine().text(), "Just one workspace · add another in Settings → Workspaces");
  EXPECT_TRUE(events.empty());

  std::vector<std::pair<std::string, std::string>> twelve;
  for (int i = 0; i < 12; ++i)
    twelve.emplace_back("W" + std::to_string(i), workspaceFolder("w" + std::to_string(i)));
  // The controller goes before the shared folder it was built on; the other order would leave it
  // holding on to a folder already destroyed.
  zazez.reset();
  sheets::ZazezFolder::install(nullptr);
  install(twelve);
  make().openWorkspace(list()[11].id);
  // Twelve workspaces are listed and the last one is opened, yet the range stops at Super+9
  // because the number keys go no further. A workspace beyond the ninth can still be opened by its
  // id.
  EXPECT_EQ(zazez->hintLine().text(),
            list()[11].name + " · Ctrl+Shift+← Ctrl+Shift+→ or Super+1–Super+9 switch workspaces");
}

TEST_F(WorkspaceSwitching, UnreachableWorkspaceAsksToFindItsFolder) {
  three();
  // Deleting b and making b-moved stands in for a folder moved outside the app: the list still
  // holds the old path, which no longer exists.
  fs::remove_all(fs::path(root) / "b");
  std::string moved = workspaceFolder("b-moved");
  // Button 0 of the alert is "Find It…", and the chooser it leads to then returns the moved
  // folder.
  answers = {0};
  chosen = {moved};
  zazez->openWorkspace(list()[1].id);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Can't find B");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Find It…", "Cancel"}));
  EXPECT_EQ(currentName(), "B");
  // The name alone would not show that the new path was taken, so the root is checked too.
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), moved);

  // Cancelled: the previous workspace stays.
  fs::remove_all(fs::path(root) / "c");
  zazez->openWorkspace(list()[2].id);
  EXPECT_EQ(currentName(), "B");
}

TEST_F(WorkspaceSwitching, StartCheckAlerts) {
  struct Case {
    const char* name;
    bool second;  // a reachable second workspace
    // Button indexes into the list of the same row. Index 2 means quitting in the first case but
    // opening the other workspace in the second, because "Open Other" is put in before the quit
    // button when a second workspace is reachable.
    std::vector<size_t> presses;
    std::vector<std::string> buttons;
    // What ensureFolder() returns: false when the user quits, true when a usable workspace ended
    // up open.
    bool answer;
    const char* current;
  };
  const Case cases[] = {
      {"quit", false, {2}, {"Find It…", "Try Again", "Quit Vovadavare"}, false, "Gone"},
      {"open other", true, {2}, {"Find It…", "Try Again", "Open Other", "Quit Vovadavare"}, true, "Other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zazez.reset();
    sheets::ZazezFolder::install(nullptr);
    // Each case writes to a defaults file named after it, so the workspace list of one case can't
    // leak into the next.
    defaults = std::make_unique<shell::Defaults>(root + "/" + c.name + ".json");
    // Gone is installed first and is therefore the current workspace when its folder disappears.
    std::vector<std::pair<std::string, std::string>> named{
        {"Gone", workspaceFolder(std::string("gone-") + c.name)}};
    if (c.second) named.emplace_back("Other", workspaceFolder(std::string("other-") + c.name));
    install(named);
    fs::remove_all(named[0].second);
    // The drive is unplugged by the next launch.
    sheets::ZazezFolder::install(std::make_unique<sheets::ZazezFolder>(*defaults, root, trash));
    alerts.clear();
    answers = c.presses;
    make();
    EXPECT_EQ(zazez->ensureFolder(), c.answer);
    // Asserted rather than expected, because the lines below index alerts[0].
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].message, "Can't find Gone");
    EXPECT_EQ(alerts[0].buttons, c.buttons);
    EXPECT_EQ(currentName(), c.current);
  }
}

TEST_F(WorkspaceSwitching, FirstStartChoosesAFolderEvenTheDefaultOne) {
  // The folder is built straight from the fixture's defaults without listing a workspace, which is
  // the state of a first launch.
  sheets::ZazezFolder::install(std::make_unique<sheets::ZazezFolder>(*defaults, root, trash));
  make();
  // Two answers are queued although one alert is expected. If the default folder were turned down,
  // the second alert would get its answer and the count below would show it.
  answers = {0, 0};
  chosen = {root + "/Zazez"};  // the folder offered first
  EXPECT_TRUE(zazez->ensureFolder());
  ASSERT_EQ(alerts.size(), 1u) << "chosen at the first answer";
  EXPECT_EQ(alerts[0].message, "Choose a folder for your zazez");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Choose Folder…", "Quit Vovadavare"}));
  EXPECT_TRUE(sheets::ZazezFolder::shared()->isChosen());
}

TEST_F(WorkspaceSwitching, AddingAWorkspaceOpensIt) {
  three();
  open();
  chosen = {workspaceFolder("added")};
  zazez->addWorkspace();
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), root + "/added");
  // Searched for rather than compared as a whole, because opening the panel may have recorded
  // events of its own.
  EXPECT_NE(std::find(events.begin(), events.end(), "workspace_added"), events.end());
  // The panel was open with a tool before the chooser came up, and a tool must be in hand again
  // afterwards.
  EXPECT_TRUE(zazez->state().tool().has_value());
  zazez->addWorkspace();  // cancelled
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), root + "/added");
}

// The workspace choosers are windows of our own over the panel: the sheet steps back for them
// and, once a folder was taken, the tool comes back as a pick, with its tap and hint.
TEST_F(WorkspaceSwitching, ChoosersStepBackAndTheToolComesBackAsAPick) {
  three();
  open();
  zazez->pickTool(shell::DrawingTool::eraser);
  struct Case {
    const char* name;
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"add", [&] { zazez->addWorkspace(); }},
      {"find", [&] { zazez->findWorkspaceFolder(list()[1]); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cancelled chooser leaves no tool in hand, so the second case would start without one and
    // its check for a dropped tool would prove nothing.
    if (!zazez->state().tool()) zazez->pickTool(shell::DrawingTool::eraser);
    answers = {1};  // the "Can't find" alert cancelled; adding asks nothing first
    // The sheets are shown first so that finding them hidden afterwards is a result of the
    // chooser.
    zazez->openSheets();
    c.ask();
    EXPECT_TRUE(zazez->state().steppedBack());
    EXPECT_FALSE(zazez->state().tool());
    EXPECT_FALSE(zazez->side().showingSheets());
  }
  sounds.clear();
  events.clear();
  chosen = {workspaceFolder("added")};
  zazez->addWorkspace();
  // The eraser comes back although both cancelled rounds ended without a tool, so the last pick
  // outlives the stepping back.
  EXPECT_EQ(zazez->state().tool(), shell::DrawingTool::eraser);
  // Order matters here: the workspace is added first and the tool picked after it. The sounds
  // follow the same order, and the tool's hint is the one left standing.
  EXPECT_EQ(events, (std::vector<std::string>{"workspace_added", "tool_picked tool=eraser"}));
  EXPECT_EQ(sounds, (std::vector<std::string>{"swish@1.0", "tap@1.0"}));
  EXPECT_EQ(zazez->hintLine().text(), "Eraser · E · rub over a line to remove it · + − size");
}

// Sheets that sync brings in while the open sheet is a blank one: the newest is opened at the view
// the workspace remembered for it, else at the home view; a sheet with ink on it stays.
TEST_F(WorkspaceSwitching, SyncBringingSheetsToABlankSheetOpensTheNewestAtItsView) {
  // Zoom and offset are compared only in rows where opened is true; the values in the last row are
  // fillers.
  struct Case {
    const char* name;
    bool inked, remembered;
    bool opened;
    double zoom;
    QPointF offset;
  };
  const Case cases[] = {
      {"remembered", false, true, true, 2.5, QPointF(30, -20)},
      {"not remembered", false, false, true, 1, QPointF()},
      {"ink on the open sheet", true, true, false, 0, QPointF()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zazez.reset();
    sheets::ZazezFolder::install(nullptr);
    defaults = std::make_unique<shell::Defaults>(root + "/" + c.name + ".json");
    const std::string path = workspaceFolder(std::string("sync ") + c.name);
    install({{"A", path}});
    auto& folder = *sheets::ZazezFolder::shared();
    auto& z = make();
    z.start();
    // Kept to tell later whether the open sheet was replaced or left alone.
    const auto blank = z.sheets().current().id;
    if (c.inked) {
      z.canvas().model.changeStrokes([](auto& all) { all.push_back(inkedSheet().strokes[0]); });
      z.canvas().model.setDirty(true);
    }
    // What sync writes: a sheet folder of its own.
    auto arrived = inkedSheet();
    fs::path at = fs::path(path) / "Sheets" / "2026-12-31 09.00";
    fs::create_directories(at);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // syncArrived() looks at it.
    std::ofstream(at / "sheet.json", std::ios::binary) << *arrived.jsonData();
    // Written after start(), since opening a sheet stores a view of its own under the same key.
    // The view counts only for the sheet it names, here the one that arrived.
    if (c.remembered)
      folder.workspaces().setSetting(core::json::Object{{"sheet", core::json::Value(arrived.id.to_string())},
                                                        {"zoom", core::json::Value(2.5)},
                                                        {"x", core::json::Value(30.0)},
                                                        {"y", core::json::Value(-20.0)}},
                                     "sheetView", folder.list()[0].id);
    // The path is relative to the workspace root and uses forward slashes.
    z.syncArrived({"Sheets/2026-12-31 09.00/sheet.json"});
    // The count is one in all three cases: neither the blank sheet nor the unsaved stroke has put
    // the open sheet into the list.
    ASSERT_EQ(z.sheets().list().size(), 1u);
    if (!c.opened) {
      EXPECT_EQ(z.sheets().current().id, blank);
      EXPECT_EQ(z.canvas().model.strokes().size(), 1u);
      continue;
    }
    EXPECT_EQ(z.sheets().current().id, arrived.id);
    EXPECT_DOUBLE_EQ(z.canvas().model.zoom(), c.zoom);
    EXPECT_EQ(z.canvas().model.offset(), c.offset);
  }
}

}  // namespace workspace_switching_test
}  // namespace shelltest
