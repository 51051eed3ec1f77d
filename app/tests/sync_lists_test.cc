// The sync list sheets and a sheet's version history, each made alone over a sync centre connected
// to app/tests/fake_service.py: what rows they draw, what their buttons bring back, and what they
// say when the service refuses or the workspace does not sync.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/platform/Fakes.h"
#include "app/symbols/Symbols.h"
#include "app/sync/SyncCenter.h"
#include "app/synclists/SheetHistory.h"
#include "app/synclists/SyncLists.h"
#include "app/tests/file_support.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"

namespace synclists {
namespace sync_lists_test {

namespace fs = std::filesystem;
using apptest::slurp;
using apptest::spit;
using syncing::SyncCenter;
using synctest::await;
using synctest::FakeService;
using synctest::kPassword;
using synctest::kSalt;
using synctest::waitUntil;

// Only the exact text of a choice is read back: another letter case, a leading space, a cut-off
// word and an empty text all give nullopt.
TEST(ActivityLogShow, FromItsText) {
  using Show = ActivityLog::Show;
  const std::pair<const char*, std::optional<Show>> cases[] = {
      {"All", Show::all},    {"Errors", Show::errors}, {"Skipped", Show::skipped}, {"Merged", Show::merged},
      {"all", std::nullopt}, {" All", std::nullopt},   {"", std::nullopt},         {"Error", std::nullopt},
  };
  for (const auto& [text, show] : cases) {
    EXPECT_EQ(ActivityLog::showFrom(text), show) << text;
    // The way back from value to text is checked only where there is a value; dereferencing the
    // nullopt of a rejected text would be undefined.
    if (show) EXPECT_EQ(ActivityLog::showText(*show), text);
  }
}

// The picture a shown label holds beside its text.
QImage signOf(const QWidget& holder) {
  // Labels not on screen are passed over, so the holder must be shown first. Without a visible
  // picture the answer is a null image, which callers check before comparing.
  for (auto* label : holder.findChildren<QLabel*>())
    if (!label->pixmap().isNull() && label->isVisible()) return label->pixmap().toImage();
  return {};
}

TEST(SyncListSigns, TheProblemLineWarnsWithTheRedTriangle) {
  apptest::ensureApp();
  QWidget window;
  auto* line = new ProblemLine(&window);
  line->show("No answer");
  // signOf skips labels that are not visible, and a child widget becomes visible only with its
  // window, so this comes before the sign is fetched.
  window.show();
  QImage sign = signOf(window);
  ASSERT_FALSE(sign.isNull());
  EXPECT_TRUE(colouredOnlyNear(sign, 0));
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A device connected to the fake and syncing.
struct Device : synctest::Device {
  // The base constructor sets the key, the stored password and the centre, all of which the body
  // uses. The service must list the workspace before connect() looks for it, and resume comes last
  // because it needs the connection. A failed connect is recorded as a test failure, but
  // construction goes on.
  Device(FakeService& fake, const std::string& name, core::Uuid id) : synctest::Device(fake, name, id) {
    synctest::listRemote(fake, key, true);
    connect();
    await(center->resume(key));
  }
  // The flush is waited for, so each save is sent by itself; two saves of one path become two
  // versions rather than one.
  void save(const std::string& path, const std::string& text) {
    spit(root / path, text);
    flush();
  }
  // Writes the same setting the base constructor turns on, so a test can switch syncing off and
  // back on without making the device again.
  void setSyncOn(bool on) { defaults->setBool("sync-" + key, on); }
};

// A change sent by a device the fake plays itself ("Elsewhere").
void pushElsewhere(FakeService& fake, const Device& device, const std::string& path, const std::string& hex,
                   bool deleted = false) {
  // The content travels as hex, so "6869" arrives as "hi". The body is joined without any
  // escaping: a path with a quote or backslash in it would break the JSON.
  fake.post("/_fake/sync/push", R"({"workspace":")" + device.key + R"(","password":")" + kPassword +
                                    R"(","salt":")" + kSalt + R"(","path":")" + path + R"(","content":")" +
                                    hex + R"(","deleted":)" + (deleted ? "true" : "false") + "}");
}

// The sheet shown until its task has answered.
template <class Sheet>
void showAndWait(Sheet& sheet) {
  // The wait relies on loading() being true already when the sheet is shown. A failed ASSERT here
  // leaves only this helper; the test that called it carries on.
  sheet.show();
  ASSERT_TRUE(waitUntil([&] { return !sheet.loading(); }));
}

// Captions and sizes are compared as English text, so every test runs under one fixed ICU locale.
// That default belongs to the whole process, which is why it is put back after each test.
class SyncLists : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    UErrorCode status = U_ZERO_ERROR;
    before_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before_, status);
  }
  // The default locale found at SetUp, held until TearDown restores it.
  icu::Locale before_;
};

