// Links and hand-off: reading a continued activity, finding its workspace, publishing the open
// sheet, and the controller following links and activities.
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/CanvasView.h"
#include "app/shell/Handoff.h"
#include "app/tests/shell_fixture.h"
#include "core/notes/open_links.h"

namespace shelltest {
namespace links_handoff_test {

using shell::Handoff::place;
using Info = std::map<std::string, shell::UserActivity::Value>;

// Used both to read activities and to check the type a published one carries, so the two
// directions are held to the same string.
constexpr char kType[] = "com.veziviv.vovadavare.sheet";
// Upper case because the test compares it with to_string(), and the row giving the id in lower
// case must come out equal to it.
const std::string kSheet = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(HandoffPlace, ReadsOnlyWhatIsWhole) {
  struct Case {
    const char* name;
    std::string type;
    Info info;
    bool found;
    bool centre;
    std::optional<double> zoom;
  };
  // A bad sheet id or type rejects the whole activity, while a bad centre or zoom is only dropped
  // and the sheet is still found. The centre needs both x and y as finite numbers, and the zoom
  // must be finite and above 0.
  const double nan = std::nan("");
  const Case cases[] = {
      {"whole", kType, {{"sheet", kSheet}, {"x", 10.0}, {"y", 20.0}, {"zoom", 2.0}}, true, true, 2.0},
      {"lower-case id",
       kType,
       {{"sheet", "0f8fad5b-d9cb-469f-a165-70867728950e"}},
       true,
       false,
       std::nullopt},
      {"foreign type", "com.example.sheet", {{"sheet", kSheet}}, false, false, std::nullopt},
      {"no sheet", kType, {{"x", 1.0}, {"y", 1.0}}, false, false, std::nullopt},
      {"sheet not an id", kType, {{"sheet", "nope"}}, false, false, std::nullopt},
      {"sheet a number", kType, {{"sheet", 4.0}}, false, false, std::nullopt},
      {"x without y", kType, {{"sheet", kSheet}, {"x", 1.0}, {"zoom", 3.0}}, true, false, 3.0},
      {"y as text", kType, {{"sheet", kSheet}, {"x", 1.0}, {"y", "2"}}, true, false, std::nullopt},
      {"zoom 0", kType, {{"sheet", kSheet}, {"x", 1.0}, {"y", 2.0}, {"zoom", 0.0}}, true, true, std::nullopt},
      {"zoom below 0", kType, {{"sheet", kSheet}, {"zoom", -1.0}}, true, false, std::nullopt},
      {"NaN zoom and centre",
       kType,
       {{"sheet", kSheet}, {"x", nan}, {"y", 2.0}, {"zoom", nan}},
       true,
       false,
       std::nullopt},
      {"infinite zoom", kType, {{"sheet", kSheet}, {"zoom", INFINITY}}, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = place(c.type, c.info);
    ASSERT_EQ(p.has_value(), c.found);
    // Rows that expect nothing end here, since the checks below read through p.
    if (!p) continue;
    EXPECT_EQ(p->sheet.to_string(), kSheet);
    EXPECT_EQ(p->center.has_value(), c.centre);
    EXPECT_EQ(p->zoom, c.zoom);
  }
}

TEST(SheetHandoff, PublishesOnceAPlaceExistsAndRefreshesWithoutPublishing) {
  shell::SheetHandoff handoff;
  int announced = 0;
  handoff.onChanged = [&] { ++announced; };
  handoff.publish();
  EXPECT_FALSE(handoff.hasActivity()) << "no place yet";

  auto first = core::Uuid::random(), second = core::Uuid::random();
  shell::SheetHandoff::Place place{first, "Monday", 5, 6, 1.5};
  // Captures place by reference, so the later edits to its sheet and zoom are what the hand-off
  // reads the next time it asks.
  handoff.current = [&] { return std::optional(place); };
  handoff.publish();
  place.sheet = second;
  handoff.publish();
  auto saved = handoff.willSave();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->type, kType);
  EXPECT_TRUE(saved->eligibleForHandoff);
  EXPECT_FALSE(saved->eligibleForSearch);
  EXPECT_EQ(saved->requiredKeys, std::set<std::string>{"sheet"});
  // The sheet of the second publish has replaced that of the first.
  EXPECT_EQ(std::get<std::string>(saved->info.at("sheet")), second.to_string());

  place.zoom = 3;
  handoff.refresh();
  // The new zoom arrives through refresh() alone, with no further publish() after the edit.
  EXPECT_EQ(std::get<double>(handoff.willSave()->info.at("zoom")), 3.0);
  EXPECT_EQ(announced, 3);
}

// Gives each test two workspaces with one inked sheet each, and helpers that build links to them.
// Tests can then tell apart opening a sheet in the current workspace and having to switch to the
// other one first.
class LinksAndHandoff : public ShellFixture {
 protected:
  // Workspace A holds `here`; B holds `there`. A is current and its sheet `here` open.
  void SetUp() override {
    here = inkedSheet();
    there = inkedSheet();
    install({{"A", workspaceFolder("a", {here})}, {"B", workspaceFolder("b", {there})}});
    make();
    // The centre of this view, (400, 300), is what the offsets and centres expected in the tests
    // below are worked out from.
    zazez->canvas().model.setBounds(QSizeF(800, 600));
    zazez->openLink(link(std::nullopt, here.id));
    // Opening the first sheet leaves its own sounds and events, which are cleared so that tests
    // count only what they cause.
    sounds.clear();
    events.clear();
  }
  // The index follows the installed list: 0 is A and 1 is B.
  std::string workspaceID(size_t i) { return sheets::ZazezFolder::shared()->list()[i].id.to_string(); }
  std::string link(std::optional<std::string> workspace, std::optional<core::Uuid> sheet,
                   std::optional<core::Uuid> card = std::nullopt, std::string base = "vovadavare://open") {
    std::string q;
    if (workspace) q += "&workspace=" + *workspace;
    if (sheet) q += "&sheet=" + sheet->to_string();
    if (card) q += "&card=" + card->to_string();
    // Every part is added with a leading "&", and the first one is turned into "?" here. A
    // workspace and a sheet give "?workspace=W&sheet=S", and with no parts the base is returned
    // bare.
    if (!q.empty()) q[0] = '?';
    return base + q;
  }
  std::string currentName() { return sheets::ZazezFolder::shared()->current()->name; }

