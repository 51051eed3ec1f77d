// Two devices sync one workspace through a scripted in-memory sync service: blobs, numbered
// versions, pushes relayed to the other device, and the service's refusals on demand.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "core/convert.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/tests/sheet_doc_support.h"
#include "core/tests/sync_support.h"
#include "service/sync_client.h"
#include "service/sync_functions.h"

namespace service {
namespace sync_two_devices_test {

using core::sync::Bytes;
using core::sync::testing::MemoryHost;
namespace json = core::json;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One side of the sync: a client, its in-memory folder and the frames waiting for it. Frames stay
// in the inbox until the fixture delivers them, so a test can clear it to play a device that has
// not heard yet.
struct Device {
  std::string name;
  std::shared_ptr<MemoryHost> host = std::make_shared<MemoryHost>();
  std::unique_ptr<SyncClient> client;
  std::deque<std::string> inbox;  // frames the service sent
  std::vector<SyncNote> notes;    // taken after every pass

  std::string file(const std::string& path) const { return text_of(host->files.at(path).bytes); }
  bool has_note(std::string_view text) const {
    return std::any_of(notes.begin(), notes.end(), [&](const SyncNote& n) { return n.text == text; });
  }
  // Matches the start of a note, for texts whose ending varies; has_note() wants the whole text.
  size_t count_notes(std::string_view start) const {
    return std::count_if(notes.begin(), notes.end(),
                         [&](const SyncNote& n) { return n.text.starts_with(start); });
  }
};

// Keeps an append-only log of versions in which a version's uid is its position plus one, so uid 3
// sits at log_[2]. Blobs are stored apart from versions: an upload becomes visible to other
// devices when a push names it. Paths arrive sealed and are compared as they are.
class FakeService {
 public:
  struct Version {
    uint64_t uid;
    std::string path;  // sealed
    std::string blob;
    uint64_t size;
    int64_t mtime;
    bool deleted;
    std::string device;
  };

  explicit FakeService(std::string keyhash) : keyhash_(std::move(keyhash)) {}

  // Scripted answers: each hook, while set, may answer in place of the service.
  std::function<std::optional<SyncFetched>(const std::string& blob)> on_get;
  std::function<std::optional<std::pair<uint16_t, std::string>>()> on_put;
  // The answer to a successful greeting; a test replaces it to make the service read-only.
  std::string hello = R"({"res":"ok","fileSize":1000000})";

  // Checks the key hash, then queues the newest version of each path above the client's number,
  // then "ready", so the catch-up is complete when that frame is read. Older versions are skipped:
  // with uids 1 and 3 on one path and 2 on another, a client at 1 gets 3 and 2, in path order. A
  // device must be dropped before it greets again, or it would be listed twice and receive each
  // push twice.
  std::string greet(Device& d, std::string_view text) {
    const auto v = *json::parse(text);
    if (v["keyhash"].as_string() != std::optional<std::string_view>(keyhash_))
      return R"({"res":"no","error":"e2e"})";
    online_.push_back(&d);
    const uint64_t since = *v["version"].as_u64();
    for (const auto& [path, uid] : head_) {
      if (uid > since) d.inbox.push_back(push_frame(log_[uid - 1]));
    }
    d.inbox.push_back(R"({"op":"ready"})");
    return hello;
  }
  void drop(Device& d) { std::erase(online_, &d); }

  SyncFetched get(const std::string& blob) {
    if (on_get) {
      // A hook that returns nothing lets the real lookup go on, so a script can spoil some calls
      // and pass the rest.
      if (auto scripted = on_get(blob)) return *scripted;
    }
    const auto b = blobs_.find(blob);
    if (b == blobs_.end()) return core::sync::FetchedMissing{};
    return core::sync::FetchedData{b->second};
  }

  std::pair<uint16_t, std::string> put(const std::string& blob, const Bytes& data) {
    if (on_put) {
      if (auto scripted = on_put()) return *scripted;
    }
    blobs_[blob] = data;
    return {200, "{}"};
  }