TEST_F(SyncLists, GroupNamesTimesAndSizes) {
  struct Case {
    const char* path;
    const char* name;
    std::optional<std::string> folder;
  };
  // A group needs "Sheets", a folder and something below it. Empty path parts do not count, so
  // "Sheets//A//sheet.json" still gives A, while "Sheets/A" has nothing below the folder and stays
  // a plain path. The match on "Sheets" minds letter case.
  const Case cases[] = {
      {"Sheets/A/sheet.json", "Sheet A", "A"},
      {"Sheets/A/pictures/p.png", "Sheet A", "A"},
      {"/Sheets/A/sheet.json", "Sheet A", "A"},
      {"Sheets//A//sheet.json", "Sheet A", "A"},
      {"Sheets/A", "Sheets/A", std::nullopt},
      {"sheets/A/sheet.json", "sheets/A/sheet.json", std::nullopt},
      {"Stickers/Pets/cat.png", "Stickers/Pets/cat.png", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(syncSheetGroupName(c.path), (SheetGroup{c.name, c.folder})) << c.path;

  using namespace std::chrono;
  // Service times are milliseconds since the epoch, and a negative one lies before it rather than
  // being an error.
  EXPECT_EQ(serviceTime(1500), system_clock::time_point(milliseconds(1500)));
  EXPECT_EQ(serviceTime(-1), system_clock::time_point(milliseconds(-1)));
  // Units are decimal: 2,400,000 / 1,000,000 is 2.4, where steps of 1024 would give about 2.3.
  EXPECT_EQ(byteSize(2'400'000), "2.4 MB");
  // The largest unsigned value does not fit a signed 64-bit integer; what matters here is that
  // some text still comes out.
  EXPECT_EQ(byteSize(UINT64_MAX).isEmpty(), false);
}

TEST_F(SyncLists, Captions) {
  // Three hours and a minute, 10,860,000 ms: well clear of the three-hour edge, so the caption
  // reads "3 hours ago" however long the test takes within reason.
  const int64_t hoursAgo = nowMs() - 3 * 3600 * 1000 - 60'000;
  auto version = [&](std::string device, std::string who, bool deleted) {
    service::SyncVersion v;
    v.when = hoursAgo;
    v.size = 2'400'000;
    v.device = std::move(device);
    v.who = std::move(who);
    v.deleted = deleted;
    return v;
  };
  struct VersionCase {
    service::SyncVersion version;
    size_t position;
    const char* caption;
  };
  // Position 0 reads "Now" although its time is three hours back. An empty device or person drops
  // its part together with the separator, and a deleted version says so in place of its size.
  const VersionCase versions[] = {
      {version("Studio", "Ana", false), 0, "Now · on Studio · by Ana · 2.4 MB"},
      {version("Studio", "", false), 1, "3 hours ago · on Studio · 2.4 MB"},
      {version("", "Ana", true), 2, "3 hours ago · by Ana · deleted"},
      {version("", "", false), 3, "3 hours ago · 2.4 MB"},
  };
  for (const auto& c : versions) EXPECT_EQ(versionCaption(c.version, c.position), c.caption);

  struct ChangeCase {
    service::SyncVersion change;
    int count;
    const char* caption;
  };
  // The count appears only from two files up, and the 2.4 MB that version() fills in never shows
  // in these captions.
  const ChangeCase changes[] = {
      {version("Studio", "Ana", false), 4, "Changed · 3 hours ago · on Studio · by Ana · 4 files"},
      {version("", "", false), 1, "Changed · 3 hours ago"},
      {version("", "", true), 2, "Deleted · 3 hours ago · 2 files"},
  };
  for (const auto& c : changes) EXPECT_EQ(changeCaption(c.change, c.count), c.caption);

  // The latest deletion of the group, and the device of its first file only.
  auto gone = [&](int64_t when, std::string device) {
    return service::SyncDeleted{"Sheets/A/sheet.json", "", when, std::move(device)};
  };
  // The product is worked out in int before the subtraction: 259,200,000 fits, but from 25 days on
  // it would overflow, so a longer span needs a 64-bit factor.
  const int64_t days = nowMs() - 3 * 24 * 3600 * 1000;
  // The time and the device come from different entries: the second is the latest deletion and
  // gives "3 hours ago", while "Studio" comes from the first, which is days older.
  EXPECT_EQ(deletedCaption({gone(days, "Studio"), gone(hoursAgo, ""), gone(days, "")}),
            "Deleted 3 hours ago on Studio · 3 files");
  // The first file names no device, so none is shown even though the second has one.
  EXPECT_EQ(deletedCaption({gone(hoursAgo, ""), gone(days, "Studio")}), "Deleted 3 hours ago · 2 files");
  EXPECT_EQ(deletedCaption({gone(days, "Laptop")}), "Deleted 3 days ago on Laptop");
}

TEST_F(SyncLists, SheetHistoryListsAndRestoresVersions) {
  FakeService fake;
  auto id = *core::Uuid::parse("5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D");
  // Both devices share one workspace id, so what one restores must also reach the other through
  // the service.
  Device a(fake, "Studio", id), b(fake, "Laptop", id);
  const std::string sheet = "Sheets/s1/sheet.json";
  // The sheet is deleted from elsewhere further down. This file stays behind, so the folder is
  // never emptied of all it syncs, which would pause syncing instead.
  a.save("keep.md", "stays");
  for (const char* text : {R"({"v":1})", R"({"v":2})", R"({"v":3})"}) a.save(sheet, text);
  // A deletion the service recorded, then the sheet again.
  pushElsewhere(fake, a, sheet, "", true);
  pushElsewhere(fake, a, sheet, "7b2276223a347d");  // {"v":4}
  // Once the fourth text is on disk, the device has caught up with both pushes, and the history
  // can be opened on a settled state.
  ASSERT_TRUE(waitUntil([&] { return slurp(a.root / sheet) == R"({"v":4})"; }));

  bool closed = false;
  SheetHistory history(*a.center, "s1", "Plans");
  history.dismiss = [&] { closed = true; };
  // Loading starts with construction, before the sheet is shown, so the wait in showAndWait cannot
  // pass before the first answer.
  EXPECT_TRUE(history.loading());
  showAndWait(history);
  auto rows = history.rowTexts();
  // Newest first: the pushed {"v":4}, the deletion, then the three saves from {"v":3} down to
  // {"v":1}.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0][1].startsWith("Now · on Elsewhere · ")) << rows[0].join('|').toStdString();
  EXPECT_EQ(rows[0].size(), 2);  // no Restore for the version in place
  EXPECT_TRUE(rows[1][1].endsWith(" · deleted")) << rows[1][1].toStdString();
  // A deletion has no content to bring back, so its row also ends after the caption, without a
  // button.
  EXPECT_EQ(rows[1].size(), 2);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_TRUE(rows[i][1].contains(" · on Studio · ")) << rows[i][1].toStdString();
    EXPECT_EQ(rows[i].back(), "Restore");
  }
  EXPECT_EQ(history.emptyText(), "");

  // The oldest comes back on this device and on the other. The service holds its answer so the
  // restore is still under way when looked at: on a loaded machine it could end before the view
  // waits for it.
  fake.put("/_fake/sync/settings", R"({"held": ["restore"]})");
  // Row 4 is the oldest version, {"v":1}. With the answer held, the checks on busy() and the
  // disabled button see the restore while it is certainly still running.
  history.rowButton(4, "Restore")->click();
  EXPECT_TRUE(history.busy());
  EXPECT_FALSE(history.rowButton(2, "Restore")->isEnabled());
  fake.put("/_fake/sync/settings", R"({"held": []})");
  ASSERT_TRUE(waitUntil([&] { return !history.busy(); }));
  EXPECT_EQ(history.problemText(), "");
  // The mark replaces the button text in the restored row alone; its neighbour still offers
  // Restore.
  EXPECT_EQ(history.rowTexts()[4].back(), "Restored");
  EXPECT_EQ(history.rowTexts()[3].back(), "Restore");
  // Its mark is the app's own tick, whatever icons the desktop has.
  QImage tick = signOf(history);
  ASSERT_FALSE(tick.isNull());
  EXPECT_LT(difference(tick, look::symbolIcon("checkmark").pixmap(tick.size()).toImage()), 0.01);
  // The end of busy() does not say that the files have been written, so each device's copy is
  // waited for separately.
  ASSERT_TRUE(waitUntil([&] { return slurp(a.root / sheet) == R"({"v":1})"; }));
  ASSERT_TRUE(waitUntil([&] { return slurp(b.root / sheet) == R"({"v":1})"; }));
  // Restoring another moves the mark; the list is not read again.
  history.rowButton(3, "Restore")->click();
  ASSERT_TRUE(waitUntil([&] { return !history.busy(); }));
  EXPECT_EQ(history.rowTexts()[3].back(), "Restored");
  EXPECT_EQ(history.rowTexts()[4].back(), "Restore");
  EXPECT_EQ(history.rowTexts().size(), 5u);

  // Return runs the dismiss hook. Here the hook only sets a flag, so the history, which lives on
  // the stack, is not destroyed by its own key press.
  QTest::keyClick(&history, Qt::Key_Return);
  EXPECT_TRUE(closed);
}

TEST_F(SyncLists, SheetHistoryShowsWhyItHasNoList) {
  FakeService fake;
  Device a(fake, "Studio", core::Uuid::random());
  a.save("Sheets/s1/sheet.json", "{}");
  struct Case {
    bool syncOn;
    std::string answer;  // the service's raw answer to the history question; empty for its own
    std::string problem;
  };
  // The first case fails because syncing is off. A well-formed error passes the service's own
  // message on; an answer of the wrong shape or with an unknown "res" gets the general sentence
  // instead.
  const Case cases[] = {
      {false, "", std::string(syncing::kHistoryNeedsSync)},
      {true, R"({"res":"error","error":"server","message":"Internal Server Error"})",
       "Internal Server Error"},
      {true, R"([1,"x"])", "Vovadavare's server couldn't do that."},
      {true, R"({"res":"maybe"})", "Vovadavare's server couldn't do that."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Set on every round, since the first case turns syncing off and the later ones would
    // otherwise fail for that reason rather than for their answer.
    a.setSyncOn(c.syncOn);
    // Settings outlast a round too: an empty map clears the previous case's canned answer and lets
    // the service give its own.
    fake.put("/_fake/sync/settings",
             c.answer.empty() ? R"({"answers":{}})" : R"({"answers":{"history":)" + c.answer + "}}");
    SheetHistory history(*a.center, "s1", "Plans");
    showAndWait(history);
    EXPECT_EQ(history.problemText().toStdString(), c.problem);
    // A list that was never read is not an empty one.
    EXPECT_EQ(history.emptyText(), "");
    EXPECT_TRUE(history.rowTexts().empty());
    EXPECT_TRUE(history.retryButton()->isVisible());
  }

  // Trying again once the service answers reads the list.
  SheetHistory history(*a.center, "s1", "Plans");
  // The loop's last malformed answer is still in force, so this sheet begins with a problem and
  // there is something to retry.
  showAndWait(history);
  fake.put("/_fake/sync/settings", R"({"answers":{}})");
  history.retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !history.rowTexts().empty(); }));
  EXPECT_EQ(history.problemText(), "");
  // The sheet was saved once, so its history has exactly one version.
  EXPECT_EQ(history.rowTexts().size(), 1u);
}

