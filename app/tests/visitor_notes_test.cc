// The controller's side of the notes visitors leave on a published sheet: what reaches the
// canvas, and when, with the publishing client's answers held back by the test.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/canvas/CanvasView.h"
#include "app/canvas/ContextMenu.h"
#include "app/export/ExportModel.h"
#include "app/shell/ExportDesk.h"
#include "app/tests/shell_fixture.h"
#include "app/webservice/VovadavareWeb.h"

namespace shell {
namespace visitor_notes_test {

// A client whose requests wait until the test answers them, oldest first.
class HeldBack : public VovadavareWeb {
 public:
  // Logs the request at once but reads the notes only when answered, so a test can change what the
  // client holds while the fetch waits.
  void fetchNotes(const core::Uuid& sheet, std::function<void(std::vector<VisitorNote>)> done) override {
    asked.push_back("fetch " + sheet.to_string());
    waiting.push_back([this, sheet, done] { done(notesOf(sheet)); });
  }
  void removeNote(const std::string& note, const core::Uuid& sheet, std::function<void(bool)> done) override {
    asked.push_back("remove " + note);
    waiting.push_back([this, note, sheet, done] {
      // The refusal is decided when the request is answered, not when it is asked; a refused note
      // stays in notes and done gets false.
      bool refused = refuse == note;
      if (!refused) std::erase_if(notes[sheet], [&](const VisitorNote& n) { return n.id == note; });
      done(!refused);
    });
  }
  // Answers the oldest request; false when none waits.
  bool answer() {
    if (waiting.empty()) return false;
    // The request is copied out and erased before it runs, because running it may append another
    // to waiting; that one then waits for its own answer().
    auto next = waiting.front();
    waiting.erase(waiting.begin());
    next();
    return true;
  }
  std::vector<std::string> asked;
  std::vector<std::function<void()>> waiting;
  // Id of the note whose removal is turned down.
  std::string refuse;
};

class VisitorNotes : public shelltest::ShellFixture {
 protected:
  VisitorNotes() {
    make();
    web = std::make_shared<HeldBack>();
    zazez->standIns().web = web;
    zazez->start();
    // Whatever start() asked is forgotten here, so a test sees only the requests it causes itself.
    web->asked.clear();
    web->waiting.clear();
  }
  canvas::CanvasModel& canvas() { return zazez->canvas().model; }
  core::Uuid openId() const { return zazez->sheets().current().id; }
  std::vector<std::string> shownIds() {
    std::vector<std::string> ids;
    for (const auto& n : canvas().visitorNotes()) ids.push_back(n.id);
    return ids;
  }
  // Marks the sheet as taking notes and fills the client's held notes directly, without a request.
  void publishWithNotes(const core::Uuid& sheet, std::vector<VisitorNote> held) {
    web->sheets[sheet].notes = true;
    web->notes[sheet] = std::move(held);
  }
  // Performs the action as the context menu would, with the note's id as the item's data.
  void menu(const std::string& action, const std::string& id) {
    canvas::MenuItem item;
    item.action = action;
    item.data = id;
    canvas().perform(item);
  }

  std::shared_ptr<HeldBack> web;
  VisitorNote a{"a", 40, 300, "Ada", "Lovely", 1}, b{"b", 400, 100, "", "Hello", 2},
      c{"c", 0, 0, "Cy", "Third", 3};
};

TEST_F(VisitorNotes, ShowingASheetGivesTheHeldNotesThenTheFetchedOnesOfThatSheetOnly) {
  auto first = openId();
  publishWithNotes(first, {a});
  zazez->newSheet();
  auto second = openId();
  publishWithNotes(second, {b});
  // Shown again now that it has notes: b, already held by the client, appears before the queued
  // fetch is answered.
  zazez->showSheet(zazez->sheets().current());
  EXPECT_EQ(shownIds(), std::vector<std::string>{"b"}) << "the held notes at once";
  web->notes[second] = {b, c};
  ASSERT_TRUE(web->answer());
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"b", "c"}));

  // A fetch answered after the user opened another sheet is dropped.
  zazez->refreshVisitorNotes();
  // Only the log is emptied; the fetch for the second sheet still waits and is the one answered
  // below.
  web->asked.clear();
  zazez->newSheet();
  ASSERT_TRUE(web->answer());
  EXPECT_TRUE(shownIds().empty());
  EXPECT_TRUE(web->asked.empty()) << "an unpublished sheet asks nothing";
  EXPECT_FALSE(web->answer());
  (void)first;
}

