/*
 * Drives the sync client by hand through uploads, downloads, merges, refusals, socket texts,
 * history and status, with a made-up host and clock. `scan` takes the host's files into the
 * client's state, `step` hands out the next request, and `answered`, `ask_answered` or `fetched`
 * gives the answer, which ends that request and lets the next step go on. An upload takes two
 * rounds, a put of the sealed blob and then a push, and a merge takes two downloads, theirs and
 * the base. Most checks read the notes left for the user, the per-file `retry` table and the
 * `server` table of known versions.
 */
#include "core/sync/client.h"

#include <gtest/gtest.h>

#include "core/convert.h"
#include "core/json/reader.h"
#include "core/sync/engine.h"
#include "core/tests/sheet_doc_support.h"
#include "core/tests/sync_support.h"

namespace core::sync {
namespace sync_client_test {

using namespace core::sync::testing;

// What the service would hold for this content: sealed with the fixture's own keys, so the client
// can open it.
Bytes sealed(const Fixture& f, std::string_view content) {
  return *crypto::seal(f.client.keys, crypto::bytes_of(content));
}

// A ready client with a file changed here, settled, waiting to go up.
struct Sending : Fixture {
  // The file is a minute older than the clock, well past the time a changed file has to rest, so
  // the first step sends it.
  Sending() {
    client.ready = true;
    host.put("a.txt", "new", clock - 60'000);
    scan(client);
  }
  // Takes the upload through its put to the push ask.
  SyncIo to_push() {
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(step(client, clock, false).kind, SyncIo::Kind::Put);
    answered(client, 200, "", clock);
    return step(client, clock, false);
  }
};

std::vector<std::string> texts(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const Note& n : notes) out.push_back(n.text);
  return out;
}

// Until the service has said it is ready, even a flush starts nothing. The blob is sealed, and its
// name is made from the keys and the plain content. While the put waits for its answer, further
// steps are idle.
TEST(SyncStep, HandsOutOneRequestAtATimeOnceReady) {
  Sending f;
  f.client.ready = false;
  EXPECT_EQ(step(f.client, f.clock, true).kind, SyncIo::Kind::Idle);
  f.client.ready = true;
  const SyncIo put = step(f.client, f.clock, false);
  EXPECT_EQ(put.kind, SyncIo::Kind::Put);
  EXPECT_EQ(*crypto::open(f.client.keys, put.data), bytes("new"));
  EXPECT_EQ(put.text, crypto::blob_name(f.client.keys, crypto::bytes_of("new")));
  EXPECT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Idle);

  // A request made before a pause still goes out; nothing new starts.
  answered(f.client, 200, "", f.clock);
  // The put has been answered but the push not yet asked, so the upload is half done. Pausing lets
  // it finish; b.txt, found afterwards, doesn't start.
  pause(f.client, "Wait");
  EXPECT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Ask);
  ask_answered(f.client, R"({"res":"ok","uid":4})", f.clock);
  f.client.notes.clear();
  f.host.put("b.txt", "b", f.clock - 60'000);
  scan(f.client);
  EXPECT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Idle);
  EXPECT_TRUE(f.client.notes.empty());
}

// Two deletions of files that aren't here need no request, so one step works through both, noting
// each, and still gives the put of a.txt.
TEST(SyncStep, NotesBeforeWorkAndSettling) {
  Sending f;
  for (const char* path : {"x.txt", "y.txt"}) f.client.state.queue.push_back(f.remote(path, "", 9, true));
  EXPECT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Put);
  EXPECT_EQ(f.client.notes.size(), 2u);
  EXPECT_EQ(f.client.arrived, (std::vector<std::string>{"x.txt", "y.txt"}));

  struct Case {
    uint64_t size;
    int64_t age;
    bool flush;
    bool sent;
  };
  // A file of 10,240 bytes has to rest for three seconds: at two it waits, at three it goes. With
  // a flush, the 200,000 bytes go out after nine seconds.
  const Case cases[] = {
      {200'000, 9'000, true, true}, {10'240, 2'000, false, false}, {10'240, 3'000, false, true}};
  for (const Case& c : cases) {
    Fixture g;
    g.client.ready = true;
    g.clock = 1'000'000'000;
    g.host.put("f.bin", std::string(c.size, 'x'), g.clock - c.age);
    g.client.now = [] { return int64_t{0}; };  // every file rehashed
    scan(g.client);
    EXPECT_EQ(step(g.client, g.clock, c.flush).kind == SyncIo::Kind::Put, c.sent) << c.size << " " << c.age;
  }
}

