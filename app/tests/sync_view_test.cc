// The Sync section driven as a user would, against app/tests/fake_service.py: connecting through
// the choose sheet (the merge question, the password of an end-to-end remote, creating one), the
// connected sheet, invitations, sharing, pruning, disconnecting and the device name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/settings/SettingsWindow.h"
#include "app/synclists/SyncLists.h"
#include "app/syncview/ChooseRemote.h"
#include "app/syncview/Connected.h"
#include "app/syncview/SelectiveSync.h"
#include "app/syncview/Sharing.h"
#include "app/syncview/SyncForms.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/image_difference.h"
#include "app/tests/sync_device.h"
#include "app/tests/sync_view_fixture.h"

namespace syncview {
namespace sync_view_test {

using apptest::FakeService;
using apptest::waitUntil;
using syncing::SyncCenter;

// Each test gets its own fake service and its own view fixture pointed at that service, so no
// remote or invite carries over from one test to the next. The names of telemetry events are
// collected in `events`, where a test can count them. `fake` is declared before `f` because the
// fixture talks to the service and has to go first.
class SyncViewTest : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    f = std::make_unique<apptest::SyncViewFixture>(fake.base);
    // The hook is static and holds this fixture's `this`, so it must not outlive the test;
    // TearDown clears it before anything else.
    shell::Telemetry::heard = [this](std::string_view event, const shell::Telemetry::Properties&) {
      events.emplace_back(event);
    };
  }
  void TearDown() override {
    shell::Telemetry::heard = nullptr;
    // Requests still on their way (a reload after an answer) end before the centre goes.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // The condition looks only at the clock: the wait ends by time, not because some request was
    // seen to finish.
    waitUntil([&] { return std::chrono::steady_clock::now() > until; });
    f.reset();
  }
  // Null when no sheet is open, and also when the open sheet holds no T, so callers assert it
  // before use. The widget belongs to its sheet: after another showSheet the tests ask again
  // instead of keeping the old pointer.
  template <class T>
  T* sheetOf() {
    return f->view->sheetWindow() ? f->view->sheetWindow()->findChild<T*>() : nullptr;
  }
  // Matches the whole text, down to the “…” of a label, and passes over hidden buttons. Null
  // therefore also means "there but not shown", which is why tests can poll it until a list has
  // arrived.
  QPushButton* button(QWidget& in, const QString& text) {
    for (auto* b : in.findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) return b;
    return nullptr;
  }
  // Like button(), this wants the whole text in one visible label; part of a longer sentence
  // doesn't count.
  bool showsText(QWidget& in, const std::string& text) {
    for (auto* l : in.findChildren<QLabel*>())
      if (l->text().toStdString() == text && l->isVisible()) return true;
    return false;
  }
  // The view rebuilt from the centre as it stands.
  void settleView() {
    waitUntil([] { return true; });
    // A change in the centre need not have reached the rows yet, so they are rebuilt here by hand.
    // The show() matters as well: a child of a hidden widget is never visible in Qt, and button()
    // and showsText() would find nothing.
    f->view->rebuild();
    f->view->resize(540, 960);
    f->view->show();
    QApplication::processEvents();
  }
  // "Team" on the service, with one member and one open invite.
  void listTeam(const std::string& key) {
    // The key is spliced between two raw strings and becomes the remote's id. Tests count from
    // what is listed here: one member and one invite, so a further invite makes two.
    fake.put(
        "/_fake/sync/remote",
        R"({"id":")" + key +
            R"(","name":"Team","encryption":"standard","members":[{"id":"m2","email":"cy@example.com"}],"invites":["dee@example.com"]})");
  }
  // Reads the service's state anew at each call. A key the service doesn't hold gives a null
  // value, which is how a test sees that a remote is gone.
  core::json::Value remoteOnFake(const std::string& key) { return fake.get("/_fake/sync")["remotes"][key]; }

  FakeService fake;
  std::unique_ptr<apptest::SyncViewFixture> f;
  std::vector<std::string> events;
};