  // Answers one client request. Fields an operation depends on, such as a push's path and base,
  // are read without a check, so a request lacking them is a broken test, not a refusal.
  std::string ask(Device& from, std::string_view text) {
    const auto v = *json::parse(text);
    const std::string op(v["op"].as_string().value_or(""));
    if (op == "push") {
      const std::string path(*v["path"].as_string());
      const auto at = head_.find(path);
      // The base must be the uid now newest for the path, or 0 for a new path. If two devices both
      // hold uid 3 and one pushes uid 4, the other's push with base 3 is refused and adds nothing.
      if (*v["base"].as_u64() != (at == head_.end() ? 0 : at->second)) return R"({"error":"conflict"})";
      add(Version{0, path, std::string(v["blob"].as_string().value_or("")), v["size"].as_u64().value_or(0),
                  v["mtime"].as_i64().value_or(0), v["deleted"].as_bool().value_or(false), from.name},
          &from);
      // add() has just appended, so the log's size is the new version's uid.
      return R"({"res":"ok","uid":)" + std::to_string(log_.size()) + "}";
    }
    if (op == "history" || op == "recent" || op == "deleted") {
      json::Array items;
      // Walks backwards so that the newest version comes first.
      for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
        if (op == "history" && it->path != *v["path"].as_string()) continue;
        // A deletion is listed while it is still the path's newest version; once the file is
        // written again it drops out.
        if (op == "deleted" && (!it->deleted || head_[it->path] != it->uid)) continue;
        // The time is made from the uid, so it rises with the log and needs no clock.
        items.push_back(json::Value(json::Object{{"uid", json::Value(it->uid)},
                                                 {"path", json::Value(it->path)},
                                                 {"blob", json::Value(it->blob)},
                                                 {"size", json::Value(it->size)},
                                                 {"mtime", json::Value(it->mtime)},
                                                 {"ts", json::Value(it->uid * 1000)},
                                                 {"device", json::Value(it->device)},
                                                 {"deleted", json::Value(it->deleted)}}));
      }
      return json::to_text(
          json::Value(json::Object{{"res", json::Value("ok")}, {"items", json::Value(items)}}),
          json::Layout::Compact);
    }
    if (op == "restore") {
      // Restoring rewrites nothing: the old version is copied and appended with a new uid and the
      // same blob, so history stays whole. An unknown uid makes at() throw.
      Version again = log_.at(*v["uid"].as_u64() - 1);
      again.device = from.name;
      add(again, &from);
      return R"({"res":"ok","uid":)" + std::to_string(log_.size()) + "}";
    }
    return R"({"res":"no","error":"unknown"})";
  }

  size_t versions() const { return log_.size(); }

 private:
  static std::string push_frame(const Version& v) {
    return json::to_text(json::Value(json::Object{{"op", json::Value("push")},
                                                  {"uid", json::Value(v.uid)},
                                                  {"path", json::Value(v.path)},
                                                  {"blob", json::Value(v.blob)},
                                                  {"size", json::Value(v.size)},
                                                  {"mtime", json::Value(v.mtime)},
                                                  {"deleted", json::Value(v.deleted)},
                                                  {"device", json::Value(v.device)}}),
                         json::Layout::Compact);
  }
  // Sets the uid before storing, since both the head and the pushed frame carry it. The sender
  // gets no push because the answer to its request already tells it the uid.
  void add(Version v, Device* from) {
    v.uid = log_.size() + 1;
    head_[v.path] = v.uid;
    log_.push_back(v);
    for (Device* d : online_) {
      if (d != from) d->inbox.push_back(push_frame(v));
    }
  }

  std::string keyhash_;
  std::map<std::string, Bytes> blobs_;
  std::vector<Version> log_;
  // The newest uid for each sealed path, deletions included; it decides conflicts and what a
  // greeting replays.
  std::map<std::string, uint64_t> head_;
  // Not owned: a device must stay alive while listed, because add() writes into its inbox.
  std::vector<Device*> online_;
};

class SyncTwoDevices : public ::testing::Test {
 protected:
  SyncTwoDevices() : keys_(SyncKeys::adopt(core::sync::testing::test_keys())), service_(keys_.key_hash()) {
    a_.name = "Laptop";
    b_.name = "Desk";
    for (Device* d : {&a_, &b_}) {
      // The saved state says "paused":false, so the clients can sync without resume(), unlike one
      // made with no state.
      d->client = std::move(*SyncClient::make(
          d->host, keys_,
          R"({"version":0,"local":{},"server":{},"queue":[],"gone":[],"paused":false,"retry":{},"file_size":0})",
          0));
    }
  }