TEST_F(SyncLists, DeletedFilesComeBackInGroups) {
  FakeService fake;
  Device a(fake, "Studio", core::Uuid::random());
  // With nothing deleted yet, the list is read and found empty. That has its own line of text,
  // unlike a list that could not be read.
  DeletedFiles nothing(*a.center, a.workspace());
  showAndWait(nothing);
  EXPECT_EQ(nothing.emptyText(), "Nothing's been deleted.");
  EXPECT_FALSE(nothing.restoreAll()->isEnabled());

  // (A folder emptied of all it synced would pause rather than delete.)
  a.save("keep.md", "stays");
  // The three paths under s1 fold into one group and the sticker stands alone, so four deleted
  // files make two rows.
  const std::vector<std::string> paths{"Sheets/s1/sheet.json", "Sheets/s1/pictures/a.png",
                                       "Sheets/s1/pictures/b.png", "Stickers/Pets/cat.png"};
  for (const auto& path : paths) pushElsewhere(fake, a, path, "6869");
  // The files must have arrived before they are deleted; otherwise the wait for their absence
  // below could pass before anything had happened.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(a.root / paths.back()); }));
  for (const auto& path : paths) pushElsewhere(fake, a, path, "", true);
  ASSERT_TRUE(
      waitUntil([&] { return !fs::exists(a.root / paths.back()) && !fs::exists(a.root / paths[0]); }));

  DeletedFiles sheet(*a.center, a.workspace());
  showAndWait(sheet);
  auto rows = sheet.rowTexts();
  ASSERT_EQ(rows.size(), 2u);
  // (The checkbox leads the row; the texts come in the order they were made.)
  EXPECT_EQ(rows[0][0], "Sheet s1");
  EXPECT_TRUE(rows[0][1].endsWith(" on Elsewhere · 3 files")) << rows[0][1].toStdString();
  EXPECT_EQ(rows[1][0], "Stickers/Pets/cat.png");
  EXPECT_TRUE(rows[1][1].endsWith(" on Elsewhere")) << rows[1][1].toStdString();
  // After title and caption come an unticked checkbox and the button, in both rows.
  for (const auto& row : rows) EXPECT_EQ(row.mid(2), (QStringList{"[ ]", "Restore"}));
  EXPECT_TRUE(sheet.restoreAll()->isEnabled());
  EXPECT_TRUE(sheet.restorePicked()->isHidden());

  // The checkboxes are looked up again on each turn, so a click that rebuilt the rows could not
  // leave a stale pointer behind.
  for (size_t row : {0u, 1u}) sheet.findChildren<QCheckBox*>()[static_cast<qsizetype>(row)]->click();
  EXPECT_EQ(sheet.restorePicked()->text(), "Restore 2 Selected");
  fake.put("/_fake/sync/settings", R"({"held": ["restore"]})");
  sheet.restorePicked()->click();
  // Checked while the service still holds its answer: a restore under way blocks the others.
  EXPECT_FALSE(sheet.restoreAll()->isEnabled());
  fake.put("/_fake/sync/settings", R"({"held": []})");
  ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
  EXPECT_TRUE(sheet.picked().empty());
  EXPECT_TRUE(sheet.restorePicked()->isHidden());
  // The text "hi" shows that the content from before the deletion came back, not just an empty
  // file under the old name. The files arrive through syncing, hence a wait for each.
  for (const auto& path : paths) EXPECT_TRUE(waitUntil([&] { return slurp(a.root / path) == "hi"; })) << path;
  EXPECT_TRUE(sheet.rowTexts().empty());

  // A refused restore says why, still reads the list again and leaves nothing ticked.
  pushElsewhere(fake, a, paths.back(), "", true);
  DeletedFiles refused(*a.center, a.workspace());
  showAndWait(refused);
  ASSERT_EQ(refused.rowTexts().size(), 1u);
  fake.put("/_fake/sync/settings",
           R"({"answers":{"restore":{"res":"error","error":"missing","message":"That version is gone."}}})");
  // Counts how often the service was asked for the deleted list, by the "deleted" requests among
  // the frames it recorded; each comparison adds 0 or 1.
  auto asked = [&] {
    size_t n = 0;
    auto state = fake.get("/_fake/sync");
    for (auto& frame : state["frames"].items()) n += frame["op"].as_string() == "deleted";
    return n;
  };
  // Taken after the sheet has loaded, because its opening read counts too; only the reload after
  // the refused restore may add to it.
  size_t lists = asked();
  // The row is ticked although its own button is used, so that the check below can show the reload
  // clearing the tick.
  refused.pick(0, true);
  refused.rowButton(0, "Restore")->click();
  ASSERT_TRUE(waitUntil([&] { return !refused.busy(); }));
  EXPECT_EQ(refused.problemText(), "That version is gone.");
  EXPECT_EQ(refused.rowTexts().size(), 1u);
  EXPECT_TRUE(refused.picked().empty());
  EXPECT_EQ(asked(), lists + 1);

  // A reload after a restore that fails keeps the last list it read, and tries again on request.
  fake.put("/_fake/sync/settings",
           R"({"answers":{"deleted":{"res":"error","error":"x","message":"Busy."}}})");
  // The new settings drop the refused restore and refuse the list instead. This restore therefore
  // goes through and only the reload fails, so the one row still shown is out of date until the
  // retry finds nothing deleted.
  refused.rowButton(0, "Restore")->click();
  ASSERT_TRUE(waitUntil([&] { return !refused.busy(); }));
  EXPECT_EQ(refused.problemText(), "Busy.");
  EXPECT_EQ(refused.emptyText(), "");
  ASSERT_EQ(refused.rowTexts().size(), 1u);
  EXPECT_EQ(refused.rowTexts()[0][0], "Stickers/Pets/cat.png");
  EXPECT_TRUE(refused.restoreAll()->isEnabled());
  fake.put("/_fake/sync/settings", R"({"answers":{}})");
  refused.retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return refused.emptyText() == "Nothing's been deleted."; }));
  EXPECT_EQ(refused.problemText(), "");
}