TEST_F(SyncViewTest, ConnectingAFolderWithSheetsAsksToMergeThenStartSyncingResumesAndCloses) {
  // The `true` puts sheets in the folder, and those bring up the merge question; a folder without
  // sheets connects with no question.
  auto ideas = f->addWorkspace("Ideas", true);
  const std::string key = SyncCenter::key(ideas.id);
  synctest::listRemote(fake, key, false, "Team");
  auto& view = f->make();
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty(); }));
  view.showSheet(Sheet::choose);
  auto* choose = sheetOf<ChooseRemote>();
  ASSERT_TRUE(choose);
  ASSERT_TRUE(waitUntil([&] { return button(*choose, "Connect") != nullptr; }));
  // Answers are positions among the alert's buttons, so 0 is "Continue" here. It has to be queued
  // before the click, because the click leads to the question.
  f->alertAnswers = {0};
  button(*choose, "Connect")->click();
  ASSERT_TRUE(waitUntil([&] { return view.sheet() == Sheet::connected; }));
  ASSERT_EQ(f->alerts.size(), 1u);
  EXPECT_EQ(f->alerts[0].message, "Merge “Ideas” with “Team”?");
  EXPECT_EQ(f->alerts[0].buttons, (std::vector<std::string>{"Continue", "Cancel"}));
  EXPECT_EQ(view.chosen(), ideas.id);
  auto* connected = sheetOf<Connected>();
  ASSERT_TRUE(connected);
  EXPECT_TRUE(showsText(*connected, "You're now connected to “Team”."));
  // Its tick is green, as for a connection that worked.
  bool green = false;
  // Labels without a picture are passed over. With no picture at all `green` stays false, so a
  // missing tick fails as a wrongly coloured one does.
  for (auto* label : connected->findChildren<QLabel*>())
    if (!label->pixmap().isNull()) green = colouredOnlyNear(label->pixmap().toImage(), 120);
  EXPECT_TRUE(green);
  ASSERT_TRUE(f->center->isOn(key));
  // Being on and having a status are two separate things, so the status is awaited before its
  // fields are read.
  ASSERT_TRUE(waitUntil([&] { return f->center->statuses.count(key) > 0; }));
  // The connection is made but held while the connected sheet is up, and it is the start button
  // that lets syncing go. Both halves are checked: paused here, running once the sheet has closed.
  EXPECT_TRUE(f->center->statuses[key].paused);
  QTest::keyClick(&connected->startButton(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !view.sheet(); }));
  EXPECT_FALSE(f->center->statuses[key].paused);
}

// In the settings window the section stands beside the sidebar; its sheets open over the middle of
// the window, not of the section.
TEST_F(SyncViewTest, SheetsOpenOverTheMiddleOfTheirWindow) {
  auto ideas = f->addWorkspace("Ideas", true);
  synctest::listRemote(fake, SyncCenter::key(ideas.id), false, "Team");
  auto& view = f->make();
  QWidget window;
  window.setGeometry(150, 100, 820, 580);
  view.setParent(&window);
  // The section fills what the sidebar leaves: 202 + 618 = 820, the window's width. Its middle
  // then lies about 101 pixels right of the window's, so a sheet centred on the section would miss
  // the limit of 2 below by far.
  view.setGeometry(202, 0, 618, 580);
  window.show();
  QApplication::processEvents();
  view.showSheet(Sheet::choose);
  QDialog* sheet = view.sheetWindow();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
  // The distance is horizontal plus vertical; the two pixels allow for halves rounded away when
  // odd and even sizes are centred.
  EXPECT_LE((sheet->geometry().center() - window.geometry().center()).manhattanLength(), 2)
      << sheet->geometry().x() << "," << sheet->geometry().y();
  sheet->reject();
  ASSERT_TRUE(waitUntil([&] { return !view.sheet(); }));
  // A Qt parent deletes its children. The window goes at the end of this scope while the fixture
  // still owns the view, so the view is taken out first.
  view.setParent(nullptr);
}

