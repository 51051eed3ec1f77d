// An open sheet whose changes its folder can't take is never dropped for another: every way of
// putting another sheet, a new one or another workspace in its place leaves it open, changes and
// all, and says why; once the folder takes them again it is saved on the way out.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>

#include "app/agent/Agent.h"
#include "app/agent/Mcp.h"
#include "app/agent/Tools.h"
#include "app/canvas/CanvasView.h"
#include "app/sheets/RecoveredSheets.h"
#include "app/tests/fake_service.h"
#include "app/tests/file_support.h"
#include "app/tests/shell_fixture.h"
#include "core/json/reader.h"

namespace shelltest {
namespace unsaved_sheet_test {

constexpr char kType[] = "com.veziviv.vovadavare.sheet";
const std::string kStays =
    "Vovadavare can't save this sheet: its folder is read-only. It stays open so its changes aren't lost.";

// Every test starts from a sheet on screen that differs from its file, or soon will: drawUnsaved
// changes the canvas model alone, and strokesIn reads the file back, so the two sides can be
// compared.
class UnsavedSheet : public ShellFixture {
 public:
  shell::ZazezController& z() { return *zazez; }
  std::vector<size_t>& answersToCome() { return answers; }

  // Workspace A holds `here` and `other`, B holds `there`; `here` is open with a line drawn on it
  // that A's folder refuses to take.
  void SetUp() override {
    here = inkedSheet();
    other = inkedSheet();
    there = inkedSheet();
    // The order matters to the cases below: B is installed second, so they reach it as list()[1]
    // and by stepping one workspace on from A.
    folderA = workspaceFolder("a", {here, other});
    install({{"A", folderA}, {"B", workspaceFolder("b", {there})}});
    make();
    zazez->openSheet(here.id);
    ASSERT_EQ(zazez->sheets().current().id, here.id);
    // The agent takes its needs from the controller, so it is bound after make(), and the tool
    // table is built on the bound agent.
    agent.bind(zazez->agentNeeds());
    table = agent::toolTable(agent);
  }