TEST_F(VisitorNotes, TheTickRefreshesOnlyWhileThePanelIsOpen) {
  auto ticking = [this] {
    auto* timer = zazez->findChild<QTimer*>(QStringLiteral("visitorNotesTimer"), Qt::FindDirectChildrenOnly);
    return timer && timer->isActive();
  };
  publishWithNotes(openId(), {a});
  // The panel has not been opened yet, so the tick asks nothing although the sheet takes notes.
  zazez->visitorNotesTick();
  EXPECT_TRUE(web->asked.empty());
  EXPECT_FALSE(ticking()) << "shut, the minute timer sleeps";
  ShellFixture::open();
  EXPECT_TRUE(ticking());
  zazez->visitorNotesTick();
  // Exactly one fetch is logged, so opening the panel and the tick together ask once.
  EXPECT_EQ(web->asked, std::vector<std::string>{"fetch " + openId().to_string()});
  ASSERT_TRUE(web->answer());
  EXPECT_EQ(shownIds(), std::vector<std::string>{"a"});
  // No longer taking notes: the canvas's are cleared without asking.
  web->sheets[openId()].notes = false;
  zazez->visitorNotesTick();
  EXPECT_TRUE(shownIds().empty());
  EXPECT_TRUE(web->waiting.empty());
  zazez->slide(0);
  // Moves the fixture's clock on after the slide, with no real waiting, before the timer is
  // checked.
  clock.advance(2);
  EXPECT_FALSE(ticking());
}

TEST_F(VisitorNotes, TheMenuSticksANoteAndTheCanvasKeepsItUntilThePageDropsIt) {
  publishWithNotes(openId(), {a, b});
  zazez->giveCanvasHeldNotes();
  menu("stickVisitorNote:", "b");
  ASSERT_EQ(canvas().strokes().size(), 1u);
  // A visitor who left no name is signed as Someone on the stroke.
  EXPECT_EQ(canvas().strokes()[0].text, "Hello\n— Someone");
  EXPECT_EQ(zazez->hintLine().text(), "Stuck on the sheet · Ctrl+Z takes it off again");
  EXPECT_EQ(web->asked, std::vector<std::string>{"remove b"});
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"a", "b"})) << "until the page answers";
  ASSERT_TRUE(web->answer());
  EXPECT_EQ(shownIds(), std::vector<std::string>{"a"});

  menu("removeVisitorNote:", "a");
  EXPECT_EQ(canvas().strokes().size(), 1u) << "removing sticks nothing";
  ASSERT_TRUE(web->answer());
  EXPECT_TRUE(shownIds().empty());
}

TEST_F(VisitorNotes, SeveralNotesAreRemovedOneAfterAnotherARefusalKeptOnTheCanvas) {
  publishWithNotes(openId(), {a, b, c});
  zazez->giveCanvasHeldNotes();
  web->refuse = "b";
  zazez->stickVisitorNotes({a, b, c});
  EXPECT_EQ(canvas().strokes().size(), 3u);
  EXPECT_EQ(zazez->hintLine().text(), "3 notes stuck on the sheet");
  EXPECT_EQ(web->asked, std::vector<std::string>{"remove a"}) << "one request at a time";
  // Each answer lets the controller ask for the next removal, so the loop runs until a, b and c
  // are all answered; the refusal of b does not stop c.
  while (web->answer()) {
  }
  EXPECT_EQ(web->asked, (std::vector<std::string>{"remove a", "remove b", "remove c"}));
  EXPECT_EQ(shownIds(), std::vector<std::string>{"b"});

  // Cleared first, so the check after the empty list shows that no new hint was written.
  zazez->hintLine().clear();
  zazez->stickVisitorNotes({});
  EXPECT_FALSE(zazez->hintLine().text());
  EXPECT_EQ(canvas().strokes().size(), 3u);
}

TEST_F(VisitorNotes, ARemovalAnsweredOnAnotherSheetShowsThatSheetsNotes) {
  auto first = openId();
  publishWithNotes(first, {a});
  zazez->giveCanvasHeldNotes();
  zazez->removeVisitorNote(a);
  zazez->newSheet();
  auto second = openId();
  // Put in after the sheet was opened, so c can reach the canvas only through the answer to a's
  // removal.
  web->notes[second] = {c};
  ASSERT_TRUE(web->answer());
  EXPECT_EQ(shownIds(), std::vector<std::string>{"c"});
  EXPECT_TRUE(web->notes[first].empty());
}

TEST_F(VisitorNotes, ShowingANoteReadsItAndSaysSo) {
  publishWithNotes(openId(), {a, b});
  zazez->openExport(exporting::ExportModel::Tab::publish);
  ASSERT_TRUE(zazez->exportDesk().showing());
  // The test has given the canvas no notes so far, so this call has to bring them all, not just
  // the one being read.
  zazez->showVisitorNote(b);
  EXPECT_FALSE(zazez->exportDesk().showing()) << "the panel it was chosen in goes";
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(canvas().readingVisitorNote(), "b");
  EXPECT_NE(std::find(events.begin(), events.end(), "visitor_notes_shown"), events.end());
}

}  // namespace visitor_notes_test
}  // namespace shell