  // The greeting's frames are already in the inbox when the client reads the answer, but they are
  // delivered in the next pass, after the hello.
  void connect(Device& d) {
    const auto hello = d.client->helloAnswered(service_.greet(d, *d.client->connected()));
    ASSERT_TRUE(hello) << hello.error().message;
  }
  // Frames still waiting are lost with the connection; the next greeting replays whatever is newer
  // than the client's number.
  void disconnect(Device& d) {
    service_.drop(d);
    d.inbox.clear();
    ASSERT_TRUE(d.client->closed(now_));
  }
  void deliver(Device& d) {
    while (!d.inbox.empty()) {
      const std::string frame = d.inbox.front();
      d.inbox.pop_front();
      ASSERT_TRUE(d.client->receiveFrame(frame));
    }
  }
  // One pass as the application runs it. `drop_ask` and `close_on_put` play a lost connection.
  void pass(Device& d, bool drop_ask = false, bool close_on_put = false) {
    // The scan comes first so that files the test wrote are noticed before the client is asked for
    // work.
    ASSERT_TRUE(d.client->scan());
    // The limit keeps a client that never goes idle from hanging the test.
    for (int i = 0; i < 100; ++i) {
      deliver(d);
      // The client hands out one piece of work at a time, and its result is reported before the
      // next poll, as success or as failure.
      const SyncIo io = *d.client->poll(now_, false);
      if (io.kind == SyncIo::Kind::Idle) break;
      if (io.kind == SyncIo::Kind::Get) {
        ASSERT_TRUE(d.client->fetched(service_.get(io.text), now_));
      } else if (io.kind == SyncIo::Kind::Put) {
        // The connection closes before the blob reaches the service, so nothing is stored and the
        // upload gets no answer.
        if (close_on_put) {
          disconnect(d);
          break;
        }
        const auto [status, body] = service_.put(io.text, io.data);
        ASSERT_TRUE(d.client->answered(status, body, now_));
      } else if (drop_ask) {
        // The service never sees this request. The flag is cleared at once, so a single request is
        // lost and later ones in the pass go through.
        ASSERT_TRUE(d.client->askFailed("No answer came.", now_));
        drop_ask = false;
      } else {
        ASSERT_TRUE(d.client->askAnswered(service_.ask(d, io.text), now_));
      }
    }
    deliver(d);
    // Taking the notes empties the client's list, so they are gathered on the device for checks
    // after several passes.
    auto taken = d.client->takeNotes();
    ASSERT_TRUE(taken);
    d.notes.insert(d.notes.end(), taken->begin(), taken->end());
    ASSERT_TRUE(d.client->state());
  }
  // Both devices, until neither has anything left to do.
  void settle() {
    // A fixed six rounds, two minutes apart, which gives waiting retries twelve minutes to come
    // due. The desk passes second, so it can take in the laptop's upload in the same round, while
    // the laptop sees the desk's a round later.
    for (int round = 0; round < 6; ++round) {
      later();
      pass(a_);
      pass(b_);
    }
  }
  // Time moves by hand, in milliseconds, two minutes unless told otherwise, so no test has to
  // wait.
  void later(int64_t ms = 120'000) { now_ += ms; }
  void write(Device& d, const std::string& path, std::string_view content) {
    d.host->put(path, content, now_);
  }

  // Must stay above service_: members are built in this order, and the service is given the hash
  // of these keys.
  SyncKeys keys_;
  FakeService service_;
  Device a_, b_;
  int64_t now_ = core::sync::wall_clock();
};

TEST_F(SyncTwoDevices, FirstSyncBothWaysThenMergesAndConflicts) {
  using namespace core::doc::testing;
  const auto sheet_json = [](const core::doc::CoreSheet& s) {
    return core::convert::sheet_for_file(s).to_json();
  };
  const core::doc::CoreSheet base = sample_sheet(true);
  write(a_, "Sheets/A/sheet.json", sheet_json(base));
  write(a_, "notes/Plan.md", "one\ntwo\nthree\n");
  write(b_, "b.txt", "from the desk");
  connect(a_);
  connect(b_);
  settle();
  for (const Device* d : {&a_, &b_}) {
    EXPECT_EQ(d->host->files.size(), 3u) << d->name;
    EXPECT_EQ(d->file("notes/Plan.md"), "one\ntwo\nthree\n");
    EXPECT_TRUE((*d->client->status()).synced) << d->name;
  }
  EXPECT_TRUE(b_.has_note("Downloaded: notes/Plan.md"));
  EXPECT_TRUE(a_.has_note("Uploaded: notes/Plan.md"));
  EXPECT_EQ(*a_.client->takeArrived(), (std::vector<std::string>{"b.txt"}));
  // Taking the arrivals clears them, so the second call finds none.
  EXPECT_TRUE(a_.client->takeArrived()->empty());

  // Both change the page and the sheet; the desk pushes second, loses, and merges.
  core::doc::CoreSheet mine = base, theirs = base;
  mine.name = "Renamed on the laptop";
  // The edits touch different parts, a name on one side and a removed node on the other, so a
  // merge can keep both.
  theirs.nodes.pop_back();
  later();
  write(a_, "notes/Plan.md", "ONE\ntwo\nthree\n");
  write(a_, "Sheets/A/sheet.json", sheet_json(mine));
  write(b_, "notes/Plan.md", "one\ntwo\nTHREE\n");
  write(b_, "Sheets/A/sheet.json", sheet_json(theirs));
  later();
  pass(a_);
  b_.inbox.clear();  // the desk has not heard yet, so its pushes meet a newer version
  pass(b_);
  EXPECT_TRUE(b_.has_note("Another device changed it first, taking theirs in: notes/Plan.md"));
  // The greeting replays the laptop's versions that were cleared above, giving the desk what it
  // has to merge with.
  disconnect(b_);
  connect(b_);
  settle();
  for (const Device* d : {&a_, &b_}) {
    // The first line comes from the laptop and the last from the desk; each side had left the
    // other's line as it was in the shared "one, two, three".
    EXPECT_EQ(d->file("notes/Plan.md"), "ONE\ntwo\nTHREE\n") << d->name;
    const auto sheet = core::sync::read_sheet_text(d->file("Sheets/A/sheet.json"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->name, "Renamed on the laptop");
    EXPECT_EQ(sheet->nodes.size(), theirs.nodes.size());
  }
  EXPECT_TRUE(b_.has_note("Merged: notes/Plan.md"));
  EXPECT_TRUE(b_.has_note("Merged: Sheets/A/sheet.json"));
}

TEST_F(SyncTwoDevices, SlowFullAndReadOnly) {
  connect(a_);
  connect(b_);
  int slowed = 0;
  // The test moves on 120'000 ms before the first pass, which leaves exactly 7'200'000 ms, the two
  // hours named in the note.
  const int64_t until = now_ + 120'000 + 7'200'000;
  service_.on_put = [&]() -> std::optional<std::pair<uint16_t, std::string>> {
    // Refuses the first two uploads and lets any further one through to the service.
    if (slowed++ >= 2) return std::nullopt;
    return std::pair<uint16_t, std::string>{429, R"({"error":"slow","period":"day","limit":500,"until":)" +
                                                     std::to_string(until) + R"(,"retryAfter":5000})"};
  };
  write(a_, "a.txt", "a");
  later();
  pass(a_);
  // Just past the 5000 ms given as retryAfter, so the upload is tried again and refused a second
  // time, yet the note appears once.
  later(6'000);
  pass(a_);
  service_.on_put = nullptr;
  EXPECT_EQ(slowed, 2);
  EXPECT_EQ(a_.count_notes("Sync is going slowly for about 2 hours"), 1u) << until;
  later(6'000);
  pass(a_);
  EXPECT_TRUE(a_.has_note("Uploaded: a.txt"));

  service_.on_put = [] { return std::pair<uint16_t, std::string>{507, R"({"error":"full"})"}; };
  write(a_, "big.txt", "big");
  later();
  pass(a_);
  later(1'000);
  write(a_, "c.txt", "c");
  pass(a_);
  EXPECT_EQ(a_.count_notes("Sync storage is full"), 1u);
  const SyncStatus full = *a_.client->status();
  EXPECT_TRUE(full.full);
  // Both big.txt and c.txt wait, though the full storage was reported once.
  EXPECT_EQ(full.outgoing, 2u);
  // The outer star opens the call's result, the inner one the optional time. Setting the clock to
  // exactly that moment shows that the client retries when it said it would.
  const int64_t due = **a_.client->nextDue(now_);
  EXPECT_GT(due, now_);
  service_.on_put = nullptr;
  now_ = due;
  pass(a_);
  EXPECT_TRUE(a_.has_note("Uploaded: big.txt"));
  EXPECT_TRUE(a_.has_note("Uploaded: c.txt"));
  EXPECT_FALSE((*a_.client->status()).full);

  // Read-only from an upload's answer, then from the greeting.
  service_.on_put = [] { return std::pair<uint16_t, std::string>{403, R"({"error":"readonly"})"}; };
  write(a_, "d.txt", "d");
  later();
  pass(a_);
  EXPECT_TRUE((*a_.client->status()).read_only);
  // The call succeeds but holds no time: with the workspace read-only, no retry is planned.
  EXPECT_FALSE(*a_.client->nextDue(now_));
  service_.on_put = nullptr;
  service_.hello = R"({"res":"ok","readOnly":true,"message":"You may only look."})";
  disconnect(b_);
  connect(b_);
  write(b_, "e.txt", "e");
  later();
  pass(b_);
  EXPECT_TRUE(b_.has_note("You may only look."));
  EXPECT_FALSE(b_.host->files.empty());
  EXPECT_FALSE(b_.has_note("Uploaded: e.txt"));
  EXPECT_TRUE(b_.has_note("Downloaded: a.txt"));  // still takes changes in
}

TEST_F(SyncTwoDevices, LostAnswersAndConnectionsLoseNothing) {
  connect(a_);
  connect(b_);
  write(a_, "a.txt", "a");
  later();
  // The blob is uploaded but the push that would name it is lost, so the service has no version
  // yet and the next pass can push again without a conflict.
  pass(a_, /*drop_ask=*/true);
  EXPECT_TRUE(a_.has_note("No answer came.: a.txt"));
  later();
  pass(a_);
  EXPECT_TRUE(a_.has_note("Uploaded: a.txt"));

  write(a_, "b.txt", "b");
  later();
  pass(a_, false, /*close_on_put=*/true);
  EXPECT_FALSE(*a_.client->isReady());
  connect(a_);
  settle();
  EXPECT_TRUE(a_.has_note("Uploaded: b.txt"));
  EXPECT_EQ(b_.file("a.txt"), "a");
  EXPECT_EQ(b_.file("b.txt"), "b");
  EXPECT_TRUE((*a_.client->status()).synced);
}

TEST_F(SyncTwoDevices, BadBlobsAndPathsNeverReachTheFolder) {
  connect(a_);
  connect(b_);
  write(a_, "a.txt", "the real thing");
  write(a_, "z.txt", "another file");
  later();
  pass(a_);
  int bad = 0;
  service_.on_get = [&](const std::string&) -> std::optional<SyncFetched> {
    // Counts every fetch. The first gets other content sealed with the right keys, the second gets
    // no bytes, and later ones get the real blob.
    ++bad;
    if (bad == 1)
      return core::sync::FetchedData{*core::crypto::seal(keys_.keys(), core::crypto::bytes_of("forged"))};
    if (bad == 2) return core::sync::FetchedData{};
    return std::nullopt;
  };
  // A version sealed under this workspace's key but naming a path outside the folder.
  b_.inbox.push_back(R"({"op":"push","uid":99,"path":")" + core::crypto::seal_name(keys_.keys(), "../x") +
                     R"(","blob":")" + core::crypto::blob_name(keys_.keys(), core::crypto::bytes_of("x")) +
                     R"("})");
  for (int i = 0; i < 3; ++i) {
    later(600'000);
    pass(b_);
  }
  // Two spoiled fetches and one good one for each of the two files; the path outside the folder
  // caused no fetch.
  EXPECT_EQ(bad, 4);
  EXPECT_EQ(b_.count_notes("The file came changed on the way."), 2u);
  // Each file was written once, with what was sealed for it.
  std::sort(b_.host->calls.begin(), b_.host->calls.end());
  EXPECT_EQ(b_.host->calls, (std::vector<std::string>{"write a.txt", "write z.txt"}));
  EXPECT_EQ(b_.file("a.txt"), "the real thing");
  EXPECT_EQ(b_.file("z.txt"), "another file");
  EXPECT_EQ(b_.host->files.size(), 2u);
}

TEST_F(SyncTwoDevices, DowngradeAndFailedSheetMerge) {
  const char* kId = "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8";
  const auto listing =
      readListing(200, std::string(R"({"workspaces":[{"id":")") + kId +
                           R"(","encryption":"standard","salt":"s","keyhash":"k","password":"p"}]})");
  ASSERT_TRUE(listing);
  // The listing says "standard" encryption and hands over a password; the refusal's code counts as
  // final.
  const auto downgrade = prepareSync(*listing, kId, "Workspace", std::nullopt, std::nullopt, true, true);
  ASSERT_FALSE(downgrade);
  EXPECT_EQ(downgrade.error().code, "downgrade");
  EXPECT_TRUE(isFinalRefusal(downgrade.error().code));

  connect(a_);
  connect(b_);
  // Valid JSON but not a sheet, so it syncs as a file while a later merge of two edits has to
  // fail.
  write(a_, "Sheets/A/sheet.json", "{\"not\":\"a sheet\"}");
  settle();
  write(a_, "Sheets/A/sheet.json", "{\"not\":\"a sheet, laptop\"}");
  write(b_, "Sheets/A/sheet.json", "{\"not\":\"a sheet, desk\"}");
  later();
  pass(a_);
  b_.inbox.clear();
  pass(b_);
  disconnect(b_);
  connect(b_);
  settle();
  EXPECT_TRUE(b_.has_note(
      "Couldn't merge; took the other device's version and kept yours as a backup: Sheets/A/sheet.json"));
  EXPECT_EQ(b_.file("Sheets/A/sheet.json"), "{\"not\":\"a sheet, laptop\"}");
  ASSERT_FALSE(b_.host->backups.empty());
  // The desk's own text is not lost: it went to the backups when the laptop's version replaced it.
  EXPECT_EQ(b_.host->backups.back().second, "{\"not\":\"a sheet, desk\"}");
}

TEST_F(SyncTwoDevices, HistoryRestoreAndListings) {
  connect(a_);
  connect(b_);
  write(a_, "a.txt", "first");
  settle();
  write(a_, "a.txt", "second");
  write(a_, "gone.txt", "bye");
  settle();
  a_.host->files.erase("gone.txt");
  settle();
  EXPECT_FALSE(b_.host->files.contains("gone.txt"));

  const auto history =
      b_.client->readVersions(service_.ask(b_, *b_.client->historyRequest("a.txt")), "a.txt");
  ASSERT_TRUE(history) << history.error().message;
  // Newest first: entry 0 is "second" and entry 1 is "first", whose five bytes are the size
  // checked below.
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[1].device, "Laptop");
  EXPECT_EQ((*history)[1].size, 5u);
  EXPECT_EQ(*b_.client->historyRequestSealed((*history)[0].sealed), *b_.client->historyRequest("a.txt"));