  sheets::Sheet here, there;
};

TEST_F(LinksAndHandoff, LinksOpenTheirWorkspaceSheetAndCard) {
  ASSERT_EQ(zazez->sheets().current().id, here.id);
  zazez->openLink("https://example.com/elsewhere");
  EXPECT_TRUE(events.empty()) << "not one of our links";

  // The card is named by the key of the sheet's first stroke, so following the link should select
  // stroke index 0 with the lasso in hand.
  zazez->openLink(link(workspaceID(1), there.id, there.strokes[0].key));
  EXPECT_EQ(currentName(), "B");
  EXPECT_EQ(zazez->sheets().current().id, there.id);
  EXPECT_EQ(zazez->state().tool(), shell::DrawingTool::lasso);
  EXPECT_EQ(zazez->canvas().model.selectedStrokes(), canvas::IndexSet{0});
  // Looks at the front because opening the sheet may add events after the link's own.
  EXPECT_EQ(events.front(), "link_opened kind=scheme");

  std::string web = std::string(core::notes::web_open_address());
  // Points at the sheet that is already open, so only the kind of link differs and its event comes
  // last.
  zazez->openLink(link(workspaceID(1), there.id, std::nullopt, web));
  EXPECT_EQ(events.back(), "link_opened kind=web");
}

// A link to another sheet opens it as the sheets list does: the event, the swish, the list closed.
TEST_F(LinksAndHandoff, ALinkToAnotherSheetOpensItAsTheSheetsListDoes) {
  // The list has to be open beforehand, or its closing could not be seen.
  zazez->openSheets();
  ASSERT_TRUE(zazez->side().showingSheets());
  zazez->openLink(link(workspaceID(1), there.id));
  ASSERT_EQ(zazez->sheets().current().id, there.id);
  EXPECT_EQ(std::count(events.begin(), events.end(), "sheet_opened"), 1);
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "swish@1.0"), 2) << "the workspace's and the sheet's";
  EXPECT_FALSE(zazez->side().showingSheets());
  // The closing also reaches the stored settings, not just the panel on screen.
  EXPECT_EQ(defaults->boolean("sheetsOpen"), false);
}

