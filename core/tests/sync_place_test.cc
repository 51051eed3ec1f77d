/*
 * Runs take_queued and place_version against a fixture's client, then compares the queue, the
 * state's maps, and the host's files and call log with what should be left. A successful placement
 * updates the local and server records and drops the path's retry entry. A failed one puts the
 * version back in the queue, so a later attempt can still find it.
 */
#include "core/sync/place.h"

#include <gtest/gtest.h>

#include "core/tests/sync_support.h"

namespace core::sync {
namespace sync_place_test {

using namespace core::sync::testing;

// Matching is by path in queue order: with b.txt 1, a.txt 2 and a.txt 3 waiting, the calls give 2,
// then 3, then an error, and b.txt stays.
TEST(SyncPlaceTake, TakesTheFirstWaitingVersionOfThePath) {
  Fixture f;
  f.client.state.queue = {f.remote("b.txt", "b", 1), f.remote("a.txt", "one", 2),
                          f.remote("a.txt", "two", 3)};
  EXPECT_EQ(take_queued(f.client, "a.txt")->uid, 2u);
  EXPECT_EQ(take_queued(f.client, "a.txt")->uid, 3u);
  EXPECT_EQ(take_queued(f.client, "a.txt").error(), "That version isn't waiting any more.");
  EXPECT_EQ(f.client.state.queue.size(), 1u);
}

// The four outcomes of placing a version, and the copy kept before anything is overwritten.
TEST(SyncPlaceVersion, OutcomesKeepLocalWork) {
  struct Case {
    const char* name;
    bool exists, edited, fail_backup, fail_write;
    const char* error;  // empty: placed
    std::vector<std::string> calls;
    bool unreadable = false;
  };
  const Case cases[] = {
      {"new file", false, false, false, false, "", {"write a.txt"}},
      {"over an unchanged file", true, false, false, false, "", {"backup a.txt", "write a.txt"}},
      {"over an edited file",
       true,
       true,
       false,
       false,
       "Changed here while it was being fetched: it'll be tried again.",
       {}},
      {"copy fails", true, false, true, false, "Couldn't keep a copy of it first.", {"backup a.txt"}},
      {"write fails", true, false, false, true, "Couldn't write it.", {"backup a.txt", "write a.txt"}},
      // A file that cannot be read is no missing file: it has no copy, so it is not replaced.
      {"the file cannot be read", true, false, false, false, "Couldn't keep a copy of it first.", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.exists) f.synced("a.txt", "old", 1);
    if (c.edited) f.host.put("a.txt", "edited", f.clock - 50'000);
    f.host.fail_backups = c.fail_backup;
    f.host.fail_writes = c.fail_write;
    if (c.unreadable) f.host.unreadable.insert("a.txt");
    // Another version waits already, so the check of queue.front() below can tell a return to the
    // front from one to the back.
    f.client.state.queue = {f.remote("b.txt", "b", 5)};
    const Remote r = f.remote("a.txt", "new!", 7);
    const auto placed = place_version(f.client, "a.txt", bytes("new!"), r);
    // The whole log is compared, so an empty list also proves that neither a backup nor a write
    // was tried.
    EXPECT_EQ(f.host.calls, c.calls);
    if (std::string_view(c.error).empty()) {
      ASSERT_TRUE(placed) << placed.error();
      EXPECT_EQ(f.host.files.at("a.txt").bytes, bytes("new!"));
      // Equal hash and synced mean no local change. The size is the 4 bytes of "new!", and the
      // time is the remote's.
      EXPECT_EQ(f.client.state.local.at("a.txt"), (Local{4, r.mtime, hash_of("new!"), hash_of("new!")}));
      EXPECT_EQ(f.client.state.server.at("a.txt"), r);
      EXPECT_FALSE(f.client.state.retry.contains("a.txt"));
      if (c.exists) {
        EXPECT_EQ(f.host.backups, (std::vector<std::pair<std::string, std::string>>{{"a.txt", "old"}}));
      }
      continue;
    }
    EXPECT_EQ(placed.error(), c.error);
    ASSERT_EQ(f.client.state.queue.size(), 2u);
    EXPECT_EQ(f.client.state.queue.front(), r);  // first in line again
    // An edit made here counts as no failure and gets no retry entry. A failed copy, a failed
    // write and an unreadable file do.
    EXPECT_EQ(f.client.state.retry.contains("a.txt"), !c.edited);
    if (c.exists) EXPECT_NE(f.host.files.at("a.txt").bytes, bytes("new!"));
    if (c.edited) {
      EXPECT_EQ(f.host.files.at("a.txt").bytes, bytes("edited"));
      EXPECT_EQ(f.client.state.local.at("a.txt").hash, hash_of("edited"));  // the rescan saw it
    } else {
      EXPECT_EQ(f.client.state.retry.at("a.txt").count, 1u);
      EXPECT_EQ(f.client.state.retry.at("a.txt").after, f.clock + 5'000);
    }
  }
}

TEST(SyncPlaceVersion, MergedBytesStayAChangeMadeHere) {
  Fixture f;
  f.synced("Sheets/A/sheet.json", "base", 1);
  // The entry must exist beforehand, or its absence at the end would prove nothing.
  f.client.state.retry["Sheets/A/sheet.json"] = Retry{2, 0, "Couldn't write it."};
  const Remote theirs = f.remote("Sheets/A/sheet.json", "theirs", 2);
  ASSERT_TRUE(place_version(f.client, "Sheets/A/sheet.json", bytes("merged"), theirs));
  const Local& l = f.client.state.local.at("Sheets/A/sheet.json");
  // The bytes placed aren't the server's, so the two hashes must differ: that gap is what marks
  // the file as changed here.
  EXPECT_EQ(l.hash, hash_of("merged"));
  EXPECT_EQ(l.synced, hash_of("theirs"));
  EXPECT_FALSE(f.client.state.retry.contains("Sheets/A/sheet.json"));
}

}  // namespace sync_place_test
}  // namespace core::sync