// The new version is recorded from the upload itself, so its hash is right even though the file's
// entry in `local` is gone by the time the answer comes. An accepted push also shows that there is
// room again, so `full_until` is cleared.
TEST(SyncAsks, ConfirmedPushesRecordTheNewVersion) {
  Sending f;
  EXPECT_EQ(f.to_push().kind, SyncIo::Kind::Ask);
  f.client.state.local.erase("a.txt");  // dropped by a scan meanwhile
  f.client.full_until = 5;
  ask_answered(f.client, R"({"res":"ok","uid":12})", f.clock);
  const Remote& r = f.client.state.server.at("a.txt");
  EXPECT_EQ(r.uid, 12u);
  EXPECT_EQ(r.hash, hash_of("new"));
  EXPECT_EQ(r.device, "");
  EXPECT_EQ(f.client.state.version, 12u);
  EXPECT_EQ(f.client.full_until, 0);
  EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{"Uploaded: a.txt"}));

  Fixture g;
  g.client.ready = true;
  g.client.state.server["d.txt"] = g.remote("d.txt", "d", 3);
  // The path is listed twice, and one confirmed deletion must take out both, or the file would be
  // deleted again. Its entry in `server` stays, marked as deleted and with the uid from the
  // answer.
  g.client.state.gone = {"d.txt", "d.txt"};
  EXPECT_EQ(step(g.client, g.clock, false).kind, SyncIo::Kind::Ask);
  ask_answered(g.client, R"({"res":"ok","uid":2})", g.clock);
  EXPECT_TRUE(g.client.state.gone.empty());
  EXPECT_TRUE(g.client.state.server.at("d.txt").deleted);
  EXPECT_EQ(g.client.state.server.at("d.txt").uid, 2u);
  EXPECT_EQ(g.client.state.version, 2u);
  EXPECT_EQ(texts(g.client.notes), (std::vector<std::string>{"Deleted: d.txt"}));
}

TEST(SyncAsks, PushesNotTaken) {
  struct Case {
    const char* answer;
    std::optional<std::string> failure;
    const char* note;
  };
  // "ok" isn't enough: the uid must be a whole number that isn't negative, and "3" in quotes is
  // refused. The service's own message is shown if there is one, else the stock sentence, with the
  // path after it.
  const Case cases[] = {
      {R"({"res":"ok","uid":-3})", {}, "The server didn't take it.: a.txt"},
      {R"({"res":"ok","uid":"3"})", {}, "The server didn't take it.: a.txt"},
      {R"({"res":"no","message":"Too big."})", {}, "Too big.: a.txt"},
      {"not json", {}, "The server didn't take it.: a.txt"},
      {"", "Timed out.", "Timed out.: a.txt"},
  };
  for (const Case& c : cases) {
    Sending f;
    f.to_push();
    if (c.failure) {
      ask_failed(f.client, *c.failure, f.clock);
    } else {
      ask_answered(f.client, c.answer, f.clock);
    }
    EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{c.note})) << c.answer;
    // The version must not be recorded as taken. The failure is counted for a later try, and the
    // job is cleared so that other files can go on.
    EXPECT_FALSE(f.client.state.server.contains("a.txt"));
    EXPECT_EQ(f.client.state.retry.at("a.txt").count, 1u);
    EXPECT_FALSE(f.client.job);
  }
  // An answer nobody waits for, and one for a get.
  Sending f;
  // With no request open, the answer is dropped without a note.
  ask_answered(f.client, R"({"res":"ok","uid":1})", f.clock);
  EXPECT_TRUE(f.client.notes.empty());
  step(f.client, f.clock, false);
  // A get is now open, and an answer to an ask doesn't fit it, so it counts as that file's failure
  // and isn't taken as a download.
  f.client.request = DownloadGet{"a.txt", "B"};
  ask_answered(f.client, R"({"res":"ok","uid":1})", f.clock);
  EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{"Nothing was asked.: a.txt"}));
}

