// How the Sync section and its sheets look in their main states, against goldens drawn offscreen
// at a fixed size in the settings window's look (Fusion, a fixed font). The centre's fields are set
// by hand; nothing leaves the test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/look/PaperButton.h"
#include "app/platform/Fakes.h"
#include "app/settings/SettingsWindow.h"
#include "app/synclists/SheetHistory.h"
#include "app/synclists/SyncLists.h"
#include "app/syncview/ChooseRemote.h"
#include "app/syncview/Connected.h"
#include "app/syncview/Sharing.h"
#include "app/tests/fake_service.h"
#include "app/tests/image_difference.h"
#include "app/tests/sync_view_fixture.h"

namespace syncview {
namespace sync_view_looks_test {

// Draws the Sync section and its sheets offscreen and compares the pictures with stored goldens,
// then checks the class of each button. A test writes the state it wants straight into the
// centre's fields; section() and statusStrip() rebuild the view so that it reads them, and then
// take the picture. Both need f->make() to have run, since the view doesn't exist before it. SetUp
// gives each test a fresh fixture, so state builds up within a test but doesn't reach the next
// one.
class SyncViewLooks : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    // Built without a service address, so the centre's session hook gives no token.
    f = std::make_unique<apptest::SyncViewFixture>();
  }
  static QImage shot(QWidget& widget, QSize size) { return apptest::syncShot(widget, size); }
  QImage section() {
    // The fields were changed by hand, so the view is rebuilt to take them in; the events that
    // follow let posted layout work finish before the picture.
    f->view->rebuild();
    QApplication::processEvents();
    return shot(*f->view, {540, 960});
  }
  // The status row and its error lines alone.
  QImage statusStrip() {
    // Cuts the status row out of the whole section by finding its visible "Sync status" label and
    // grabbing the box around it, so a change elsewhere in the section doesn't disturb these
    // goldens.
    f->view->rebuild();
    QApplication::processEvents();
    // The picture is thrown away. The call is there to show the view and give it its size, as
    // isVisible() is false for labels in a window not yet shown.
    shot(*f->view, {540, 960});
    for (auto* label : f->view->findChildren<QLabel*>())
      if (label->text() == "Sync status" && label->isVisible()) {
        // Two steps up: from the label to its row, then to the box that holds the row and the
        // error lines. Another layer of widgets between them would make this grab the wrong one.
        QWidget* box = label->parentWidget()->parentWidget();
        return box->grab(QRect(0, 0, 540, 120)).toImage();
      }
    // GoogleTest's ASSERT macros need a function returning void, so this records the failure and
    // hands back an empty image.
    ADD_FAILURE() << "no status row";
    return {};
  }
  // Size and creation time are fixed because both can appear in a caption, and a golden needs the
  // same text on each run.
  service::SyncRemote remote(const std::string& id, const std::string& name) {
    service::SyncRemote r;
    r.id = id;
    r.name = name;
    r.bytes = 2400000;
    r.created = 1699963200000;  // noon, so the day is the same in every time zone
    return r;
  }

  std::unique_ptr<apptest::SyncViewFixture> f;
};

TEST_F(SyncViewLooks, SectionStatesMatchTheirGoldens) {
  // The fixture starts signed in, so the first picture has to undo that.
  f->store->setStage(account::AccountStage::signedOut());
  auto& view = f->make();
  expectGolden(section(), "syncview", "signed_out");

  f->store->setStage(account::AccountStage::signedIn());
  // Set before a workspace exists, and reset after its picture so that the later goldens don't
  // carry it.
  f->center->problem = "The service can't be reached.";
  expectGolden(section(), "syncview", "no_workspace");
  f->center->problem.reset();

  // The first workspace added becomes the open one, so "Ideas" is the one the section shows while
  // "Field notes" is its neighbour.
  auto ideas = f->addWorkspace("Ideas");
  f->addWorkspace("Field notes");
  // 1.5e9 of 5e9 is three tenths of the gauge; the last picture of this test raises the use to
  // 7e9, past what is allowed.
  f->center->bytesUsed = 1.5e9;
  f->center->bytesAllowed = 5e9;
  f->center->invitations = {{"0F0E0D0C-0B0A-4908-8706-050403020100", "Plans", "bo@example.com", 0}};
  expectGolden(section(), "syncview", "invitation");
  // The invitation stays in place, so this golden shows the failure with an earlier invitation
  // still held.
  f->center->invitationsProblem = "The service answered 500.";
  expectGolden(section(), "syncview", "invitations_failed");
  f->center->invitationsProblem.reset();

  f->center->invitations.clear();
  expectGolden(section(), "syncview", "sync_off");

  // The centre's maps and the stored "sync-" switch both go by this key, so the remote gets it as
  // its id too.
  const std::string id = syncing::SyncCenter::key(ideas.id);
  f->syncOn(ideas);
  f->center->remote = {remote(id, "Ideas everywhere")};
  f->center->connected.insert(id);
  service::SyncStatus synced;
  synced.synced = true;
  f->center->statuses[id] = synced;
  expectGolden(section(), "syncview", "connected");

  f->center->needsPassword.insert(id);
  expectGolden(section(), "syncview", "password_row");
  f->center->needsPassword.clear();

  f->center->bytesUsed = 7e9;
  expectGolden(section(), "syncview", "storage_past_allowed");
  (void)view;
}