TEST_F(SyncLists, ListsOfAWorkspaceThatIsNotConnected) {
  FakeService fake;
  // This centre is never connected, yet loading still has to end: each list answers with the
  // problem by itself, without the service.
  syncing::SyncCenter center;
  sheets::Workspace workspace{core::Uuid::random(), "Idle", {}};
  DeletedFiles deleted(center, workspace);
  showAndWait(deleted);
  // No list was read: no empty-state line under the problem, which offers to try again.
  EXPECT_EQ(deleted.problemText(), "Connect it first.");
  EXPECT_EQ(deleted.emptyText(), "");
  EXPECT_TRUE(deleted.retryButton()->isVisible());
  EXPECT_FALSE(deleted.restoreAll()->isEnabled());
  RecentChanges recent(center, workspace);
  showAndWait(recent);
  EXPECT_EQ(recent.problemText(), "Connect it first.");
  EXPECT_EQ(recent.emptyText(), "");
  EXPECT_TRUE(recent.retryButton()->isVisible());
  LargestFiles largest(center, workspace);
  showAndWait(largest);
  EXPECT_EQ(largest.problemText(), "Connect it first.");
  EXPECT_EQ(largest.emptyText(), "");
  EXPECT_TRUE(largest.retryButton()->isVisible());
}