// A conflict isn't a failure, so the retry count stays 0. If the other device's version is already
// queued, the file needs no wait; otherwise it is held for two seconds to give that version time
// to arrive.
TEST(SyncAsks, ConflictsWaitForTheOtherDevice) {
  for (const bool queued : {false, true}) {
    Sending f;
    f.to_push();
    if (queued) f.client.state.queue.push_back(f.remote("a.txt", "theirs", 5));
    ask_answered(f.client, R"({"error":"conflict"})", f.clock);
    EXPECT_EQ(
        f.client.notes,
        (std::vector<Note>{{NoteKind::Merged, "Another device changed it first, taking theirs in: a.txt"}}));
    EXPECT_EQ(f.client.state.retry.contains("a.txt"), !queued);
    if (!queued)
      EXPECT_EQ(f.client.state.retry.at("a.txt"),
                (Retry{0, f.clock + 2'000, "Waiting for another device's change"}));
  }
}

TEST(SyncAsks, RateLimitsParkTheFileAndNoteEachPeriodOnce) {
  struct Case {
    const char* retry_after;
    int64_t wait;
  };
  // The wait is held between one second and three hours: 500 and -5 become 1,000 ms, and
  // 20,000,000 becomes 10,800,000. A value that isn't a whole number or doesn't fit, such as 2^63,
  // one more than a signed 64-bit number holds, gives ten minutes.
  const Case cases[] = {{"500", 1'000}, {"20000000", 10'800'000}, {"null", 600'000},
                        {"-5", 1'000},  {"1.5", 600'000},         {"9223372036854775808", 600'000}};
  for (const Case& c : cases) {
    Sending f;
    f.to_push();
    // The answer also says "ok" with a uid, and the error must win: nothing is recorded. The count
    // of 0 keeps this from being shown as a failure of the file.
    ask_answered(f.client,
                 std::string(R"({"error":"slow","res":"ok","uid":3,"retryAfter":)") + c.retry_after + "}",
                 f.clock);
    EXPECT_FALSE(f.client.state.server.contains("a.txt"));
    EXPECT_EQ(f.client.state.retry.at("a.txt"),
              (Retry{0, f.clock + c.wait, "Sending more slowly for a while"}))
        << c.retry_after;
  }
  Fixture f;
  const auto limit = [&](const char* until) {
    rate_limited(f.client,
                 *json::parse(std::string(R"({"period":"day","limit":1000,"until":)") + until + "}"),
                 f.clock);
  };
  // The period is told apart by its end: the same `until` a second time adds no note, a new one
  // does.
  limit("1000000000");
  limit("1000000000");
  EXPECT_EQ(f.client.notes.size(), 1u);
  EXPECT_NE(f.client.notes[0].text.find("over 1,000 changes today"), std::string::npos);
  limit("2000000000");
  EXPECT_EQ(f.client.notes.size(), 2u);
}

TEST(SyncTransfers, DownloadsOnlyWhatMatchesItsHash) {
  struct Case {
    const char* name;
    // A function and not a value, because the blob has to be sealed with the keys of the fixture
    // made for that case.
    std::function<Fetched(const Fixture&)> answer;
    std::vector<std::string> notes;
    bool written;
  };
  const Case cases[] = {
      {"its blob",
       [](const Fixture& f) { return Fetched{FetchedData{sealed(f, "theirs")}}; },
       {"Downloaded: a.txt"},
       true},
      {"another blob",
       [](const Fixture& f) { return Fetched{FetchedData{sealed(f, "other")}}; },
       {"The file came changed on the way.: a.txt"},
       false},
      {"an empty blob",
       [](const Fixture&) { return Fetched{FetchedData{}}; },
       {"The file came changed on the way.: a.txt"},
       false},
      {"another key's blob",
       [](const Fixture&) {
         // Sealed with other keys, so it can't be opened at all and the note speaks of the
         // password. A blob that opens but holds other content than the queued hash promises gets
         // the note about a changed file.
         return Fetched{FetchedData{*crypto::seal(test_keys(9), crypto::bytes_of("theirs"))}};
       },
       {"That isn't this workspace's password, or the file was changed on the way.: a.txt"},
       false},
      {"missing",
       [](const Fixture&) { return Fetched{FetchedMissing{}}; },
       {"That version isn't on the server any more.: a.txt"},
       false},
      {"refused",
       [](const Fixture&) {
         return Fetched{FetchedRefused{404, {}}};
       },
       {"Vovadavare's server didn't answer as it should.: a.txt"},
       false},
      {"failed",
       [](const Fixture&) { return Fetched{FetchedFailed{"Offline."}}; },
       {"Offline.: a.txt"},
       false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.client.ready = true;
    f.client.state.queue.push_back(f.remote("a.txt", "theirs", 4));
    // ASSERT, since an answer without an open get would be ignored and the later checks would fail
    // for the wrong reason.
    ASSERT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Get);
    fetched(f.client, c.answer(f), f.clock);
    EXPECT_EQ(texts(f.client.notes), c.notes) << c.name;
    EXPECT_EQ(f.host.files.contains("a.txt"), c.written) << c.name;
    EXPECT_FALSE(f.client.job);
    if (!c.written) {
      // Nothing lost: the version is fetched again once the wait is over.
      EXPECT_EQ(f.client.state.retry.at("a.txt").count, 1u) << c.name;
      EXPECT_EQ(f.client.state.queue.size(), 1u) << c.name;
    } else {
      EXPECT_EQ(f.client.arrived, (std::vector<std::string>{"a.txt"}));
    }
  }
  // An answer that nobody asked for is ignored, even when its blob opens.
  Fixture f;
  fetched(f.client, FetchedData{sealed(f, "x")}, f.clock);
  EXPECT_TRUE(f.client.notes.empty());
}

// Line two was changed here and line three on the other device. Since both sides changed, theirs
// is fetched first and then the base, the version recorded in `server` when the file was last in
// sync.
TEST(SyncTransfers, MergesChangesMadeOnBothSides) {
  Fixture f;
  f.client.ready = true;
  f.synced("notes/Plan.md", "one\ntwo\nthree\n", 1);
  f.host.put("notes/Plan.md", "one\nTWO\nthree\n", f.clock - 60'000);
  f.client.now = [] { return int64_t{0}; };
  scan(f.client);
  f.client.state.queue.push_back(f.remote("notes/Plan.md", "one\ntwo\nthree!\n", 2));
  const SyncIo theirs = step(f.client, f.clock, false);
  // The version stays at the head of the queue while it is being fetched, so losing the connection
  // doesn't lose it.
  EXPECT_EQ(theirs.text, f.client.state.queue[0].blob);
  fetched(f.client, FetchedData{sealed(f, "one\ntwo\nthree!\n")}, f.clock);
  const SyncIo base = step(f.client, f.clock, false);
  EXPECT_EQ(base.kind, SyncIo::Kind::Get);
  EXPECT_EQ(base.text, f.client.state.server.at("notes/Plan.md").blob);
  // The service may no longer have the base. The merge then works against an empty text and
  // doesn't fail.
  fetched(f.client, FetchedMissing{}, f.clock);  // an empty base
  EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{"Merged: notes/Plan.md"}));
  EXPECT_EQ(f.client.notes[0].kind, NoteKind::Merged);
  // The file as it was here is kept aside even though the merge went through.
  EXPECT_EQ(f.host.backups.size(), 1u);
}

TEST(SyncTransfers, SheetFilesMergeAsDocumentsOrKeepABackup) {
  using namespace core::doc::testing;
  // Gives the bytes the application itself would write, so the merge reads what it finds on a real
  // disk.
  const auto json = [](const doc::CoreSheet& s) { return convert::sheet_for_file(s).to_json(); };
  const doc::CoreSheet base = sample_sheet(true);
  // The changes don't overlap: a new name here, the last node removed there. A right merge shows
  // both, "Mine" and one node fewer.
  doc::CoreSheet mine = base, theirs = base;
  mine.name = "Mine";
  theirs.nodes.pop_back();
  struct Case {
    const char* path;
    std::string theirs;
    const char* note;
  };
  // The file name's ending decides on a document merge, so "notes/oldsheet.json" outside the
  // sheets folder counts too. Text that isn't a sheet can't be merged; then theirs is written and
  // the local version becomes the backup.
  const Case cases[] = {
      {"Sheets/A/sheet.json", json(theirs), "Merged: Sheets/A/sheet.json"},
      {"notes/oldsheet.json", json(theirs), "Merged: notes/oldsheet.json"},
      {"Sheets/A/sheet.json", "{not a sheet",
       "Couldn't merge; took the other device's version and kept yours as a backup: Sheets/A/sheet.json"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.client.ready = true;
    f.synced(c.path, json(base), 1);
    f.host.put(c.path, json(mine), f.clock - 60'000);
    f.client.now = [] { return int64_t{0}; };
    scan(f.client);
    f.client.state.queue.push_back(f.remote(c.path, c.theirs, 2));
    // First theirs, then the base: each get must be answered before the next step can give the
    // other.
    step(f.client, f.clock, false);
    fetched(f.client, FetchedData{sealed(f, c.theirs)}, f.clock);
    step(f.client, f.clock, false);
    fetched(f.client, FetchedData{sealed(f, json(base))}, f.clock);
    EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{c.note})) << c.path;
    EXPECT_EQ(f.host.backups.size(), 1u);
    const std::string written(f.host.files.at(c.path).bytes.begin(), f.host.files.at(c.path).bytes.end());
    // When the merge fails, both versions must survive byte for byte: theirs in the file, mine in
    // the backup.
    if (c.theirs.starts_with("{not")) {
      EXPECT_EQ(written, c.theirs);
      EXPECT_EQ(f.host.backups[0].second, json(mine));
    } else {
      const auto merged = read_sheet_text(written);
      ASSERT_TRUE(merged);
      EXPECT_EQ(merged->name, "Mine");
      EXPECT_EQ(merged->nodes.size(), theirs.nodes.size());
    }
  }
}

// Full storage concerns the whole workspace, not one file: uploads are held for ten minutes,
// 600,000 ms, and `retry` stays empty. When the time is up the upload is tried again, and a second
// refusal renews the hold without repeating the note.
TEST(SyncTransfers, RefusedUploads) {
  const char* kFull =
      "Sync storage is full, so nothing new goes up: changes stay on this device and are tried again every "
      "10 "
      "minutes. Make room by deleting large files (Settings → Sync → Largest Files) or a remote workspace.";
  Sending f;
  step(f.client, f.clock, false);
  answered(f.client, 507, R"({"error":"full"})", f.clock);
  EXPECT_EQ(f.client.full_until, f.clock + 600'000);
  EXPECT_TRUE(status(f.client).full);
  EXPECT_EQ(next_due(f.client, f.clock), f.clock + 600'000);
  EXPECT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Idle);  // uploads held
  f.clock += 600'000;
  EXPECT_EQ(step(f.client, f.clock, false).kind, SyncIo::Kind::Put);
  answered(f.client, 507, R"({"error":"full"})", f.clock);
  EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{kFull}));
  EXPECT_EQ(f.client.full_until, f.clock + 600'000);
  EXPECT_TRUE(f.client.state.retry.empty());

  struct Case {
    uint16_t status;
    const char* body;
    const char* note;
    bool read_only;
  };
  // The `error` code decides, not the status: a 507 with "quota" is an ordinary failure of that
  // file, and "readonly" stops uploads with 403 and 500 alike. A message from the service replaces
  // the stock sentence.
  const Case cases[] = {
      {507, R"({"error":"quota","message":"No room."})", "No room.: a.txt", false},
      {429, R"({"error":"busy"})", "Vovadavare's server didn't answer as it should.: a.txt", false},
      {403, R"({"error":"readonly","message":"Read only now."})", "Read only now.", true},
      {200 + 300, R"({"error":"readonly"})",
       "This workspace now only takes changes in: what you change here stays on this device.", true},
  };
  for (const Case& c : cases) {
    Sending g;
    step(g.client, g.clock, false);
    answered(g.client, c.status, c.body, g.clock);
    EXPECT_EQ(texts(g.client.notes), (std::vector<std::string>{c.note})) << c.body;
    EXPECT_EQ(g.client.read_only, c.read_only);
    EXPECT_FALSE(g.client.job);
    // Nothing goes up from a read-only workspace, so there is no time to wake up for.
    if (c.read_only) EXPECT_FALSE(next_due(g.client, g.clock));
  }
}

// A missing `fileSize` or one of 0 leaves the known limit as it was. Being read-only is noted when
// it begins and not again at the next greeting, although that one brings a message. Only a real
// `true` counts, so "yes" makes the workspace writable again.
TEST(SyncSocket, GreetingAnswers) {
  Fixture f;
  f.client.state.file_size = 7;
  ASSERT_TRUE(hello_answered(f.client, R"({"res":"ok"})"));
  ASSERT_TRUE(hello_answered(f.client, R"({"res":"ok","fileSize":0})"));
  EXPECT_EQ(f.client.state.file_size, 7u);
  ASSERT_TRUE(hello_answered(f.client, R"({"res":"ok","fileSize":9,"readOnly":true})"));
  ASSERT_TRUE(hello_answered(f.client, R"({"res":"ok","readOnly":true,"message":"Viewer."})"));
  EXPECT_EQ(f.client.state.file_size, 9u);
  EXPECT_TRUE(f.client.read_only);
  EXPECT_EQ(f.client.notes.size(), 1u);
  ASSERT_TRUE(hello_answered(f.client, R"({"res":"ok","readOnly":"yes"})"));
  EXPECT_FALSE(f.client.read_only);
  // Without "ok" the device isn't let in. A text that isn't JSON gives the general code, and a
  // proper refusal keeps its own code and message.
  EXPECT_EQ(hello_answered(f.client, "nope").error(),
            (SyncProblem{"failed", "The server didn't let this device in."}));
  EXPECT_EQ(hello_answered(f.client, R"({"res":"no","error":"taken","message":"Taken."})").error(),
            (SyncProblem{"taken", "Taken."}));
}

TEST(SyncSocket, ReceivedTexts) {
  Fixture f;
  struct Case {
    std::string text;
    Frame frame;
  };
  const std::string sealed_path = crypto::seal_name(f.client.keys, "a.txt");
  const std::string push = R"({"op":"push","path":")" + sealed_path + R"(","deleted":true})";
  // The order matters, as all go to one client. The first count of peers only tells how things
  // stand; going from none to three is a change, because now somebody is waiting for this device's
  // files. The count of -1 is read as no peers. A push whose path can't be opened is dropped, and
  // other JSON is passed on as an answer.
  const Case cases[] = {
      {R"({"op":"peers","n":3})", Frame::Nothing},  // first told: no change
      {R"({"op":"peers","n":0})", Frame::Nothing},
      {R"({"op":"peers","n":3})", Frame::Change},
      {R"({"op":"peers","n":-1})", Frame::Nothing},
      {R"({"op":"pong"})", Frame::Nothing},
      {R"({"op":"whatever"})", Frame::Answer},
      {R"({"res":"ok"})", Frame::Answer},
      {"[1]", Frame::Answer},
      {"not json", Frame::Nothing},
      {R"({"op":"push","path":"unsealed"})", Frame::Nothing},
      {push, Frame::Change},
      {R"({"op":"ready"})", Frame::Ready},
  };
  for (const Case& c : cases) EXPECT_EQ(receive_frame(f.client, c.text), c.frame) << c.text;
  EXPECT_EQ(f.client.peers, Peers::None);
  EXPECT_TRUE(f.client.ready);
  ASSERT_EQ(f.client.state.queue.size(), 1u);
  // The push came without a uid, which reads as 0.
  EXPECT_EQ(f.client.state.queue[0].uid, 0u);
  f.client.state.queue.clear();
  // A version with this uid is already recorded, so the push brings nothing new and isn't queued,
  // though the frame still counts as a change.
  f.client.state.server["a.txt"] = f.remote("a.txt", "x", 0);
  EXPECT_EQ(receive_frame(f.client, push), Frame::Change);
  EXPECT_TRUE(f.client.state.queue.empty());
}

// Losing the connection in the middle of a request clears it together with its job and puts the
// file into `retry`. The user gets no note, since this isn't the file's fault.
TEST(SyncSocket, ConnectionsDropWhatWasPending) {
  Sending f;
  step(f.client, f.clock, false);
  closed(f.client, f.clock);
  EXPECT_FALSE(f.client.ready);
  EXPECT_FALSE(f.client.request);
  EXPECT_FALSE(f.client.job);
  EXPECT_EQ(f.client.state.retry.at("a.txt").error, "The connection closed.");
  EXPECT_TRUE(f.client.notes.empty());

  Fixture g;
  // A job with no open request has nothing to lose with the connection, so it stays and goes on
  // later.
  g.client.job = Download{"a.txt", "B"};
  closed(g.client, g.clock);
  EXPECT_TRUE(g.client.job);  // no request: the job stays
  // A greeting on a new connection has the same effect as a close: an answer to the old request
  // can't come any more, and keeping it would block `step` for good.
  g.client.request = DownloadGet{"a.txt", "B"};
  connected(g.client);
  EXPECT_FALSE(g.client.job);
  EXPECT_EQ(g.client.state.retry.at("a.txt"), (Retry{1, 5'000, "The connection was made again."}));
}

TEST(SyncHistory, ReadersAndRestore) {
  Fixture f;
  const std::string sealed_path = crypto::seal_name(f.client.keys, "a.txt");
  // The entry without a uid is left out, since it couldn't be restored. The other gets the path
  // that was asked for and empty or zero fields.
  const auto versions = read_versions_answer(f.client, R"({"res":"ok","items":[{},{"uid":7}]})", "a.txt");
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 1u);
  EXPECT_EQ((*versions)[0], (SyncVersion{7, "a.txt", sealed_path, "", 0, 0, 0, "", "", false}));
  EXPECT_TRUE(read_versions_answer(f.client, R"({"res":"ok"})", "a.txt")->empty());
  EXPECT_EQ(read_versions_answer(f.client, R"({"res":"no"})", "a.txt").error(),
            (SyncProblem{"failed", "Vovadavare's server couldn't do that."}));
  // Sealed with other keys, so this client can't read the name. The entry is passed over and the
  // rest of the list is still given.
  const std::string other = crypto::seal_name(test_keys(9), "b.txt");
  const auto recent =
      read_recent_answer(f.client, R"({"res":"ok","more":"yes","items":[{"uid":1,"path":")" + other +
                                       R"("},{"uid":2,"path":")" + sealed_path + R"("}]})");
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->items.size(), 1u);
  EXPECT_EQ(recent->items[0].path, "a.txt");
  // Only a real `true` promises more entries; "yes" doesn't.
  EXPECT_FALSE(recent->more);
  const auto deleted =
      read_deleted_answer(f.client, R"({"res":"ok","items":[{"path":")" + sealed_path + R"(","ts":1.9}]})");
  ASSERT_TRUE(deleted);
  // The time of 1.9 is cut to 1, not rounded.
  EXPECT_EQ(*deleted, (std::vector<SyncDeleted>{{"a.txt", sealed_path, 1, ""}}));

  // The version carries no hash of its own; the queued entry gets it from the blob's name, which
  // is made from the content.
  SyncVersion v{3,  "a.txt", sealed_path, crypto::blob_name(f.client.keys, crypto::bytes_of("old")), 3, 5, 0,
                "", "",      false};
  // "ok" without a uid is a failure, because the restored version couldn't be told from others.
  EXPECT_EQ(restore(f.client, R"({"res":"ok"})", v).error(),
            (SyncProblem{"failed", "It couldn't be brought back."}));
  ASSERT_TRUE(restore(f.client, R"({"res":"ok","uid":9})", v));
  ASSERT_EQ(f.client.state.queue.size(), 1u);
  EXPECT_EQ(f.client.state.queue[0].uid, 9u);
  EXPECT_EQ(f.client.state.queue[0].hash, hash_of("old"));
  EXPECT_EQ(f.client.state.version, 9u);
  f.client.state.queue.clear();
  // The restored version has already arrived over the socket, so it isn't queued a second time.
  // The restore is still noted.
  f.client.state.server["a.txt"] = f.remote("a.txt", "x", 9);
  ASSERT_TRUE(restore(f.client, R"({"res":"ok","uid":9})", v));
  EXPECT_TRUE(f.client.state.queue.empty());
  EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{"Restored: a.txt", "Restored: a.txt"}));
  // A sealed path these keys can't open makes the restore fail before anything is queued.
  v.sealed = other;
  EXPECT_EQ(restore(f.client, R"({"res":"ok","uid":10})", v).error().code, "failed");
  EXPECT_TRUE(f.client.state.queue.empty());
}