  void drawUnsaved() {
    // The stroke of a fresh inked sheet serves as a pattern with its points replaced. The open
    // sheet then holds two strokes, its own and this one, while its file still holds one.
    sheets::Stroke line = inkedSheet().strokes[0];
    line.points = {{200, 200}, {260, 240}};
    zazez->canvas().model.changeStrokes([&](auto& all) { all.push_back(line); });
    zazez->canvas().model.setDirty(true);
  }
  // The tool's answer: its text, or its failure.
  agent::ToolAnswer call(const std::string& name, const std::string& arguments) {
    // A tool may answer later through its callback, which writes to this local, so the call waits
    // here until it is filled. A name that isn't in the table, or an answer that never comes,
    // fails the expectation and returns "no answer". The arguments must be the text of a JSON
    // object, since both steps of the parse are dereferenced unchecked.
    std::optional<agent::ToolAnswer> answer;
    for (auto& tool : table)
      if (tool.name == name)
        tool.run(agent::Args{*core::json::parse(arguments)->if_object()},
                 [&](agent::ToolAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(apptest::waitUntil([&] { return answer.has_value(); })) << name;
    return answer.value_or(vova::err(std::string("no answer")));
  }
  size_t strokesIn(const sheets::Sheet& sheet) {
    // A sheet that can't be read counts as 0 strokes, so an expected 1 or 2 also proves that the
    // file was there and readable.
    auto read = zazez->store().fromDisk(sheet.id);
    return read ? read->strokes.size() : 0;
  }

  sheets::Sheet here, other, there;
  std::string folderA;
  agent::Agent agent;
  std::vector<agent::Tool> table;
};

// A way of putting something else in the open sheet's place, and what its caller is answered.
struct Leaving {
  const char* name;
  std::function<std::optional<std::string>(UnsavedSheet&)> act;
  // Only the ending is compared, as an agent's answer has the cause of the failure in front of it.
  std::optional<std::string> answerEnds;  // how the answer ends; none when there is none
  bool stayingHint = true;                // the hint says it stays; else it names the cause alone
};

// GoogleTest finds this by argument lookup and names the case in its messages instead of printing
// the raw bytes of the struct.
void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

std::optional<std::string> notOpened(const std::optional<shell::NotOpened>& answer) {
  // No NotOpened means the link went through. It becomes the word "opened", which can't end with
  // kStays, so an opening that should have been refused fails the case.
  if (!answer) return std::string("opened");
  EXPECT_EQ(answer->why, shell::NotOpened::Why::unsaved);
  return answer->text;
}

std::optional<std::string> agentFailure(UnsavedSheet& t, const std::string& tool,
                                        const std::string& arguments) {
  auto answer = t.call(tool, arguments);
  // A tool that succeeds gives "done", which matches none of the expected endings and so fails the
  // case as well.
  if (answer) return std::string("done");
  EXPECT_TRUE(answer.error().starts_with("The sheet on screen couldn't be saved: ")) << answer.error();
  return answer.error();
}

const std::string kAgentStays = " It stays on screen so its changes aren't lost, and nothing else was done.";

// The entries copy kStays and kAgentStays while the statics of this file are initialised, which
// happens in the order of definition. Both strings must therefore stay above the table, or empty
// ones would be copied.
const Leaving kLeavings[] = {
    {"OpenedFromTheList",
     [](UnsavedSheet& t) {
       t.z().openSheet(t.other.id);
       return std::nullopt;
     },
     std::nullopt},
    {"FlippedTo",
     [](UnsavedSheet& t) {
       // Both directions are tried, so the case doesn't depend on which side of `here` the other
       // sheet lies.
       t.z().flipSheet(1);
       t.z().flipSheet(-1);
       return std::nullopt;
     },
     std::nullopt},
    {"ANewSheet",
     [](UnsavedSheet& t) {
       t.z().newSheetFromCanvas();
       return std::nullopt;
     },
     std::nullopt},
    {"Deleted",
     [](UnsavedSheet& t) {
       return std::optional<std::string>(t.z().deleteSheet(t.here.id) ? "gone" : "kept");
     },
     "kept"},
    {"AnotherWorkspace",
     [](UnsavedSheet& t) {
       t.z().openWorkspace(sheets::ZazezFolder::shared()->list()[1].id);
       return std::nullopt;
     },
     std::nullopt},
    {"TheNextWorkspace",
     [](UnsavedSheet& t) {
       t.z().stepWorkspace(1);
       return std::nullopt;
     },
     std::nullopt},
    {"TornOff",
     [](UnsavedSheet& t) {
       t.z().tearOffSheet();
       return std::nullopt;
     },
     std::nullopt},
    {"ALink",
     [](UnsavedSheet& t) {
       // Links and tool arguments are put together when the case runs, because the sheets and
       // their ids don't exist before SetUp.
       return notOpened(t.z().openLink("vovadavare://open?sheet=" + t.other.id.to_string()));
     },
     kStays},
    {"ALinkIntoAnotherWorkspace",
     [](UnsavedSheet& t) {
       return notOpened(t.z().openLink(
           "vovadavare://open?workspace=" + sheets::ZazezFolder::shared()->list()[1].id.to_string() +
           "&sheet=" + t.there.id.to_string()));
     },
     kStays},
    {"AHandOff",
     [](UnsavedSheet& t) {
       return notOpened(t.z().continueHandoff(kType, {{"sheet", t.other.id.to_string()}}));
     },
     kStays},
    {"ARecoveredCopyPutBack",
     [](UnsavedSheet& t) {
       // The copy has the id of `other` under a new name. Keeping it works even while A's folder
       // refuses writes; the queued answer 0 is for the question offerRecovered asks. Putting it
       // back would replace the open sheet, so the copy must still be listed afterwards: "1 kept".
       sheets::Sheet copy = t.other;
       copy.name = "Kept aside";
       EXPECT_TRUE(t.z().recovered()->keep(copy, std::nullopt, t.folderA + "/Sheets"));
       t.answersToCome() = {0};
       t.z().offerRecovered();
       return std::optional(std::to_string(t.z().recovered()->list().size()) + " kept");
     },
     "1 kept"},
    {"TheAgentsOpenSheet",
     [](UnsavedSheet& t) {
       // The raw strings leave the quotes around the id in place: the argument reads
       // {"sheet":"<id>"}.
       return agentFailure(t, "open_sheet", R"({"sheet":")" + t.other.id.to_string() + R"("})");
     },
     kAgentStays, false},
    {"TheAgentsNewSheet", [](UnsavedSheet& t) { return agentFailure(t, "new_sheet", "{}"); }, kAgentStays,
     false},
    {"TheAgentsOpenWorkspace",
     [](UnsavedSheet& t) { return agentFailure(t, "open_workspace", R"({"workspace":"B"})"); }, kAgentStays,
     false},
    {"TheAgentsDeleteSheet",
     [](UnsavedSheet& t) {
       return agentFailure(t, "delete_sheet", R"({"sheet":")" + t.here.id.to_string() + R"("})");
     },
     " It stays, changes and all, so nothing was deleted.", false},
    {"TheAgentsEditOfAnotherSheet",
     [](UnsavedSheet& t) {
       return agentFailure(t, "add_note",
                           R"({"text":"elsewhere","sheet":")" + t.other.id.to_string() + R"("})");
     },
     kAgentStays, false},
    {"TheAgentsShowOfAnotherSheet",
     [](UnsavedSheet& t) {
       return agentFailure(t, "show", R"({"sheet":")" + t.other.id.to_string() + R"("})");
     },
     kAgentStays, false},
};

class UnsavedSheetLeaving : public UnsavedSheet, public ::testing::WithParamInterface<Leaving> {};

TEST_P(UnsavedSheetLeaving, LeavesItOpenChangesAndAll) {
  const Leaving& leaving = GetParam();
  drawUnsaved();
  // Declared after the drawing and before the leaving, it refuses writes for as long as it lives,
  // here to the end of the test.
  apptest::Unwritable refused(folderA + "/Sheets", EACCES);
  auto answer = leaving.act(*this);
  // A way with no answer must give none and a way with an answer must give one; the endings are
  // compared only when both are there.
  EXPECT_EQ(answer.has_value(), leaving.answerEnds.has_value()) << answer.value_or("");
  if (answer && leaving.answerEnds) EXPECT_TRUE(answer->ends_with(*leaving.answerEnds)) << *answer;
  EXPECT_EQ(zazez->sheets().current().id, here.id);
  EXPECT_EQ(sheets::ZazezFolder::shared()->current()->name, "A");
  EXPECT_EQ(zazez->canvas().model.strokes().size(), 2u);
  EXPECT_TRUE(zazez->canvas().model.isDirty());
  if (leaving.stayingHint)
    EXPECT_EQ(zazez->hintLine().text(), kStays);
  else
    EXPECT_EQ(zazez->hintLine().text(), "Vovadavare can't save this sheet: its folder is read-only.");
  // This is read from disk, and the edit of another sheet is the case that could have made it 2.
  EXPECT_EQ(strokesIn(other), 1u) << "nothing was added to the sheet asked for";
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ways, UnsavedSheetLeaving, ::testing::ValuesIn(kLeavings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnsavedSheet, IsSavedOnTheWayOutOnceItsFolderTakesIt) {
  drawUnsaved();
  {
    // ENOSPC in place of EACCES changes the cause named in the hint, and the sheet stays open just
    // the same.
    apptest::Unwritable refused(folderA + "/Sheets", ENOSPC);
    zazez->openSheet(other.id);
    EXPECT_EQ(
        zazez->hintLine().text(),
        "Vovadavare can't save this sheet: the disk is full. It stays open so its changes aren't lost.");
  }
  // The refusal ended with the block above, so the very same call now writes `here` first and then
  // opens the other sheet.
  zazez->openSheet(other.id);
  EXPECT_EQ(zazez->sheets().current().id, other.id);
  EXPECT_EQ(strokesIn(here), 2u);
}

// A workspace moved while its open sheet's changes can't be written takes them along, and they
// are saved in the new folder.
TEST_F(UnsavedSheet, MovesWithItsWorkspace) {
  drawUnsaved();
  const std::string moved = root + "/moved";
  {
    // Only the old folder refuses writes. The new one takes them, which is why the model ends up
    // clean and the file there has both strokes.
    apptest::Unwritable refused(folderA + "/Sheets", EACCES);
    zazez->moveFolderChosen(moved);
  }
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), moved);
  EXPECT_EQ(zazez->sheets().current().id, here.id);
  EXPECT_EQ(zazez->canvas().model.strokes().size(), 2u);
  EXPECT_FALSE(zazez->canvas().model.isDirty());
  EXPECT_EQ(strokesIn(here), 2u);
  // rfind with position 0 asks whether the path starts with the new root; the slash keeps a folder
  // such as "moved2" from matching.
  EXPECT_EQ(zazez->store().folder(here).rfind(moved + "/", 0), 0u) << zazez->store().folder(here);
}

}  // namespace unsaved_sheet_test
}  // namespace shelltest