TEST_F(SyncViewTest, TheSwitchesUnderTheConnectedSheetLeaveKindsOutOfTheWorkspaceJustConnected) {
  auto ideas = f->addWorkspace("Ideas");
  auto& view = f->make();
  settleView();
  view.showSheet(Sheet::choose);
  auto* choose = sheetOf<ChooseRemote>();
  // The name field filled with the workspace's name shows that the sheet has caught up with the
  // chosen workspace. Creating before that could send an empty name.
  ASSERT_TRUE(choose && waitUntil([&] { return choose->nameField().text() == "Ideas"; }));
  choose->setCreating(true);
  choose->createButton().click();
  ASSERT_TRUE(waitUntil([&] { return view.sheet() == Sheet::connected; }));
  const std::string key = SyncCenter::key(*view.chosen());
  ASSERT_TRUE(waitUntil([&] { return f->center->statuses.count(key) > 0; }));
  // The section came while the workspace was still connecting; its switches work once it is.
  SelectiveSync* kinds = nullptr;
  // Goes through all the widgets under the view, since the section sits somewhere inside it and
  // not in the sheet. `kinds` stays null if none is found, which the assertion catches.
  for (auto* part : view.findChildren<QWidget*>())
    if (auto* found = dynamic_cast<SelectiveSync*>(part)) kinds = found;
  ASSERT_TRUE(kinds && kinds->switchOf("images"));
  ASSERT_TRUE(waitUntil([&] { return kinds->selective().has_value(); }));
  kinds->switchOf("images")->click();
  EXPECT_FALSE(kinds->switchOf("images")->isChecked());
  // The switch flips at once, while the stored choice follows later. Each try therefore asks the
  // centre again until the skipped kinds are exactly "images": an unchecked switch means the kind
  // is left out.
  ASSERT_TRUE(waitUntil([&] {
    auto chosen = synctest::await(f->center->selective(key));
    return chosen && chosen->skipped == std::vector<std::string>{"images"};
  }));
}

TEST_F(SyncViewTest, ComingOnScreenAgainReadsTheListingAfresh) {
  f->addWorkspace("Ideas");
  auto& view = f->make();
  settleView();
  // A listing that was read and came back empty differs from one not read yet. Without this wait
  // the empty `remote` below would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return f->center->listing.has_value(); }));
  EXPECT_TRUE(f->center->remote.empty());
  // Made on another device while the settings were closed.
  synctest::listRemote(fake, SyncCenter::key(core::Uuid::random()), false, "Elsewhere");
  // Hiding and showing is all that happens here, with no refresh() or rebuild, so the new remote
  // can only come from the view's own reading on being shown.
  view.hide();
  view.show();
  ASSERT_TRUE(waitUntil([&] { return f->center->remote.size() == 1; }));
  EXPECT_EQ(f->center->remote[0].name, "Elsewhere");
}

TEST_F(SyncViewTest, EndToEndRemotesAskForTheirPasswordAndCreateCanMakeOne) {
  auto ideas = f->addWorkspace("Ideas");
  const std::string key = SyncCenter::key(ideas.id);
  synctest::listRemote(fake, key, true, "Sealed");
  auto& view = f->make();
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty(); }));
  view.showSheet(Sheet::choose);
  auto* choose = sheetOf<ChooseRemote>();
  ASSERT_TRUE(choose && waitUntil([&] { return button(*choose, "Connect") != nullptr; }));
  // One answer is used for each prompt, in order: the first is refused and asked again, the second
  // opens the remote. Hence exactly two prompts, and only the second one speaks of a wrong
  // password.
  f->passwords = {"not the password", synctest::kPassword};
  button(*choose, "Connect")->click();
  ASSERT_TRUE(waitUntil([&] { return view.sheet() == Sheet::connected; }));
  ASSERT_EQ(f->prompts.size(), 2u);
  EXPECT_EQ(f->prompts[0].title, "“Sealed”'s password");
  EXPECT_EQ(f->prompts[0].message, "End-to-end encrypted. The password is stored only on this device.");
  EXPECT_EQ(f->prompts[1].message, "Wrong password. Try again.");
  EXPECT_TRUE(f->alerts.empty());  // no sheets in the folder: no merge question

  // A second workspace gets a new end-to-end remote from the form.
  auto notes = f->addWorkspace("Notes");
  view.pick(notes.id);
  view.showSheet(Sheet::choose);
  // This is a new sheet with a new ChooseRemote, so the pointer from the first half is replaced
  // before anything is done with it. The wait for "Notes" shows that the pick took effect.
  choose = sheetOf<ChooseRemote>();
  ASSERT_TRUE(choose && waitUntil([&] { return choose->nameField().text() == "Notes"; }));
  choose->setCreating(true);
  // Index 1 is the end-to-end choice, as the "e2e" read back from the service confirms; index 0
  // needs no password.
  choose->encryption().setCurrentIndex(1);
  // Seven characters, one short of the minimum of eight. Both fields agree, so the length alone
  // keeps the button disabled; "eight888" has exactly eight and enables it.
  choose->passwordField().setText("seven77");
  choose->againField().setText("seven77");
  EXPECT_FALSE(choose->createButton().isEnabled());
  choose->passwordField().setText("eight888");
  choose->againField().setText("eight888");
  ASSERT_TRUE(choose->createButton().isEnabled());
  choose->createButton().click();
  ASSERT_TRUE(waitUntil([&] { return view.sheet() == Sheet::connected; }));
  // Checked on the service and not in the sheet: what counts is the remote that was really made,
  // under the key of the workspace the view now has chosen.
  auto made = remoteOnFake(SyncCenter::key(*view.chosen()));
  EXPECT_EQ(made["encryption"].as_string(), "e2e");
  EXPECT_EQ(made["name"].as_string(), "Notes");
}