TEST_F(SyncLists, RecentChangesPageByPage) {
  FakeService fake;
  // Nine changes are pushed below, so pages of five split them into five and four.
  fake.put("/_fake/sync/settings", R"({"page":5})");
  auto id = *core::Uuid::parse("6B7C8D9E-0F1A-4B2C-9D3E-4F5A6B7C8D9E");
  Device a(fake, "Studio", id);
  // Oldest first: two edits of s1, four other files, then a deleted sheet and s1 again.
  for (const char* path :
       {"Sheets/s1/sheet.json", "Sheets/s1/pictures/p.png", "a.md", "b.md", "c.md", "d.md"})
    pushElsewhere(fake, a, path, "6869");
  pushElsewhere(fake, a, "Sheets/gone/sheet.json", "6869");
  pushElsewhere(fake, a, "Sheets/gone/sheet.json", "", true);
  pushElsewhere(fake, a, "Sheets/s1/preview.png", "6869");

  RecentChanges sheet(*a.center, a.workspace());
  showAndWait(sheet);
  auto rows = sheet.rowTexts();
  // The newest five: s1's preview, gone (twice), d.md and c.md; then Show More.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][0], "Sheet s1");
  EXPECT_TRUE(rows[0][1].startsWith("Changed · ")) << rows[0][1].toStdString();
  // Only the preview is on the first page, so the group counts one file and shows no count,
  // although two older changes of s1 exist.
  EXPECT_FALSE(rows[0][1].contains(" files"));
  EXPECT_EQ(rows[0].last(), "History\u2026");
  EXPECT_EQ(rows[1][0], "Sheet gone");
  EXPECT_TRUE(rows[1][1].startsWith("Deleted · ") && rows[1][1].endsWith(" · 2 files"))
      << rows[1][1].toStdString();
  // A deleted sheet gets no History button, just title and caption.
  EXPECT_EQ(rows[1].size(), 2);
  // The caption depends on the time and is compared with itself; the line really checks the title
  // and that a plain file's row has no third text.
  EXPECT_EQ(rows[2], (QStringList{"d.md", rows[2][1]}));
  EXPECT_EQ(rows[4], QStringList{"Show More"});

  sheet.rowButton(4, "Show More")->click();
  // The second page brings b.md, a.md and two files of s1. Those two join the existing group,
  // which keeps its place at the top, so four rows grow to six once Show More has gone.
  ASSERT_TRUE(waitUntil([&] { return sheet.rowTexts().size() == 6; }));
  rows = sheet.rowTexts();
  EXPECT_EQ(rows[0][0], "Sheet s1");
  EXPECT_TRUE(rows[0][1].endsWith(" · 3 files")) << rows[0][1].toStdString();
  EXPECT_EQ(rows[5][0], "a.md");  // no more pages, so no Show More
  EXPECT_EQ(sheet.problemText(), "");

  // History… opens over the sheet for the sheet's folder.
  sheet.rowButton(0, "History\u2026")->click();
  ASSERT_NE(sheet.history(), nullptr);
  EXPECT_EQ(sheet.history()->folder(), "s1");
  ASSERT_TRUE(waitUntil([&] { return !sheet.history()->loading(); }));
  // Only sheet.json counts as a version, and it was pushed once; the picture and the preview add
  // none.
  EXPECT_EQ(sheet.history()->rowTexts().size(), 1u);
  QTest::keyClick(sheet.history(), Qt::Key_Return);
  // The pointer goes null only once the closed history is gone, which may take a turn of the event
  // loop.
  EXPECT_TRUE(waitUntil([&] { return sheet.history() == nullptr; }));

  // Another workspace's sheets have no history at hand.
  a.center->hooks.current = [] { return std::optional<syncing::SyncWorkspace>(); };
  RecentChanges elsewhere(*a.center, a.workspace());
  showAndWait(elsewhere);
  EXPECT_EQ(elsewhere.rowButton(0, "History\u2026"), nullptr);

  // A failed page keeps the rows and says why.
  fake.put("/_fake/sync/settings",
           R"({"page":5,"answers":{"recent":{"res":"error","error":"x","message":"Busy."}}})");
  // Row 4 is Show More again, after four groups. It stays when the page fails, which is why five
  // rows are still expected.
  elsewhere.rowButton(4, "Show More")->click();
  ASSERT_TRUE(waitUntil([&] { return !elsewhere.problemText().isEmpty(); }));
  EXPECT_EQ(elsewhere.problemText(), "Busy.");
  EXPECT_EQ(elsewhere.rowTexts().size(), 5u);
}