// A deleted file doesn't count, however large its recorded size. Files of the same size come in
// path order, so a is before b, and a limit above the number of files gives them all.
TEST(SyncHistory, LargestFiles) {
  Fixture f;
  f.client.state.server["c"] = f.remote("c", "12345", 1);
  f.client.state.server["b"] = f.remote("b", "123456789", 1);
  f.client.state.server["a"] = f.remote("a", "123456789", 1);
  f.client.state.server["z"] = f.remote("z", "", 1, true);
  f.client.state.server["z"].size = 100;
  const auto two = largest_files(f.client, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].path, "a");
  EXPECT_EQ(two[1].path, "b");
  EXPECT_EQ(two[0].size, 9u);
  EXPECT_TRUE(largest_files(f.client, 0).empty());
  EXPECT_EQ(largest_files(f.client, 10).size(), 3u);
}

TEST(SyncControl, Status) {
  Fixture f;
  f.synced("a.txt", "a", 1);
  EXPECT_EQ(status(f.client), (SyncStatus{0, false, std::nullopt, false, false, true, 0, 0, {}}));

  // 10 * 1024 * 1024 bytes, which the message shows as 10 MB.
  f.client.state.file_size = 10'485'760;
  f.client.state.local["big.mov"] = Local{20'000'000, 0, "h", std::nullopt};
  // A count of 0 marks a file that is only waiting and isn't reported. One that has failed, with a
  // count of 2, is.
  f.client.state.retry["w.txt"] = Retry{0, 0, "Waiting"};
  f.client.state.retry["e.txt"] = Retry{2, 0, "Broken."};
  SyncStatus s = status(f.client);
  // A file over the limit can't go up, so it doesn't keep the state from being synced.
  EXPECT_TRUE(s.synced);
  EXPECT_EQ(s.outgoing, 0u);
  EXPECT_EQ(s.errors,
            (std::vector<SyncError>{{"e.txt", "Broken."},
                                    {"big.mov",
                                     "It's larger than the 10 MB one file may have, so it stays on this "
                                     "device only."}}));
  // A limit of 0 is treated as one byte: one.txt fits and is outgoing, two.txt is too large and
  // joins the errors.
  f.client.state.file_size = 0;
  f.client.state.local["two.txt"] = Local{2, 0, "h2", std::nullopt};
  f.client.state.local["one.txt"] = Local{1, 0, "h1", std::nullopt};
  s = status(f.client);
  EXPECT_EQ(s.outgoing, 1u);
  EXPECT_FALSE(s.synced);
  EXPECT_EQ(s.errors.size(), 3u);
  EXPECT_EQ(s.errors[2].path, "two.txt");
}