TEST_F(SyncViewLooks, StatusLinesMatchTheirGoldens) {
  auto ideas = f->addWorkspace("Ideas");
  const std::string id = syncing::SyncCenter::key(ideas.id);
  f->syncOn(ideas);
  f->make();
  auto& c = *f->center;
  // Clears the five collections before filling them, so each case shows just what it names,
  // whatever ran before it. The arguments come in the order of the StatusFacts flags, then the
  // problem and the status.
  auto set = [&](bool connecting, bool connected, bool gone, std::optional<std::string> problem,
                 std::optional<service::SyncStatus> status) {
    c.connecting.clear();
    c.connected.clear();
    c.gone.clear();
    c.problems.clear();
    c.statuses.clear();
    if (connecting) c.connecting.insert(id);
    if (connected) c.connected.insert(id);
    if (gone) c.gone.insert(id);
    if (problem) c.problems[id] = *problem;
    if (status) c.statuses[id] = *status;
  };
  service::SyncStatus plain, paused, full, readOnly, synced, busy;
  paused.paused = true;
  paused.pause_reason = "Waiting for the network.";
  full.full = true;
  full.outgoing = 1;
  readOnly.read_only = true;
  readOnly.outgoing = 2;
  synced.synced = true;
  busy.outgoing = 3;
  busy.incoming = 1;
  // Five errors, more than the three that shownErrors lets through.
  for (auto name : {"a.png", "b.mov", "c.pdf", "d.wav", "e.zip"})
    busy.errors.push_back({name, "Too large to sync."});
  // The name serves as both the trace and the golden's file name, so renaming a case means
  // renaming its golden.
  struct Case {
    const char* name;
    std::function<void()> apply;
  };
  // status_dropped and status_not_connected differ in one thing: the first still holds a status
  // from before, the second has none.
  const Case cases[] = {
      {"status_connecting", [&] { set(true, false, false, std::nullopt, plain); }},
      {"status_problem", [&] { set(false, true, false, "The service refused this device.", plain); }},
      {"status_not_connected", [&] { set(false, false, false, std::nullopt, std::nullopt); }},
      {"status_paused", [&] { set(false, true, false, std::nullopt, paused); }},
      {"status_dropped", [&] { set(false, false, false, std::nullopt, plain); }},
      {"status_full", [&] { set(false, true, false, std::nullopt, full); }},
      {"status_read_only", [&] { set(false, true, false, std::nullopt, readOnly); }},
      {"status_synced", [&] { set(false, true, false, std::nullopt, synced); }},
      {"status_syncing_errors", [&] { set(false, true, false, std::nullopt, busy); }},
      {"status_gone", [&] { set(false, false, true, std::nullopt, std::nullopt); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Has to come before the strip is taken, because statusStrip() rebuilds the view from these
    // fields.
    k.apply();
    expectGolden(statusStrip(), "syncview", k.name);
  }
}

TEST_F(SyncViewLooks, SheetsMatchTheirGoldens) {
  auto ideas = f->addWorkspace("Ideas", true);
  auto notes = f->addWorkspace("Field notes");
  SyncDoors doors;
  // Makes a new sheet for each golden, so it starts from the remotes and problem set just before
  // the call and keeps nothing typed in an earlier one.
  auto choose = [&](const char* golden, bool creating = false, bool endToEnd = false) {
    ChooseRemote sheet(*f->center, ideas, doors, [](std::optional<core::Uuid>) {});
    QApplication::processEvents();
    if (creating) {
      sheet.setCreating(true);
      sheet.nameField().setText("Ideas");
      if (endToEnd) {
        sheet.encryption().setCurrentIndex(1);
        // Twelve characters, the same in both fields, so the create form's password rule is met in
        // this picture.
        sheet.passwordField().setText("secret words");
        sheet.againField().setText("secret words");
      }
    }
    expectGolden(shot(sheet, {460, 520}), "syncview", golden);
  };
  // An empty listing stands for an answer with nothing in it, as opposed to the failed one drawn
  // later.
  f->center->listing = service::SyncListing{};
  choose("choose_empty");
  // Its id is the key of "Field notes", which makes it the twin of a workspace already on this
  // device under another name.
  auto twin = remote(syncing::SyncCenter::key(notes.id), "Notes on the road");
  auto shared = remote("11111111-2222-4333-8444-555555555555", "Family recipes");
  shared.shared = true;
  // A creation time of 0 leaves the date out of the caption.
  shared.created = 0;
  auto sealed = remote("66666666-7777-4888-9999-AAAAAAAAAAAA", "Diary");
  sealed.end_to_end = true;
  f->center->remote = {twin};
  choose("choose_twin");
  f->center->remote = {shared, sealed};
  choose("choose_shared_end_to_end");
  choose("choose_create", true, true);
  f->center->remote.clear();
  f->center->problem = "The service answered 500.";
  choose("choose_listing_failed");
  f->center->problem.reset();

  Connected connected(*f->center, ideas, [](std::optional<Sheet>) {});
  expectGolden(shot(connected, {460, 360}), "syncview", "connected_sheet");
}

// Every button of the section and of each sheet it opens is drawn in the paper look, as the rest of
// the settings window's are, not as the desktop's grey ones.
TEST_F(SyncViewLooks, EveryButtonIsDrawnInThePaperLook) {
  auto ideas = f->addWorkspace("Ideas", true);
  const std::string id = syncing::SyncCenter::key(ideas.id);
  f->syncOn(ideas);
  auto own = remote(id, "Ideas everywhere");
  auto shared = remote("11111111-2222-4333-8444-555555555555", "Family recipes");
  shared.shared = true;
  f->center->remote = {own, shared};
  f->center->connected.insert(id);
  f->center->needsPassword.insert(id);
  f->center->invitations = {{"0F0E0D0C-0B0A-4908-8706-050403020100", "Plans", "bo@example.com", 0}};
  // Password row, invitation and paused status are all set at once, so that one rebuild brings up
  // as many of the section's buttons as it can.
  service::SyncStatus paused;
  paused.paused = true;
  f->center->statuses[id] = paused;
  auto& view = f->make();
  view.rebuild();
  // The titles of the push buttons under `widget`, shown or not, that draw themselves as Qt's.
  auto grey = [](QWidget& widget) {
    QStringList found;
    // The search goes through nested children and hidden ones too, so a button that shows in
    // another state is checked as well.
    for (auto* button : widget.findChildren<QPushButton*>())
      if (!dynamic_cast<look::paper::Button*>(button)) found << button->text();
    return found.join(", ").toStdString();
  };
  // An empty section would have no grey buttons either; the minimum keeps the next check from
  // passing on nothing.
  EXPECT_GE(view.findChildren<QPushButton*>().size(), 10);
  EXPECT_EQ(grey(view), "") << "the section";

  SyncDoors doors;
  ChooseRemote choosing(*f->center, ideas, doors, [](std::optional<core::Uuid>) {});
  EXPECT_EQ(grey(choosing), "") << "choose";
  // The create form is checked after the switch as well, in case it brings buttons the list didn't
  // have.
  choosing.setCreating(true);
  EXPECT_EQ(grey(choosing), "") << "create";
  Connected connected(*f->center, ideas, [](std::optional<Sheet>) {});
  EXPECT_EQ(grey(connected), "") << "connected";
  // One remote of the user's own and one shared by someone else, as the sheet may offer different
  // buttons for each.
  for (const auto& r : {own, shared}) {
    Sharing sharing(*f->center, r, doors, [] {});
    EXPECT_EQ(grey(sharing), "") << "sharing " << r.name;
  }
  platform::FakeClock clock;
  synclists::DeletedFiles deleted(*f->center, ideas);
  synclists::ActivityLog log(*f->center, ideas, clock);
  synclists::LargestFiles largest(*f->center, ideas);
  synclists::RecentChanges recent(*f->center, ideas);
  synclists::SheetHistory history(*f->center, "First", "First");
  // The list's type is spelled out because five pointers to different classes don't let the
  // compiler work out a common one.
  for (synclists::ListSheet* sheet :
       std::initializer_list<synclists::ListSheet*>{&deleted, &log, &largest, &recent, &history})
    EXPECT_EQ(grey(*sheet), "") << sheet->windowTitle().toStdString();
}

// The list sheets in the same look: the problem of a workspace not yet connected with its Try
// Again, and the activity log's filters, each with Done.
TEST_F(SyncViewLooks, ListSheetsMatchTheirGoldens) {
  auto idle = f->addWorkspace("Idle");
  synclists::DeletedFiles deleted(*f->center, idle);
  settings::lightWindow(deleted);
  deleted.resize(460, 360);
  deleted.show();
  // The problem arrives some time after the sheet is shown. Stopping here if it doesn't come
  // avoids comparing a half-filled sheet with the golden.
  ASSERT_TRUE(apptest::waitUntil([&] { return !deleted.problemText().isEmpty(); }));
  expectGolden(shot(deleted, {460, 360}), "syncview", "deleted_not_connected");
  platform::FakeClock clock;
  synclists::ActivityLog log(*f->center, idle, clock);
  // Picks a filter other than leaving the log as it opens, so the golden shows the errors choice
  // selected.
  log.setShowing(synclists::ActivityLog::Show::errors);
  expectGolden(shot(log, {460, 360}), "syncview", "activity_log");
}

}  // namespace sync_view_looks_test
}  // namespace syncview