TEST_F(SyncLists, ActivityLogFollowsFiltersAndSearches) {
  FakeService fake;
  Device a(fake, "Studio", core::Uuid::random());
  platform::FakeClock clock;
  ActivityLog log(*a.center, a.workspace(), clock);
  log.show();
  // One pending wait on the fake clock means the log has done its first read and asked for the
  // next.
  ASSERT_TRUE(waitUntil([&] { return clock.pending() == 1; }));
  // What the first pass noted is there already.
  auto first = log.rowTexts().size();
  a.save("notes.md", "a note");
  // The upload is already in the centre's log, but the view reads it only when its wait on the
  // fake clock runs out.
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return log.rowTexts().size() > first; }));
  auto top = log.rowTexts()[0];
  EXPECT_EQ(top[1], "Uploaded: notes.md") << top.join('|').toStdString();
  // A line's text is in the callout size, a little under the search field's.
  for (auto* label : log.findChildren<QLabel*>())
    if (label->text() == "Uploaded: notes.md")
      EXPECT_LT(label->font().pointSizeF(), log.search()->font().pointSizeF());

  struct Case {
    ActivityLog::Show show;
    const char* search;
    bool found;
  };
  // The search ignores letter case and outer spaces, so "   " finds as much as an empty search.
  // With an empty search the errors and merged filters still leave nothing, as the log holds no
  // such lines.
  const Case cases[] = {
      {ActivityLog::Show::all, "UPLOADED: NOTES", true},
      {ActivityLog::Show::all, "   ", true},
      {ActivityLog::Show::all, " notes.md\t", true},
      {ActivityLog::Show::all, "elsewhere", false},
      {ActivityLog::Show::errors, "", false},
      {ActivityLog::Show::merged, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    // Filter and search text both stay as set, so each case sets the two of them.
    log.setShowing(c.show);
    log.search()->setText(c.search);
    EXPECT_EQ(!log.rowTexts().empty(), c.found);
    EXPECT_EQ(log.emptyText(), c.found ? "" : "Nothing here.");
  }

  // Closed, it reads no more.
  log.close();
  EXPECT_EQ(clock.pending(), 0u);

  syncing::SyncCenter idle;
  ActivityLog none(idle, a.workspace(), clock);
  none.show();
  // The clock is shared with the closed log, so exactly one wait also depends on that log having
  // given up its own.
  ASSERT_TRUE(waitUntil([&] { return clock.pending() == 1; }));
  EXPECT_EQ(none.emptyText(), "Nothing yet since the app was opened.");
}