// The sheet opens sized for the list; the form, and its password fields once end-to-end is chosen,
// need more room than that. The sheet grows to hold all of it, so nothing is squeezed or cut off.
TEST_F(SyncViewTest, TheCreateFormGrowsTheSheetToHoldThePasswordFields) {
  f->addWorkspace("Ideas");
  auto& view = f->make();
  QWidget window;
  window.setGeometry(150, 100, 820, 580);
  view.setParent(&window);
  view.setGeometry(202, 0, 618, 580);
  // The fixture owns the view: a failed step must not leave it to the window.
  struct Unparent {
    QWidget& view;
    // Locals are destroyed in reverse order, so this runs before `window` goes, also when an
    // ASSERT returns early.
    ~Unparent() { view.setParent(nullptr); }
  } unparent{view};
  window.show();
  view.showSheet(Sheet::choose);
  QDialog* sheet = view.sheetWindow();
  auto* choose = sheetOf<ChooseRemote>();
  ASSERT_TRUE(sheet && choose);
  ASSERT_TRUE(waitUntil([&] { return sheet->isVisible() && choose->nameField().text() == "Ideas"; }));
  ASSERT_TRUE(waitUntil([&] { return button(*choose, "Create New Remote Workspace…") != nullptr; }));
  button(*choose, "Create New Remote Workspace…")->click();
  // Every shown text and field at least as tall as it needs at the width it was given, and inside
  // the sheet.
  auto cramped = [&] {
    // Gives the texts of the parts that don't fit, joined by bars, or an empty string when all of
    // them do. The same call serves as the condition of the wait and as its failure message.
    QStringList found;
    for (auto* part : sheet->findChildren<QWidget*>()) {
      // isVisibleTo asks whether the part would show with the sheet, so fields hidden by the
      // form's current choice aren't measured. Layout containers and buttons are left out; only
      // labels and line edits count.
      if (!part->isVisibleTo(sheet) || !(qobject_cast<QLabel*>(part) || qobject_cast<QLineEdit*>(part)))
        continue;
      // A wrapped label needs more lines the narrower it is, so its need depends on the width it
      // was given. For the other parts the size hint is enough.
      const int needs =
          part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
      // A part's own position is relative to its direct parent. It is mapped to the sheet's
      // coordinates so it can be compared with the sheet's rectangle.
      const QRect on(part->mapTo(sheet, QPoint(0, 0)), part->size());
      if (part->height() < needs || !sheet->rect().contains(on)) {
        auto* label = qobject_cast<QLabel*>(part);
        auto* edit = qobject_cast<QLineEdit*>(part);
        // An empty line edit has no text to name it by, so its placeholder stands in for it.
        found << (label ? label->text() : edit->placeholderText());
      }
    }
    return found.join(" | ").toStdString();
  };
  struct Step {
    int encryption;
    std::vector<std::string> shown;
  };
  // End-to-end, back, and end-to-end again: the password fields must fit when they first appear
  // and also when they return after being hidden. The middle step checks that the form without
  // them is whole too.
  for (const Step& step :
       {Step{1, {"At least 8 characters. Can't be changed later."}}, Step{0, {}},
        Step{1,
             {"If you forget it, the synced copy can't be recovered. Sheets in your folders "
              "aren't affected."}}}) {
    choose->encryption().setCurrentIndex(step.encryption);
    // Growing the sheet and laying it out again can take several rounds of events, so the fit is
    // polled and not measured once.
    ASSERT_TRUE(waitUntil([&] { return cramped().empty(); }))
        << "encryption " << step.encryption << ": " << cramped() << " in " << sheet->width() << "×"
        << sheet->height();
    for (const auto& text : step.shown) EXPECT_TRUE(showsText(*choose, text)) << text;
    EXPECT_EQ(choose->passwordField().isVisible(), step.encryption == 1);
  }
  choose->passwordField().setText("eight888");
  choose->againField().setText("eight888");
  EXPECT_TRUE(choose->createButton().isEnabled());
  sheet->reject();
  ASSERT_TRUE(waitUntil([&] { return !view.sheet(); }));
}