  const auto recent = b_.client->readRecent(service_.ask(b_, recentText(std::nullopt)));
  ASSERT_TRUE(recent);
  // Recent lists every version, not one per file, so both versions of a.txt count.
  EXPECT_EQ(recent->items.size(), service_.versions());
  EXPECT_EQ(recent->items[0].path, "gone.txt");
  const auto deleted = b_.client->readDeleted(service_.ask(b_, deletedText()));
  ASSERT_TRUE(deleted);
  ASSERT_EQ(deleted->size(), 1u);
  EXPECT_EQ((*deleted)[0].path, "gone.txt");

  const SyncVersion first = (*history)[1];
  // The service does not push a restore back to the device that asked, so the desk learns of it
  // from this answer and the laptop from a push.
  ASSERT_TRUE(b_.client->restore(service_.ask(b_, restoreText(first)), first));
  settle();
  EXPECT_TRUE(b_.has_note("Restored: a.txt"));
  EXPECT_EQ(b_.file("a.txt"), "first");
  EXPECT_EQ(a_.file("a.txt"), "first");
  EXPECT_EQ(b_.host->backups.back(), (std::pair<std::string, std::string>{"a.txt", "second"}));
  EXPECT_EQ(*b_.client->largestFiles(1), (std::vector<SyncLocalFile>{{"a.txt", 5, 0}}));
}

}  // namespace sync_two_devices_test
}  // namespace service