TEST_F(SyncLists, LargestFilesShowsThirty) {
  FakeService fake;
  Device a(fake, "Studio", core::Uuid::random());
  // 148 characters, far too long for the width set below, so the label has to shorten it.
  const std::string deep = "Sheets/" + std::string(120, 'x') + "/pictures/the end.png";
  for (int i = 0; i < 30; ++i)
    spit(a.root / ("file" + std::to_string(i) + ".txt"), std::string(100 + i, 'a'));
  spit(a.root / deep, std::string(5000, 'p'));
  a.flush();
  LargestFiles sheet(*a.center, a.workspace());
  sheet.resize(460, 360);
  sheet.show();
  ASSERT_TRUE(waitUntil([&] { return !sheet.rowTexts().empty(); }));
  auto rows = sheet.rowTexts();
  // There are 31 files, so the smallest, file0.txt with 100 bytes, falls off the list. The
  // 5,000-byte picture leads, followed by file29.txt with 129.
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0], (QStringList{QString::fromStdString(deep), "5.0 kB"}));
  EXPECT_EQ(rows[1][0], "file29.txt");
  // The long path keeps its two ends.
  QApplication::processEvents();
  // The first label belongs to the largest file, the one with the long path; text() is what is
  // drawn and fullText() the whole path.
  auto* shown = sheet.findChildren<ElidedLabel*>().front();
  EXPECT_TRUE(shown->text().startsWith("Sheets/xx")) << shown->text().toStdString();
  EXPECT_TRUE(shown->text().endsWith("the end.png")) << shown->text().toStdString();
  EXPECT_LT(shown->text().size(), shown->fullText().size());
  // Sizes are set in the callout size, a little under the paths'.
  for (auto* label : sheet.findChildren<QLabel*>())
    if (label->text() == "5.0 kB") EXPECT_LT(label->font().pointSizeF(), shown->font().pointSizeF());
}

}  // namespace sync_lists_test
}  // namespace synclists