TEST_F(SyncViewTest, ThePasswordRowUnlocksAWorkspaceThisDeviceHasNoPasswordFor) {
  auto ideas = f->addWorkspace("Ideas");
  const std::string key = SyncCenter::key(ideas.id);
  synctest::listRemote(fake, key, true, "Sealed");
  f->syncOn(ideas);
  auto& view = f->make();
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty(); }));
  // Syncing is on, but this device holds no password for the remote. The attempt ends with the key
  // in needsPassword, and that is what brings up the row's button.
  synctest::settle(f->center->connect(ideas));
  ASSERT_TRUE(f->center->needsPassword.count(key));
  settleView();
  ASSERT_TRUE(button(view, "Enter Password…"));
  // An empty password is treated like a wrong one: it leads to a second prompt with "Wrong
  // password" and not to a silent cancel.
  f->passwords = {"", synctest::kPassword};
  button(view, "Enter Password…")->click();
  ASSERT_TRUE(waitUntil([&] { return !f->center->needsPassword.count(key) && !view.wrong(); }));
  ASSERT_EQ(f->prompts.size(), 2u);
  // The title names the local workspace, "Ideas", though the remote is called "Sealed". On the
  // choose sheet it was the remote's name that stood here.
  EXPECT_EQ(f->prompts[0].title, "“Ideas”'s password");
  EXPECT_EQ(f->prompts[0].message, "Stored only on this device.");
  EXPECT_EQ(f->prompts[1].message, "Wrong password. Try again.");
  settleView();
  // Once the password is accepted the row must lose its button, or it would offer to unlock what
  // is already open.
  EXPECT_FALSE(button(view, "Enter Password…"));
}

TEST_F(SyncViewTest, InvitationsJoinIntoTheChooseSheetAndAFailedJoinOpensNothing) {
  f->addWorkspace("Ideas");
  fake.put(
      "/_fake/sync/invites",
      R"([{"workspace":"0F0E0D0C-0B0A-4908-8706-050403020100","name":"Plans","owner":"bo@example.com","created":1}])");
  auto& view = f->make();
  ASSERT_TRUE(waitUntil([&] { return !f->center->invitations.empty(); }));
  settleView();
  EXPECT_TRUE(showsText(view, "bo@example.com shared “Plans” with you."));

  // Invitations that fail to read show why and keep the last list.
  fake.put("/_fake/sync/settings", R"({"invites_fail":true})");
  view.refresh();
  // The problem is kept apart from the list, so a failed read can set one without emptying the
  // other. The same split lets the next good read clear the problem below.
  ASSERT_TRUE(waitUntil([&] { return f->center->invitationsProblem.has_value(); }));
  settleView();
  EXPECT_TRUE(showsText(view, *f->center->invitationsProblem));
  EXPECT_TRUE(showsText(view, "bo@example.com shared “Plans” with you."));
  fake.put("/_fake/sync/settings", R"({"invites_fail":false})");
  view.refresh();
  ASSERT_TRUE(waitUntil([&] { return !f->center->invitationsProblem; }));
  EXPECT_EQ(f->center->invitations.size(), 1u);

  auto invitation = f->center->invitations[0];
  auto stale = invitation;
  // Only the first digit differs, which makes it an id with no invitation on the service. The join
  // is then refused by the service, not by a check of the list shown.
  stale.workspace = "1F0E0D0C-0B0A-4908-8706-050403020100";
  view.join(stale);
  // The refusal ends up as the centre's problem. Only after it has arrived does the missing sheet
  // mean that the failed join opened nothing.
  ASSERT_TRUE(waitUntil([&] { return fake.requests() > 0 && f->center->problem.has_value(); }));
  EXPECT_FALSE(view.sheet());

  // Return in the device-name field is that field's; one nothing takes answers Join.
  settleView();
  view.activateWindow();
  // Focus and key presses go by the active window, so the field can't properly hold the focus
  // before the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.deviceField().setFocus();
  QTest::keyClick(&view.deviceField(), Qt::Key_Return);
  // That nothing happens can't be waited for. The pause gives a join started by mistake time to
  // open its sheet or use up the invitation before both are checked.
  QTest::qWait(300);
  EXPECT_FALSE(view.sheet());
  EXPECT_EQ(f->center->invitations.size(), 1u);
  // With no field holding the focus the same key goes to the view itself, which answers it with
  // the first invitation's Join.
  view.deviceField().clearFocus();
  QTest::keyClick(&view, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return view.sheet() == Sheet::choose; }));
  ASSERT_TRUE(waitUntil([&] { return f->center->invitations.empty(); }));
  // Joining must be known to the service too: the remote now exists there under the invitation's
  // id.
  EXPECT_FALSE(remoteOnFake("0F0E0D0C-0B0A-4908-8706-050403020100").is_null());
}