TEST_F(LinksAndHandoff, LinksToWhatIsNotHereHint) {
  clock.advance(3);
  auto workspace = core::Uuid::random().to_string();
  // A link that fails answers twice: the returned value names the missing id for the caller, and
  // the hint line tells the user in plainer words.
  EXPECT_EQ(zazez->openLink(link(workspace, std::nullopt)),
            (shell::NotOpened{shell::NotOpened::Why::noWorkspace,
                              "No workspace with id " + workspace + " on this computer."}));
  EXPECT_EQ(zazez->hintLine().text(),
            "That sheet's workspace isn't on this computer · add its folder in Settings → Workspaces");
  clock.advance(2);
  EXPECT_TRUE(zazez->slider().isOpen());
  auto sheet = core::Uuid::random();
  EXPECT_EQ(zazez->openLink(link(std::nullopt, sheet)),
            (shell::NotOpened{shell::NotOpened::Why::noSheet,
                              "No sheet with id " + sheet.to_string() + " in this workspace."}));
  EXPECT_EQ(zazez->hintLine().text(), "That sheet isn't here any more");
  // Neither failed link has moved the user out of the current workspace.
  EXPECT_EQ(currentName(), "A");
  auto other = zazez->openLink("https://example.com/elsewhere");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->why, shell::NotOpened::Why::invalid);
  // An empty answer means the link opened, here after a switch to B.
  EXPECT_EQ(zazez->openLink(link(workspaceID(1), there.id)), std::nullopt);
}

