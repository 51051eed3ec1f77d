/*
 * Drives the sync engine without a network or a real folder: each test builds a Fixture with a
 * simulated host, a clock and a client, sets up state, calls the engine and inspects what changed.
 * scan compares the host's files with state.local and notes deletions in state.gone, take_change
 * opens a change from the service and puts it in state.queue, and pick turns queue, deletions and
 * local edits into the next job or note. Failures go to state.retry, which holds a path back until
 * its time. The tests play the service themselves by clearing the job and writing the server
 * entry. Times are in milliseconds.
 */
#include "core/sync/engine.h"

#include <gtest/gtest.h>

#include "core/random.h"
#include "core/tests/sync_support.h"

namespace core::sync {
namespace sync_engine_test {

using namespace core::sync::testing;

// Fills in just the path, which is what the retry entries are keyed by.
Upload uploading(const char* path) {
  Upload u;
  u.path = path;
  return u;
}

TEST(SyncEngineKinds, WantsFollowsKindsAndFixedRules) {
  struct Case {
    const char* path;
    const char* kind;  // empty: always syncs
    // The expected answer when each of the five kinds is skipped. Paths with an empty kind must
    // sync even then, since no setting covers them.
    bool wanted_skipping_all;
  };
  const Case cases[] = {
      {"photo.JPG", "images", false},
      {"a/b/song.flac", "audio", false},
      {"clip.mkv", "videos", false},
      {"paper.pdf", "pdfs", false},
      {"README", "other", false},
      {"archive.tar.gz", "other", false},
      {".vovadavare/workspace.json", "", true},
      {"AGENTS.md", "", true},
      {"notes/Plan.MD", "", true},
      {"Sheets/Ideas/sheet.json", "", true},
      {"Sheets/Ideas/more/sheet.json", "other", false},  // three slashes: just a file
      {"Sheets/Ideas/assets/sheet.json", "other", false},
  };
  // The kinds a user can skip. Extensions match regardless of case, so photo.JPG is an image, and
  // unknown or absent extensions fall under "other".
  const std::set<std::string> all = {"images", "audio", "videos", "pdfs", "other"};
  for (const Case& c : cases) {
    EXPECT_EQ(kind_name(kind_of(c.path)), c.kind) << c.path;
    EXPECT_EQ(wants(all, c.path), c.wanted_skipping_all) << c.path;
    EXPECT_TRUE(wants({}, c.path)) << c.path;
  }
  // Refused even with nothing skipped: three files directly inside a sheet's folder, and paths
  // that are absolute, empty, end in a slash or have an empty, "." or ".." part. The sheet rule
  // depends on depth, so the same preview.png name inside assets does sync.
  for (const char* never :
       {"Sheets/Ideas/sheet.md", "Sheets/Ideas/handwriting.json", "Sheets/Ideas/preview.png", "../x",
        "/etc/passwd", "a/../../b", "a//b", "./a", "a/./b", "a/", ""}) {
    EXPECT_FALSE(wants({}, never)) << never;
  }
  EXPECT_TRUE(wants({}, "Sheets/Ideas/assets/preview.png"));
}

TEST(SyncEngineScan, PausesRatherThanDeleteEverywhere) {
  const char* kReason =
      "The workspace folder is empty, so Sync paused rather than delete everything on your other devices.";
  // Three folders that count as empty: one with no files, one holding only a file that never
  // syncs, and one holding only a file of a skipped kind. If the last two counted as content, the
  // missing sheet would be taken for a deletion.
  for (const char* only : {"", "Sheets/Ideas/preview.png", "photo.png"}) {
    Fixture f;
    f.synced("Sheets/Ideas/sheet.json", "{}", 3);
    f.host.files.clear();
    if (*only) f.host.put(only, "x", 0);
    f.client.state.skipped = {"images"};
    // A copy from before the scan. The pause must leave local and gone as they were, or the
    // deletions would already be recorded when syncing resumes.
    const State before = f.client.state;
    scan(f.client);
    EXPECT_TRUE(f.client.state.paused) << only;
    EXPECT_EQ(f.client.state.pause_reason, kReason);
    EXPECT_EQ(f.client.state.local, before.local);
    EXPECT_EQ(f.client.state.gone, before.gone);
  }
  // With nothing ever synced an empty folder is just empty.
  Fixture fresh;
  // The last field is the hash last synced, and nullopt means never. Such a file can vanish
  // without a pause or a deletion to send.
  fresh.client.state.local["a.txt"] = Local{1, 0, hash_of("a"), std::nullopt};
  scan(fresh.client);
  EXPECT_FALSE(fresh.client.state.paused);
  EXPECT_TRUE(fresh.client.state.local.empty());
  EXPECT_TRUE(fresh.client.state.gone.empty());
}

TEST(SyncEngineScan, RereadsChangedAndFreshFilesAndNotesDeletions) {
  Fixture f;
  f.synced("kept.txt", "same", 1);
  f.synced("touched.txt", "same", 2);
  f.synced("gone.txt", "bye", 3);
  f.synced("photo.png", "img", 4);
  f.host.put("new.txt", "hello", f.clock - 50'000);
  // Recorded here but never sent, so its absence concerns no other device.
  f.client.state.local["never.txt"] = Local{1, 0, hash_of("n"), std::nullopt};
  // Two retry entries: the scan must drop the one whose file is gone and keep the other.
  f.client.state.retry["gone.txt"] = Retry{1, f.clock, "Couldn't write it."};
  f.client.state.retry["kept.txt"] = Retry{1, f.clock, "Couldn't write it."};
  // Touched a second ago with the same size and mtime as recorded: read again all the same.
  f.client.state.local["touched.txt"].mtime = f.clock - 1'000;
  // A wrong hash under a matching size and mtime: only reading the file again can correct it,
  // which makes the reread visible.
  f.client.state.local["touched.txt"].hash = "stale";
  f.host.files["touched.txt"].mtime = f.clock - 1'000;
  // An unchanged, older file is not read at all.
  f.host.unreadable.insert("kept.txt");
  f.host.files.erase("gone.txt");
  f.host.files.erase("photo.png");
  // photo.png is missing too, but its kind is skipped, so the scan forgets it without noting a
  // deletion.
  f.client.state.skipped = {"images"};

  scan(f.client);
  const State& s = f.client.state;
  EXPECT_EQ(s.local.at("new.txt"), (Local{5, f.clock - 50'000, hash_of("hello"), std::nullopt}));
  EXPECT_EQ(s.local.at("touched.txt").hash, hash_of("same"));
  EXPECT_EQ(s.local.at("touched.txt").synced, hash_of("same"));  // carried over: no upload for a touch
  EXPECT_TRUE(s.local.contains("kept.txt"));
  EXPECT_FALSE(s.local.contains("gone.txt"));
  EXPECT_FALSE(s.local.contains("never.txt"));
  EXPECT_FALSE(s.local.contains("photo.png"));
  EXPECT_EQ(s.gone, std::vector<std::string>{"gone.txt"});  // not the never-synced or skipped file
  EXPECT_EQ(s.retry.size(), 1u);
  EXPECT_TRUE(s.retry.contains("kept.txt"));
  // s refers to the live state, so the checks below see the second scan. It must not add gone.txt
  // again.
  scan(f.client);
  EXPECT_EQ(s.gone, std::vector<std::string>{"gone.txt"});  // once
  EXPECT_EQ(outgoing_count(f.client), 2u);                  // the deletion and new.txt
}

TEST(SyncEngineIntake, UnsafeOrForeignPathsAreRefusedAtIntake) {
  Fixture f;
  for (const char* path : {"../x", "/etc/passwd", "a/../../b", "a//b", "./a", ""}) {
    // Sealed with the client's own keys, so the name opens and only the path check can refuse it.
    Change c{
        7,  crypto::seal_name(f.client.keys, path), crypto::blob_name(f.client.keys, bytes("x")), 1, 0, false,
        "X"};
    EXPECT_EQ(take_change(f.client, c).error(), CryptoError::WrongKey) << path;
  }
  // Sealed under other keys. It is a deletion and so has no blob, which leaves the name as the
  // only cause for refusal.
  const Change foreign{7, crypto::seal_name(test_keys(9), "a.txt"), "", 0, 0, true, "X"};
  EXPECT_EQ(take_change(f.client, foreign).error(), CryptoError::WrongKey);
  const Change bad_blob{7, crypto::seal_name(f.client.keys, "a.txt"), "not-a-blob", 1, 0, false, "X"};
  EXPECT_EQ(take_change(f.client, bad_blob).error(), CryptoError::WrongKey);
  EXPECT_TRUE(f.client.state.queue.empty());
  // A refused change must not raise the version to its uid 7, as the client would then count it as
  // taken.
  EXPECT_EQ(f.client.state.version, 0u);
}

TEST(SyncEngineIntake, QueuesNewerVersionsAndRaisesTheVersion) {
  Fixture f;
  f.synced("a.txt", "one", 5);
  const auto change = [&](uint64_t uid, const char* path, bool deleted) {
    return Change{uid,
                  crypto::seal_name(f.client.keys, path),
                  deleted ? "" : crypto::blob_name(f.client.keys, bytes("two")),
                  3,
                  9,
                  deleted,
                  "Phone"};
  };
  // Version 4 is older than the 5 already known for a.txt, so nothing is queued, yet the version
  // still moves from 0 to 4 because the change has been seen.
  ASSERT_TRUE(take_change(f.client, change(4, "a.txt", false)));  // older than the server entry
  EXPECT_TRUE(f.client.state.queue.empty());
  EXPECT_EQ(f.client.state.version, 4u);
  ASSERT_TRUE(take_change(f.client, change(8, "a.txt", false)));
  // Arrives after version 8 with a lower uid. The queue keeps the order of arrival, and the
  // version stays at the highest uid seen.
  ASSERT_TRUE(take_change(f.client, change(6, "b.txt", true)));
  ASSERT_EQ(f.client.state.queue.size(), 2u);
  // The blob name has been opened to the content's hash, so later comparisons need no keys. A
  // deletion has no blob and gets an empty hash.
  EXPECT_EQ(f.client.state.queue[0],
            (Remote{8, "a.txt", change(8, "a.txt", false).blob, hash_of("two"), 3, 9, false, "Phone"}));
  EXPECT_EQ(f.client.state.queue[1].hash, "");
  EXPECT_EQ(f.client.state.version, 8u);
}

TEST(SyncEngineRetry, BacksOffToFiveMinutes) {
  Fixture f;
  // In seconds: 5 doubled for each earlier failure and cut off at 300, which the seventh value,
  // 320, would pass.
  const int64_t expected[] = {5, 10, 20, 40, 80, 160, 300, 300, 300};
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Set again in each round, since fail_job takes the path from the job and then clears it.
    f.client.job = Download{"a.txt", "blob"};
    fail_job(f.client, "Couldn't write it.", 1000);
    // The retry time is the given time plus the wait: 6000 after the first failure, 301000 from
    // the seventh on.
    EXPECT_EQ(f.client.state.retry.at("a.txt"),
              (Retry{static_cast<uint32_t>(i + 1), 1000 + expected[i] * 1000, "Couldn't write it."}));
  }
  EXPECT_FALSE(f.client.job);
  // Before 1970 the clock counts as 0.
  f.clock = -50;
  // Takes the time from the fixture's clock instead of an argument and hands the reason back.
  // Counting from -50 would have given 4950.
  EXPECT_EQ(retry_later(f.client, "b.txt", "Couldn't write it."), "Couldn't write it.");
  EXPECT_EQ(f.client.state.retry.at("b.txt").after, 5000);
}

TEST(SyncEngineRetry, FailNotesEvenWithNothingInFlightAndAwaitPeerWaits) {
  Fixture f;
  // With no job there is nothing to try again, so only the note is made. It joins message and path
  // with ": ", hence the odd "fetched.: a.txt".
  fail(f.client, "a.txt", "Nothing was being fetched.", 10);
  EXPECT_TRUE(f.client.state.retry.empty());
  EXPECT_EQ(f.client.notes, (std::vector<Note>{{NoteKind::Problem, "Nothing was being fetched.: a.txt"}}));
  f.client.job = uploading("b.txt");
  fail(f.client, "b.txt", "The upload failed.", 10);
  EXPECT_EQ(f.client.state.retry.at("b.txt"), (Retry{1, 5010, "The upload failed."}));

  f.client.job = uploading("c.txt");
  await_peer(f.client, 100);
  // Waits a flat two seconds, 100 + 2000, with a count of 0: waiting is no failure and must not
  // lengthen later retries.
  EXPECT_EQ(f.client.state.retry.at("c.txt"), (Retry{0, 2100, "Waiting for another device's change"}));
  // The awaited change is already queued. A retry entry would make pick pass over that very
  // change, so none is written.
  f.client.state.queue.push_back(f.remote("d.txt", "x", 3));
  f.client.job = uploading("d.txt");
  await_peer(f.client, 100);
  EXPECT_FALSE(f.client.state.retry.contains("d.txt"));
  EXPECT_FALSE(f.client.job);
}

TEST(SyncEngineTiming, QuietTimesAndResendIntervals) {
  Fixture f;
  struct Quiet {
    uint64_t size;
    int64_t quiet;
  };
  // Sizes on both sides of each limit: up to 10,240 bytes a file must rest 3 s, up to 102,400
  // bytes 6 s, and above that 10 s. The mtime is 0, so the time passed in is also the file's age.
  for (const Quiet q : {Quiet{10'240, 3'000}, {10'241, 6'000}, {102'400, 6'000}, {102'401, 10'000}}) {
    const Local l{q.size, 0, "h", std::nullopt};
    EXPECT_FALSE(settled(f.client, "a.bin", l, q.quiet - 1)) << q.size;
    EXPECT_TRUE(settled(f.client, "a.bin", l, q.quiet)) << q.size;
    EXPECT_EQ(due_at(f.client, 0, "a.bin", q.size, 0), q.quiet);
    // Matches the hash in l. With known content one millisecond is enough, whatever the size.
    f.client.known["a.bin"] = "h";  // content the client has in hand needs no quiet time
    EXPECT_TRUE(settled(f.client, "a.bin", l, 1));
    f.client.known.clear();
  }

  struct Resend {
    Peers peers;
    const char* path;
    int64_t due;  // of a 1-byte file changed long ago, sent at 100'000 and now 102'000
  };
  // After a send at 100,000, a sheet.json is due again after 5 s when there are peers and other
  // files after 60 s. Without peers the sheet waits 60 s as well. While peers are untold the last
  // send does not count, leaving the quiet time of 3,000. The name must match whole: xsheet.json
  // is an ordinary file.
  const Resend cases[] = {
      {Peers::Some, "Sheets/A/sheet.json", 105'000},  {Peers::Some, "sheet.json", 105'000},
      {Peers::Some, "Sheets/A/xsheet.json", 160'000}, {Peers::Some, "Sheets/A/pic.png", 160'000},
      {Peers::None, "Sheets/A/sheet.json", 160'000},  {Peers::Untold, "Sheets/A/sheet.json", 3'000},
  };
  for (const Resend& c : cases) {
    f.client.peers = c.peers;
    f.client.recent[c.path] = 100'000;
    EXPECT_EQ(due_at(f.client, 102'000, c.path, 1, 0), c.due) << c.path;
    const Local l{1, 0, "h", std::nullopt};
    // At 102,000 only the untold case has come due.
    EXPECT_EQ(settled(f.client, c.path, l, 102'000), c.due <= 102'000) << c.path;
    EXPECT_TRUE(settled(f.client, c.path, l, std::max<int64_t>(c.due, 102'000))) << c.path;
    // A flush sends at once, without waiting out the interval.
    f.client.flush = true;
    EXPECT_TRUE(settled(f.client, c.path, l, 102'000)) << c.path;
    f.client.flush = false;
  }
}

// A deletion from elsewhere removes nothing here whose copy could not be kept first: the file
// stays and the deletion waits for another try.
TEST(SyncEnginePick, DeletionKeepsAFileWithoutACopy) {
  struct Case {
    const char* name;
    bool unreadable, fail_backup;
    // What the host was asked to do. An unreadable file does not even reach the backup, and in
    // neither case may a "remove" follow.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the file cannot be read", true, false, {}},
      {"the copy fails", false, true, {"backup a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.synced("a.txt", "base", 1);
    if (c.unreadable) f.host.unreadable.insert("a.txt");
    f.host.fail_backups = c.fail_backup;
    const Remote r = f.remote("a.txt", "theirs", 2, true);
    f.client.state.queue.push_back(r);
    const Pick got = pick(f.client, f.clock);
    ASSERT_TRUE(std::holds_alternative<Note>(got));
    EXPECT_EQ(std::get<Note>(got), (Note{NoteKind::Problem, "Couldn't keep a copy of it first.: a.txt"}));
    EXPECT_EQ(f.host.calls, c.calls);
    EXPECT_TRUE(f.host.files.contains("a.txt"));
    EXPECT_TRUE(f.client.state.local.contains("a.txt"));
    // The deletion stays queued, and the retry entry decides when it is tried again.
    EXPECT_EQ(f.client.state.queue, std::vector<Remote>{r});
    EXPECT_TRUE(f.client.state.retry.contains("a.txt"));
    // A scan does not take the unreadable file for gone either.
    scan(f.client);
    EXPECT_TRUE(f.client.state.local.contains("a.txt"));
    EXPECT_TRUE(f.client.state.gone.empty());
  }
}

// The picker's table: what the queue's first version does against the file here.
TEST(SyncEnginePick, QueueRowsByLocalState) {
  // How the file here relates to the last synced content "base". Unchanged and Same both leave
  // "base" on disk; with Same the incoming version has that content too.
  enum class Here { None, Unchanged, Changed, Same };
  struct Row {
    const char* name;
    Here here;
    bool deletion;
    const char* path;
    const char* answer;  // "download", "merge", a note's text, or "adopted"
    // The state right after pick. Download and merge rows keep the old file, because pick only
    // starts the job and the content is placed later.
    bool file_remains;
  };
  const Row rows[] = {
      {"new file", Here::None, false, "a.txt", "download", false},
      {"deleted, never here", Here::None, true, "a.txt",
       "Kept: changed here after it was deleted elsewhere: a.txt", false},
      {"deleted, unchanged here", Here::Unchanged, true, "a.txt", "Deleted, as on another device: a.txt",
       false},
      {"deleted, changed here", Here::Changed, true, "a.txt",
       "Kept: changed here after it was deleted elsewhere: a.txt", true},
      {"same content", Here::Same, false, "a.txt", "adopted", true},
      {"unchanged here", Here::Unchanged, false, "a.txt", "download", true},
      {"changed sheet", Here::Changed, false, "Sheets/A/sheet.json", "merge", true},
      {"changed markdown", Here::Changed, false, "notes/Plan.MD", "merge", true},
      {"changed other file", Here::Changed, false, "a.txt", "download", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    const std::string p = row.path;
    if (row.here != Here::None) {
      f.synced(p, "base", 1);
      if (row.here == Here::Changed) {
        f.host.put(p, "mine", f.clock - 50'000);
        // Only the current hash changes. The synced hash still belongs to "base", and that
        // difference marks the file as edited here.
        f.client.state.local[p].hash = hash_of("mine");
      }
    }
    const Remote r = f.remote(p, row.here == Here::Same ? "base" : "theirs", 2, row.deletion);
    f.client.state.queue.push_back(r);
    const Pick got = pick(f.client, f.clock);
    const std::string answer = row.answer;
    if (answer == "download" || answer == "merge") {
      ASSERT_TRUE(std::holds_alternative<SyncJob>(got));
      // The version leaves the queue only once its content has been placed, so a failed download
      // does not lose it.
      EXPECT_EQ(f.client.state.queue, std::vector<Remote>{r});  // put back for placing
      ASSERT_TRUE(f.client.job);
      if (answer == "download") {
        const auto* d = std::get_if<Download>(&*f.client.job);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->blob, r.blob);
      } else {
        const auto* m = std::get_if<Merge>(&*f.client.job);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->theirs, r.blob);
        // The common ancestor of the merge is the version last synced here, named by its blob.
        EXPECT_EQ(m->base, f.remote(p, "base", 1).blob);
      }
    } else {
      EXPECT_TRUE(f.client.state.queue.empty());
      // Settled without a job: the server entry moves to this version, so it will not be queued
      // again.
      EXPECT_EQ(f.client.state.server.at(p), r);
      EXPECT_FALSE(f.client.job);
      if (answer == "adopted") {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(got));
        // Equal content needs no transfer; its hash is simply recorded as synced.
        EXPECT_EQ(f.client.state.local.at(p).synced, hash_of("base"));
      } else {
        ASSERT_TRUE(std::holds_alternative<Note>(got));
        EXPECT_EQ(std::get<Note>(got), (Note{NoteKind::Done, answer}));
        EXPECT_EQ(f.client.arrived, std::vector<std::string>{p});
      }
    }
    EXPECT_EQ(f.host.files.contains(p), row.file_remains);
    if (row.here == Here::Unchanged && row.deletion) {
      // The order matters: the copy must exist before the file is removed.
      EXPECT_EQ(f.host.calls, (std::vector<std::string>{"backup " + p, "remove " + p}));
      EXPECT_FALSE(f.client.state.local.contains(p));
    }
  }
}

TEST(SyncEnginePick, QueueSkipsWaitingDropsSupersededAndUnwanted) {
  Fixture f;
  f.synced("old.txt", "x", 9);
  f.client.state.skipped = {"images"};
  // One entry for each rule. wait.txt is held by its retry and stays, a.txt at 4 gives way to 6,
  // pic.png is of a skipped kind, and old.txt at 9 is no newer than the server entry. That leaves
  // a.txt at 6 to download.
  f.client.state.queue = {f.remote("wait.txt", "w", 3), f.remote("a.txt", "one", 4),
                          f.remote("pic.png", "p", 5), f.remote("old.txt", "y", 9),
                          f.remote("a.txt", "two", 6)};
  // One millisecond past the time given to pick, so just not due.
  f.client.state.retry["wait.txt"] = Retry{1, f.clock + 1, "Couldn't write it."};
  const Pick got = pick(f.client, f.clock);
  ASSERT_TRUE(std::holds_alternative<SyncJob>(got));
  EXPECT_EQ(std::get<Download>(std::get<SyncJob>(got)).blob, f.remote("a.txt", "two", 6).blob);
  ASSERT_EQ(f.client.state.queue.size(), 2u);
  EXPECT_EQ(f.client.state.queue[0].path, "wait.txt");
  EXPECT_EQ(f.client.state.queue[1].uid, 6u);
  // Nothing more while a job is in progress, or while paused.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pick(f.client, f.clock + 10)));
}

TEST(SyncEnginePick, DeletionsThenSettledUploadsInOrder) {
  Fixture f;
  f.synced("gone.txt", "bye", 4);
  f.host.files.erase("gone.txt");
  f.client.state.local.erase("gone.txt");
  // Sets by hand what a scan would record for a deleted file.
  f.client.state.gone = {"gone.txt"};
  const int64_t old = f.clock - 60'000;
  f.host.put("b.txt", "bb", old);
  f.host.put("a.txt", "aa", old);
  f.host.put("big.txt", std::string(2'000'000, 'x'), old);
  f.host.put("Sheets/A/sheet.json", "{\"a\":1}", old);
  f.host.put("fresh.txt", "f", f.clock - 100);
  scan(f.client);

  // Read-only holds back deletions as well as uploads.
  f.client.read_only = true;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pick(f.client, f.clock)));
  f.client.read_only = false;

  Pick got = pick(f.client, f.clock);
  const auto* del = std::get_if<Delete>(&std::get<SyncJob>(got));
  ASSERT_TRUE(del);
  // The server version being deleted, taken from the entry that synced() made.
  EXPECT_EQ(del->base, 4u);
  EXPECT_EQ(*crypto::open_name(f.client.keys, del->sealed_path), "gone.txt");
  // Plays the service's confirmation. While a job is set pick offers nothing, and while gone is
  // filled the uploads have to wait.
  f.client.job.reset();
  f.client.state.gone.clear();

  std::vector<std::string> order;
  // More rounds than the three uploads expected, so a surplus one shows in the order; the bound
  // ends the loop if pick keeps offering files.
  for (int i = 0; i < 5; ++i) {
    got = pick(f.client, f.clock);
    if (!std::holds_alternative<SyncJob>(got)) break;
    const Upload& up = std::get<Upload>(std::get<SyncJob>(got));
    order.push_back(up.path);
    const Bytes plain = f.host.files.at(up.path).bytes;
    EXPECT_EQ(*crypto::open(f.client.keys, up.sealed), plain);
    EXPECT_EQ(up.blob, crypto::blob_name(f.client.keys, plain));
    EXPECT_EQ(f.client.recent.at(up.path), f.clock);
    // Confirmed: the service now holds it.
    f.client.state.server[up.path] = f.remote(up.path, std::string(plain.begin(), plain.end()), 10 + i);
    f.client.job.reset();
  }
  // The sheet first, then by size; the big file is over the limit and the fresh one not quiet yet.
  EXPECT_EQ(order, (std::vector<std::string>{"Sheets/A/sheet.json", "a.txt", "b.txt"}));
  EXPECT_EQ(outgoing_count(f.client), 1u);  // fresh.txt

  // Nine seconds on, fresh.txt has long passed its 3 s of quiet, so full_until alone holds it
  // back.
  f.client.full_until = f.clock + 10'000;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pick(f.client, f.clock + 9'000)));
}

TEST(SyncEnginePick, UploadOfAFileChangedSinceTheScanRescansInstead) {
  Fixture f;
  f.host.put("a.txt", "one", f.clock - 60'000);
  scan(f.client);
  // Same mtime but other content than the scan recorded. pick hashes what it reads, finds the
  // mismatch and updates the entry instead of sending content under an outdated hash.
  f.host.put("a.txt", "two!", f.clock - 60'000);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pick(f.client, f.clock)));
  EXPECT_FALSE(f.client.job);
  EXPECT_EQ(f.client.state.local.at("a.txt").hash, hash_of("two!"));
}

TEST(SyncEnginePick, SizeLimitWhileUnknownIsOneByte) {
  Fixture f;
  // 0 stands for a limit not yet known. The 1-byte file may go, while the 2-byte one is neither
  // offered nor counted as outgoing.
  f.client.state.file_size = 0;
  f.host.put("one.txt", "1", f.clock - 60'000);
  f.host.put("two.txt", "22", f.clock - 60'000);
  scan(f.client);
  EXPECT_EQ(outgoing_count(f.client), 1u);
  const Pick got = pick(f.client, f.clock);
  EXPECT_EQ(std::get<Upload>(std::get<SyncJob>(got)).path, "one.txt");
}

TEST(SyncEnginePick, SavedEntriesWithUnsafePathsNeverReachTheFolder) {
  Fixture f;
  // State restored from disk has not passed through take_change, so pick and scan must check paths
  // themselves. The queued entry is dropped without a note.
  f.client.state.local["../outside.txt"] = Local{1, 0, hash_of("x"), std::nullopt};
  f.client.state.queue.push_back(f.remote("a//b", "x", 3));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pick(f.client, f.clock)));
  EXPECT_TRUE(f.client.state.queue.empty());
  scan(f.client);  // the host fails the test if any of them reaches it
}

bool no_nonce(uint8_t*, size_t) { return false; }

TEST(SyncEnginePick, UploadWithoutANonceWaitsForARetry) {
  Fixture f;
  f.host.put("a.txt", "one", f.clock - 60'000);
  scan(f.client);
  set_random_source(no_nonce);
  const Pick got = pick(f.client, f.clock);
  // Put back before the ASSERT, which could otherwise end the test with the failing source still
  // in place.
  set_random_source(nullptr);
  ASSERT_TRUE(std::holds_alternative<Note>(got));
  EXPECT_EQ(std::get<Note>(got).kind, NoteKind::Problem);
  // The failed seal must not leave a half-made job behind, since that would block each later pick.
  EXPECT_FALSE(f.client.job);
  EXPECT_EQ(f.client.state.retry.at("a.txt").count, 1u);
}

TEST(SyncEngineTexts, HistoryRequestEscapesThePath) {
  // The quote in the path must arrive escaped, or it would end the JSON string early.
  EXPECT_EQ(history_request("ab\"c"), R"({"op":"history","path":"ab\"c"})");
}

}  // namespace sync_engine_test
}  // namespace core::sync