TEST_F(SyncViewTest, AListingThatFailsShowsItsProblemAndKeepsTheLastGoodList) {
  auto ideas = f->addWorkspace("Ideas");
  // Set before the view is made, so the very first listing fails and there is no earlier good list
  // to fall back on.
  fake.put("/_fake/sync/settings", R"({"listing_fails":true})");
  auto& view = f->make();
  view.showSheet(Sheet::choose);
  auto* choose = sheetOf<ChooseRemote>();
  ASSERT_TRUE(choose && waitUntil([&] { return choose->listProblem().has_value(); }));
  QApplication::processEvents();
  EXPECT_TRUE(showsText(*choose, *choose->listProblem()));
  // A list that couldn't be read isn't an empty one. Telling the user there are no remotes here
  // would be untrue, so only the problem is shown.
  EXPECT_FALSE(showsText(*choose, "You have no remote workspaces yet."));

  fake.put("/_fake/sync/settings", R"({"listing_fails":false})");
  choose->load();
  ASSERT_TRUE(waitUntil([&] { return !choose->listProblem() && f->center->listing; }));
  QApplication::processEvents();
  EXPECT_TRUE(showsText(*choose, "You have no remote workspaces yet."));

  // Now a good list with "Team" is read before the next failure. The row must then stay beside the
  // problem, unlike in the first failure, where there was nothing to keep.
  synctest::listRemote(fake, SyncCenter::key(ideas.id), false, "Team");
  choose->load();
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty(); }));
  fake.put("/_fake/sync/settings", R"({"listing_fails":true})");
  choose->load();
  ASSERT_TRUE(waitUntil([&] { return choose->listProblem().has_value(); }));
  QApplication::processEvents();
  EXPECT_TRUE(showsText(*choose, "Team"));
  EXPECT_TRUE(showsText(*choose, *choose->listProblem()));
}