TEST(SyncControl, NextDue) {
  Fixture f;
  f.host.put("small.txt", "x", f.clock - 1'000);
  f.client.now = [] { return int64_t{0}; };
  scan(f.client);
  // The file has rested for one of its three seconds, so it is due in two.
  EXPECT_EQ(next_due(f.client, f.clock), f.clock + 2'000);
  f.client.recent["small.txt"] = f.clock - 500;
  f.client.peers = Peers::None;
  // With no other device connected, a file that has an entry in `recent` waits 60 seconds from
  // that time: 60,000 - 500 = 59,500.
  EXPECT_EQ(next_due(f.client, f.clock), f.clock + 59'500);
  // Storage is now full until one millisecond from here, and that end is what the client waits
  // for.
  f.client.full_until = f.clock + 1;
  EXPECT_EQ(next_due(f.client, f.clock), f.clock + 1);
  f.client.read_only = true;
  EXPECT_FALSE(next_due(f.client, f.clock));
}

TEST(SyncControl, SelectiveSyncAndOwnWrites) {
  Fixture f;
  // A kind named twice is kept once. Skipping more kinds needs nothing from the service, so the
  // result is false.
  EXPECT_FALSE(set_selective(f.client, {"videos", "images", "videos"}));
  EXPECT_EQ(f.client.state.skipped, (std::set<std::string>{"images", "videos"}));
  EXPECT_EQ(texts(f.client.notes), (std::vector<std::string>{"Selective sync changed"}));
  f.client.state.version = 8;
  f.client.state.skipped.clear();
  f.synced("p.png", "png", 1);
  f.synced("Sheets/A/sheet.json", "{}", 2);
  f.client.state.gone = {"q.png", "r.txt"};
  f.client.state.queue = {f.remote("s.png", "s", 3), f.remote("t.txt", "t", 4)};
  // Taking images out clears them from `local`, `gone` and `queue` together. If q.png stayed in
  // `gone`, the service's copy would be deleted just because this device no longer wants it.
  EXPECT_FALSE(set_selective(f.client, {"images"}));
  EXPECT_EQ(f.client.state.local.size(), 1u);
  EXPECT_EQ(f.client.state.gone, (std::vector<std::string>{"r.txt"}));
  ASSERT_EQ(f.client.state.queue.size(), 1u);
  EXPECT_EQ(f.client.state.version, 8u);
  // Bringing a kind back is different: changes to it were passed over meanwhile, so the version
  // goes back to 0, the next greeting asks for everything, and the result is true.
  EXPECT_TRUE(set_selective(f.client, {}));
  EXPECT_EQ(f.client.state.version, 0u);

  f.client.state.local["Sheets/AB/x.png"] = Local{1, 0, "h", std::nullopt};
  // Both files now have their hash in `known`, also the one in Sheets/AB.
  folder_ready(f.client, "Sheets/A");
  EXPECT_EQ(f.client.known.size(), 2u);
  EXPECT_EQ(f.client.known.at("Sheets/AB/x.png"), "h");

  const auto kinds = sync_kinds();
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[0].name, "images");
  EXPECT_EQ(kinds[0].extensions.size(), 12u);
  EXPECT_EQ(kinds[1].extensions[3], "3gp");
  // The last kind has no extensions, as it stands for files that match no other kind.
  EXPECT_EQ(kinds[4], (SyncKind{"other", {}}));
}

}  // namespace sync_client_test
}  // namespace core::sync