// What an outside caller is told when a hand-off opens nothing; the user still gets the hint.
TEST_F(LinksAndHandoff, ContinuingWhatIsNotHereAnswersWhy) {
  using Why = shell::NotOpened::Why;
  auto gone = core::Uuid::random().to_string();
  struct Case {
    const char* name;
    std::string type;
    Info info;
    std::optional<Why> why;
    std::string says;
  };
  // The first three rows each fail at a different point: the sheet is unknown, the info names no
  // sheet, or the type is foreign. The last row succeeds and so expects no reason.
  const Case cases[] = {
      {"a sheet of no workspace here", kType, {{"sheet", gone}}, Why::noSheet, "No sheet with id " + gone},
      {"no sheet named", kType, {{"zoom", 2.0}}, Why::invalid, "under \u201csheet\u201d"},
      {"another type",
       "com.example.other",
       {{"sheet", here.id.to_string()}},
       Why::invalid,
       "com.example.other"},
      {"the sheet here", kType, {{"sheet", here.id.to_string()}}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = zazez->continueHandoff(c.type, c.info);
    // Reduces the answer to its reason, so one comparison covers both rows that fail and the row
    // that opens.
    ASSERT_EQ(answer ? std::optional(answer->why) : std::nullopt, c.why);
    // Only a part of the text is looked for, which leaves the rest of the wording free to change.
    if (answer) EXPECT_NE(answer->text.find(c.says), std::string::npos) << answer->text;
  }
}

TEST_F(LinksAndHandoff, ContinuingPlacesTheViewAndFindsOtherWorkspaces) {
  auto& model = zazez->canvas().model;
  // Starts from a zoom and offset unlike any expected below, so a view left untouched would show.
  model.placeZoom(1.25);
  model.placeOffset(QPointF(7, 9));
  // What the zoom controls and the hint line hear.
  std::vector<double> zooms;
  std::vector<std::string> hints;
  model.hooks().onZoomChanged = [&](double zoom) { zooms.push_back(zoom); };
  model.hooks().onHint = [&](const std::string& hint) { hints.push_back(hint); };
  // Zoom 20 opens at 8, centred on the point.
  zazez->continueHandoff(kType, {{"sheet", here.id.to_string()}, {"x", 100.0}, {"y", 50.0}, {"zoom", 20.0}});
  EXPECT_EQ(model.zoom(), 8);
  // The offset is half the view less the point times the zoom: 400 - 100 × 8 = -400 across and 300
  // - 50 × 8 = -100 down.
  EXPECT_EQ(model.offset(), QPointF(400 - 800, 300 - 400));
  // One entry, already limited to 8: listeners hear neither the requested 20 nor a step in
  // between.
  EXPECT_EQ(zooms, std::vector<double>{8});
  EXPECT_EQ(hints, std::vector<std::string>{"800% · ⌘+ ⌘− zoom · ⌘0 home · ⌘1 fit everything"});
  // Reads the centre back by the reverse sum, (400 + 400) / 8 = 100 and (300 + 100) / 8 = 50, so a
  // place handed over and back stays put.
  auto back = zazez->handoffPlace();
  EXPECT_DOUBLE_EQ(back->x, 100);
  EXPECT_DOUBLE_EQ(back->y, 50);

  // Without a centre the framing stays; a foreign type does nothing but the event.
  zazez->continueHandoff(kType, {{"sheet", here.id.to_string()}, {"zoom", 2.0}});
  EXPECT_EQ(model.zoom(), 8);
  // Names a sheet that does exist in B, so it is the type alone that keeps it from opening.
  zazez->continueHandoff("com.example.other", {{"sheet", there.id.to_string()}});
  EXPECT_EQ(zazez->sheets().current().id, here.id);

  // The info names no workspace, so B has to be found from the sheet's id.
  zazez->continueHandoff(kType, {{"sheet", there.id.to_string()}, {"x", 0.0}, {"y", 0.0}, {"zoom", 6.0}});
  EXPECT_EQ(currentName(), "B");
  EXPECT_EQ(zazez->sheets().current().id, there.id);
  EXPECT_EQ(model.zoom(), 6);
  // Each hand-off counts; the one that opened another sheet counts as an opening too.
  EXPECT_EQ(events, (std::vector<std::string>{"handoff_continued", "handoff_continued", "handoff_continued",
                                              "handoff_continued", "sheet_opened"}));

  zazez->continueHandoff(kType, {{"sheet", core::Uuid::random().to_string()}});
  EXPECT_EQ(zazez->hintLine().text(),
            "That sheet isn't in a workspace on this computer · add its folder in Settings → Workspaces");
}

TEST_F(LinksAndHandoff, FindingTheWorkspaceSkipsUnreadableFolders) {
  fs::create_directories(fs::path(root) / "a" / "Sheets" / "broken");
  // The temporary stream closes at the end of this statement, so the malformed JSON is on disk
  // before the search begins. It sits in A, while the sheet looked for is in B.
  std::ofstream(fs::path(root) / "a" / "Sheets" / "broken" / "sheet.json") << "{ not json";
  auto found = shell::Handoff::workspace(there.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "B");
  EXPECT_FALSE(shell::Handoff::workspace(core::Uuid::random()));
}

TEST_F(LinksAndHandoff, TheHandoffFollowsTheViewAndTheSheet) {
  // Has to come before the hook is used below, as the test relies on it being set.
  zazez->watchViewForHandoff();
  auto& model = zazez->canvas().model;
  model.placeZoom(2);
  model.placeOffset(QPointF(0, 0));
  ASSERT_TRUE(model.hooks().onViewChanged);
  // Calls the hook by hand with the view just placed, standing in for a change made on the canvas.
  model.hooks().onViewChanged(model.zoom(), model.offset());
  auto saved = zazez->handoff().willSave();
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::get<std::string>(saved->info.at("sheet")), here.id.to_string());
  EXPECT_EQ(std::get<double>(saved->info.at("zoom")), 2.0);
  // With the offset at 0 and zoom 2, the middle of the 800-wide view is 400 / 2 = 200 on the
  // sheet.
  EXPECT_EQ(std::get<double>(saved->info.at("x")), 200.0);
  // The hand-off must move to the new sheet by itself: the test neither calls the hook again nor
  // publishes.
  zazez->newSheet();
  EXPECT_EQ(std::get<std::string>(zazez->handoff().willSave()->info.at("sheet")),
            zazez->sheets().current().id.to_string());
}

}  // namespace links_handoff_test
}  // namespace shelltest