TEST_F(SyncViewTest, SharingInvitesRemovesTakesBackAndLeaves) {
  auto ideas = f->addWorkspace("Ideas");
  const std::string key = SyncCenter::key(ideas.id);
  listTeam(key);
  f->syncOn(ideas);
  auto& view = f->make();
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty(); }));
  settleView();
  ASSERT_TRUE(button(view, "Share…"));
  button(view, "Share…")->click();
  auto* sharing = sheetOf<Sharing>();
  ASSERT_TRUE(sharing && waitUntil([&] { return sharing->people().has_value(); }));
  EXPECT_EQ(sharing->people()->members.size(), 1u);
  // Return in a field of spaces does nothing: no invite, and the sheet stays.
  sharing->emailField()->setText("   ");
  EXPECT_FALSE(button(*sharing, "Invite")->isEnabled());
  QTest::keyClick(sharing->emailField(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(view.sheet(), Sheet::sharing);
  // The same object, not just the same kind of sheet: closing and reopening would pass the check
  // before this one but not this.
  ASSERT_EQ(sheetOf<Sharing>(), sharing);
  EXPECT_FALSE(sharing->busy());
  // The spaces and the tab around the address are dropped before it is sent, as the entry checked
  // below shows.
  sharing->emailField()->setText(" \teve@example.com  ");
  QTest::keyClick(sharing->emailField(), Qt::Key_Return);
  // One invite came with the listing and the new one makes two. It is added at the end, so it is
  // found at index 1.
  ASSERT_TRUE(waitUntil([&] { return sharing->people()->invited.size() == 2; }));
  EXPECT_EQ(sharing->people()->invited[1], "eve@example.com");
  EXPECT_EQ(sharing->emailField()->text(), "");
  // Exactly one: the Return on the field of spaces reported no sharing either.
  EXPECT_EQ(std::count(events.begin(), events.end(), "workspace_shared"), 1);
  sharing->remove(sharing->people()->members[0]);
  ASSERT_TRUE(waitUntil([&] { return !sharing->busy() && sharing->people()->members.empty(); }));
  sharing->takeBack("dee@example.com");
  // Of dee and eve only eve is left. Waiting for `busy` to end as well matters, since the next
  // request is made straight after.
  ASSERT_TRUE(waitUntil([&] { return !sharing->busy() && sharing->people()->invited.size() == 1; }));
  // A refused request keeps the list and shows why.
  sharing->takeBack("nobody@example.com");
  ASSERT_TRUE(waitUntil([&] { return !sharing->busy() && sharing->problem(); }));
  EXPECT_EQ(*sharing->problem(), "There's no such invitation.");
  // The problem line stands above the invite form, as the sheet reads from the top.
  const QLabel* why = nullptr;
  for (auto* label : sharing->findChildren<QLabel*>())
    if (label->text() == "There's no such invitation." && label->isVisible()) why = label;
  ASSERT_TRUE(why);
  // Both positions are mapped to the sheet first; taken from their own parents they couldn't be
  // compared.
  EXPECT_LT(why->mapTo(sharing, QPoint(0, 0)).y(), sharing->emailField()->mapTo(sharing, QPoint(0, 0)).y());
  EXPECT_EQ(sharing->people()->invited, (std::vector<std::string>{"eve@example.com"}));
  EXPECT_EQ(remoteOnFake(key)["name"].as_string(), "Team");

  // A workspace shared with this account: people read-only, and Leave.
  fake.put(
      "/_fake/sync/remote",
      R"({"id":")" + key +
          R"(","name":"Team","encryption":"standard","shared":true,"owner":"bo@example.com","members":[{"id":"a1","email":"ann@example.com"}]})");
  view.showSheet(std::nullopt);
  view.refresh();
  // The earlier listing is not empty either, so the wait is for the `shared` flag that only the
  // new one carries. Rebuilding too soon would still show the owner's "Share…" and not "People…".
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty() && f->center->remote[0].shared; }));
  settleView();
  button(view, "People…")->click();
  sharing = sheetOf<Sharing>();
  ASSERT_TRUE(sharing && waitUntil([&] { return sharing->people().has_value(); }));
  // A member who doesn't own the workspace gets no invite field at all, not a disabled one, and no
  // "Remove" beside anyone.
  EXPECT_FALSE(sharing->emailField());
  EXPECT_FALSE(button(*sharing, "Remove"));
  f->alertAnswers = {0};
  button(*sharing, "Leave Workspace…")->click();
  ASSERT_EQ(f->alerts.back().message, "Leave “Team”?");
  EXPECT_TRUE(f->alerts.back().destructive);
  ASSERT_TRUE(waitUntil([&] { return !view.sheet(); }));
  // Leaving also takes the remote off this account's list on the service, so the lookup gives
  // null.
  EXPECT_TRUE(remoteOnFake(key).is_null());
}

TEST_F(SyncViewTest, SharingSheetStatesMatchTheirGoldens) {
  auto ideas = f->addWorkspace("Ideas");
  const std::string key = SyncCenter::key(ideas.id);
  listTeam(key);
  struct Case {
    const char* golden;
    bool shared;
    bool endToEnd;
    std::optional<std::string> owner;
    bool listed;   // the remote is on the service
    bool refused;  // a later request is refused
  };
  const Case cases[] = {
      {"sharing_own_refused", false, false, std::nullopt, true, true},
      {"sharing_own_end_to_end", false, true, std::nullopt, true, false},
      {"sharing_shared", true, true, "bo@example.com", true, false},
      {"sharing_shared_no_owner", true, false, std::nullopt, true, false},
      {"sharing_load_failed", false, false, std::nullopt, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.golden);
    service::SyncRemote remote;
    // An id that isn't on the service makes the reading of the people fail, which is the state the
    // last golden shows; `people` then has no value.
    remote.id = k.listed ? key : "0F0E0D0C-0B0A-4908-8706-050403020100";
    remote.name = "Team";
    remote.shared = k.shared;
    remote.end_to_end = k.endToEnd;
    remote.owner = k.owner;
    // The sheet is built directly from a remote put together by hand, without the view, so each
    // state depends only on its row in the table.
    Sharing sheet(*f->center, remote, {}, [] {});
    ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.people().has_value(), k.listed);
    // The refusal comes after the people were read, so the golden shows the list and the problem
    // together.
    if (k.refused) {
      sheet.takeBack("nobody@example.com");
      ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
      ASSERT_TRUE(sheet.problem());
    }
    expectGolden(apptest::syncShot(sheet, {460, 420}), "syncview", k.golden);
  }
}

