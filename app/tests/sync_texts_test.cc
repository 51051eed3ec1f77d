// What the Sync section says and decides, as tables: the status line and its button, the
// selective-sync switches, the create form's rule, the storage figures and the sentences made
// from the service's records.
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <limits>

#include "app/syncview/SyncTexts.h"
#include "app/tests/qt_support.h"

namespace syncview {
namespace sync_texts_test {

// Holds the plain functions behind the Sync section to tables of facts and expected results; no
// widget is built here. Each test fills records by hand, hands them to functions such as
// statusLine, switched or canCreate, and compares the text, choice or number that comes back. The
// tests pass nothing to one another, so their order doesn't matter, and those on graphemes, byte
// figures and sentences call ensureApp first. SCOPED_TRACE puts a row's name or input into a
// failure's message, which is how a failing row is found.
service::SyncStatus status(uint32_t outgoing = 0, uint32_t incoming = 0) {
  service::SyncStatus s;
  s.outgoing = outgoing;
  s.incoming = incoming;
  return s;
}

TEST(SyncTexts, StatusLineAndButtonFollowTheFirstRuleThatApplies) {
  auto paused = status();
  paused.paused = true;
  auto pausedWhy = paused;
  pausedWhy.pause_reason = "Waiting for the network.";
  auto full = status(1);
  full.full = true;
  auto fullNone = status(0);
  fullNone.full = true;
  // A copy of the full record, so its one waiting change stays in it although the paused line
  // doesn't count it.
  auto fullPaused = full;
  fullPaused.paused = true;
  auto readOnly = status(2);
  readOnly.read_only = true;
  auto readOnlyDone = status(0);
  readOnlyDone.read_only = true;
  auto readOnlySynced = readOnlyDone;
  readOnlySynced.synced = true;
  auto synced = status();
  synced.synced = true;
  // Synced is set beside full and three waiting changes to show that full is asked first: the line
  // must still count the 3.
  auto fullSynced = status(3);
  fullSynced.full = fullSynced.synced = true;

  // The braces for the facts give connecting, connected, gone, problem and status, in that order.
  // The first three are plain flags, so swapping two of them would still compile.
  struct Case {
    const char* name;
    StatusFacts facts;
    std::string line;
    StatusAction action;
  };
  // The line ranks connecting, a problem, no status, paused, no connection, full, read-only and
  // synced, then falls to the counts. The button ranks by itself: gone comes first, then full,
  // then paused. So a full and paused record reads "Paused." yet offers the largest files, and
  // once it is gone as well the line stays while the button starts over.
  const Case cases[] = {
      {"connecting beats a problem and a status",
       {true, true, false, "Refused.", status()},
       "Connecting…",
       StatusAction::pause},
      {"a problem as given",
       {false, true, false, "The service refused.", status()},
       "The service refused.",
       StatusAction::pause},
      {"no status yet",
       {false, false, false, std::nullopt, std::nullopt},
       "Not connected",
       StatusAction::none},
      {"paused with a reason",
       {false, true, false, std::nullopt, pausedWhy},
       "Paused. Waiting for the network.",
       StatusAction::resume},
      {"paused without one", {false, false, false, std::nullopt, paused}, "Paused.", StatusAction::resume},
      {"dropped",
       {false, false, false, std::nullopt, status(3)},
       "Not connected: trying again shortly.",
       StatusAction::pause},
      {"full, one change",
       {false, true, false, std::nullopt, full},
       "Storage full: 1 change kept on this device until there's room.",
       StatusAction::largest},
      {"full, none",
       {false, true, false, std::nullopt, fullNone},
       "Storage full: 0 changes kept on this device until there's room.",
       StatusAction::largest},
      {"full and paused", {false, true, false, std::nullopt, fullPaused}, "Paused.", StatusAction::largest},
      {"full is never synced",
       {false, true, false, std::nullopt, fullSynced},
       "Storage full: 3 changes kept on this device until there's room.",
       StatusAction::largest},
      {"read-only with changes",
       {false, true, false, std::nullopt, readOnly},
       "Read-only: 2 changes kept on this device.",
       StatusAction::pause},
      {"read-only, none waiting",
       {false, true, false, std::nullopt, readOnlyDone},
       "Read-only: up to date.",
       StatusAction::pause},
      {"read-only is never synced",
       {false, true, false, std::nullopt, readOnlySynced},
       "Read-only: up to date.",
       StatusAction::pause},
      {"synced", {false, true, false, std::nullopt, synced}, "Synced.", StatusAction::pause},
      {"nothing counted", {false, true, false, std::nullopt, status()}, "Syncing…", StatusAction::pause},
      {"only taking in",
       {false, true, false, std::nullopt, status(0, 5)},
       "Syncing: 5 to take in.",
       StatusAction::pause},
      {"both, no grouping",
       {false, true, false, std::nullopt, status(12345, 1)},
       "Syncing: 12345 to send, 1 to take in.",
       StatusAction::pause},
      {"gone without a status",
       {false, false, true, std::nullopt, std::nullopt},
       "Not connected",
       StatusAction::startOver},
      {"gone beats full and paused",
       {false, true, true, std::nullopt, fullPaused},
       "Paused.",
       StatusAction::startOver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Line and button are worked out from the same facts, so a change to one ranking shows up even
    // where the other still holds.
    EXPECT_EQ(statusLine(c.facts), c.line);
    EXPECT_EQ(statusAction(c.facts), c.action);
  }
  EXPECT_EQ(actionTitle(StatusAction::startOver), "Sync From This Device Again");
  EXPECT_EQ(actionTitle(StatusAction::largest), "Largest Files…");
  EXPECT_EQ(actionTitle(StatusAction::resume), "Start Syncing");
  EXPECT_EQ(actionTitle(StatusAction::pause), "Pause");
  EXPECT_EQ(actionTitle(StatusAction::none), "");
}

TEST(SyncTexts, OnlyTheFirstThreeFailedFilesShowInTheirOrder) {
  StatusFacts facts;
  facts.status = status();
  // The names go in backwards, so a list sorted by path would give "abc" and fail. The status has
  // to be set first, because the errors are reached through the optional.
  for (auto name : {"e", "d", "c", "b", "a"}) facts.status->errors.push_back({name, "too large"});
  auto shown = shownErrors(facts);
  // Stops the test on a wrong count, since the next check indexes three entries.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].path + shown[1].path + shown[2].path, "edc");
  // Facts without a status give an empty list.
  EXPECT_TRUE(shownErrors({}).empty());
}

TEST(SyncTexts, SelectiveSwitchesReadAndWriteTheSkippedKinds) {
  // The record names the kinds left out, so a switch is on when its kind is absent from it:
  // "images" reads off and "audio" on. With no record at all, each kind reads on.
  const service::SyncSelective chosen{{"images", "pdfs"}};
  struct Row {
    const char* name;
    const char* title;
    bool on;
  };
  // The rows stand in the order syncKinds returns, because the loop below pairs the two by index.
  const Row rows[] = {{"images", "Sync pictures", false},
                      {"audio", "Sync audio", true},
                      {"videos", "Sync videos", true},
                      {"pdfs", "Sync PDFs", false},
                      {"other", "Sync all other types", true}};
  auto kinds = service::syncKinds();
  // Has to end the test on a mismatch: with more kinds than rows, the loop would read past the end
  // of the table.
  ASSERT_EQ(kinds.size(), std::size(rows));
  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(kinds[i].name, rows[i].name);
    EXPECT_EQ(kindTitle(kinds[i].name), rows[i].title);
    EXPECT_EQ(kindOn(chosen, kinds[i].name), rows[i].on);
    EXPECT_TRUE(kindOn(std::nullopt, kinds[i].name));
  }
  // Builds the expected list from the kind's own extensions, with a comma and a space before each
  // but the first, so the sentence is checked without repeating the extensions here.
  std::string joined;
  for (const auto& e : kinds[0].extensions) joined += (joined.empty() ? "" : ", ") + e;
  EXPECT_EQ(kindDetail(kinds[0]), "Files ending " + joined + ".");
  // The sentence above would agree with any list, so the count is pinned on its own.
  EXPECT_EQ(kinds[0].extensions.size(), 12u);
  EXPECT_EQ(kindDetail(kinds[4]), "Every other kind of file (an Archive's, say).");
  // A name that isn't among the kinds falls back to the title of "other".
  EXPECT_EQ(kindTitle("sheets"), "Sync all other types");

  struct Switch {
    std::vector<std::string> before;
    const char* name;
    bool on;
    std::vector<std::string> after;
  };
  // Switching on removes each copy of the name: images, audio, images becomes audio. Switching off
  // leaves a single copy, at the end, so the same start becomes audio, images. Names this app has
  // no switch for, such as "fonts", must survive both, in their place.
  const Switch switches[] = {
      {{"images", "audio", "images"}, "images", true, {"audio"}},
      {{"images", "audio", "images"}, "images", false, {"audio", "images"}},
      {{"fonts", "pdfs"}, "audio", false, {"fonts", "pdfs", "audio"}},
      {{"fonts", "pdfs"}, "pdfs", true, {"fonts"}},
      {{}, "other", true, {}},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(std::string(s.name) + (s.on ? " on" : " off"));
    auto next = switched(service::SyncSelective{s.before}, s.name, s.on);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->skipped, s.after);
  }
  // Without a record there is nothing to change, so the result is empty and not a fresh record
  // that skips "images".
  EXPECT_FALSE(switched(std::nullopt, "images", false));
}

TEST(SyncTexts, CreateWantsANameAndForEndToEndEightMatchingGraphemes) {
  apptest::ensureApp();
  // The two lengths on either side of the minimum for an end-to-end password.
  const QString seven = "abcdefg", eight = "abcdefgh";
  // Seven letters and an emoji made of several code points count as eight.
  const QString withEmoji =
      QString("abcdefg") + QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB");
  // Six letters, then an "e" followed by a combining accent: eight code units in the QString but
  // seven graphemes. Counting with size() would let it through, and the table expects it to be
  // refused.
  const QString accented = QString::fromUtf8("abcdef") + QString::fromUtf8("e\xCC\x81");
  struct Case {
    const char* name;
    QString title;
    bool busy, endToEnd;
    QString password, again;
    bool enabled;
  };
  // Busy or a blank name refuses in either mode. The password rules, eight graphemes and an exact
  // match including case, count just when endToEnd is set, which is why the last row may hold two
  // different passwords and still be enabled.
  const Case cases[] = {
      {"standard with a name", "Notes", false, false, "", "", true},
      {"a name of spaces and tabs", " \t  ", false, false, "", "", false},
      {"a name with spaces around", "  Notes ", false, false, "", "", true},
      {"a line break is not trimmed", "\n", false, false, "", "", true},
      {"busy", "Notes", true, false, "", "", false},
      {"7 characters", "Notes", false, true, seven, seven, false},
      {"8 characters", "Notes", false, true, eight, eight, true},
      {"7 and an emoji", "Notes", false, true, withEmoji, withEmoji, true},
      {"6 and an accented letter", "Notes", false, true, accented, accented, false},
      {"a mismatch", "Notes", false, true, eight, "abcdefgH", false},
      {"standard ignores typed passwords", "Notes", false, false, seven, eight, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canCreate(c.title, c.busy, c.endToEnd, c.password, c.again), c.enabled);
  }
  // Trimming a name takes spaces and tabs and stops at a line break, so the space before the break
  // stays as well.
  EXPECT_EQ(trimmedName(" \tNotes \n\t "), "Notes \n");
  // An address also loses the no-break space that pasted text can carry, but keeps a line break,
  // as the next check shows.
  EXPECT_EQ(trimmedAddress(QString::fromUtf8("\t ann@example.com\xC2\xA0 ")), "ann@example.com");
  EXPECT_EQ(trimmedAddress(" \n "), "\n");
}

TEST(SyncTexts, StorageFiguresComeToWholeBytesWhateverTheServiceSends) {
  apptest::ensureApp();
  const int64_t largest = std::numeric_limits<int64_t>::max();
  struct Case {
    double given;
    int64_t bytes;
  };
  // NaN, infinities and negatives come to 0, a finite figure past the range stops at the largest
  // int64_t, and fractions are cut, not rounded: 1536.7 gives 1536. The limits matter because
  // converting a double outside the integer's range is undefined in C++.
  const Case cases[] = {{std::nan(""), 0}, {-1, 0},  {-INFINITY, 0}, {INFINITY, 0},
                        {1e30, largest},   {0.9, 0}, {1536.7, 1536}, {9.2e18, int64_t(9.2e18)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(byteFigure(c.given), c.bytes);
  }
  struct Gauge {
    double used, allowed, fraction;
  };
  // The fraction stays between 0 and 1: 3e9 of 2e9 would be 1.5 and gives 1. With nothing allowed
  // there is no division to make, so 0 of 0 is empty and 5 of 0 is full.
  const Gauge gauges[] = {{0, 0, 0},      {5, 0, 1}, {3e9, 2e9, 1}, {1e9, 4e9, 0.25}, {std::nan(""), 10, 0},
                          {1e30, 1e30, 1}};
  for (const auto& g : gauges) {
    SCOPED_TRACE(std::to_string(g.used) + " of " + std::to_string(g.allowed));
    EXPECT_DOUBLE_EQ(gaugeFraction(g.used, g.allowed), g.fraction);
  }
  // The expected text is made with byteText itself, so the check covers the sentence and the
  // clean-up of odd figures without fixing how sizes are written.
  EXPECT_EQ(storageDetail(std::nan(""), -1), "Using " + byteText(0) + " of " + byteText(0) + ".");
  EXPECT_EQ(storageDetail(3e9, 2e9), "Using " + byteText(3000000000) + " of " + byteText(2000000000) + ".");
  // Without this, the sentence checks would still pass if byteText gave the same text for each
  // size.
  EXPECT_NE(byteText(2000000000), byteText(3000000000));
  EXPECT_EQ(prunedText(0), "Nothing deleted to prune.");
  EXPECT_EQ(prunedText(2048), "Pruned: " + byteText(2048) + " freed.");
}

TEST(SyncTexts, SentencesCarryTheServicesNamesVerbatim) {
  apptest::ensureApp();
  // The tags must come through as typed, neither removed nor escaped, so whatever shows this
  // sentence has to treat it as plain text.
  EXPECT_EQ(invitationText({"W", "<b>Plans</b>", "bo@example.com", 0}),
            "bo@example.com shared “<b>Plans</b>” with you.");
  service::SyncRemote remote;
  remote.name = "Team";
  EXPECT_EQ(remoteDetail(false, remote, "Local"), "Not connected.");
  EXPECT_EQ(remoteDetail(true, remote, "Local"), "Connected to “Team”.");
  // Connected but with no remote record, the sentence falls back to the local name.
  EXPECT_EQ(remoteDetail(true, std::nullopt, "Local"), "Connected to “Local”.");
  EXPECT_EQ(sharingDetail(remote), "");
  remote.shared = true;
  EXPECT_EQ(sharingDetail(remote), "Shared with you by its owner");
  remote.owner = "bo@example.com";
  EXPECT_EQ(sharingDetail(remote), "Shared with you by bo@example.com");

  struct Caption {
    bool shared, endToEnd;
    std::optional<std::string> owner;
    double created;
    std::optional<std::string> twin;
    std::string starts;
    bool dated;
  };
  // A twin on this device replaces the rest of the caption, even for a shared, encrypted remote
  // with a date. Otherwise sharing comes first, then encryption. A creation time of 0 or NaN
  // leaves the date out, while 1e300 must still yield one.
  const Caption captions[] = {
      {true, false, std::nullopt, 0, std::nullopt, "Shared by someone · ", false},
      {true, true, "bo@example.com", 0, std::nullopt, "Shared by bo@example.com · End-to-end encrypted · ",
       false},
      {false, true, std::nullopt, 1.7e12, std::nullopt, "End-to-end encrypted · ", true},
      {false, false, std::nullopt, std::nan(""), std::nullopt, "", false},
      {false, false, std::nullopt, 1e300, std::nullopt, "", true},
      {true, true, std::nullopt, 1.7e12, "Ideas", "On this device as “Ideas”", false},
  };
  for (const auto& c : captions) {
    SCOPED_TRACE(c.starts);
    service::SyncRemote r;
    r.shared = c.shared;
    r.end_to_end = c.endToEnd;
    r.owner = c.owner;
    r.created = c.created;
    r.bytes = 1200;
    auto caption = remoteCaption(r, c.twin);
    // Searching backwards from position 0 tests for a prefix. An empty prefix matches any caption,
    // so those rows rest on the date and size checks.
    EXPECT_EQ(caption.rfind(c.starts, 0), 0u) << caption;
    EXPECT_EQ(caption.find(" · made ") != std::string::npos, c.dated) << caption;
    // The twin's caption carries no promise of a size, so the size is looked for in the other
    // rows.
    if (!c.twin) EXPECT_NE(caption.find(byteText(1200)), std::string::npos) << caption;
  }
}

TEST(SyncTexts, TheShownWorkspaceIsThePickedOneThenTheOpenOneThenTheFirst) {
  // A type local to this test, with just an id and a name, which shows that shownWorkspace isn't
  // tied to the app's own workspace type.
  struct W {
    core::Uuid id;
    std::string name;
  };
  const auto a = core::Uuid::random(), b = core::Uuid::random(), gone = core::Uuid::random();
  const std::vector<W> list{{a, "A"}, {b, "B"}};
  struct Case {
    const char* name;
    std::optional<core::Uuid> chosen, current;
    std::string shown;
  };
  // A pick that is no longer in the list doesn't count as no pick: it leads to the first
  // workspace, A, although B is open.
  const Case cases[] = {
      {"nothing picked: the open one", std::nullopt, b, "B"},
      {"picked beats open", a, b, "A"},
      {"a removed pick: the first, not the open one", gone, b, "A"},
      {"no open one", std::nullopt, std::nullopt, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = shownWorkspace(list, c.chosen, c.current);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name, c.shown);
  }
  // An empty list gives nothing, even when a pick and an open workspace are passed.
  EXPECT_FALSE(shownWorkspace(std::vector<W>{}, a, a));
}

}  // namespace sync_texts_test
}  // namespace syncview