TEST_F(SyncViewTest, PruneDisconnectAndTheDeviceName) {
  auto ideas = f->addWorkspace("Ideas");
  const std::string key = SyncCenter::key(ideas.id);
  synctest::listRemote(fake, key, false, "Team");
  f->syncOn(ideas);
  auto& view = f->make();
  ASSERT_TRUE(waitUntil([&] { return !f->center->remote.empty(); }));
  // The fake will report 2048 bytes freed for this workspace, which the view writes as "2.0 kB".
  fake.put("/_fake/sync/settings", R"({"freed":{")" + key + R"(":2048}})");
  f->alertAnswers = {0};
  view.askPrune();
  EXPECT_EQ(f->alerts.back().message, "Prune deleted files?");
  EXPECT_TRUE(f->alerts.back().destructive);
  ASSERT_TRUE(waitUntil([&] { return view.pruned().has_value(); }));
  EXPECT_EQ(*view.pruned(), "Pruned: 2.0 kB freed.");
  fake.put("/_fake/sync/settings", R"({"refuse_prune":[")" + key + R"("]})");
  f->alertAnswers = {0};
  view.askPrune();
  ASSERT_TRUE(waitUntil([&] { return f->center->problem.has_value(); }));
  // A refused prune frees nothing, so the line of the last successful one stays while the problem
  // is shown separately.
  EXPECT_EQ(*view.pruned(), "Pruned: 2.0 kB freed.");
  settleView();
  EXPECT_TRUE(showsText(view, "Only the owner prunes this workspace."));
  // Cancelling the confirmation prunes nothing.
  auto asked = fake.get("/_fake/sync")["pruned"].items().size();
  // No answer is queued this time, unlike before the two calls above; that stands for cancelling.
  // The count of prunes on the service must stay what it was.
  view.askPrune();
  EXPECT_EQ(fake.get("/_fake/sync")["pruned"].items().size(), asked);

  // Return in the device-name field reconnects with the new name.
  synctest::settle(f->center->connect(ideas));
  ASSERT_TRUE(f->center->connected.count(key));
  settleView();
  view.deviceField().setText("Studio");
  QTest::keyClick(&view.deviceField(), Qt::Key_Return);
  // The name is looked for among the service's open sockets, since it only matters once the other
  // side has been told it.
  ASSERT_TRUE(waitUntil([&] {
    auto state = fake.get("/_fake/sync");
    for (auto& socket : state["sockets"].items())
      if (socket["device"].as_string() == "Studio") return true;
    return false;
  }));

  settleView();
  // The list sheets open from their rows.
  for (auto* b : view.findChildren<QPushButton*>())
    if (b->text() == "View" && b->isVisible()) {
      b->click();
      ASSERT_TRUE(dynamic_cast<synclists::ListSheet*>(view.sheetWindow()));
    }
  EXPECT_TRUE(dynamic_cast<synclists::LargestFiles*>(view.sheetWindow()));
  view.sheetWindow()->reject();
  ASSERT_TRUE(waitUntil([&] { return !view.sheet(); }));
  settleView();
  ASSERT_TRUE(showsText(view, "Sync status"));
  // Disconnecting is a destructive button, drawn in red; choosing a remote is not.
  EXPECT_EQ(button(view, "Disconnect")->palette().color(QPalette::ButtonText), red());
  button(view, "Disconnect")->click();
  EXPECT_EQ(std::count(events.begin(), events.end(), "sync_turned_off"), 1);
  // The button only starts the disconnecting; the centre switches off a little later, so the rows
  // aren't looked at before that.
  ASSERT_TRUE(waitUntil([&] { return !f->center->isOn(key); }));
  // The rows follow the centre's last change, which may come after the switch.
  ASSERT_TRUE(waitUntil([&] {
    // Rebuilt on every try, because a single rebuild could come before the centre's last change
    // and keep showing the old rows.
    settleView();
    return showsText(view, "Not connected.");
  }));
  // Rows that only make sense with a connection must go with it, leaving just the offer to choose
  // a remote.
  EXPECT_FALSE(showsText(view, "Sync status"));
  EXPECT_FALSE(showsText(view, "Largest files"));
  ASSERT_TRUE(button(view, "Choose…"));
  EXPECT_NE(button(view, "Choose…")->palette().color(QPalette::ButtonText), red());
}

}  // namespace sync_view_test
}  // namespace syncview
