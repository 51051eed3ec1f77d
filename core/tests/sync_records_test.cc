/*
 * Feeds JSON answers to the record readers and compares the structs they return. Sealed names are
 * made with test keys, pasted into the JSON and opened again by the readers that take keys. List
 * readers pass over elements they can't use instead of refusing the whole answer, and most absent
 * or unusable fields fall back to a default, but an item without a proper uid is no item at all.
 */
#include "core/sync/records.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json/reader.h"
#include "core/tests/sync_support.h"

namespace core::sync {
namespace sync_records_test {

using namespace core::sync::testing;

// The result is dereferenced unchecked, so the text must be valid JSON.
json::Value parsed(const std::string& text) { return *json::parse(text); }

constexpr const char* kWorkspace = "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8";

TEST(SyncRecordsSharing, InvitationsPassOverElementsWithoutAWorkspaceId) {
  // Of five elements two survive, in order: the bare id, with "Workspace" as its name, and the
  // full one. The same id twice gives two invitations. The std::string wrapper is needed because a
  // literal and a char pointer can't be added.
  const auto got =
      read_invitations(parsed(std::string(R"({"invites":[{"name":"Only a name"},{"workspace":")") +
                              kWorkspace + R"("},{"workspace":"../../etc"},5,{"workspace":")" + kWorkspace +
                              R"(","name":"Trip","owner":"ann","created":1.7e12}]})"));
  EXPECT_EQ(got, (std::vector<SyncInvitation>{{kWorkspace, "Workspace", "", 0},
                                              {kWorkspace, "Trip", "ann", 1.7e12}}));
  EXPECT_TRUE(read_invitations(parsed(R"({"invites":{"workspace":"x"}})")).empty());
  EXPECT_TRUE(read_invitations(parsed("{}")).empty());
  const auto a = read_invitations(
      parsed(std::string(R"({"invites":[{"workspace":")") + kWorkspace + R"(","created":1700000000000}]})"));
  // An integer and an exponent form of the same number read alike.
  EXPECT_EQ(a[0].created, 1.7e12);
}

TEST(SyncRecordsSharing, MembersNeverFail) {
  const SyncPeople people = read_members(
      parsed(R"({"owner":{"id":"o1","email":"o@x"},"members":[5,{"id":"m1","email":"m@x","added":3}],)"
             R"("invites":[{"email":7},{"email":""},{"email":"i@x"}]})"));
  // A member that isn't an object keeps its place as a blank entry, unlike an invitation, which is
  // dropped.
  EXPECT_EQ(people, (SyncPeople{"o1", "o@x", {{"", "", 0, ""}, {"m1", "m@x", 3, ""}}, {"", "i@x"}, 0, 0}));
  EXPECT_EQ(read_members(parsed("[]")), SyncPeople{});
}

TEST(SyncRecordsVersions, ItemsTakeDefaultsOrAreLeftOut) {
  const auto keys = test_keys();
  const std::string sealed = crypto::seal_name(keys, "a/b.txt");
  // The comma is added only when more fields follow, so an empty rest still gives valid JSON.
  const auto item = [&](const std::string& rest) {
    return parsed(R"({"path":")" + sealed + "\"" + (rest.empty() ? "" : "," + rest) + "}");
  };
  const auto minimal = read_recent_item(keys, item(R"("uid":7)"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (SyncVersion{7, "a/b.txt", sealed, "", 0, 0, 0, "", "", false}));
  // The uid must be written as a non-negative integer: 7.0 is refused although its value is whole.
  for (const char* uid : {R"("uid":-1)", R"("uid":7.0)", R"("uid":"7")", ""}) {
    EXPECT_FALSE(read_recent_item(keys, item(uid))) << uid;
    EXPECT_FALSE(read_history_item("p", "s", item(uid))) << uid;
  }
  struct Field {
    const char* json;
    void (*want)(SyncVersion&);  // the fields that differ from the defaults
  };
  // Unusable sizes and mtimes fall back to 0, such as 18446744073709551615, which is too large for
  // int64_t. A ts is converted instead: 2500.75 loses its fraction, and 1e30 is clamped to the
  // largest int64_t.
  const Field fields[] = {
      {R"("size":-5)", [](SyncVersion&) {}},
      {R"("mtime":18446744073709551615)", [](SyncVersion&) {}},
      {R"("mtime":-1000)", [](SyncVersion& v) { v.mtime = -1000; }},
      {R"("ts":2500.75)", [](SyncVersion& v) { v.when = 2500; }},
      {R"("ts":1e30)", [](SyncVersion& v) { v.when = std::numeric_limits<int64_t>::max(); }},
      {R"("ts":-1e30)", [](SyncVersion& v) { v.when = std::numeric_limits<int64_t>::min(); }},
      {R"("deleted":true,"who":"ann","device":"Phone","blob":"bb","size":12)",
       [](SyncVersion& v) {
         v.blob = "bb", v.size = 12, v.device = "Phone", v.who = "ann", v.deleted = true;
       }},
  };
  for (const Field& f : fields) {
    SyncVersion want;
    f.want(want);
    want.uid = 1, want.path = "a/b.txt", want.sealed = sealed;
    EXPECT_EQ(*read_recent_item(keys, item(std::string(R"("uid":1,)") + f.json)), want) << f.json;
  }
}

TEST(SyncRecordsVersions, ListsSkipWhatDoesNotOpen) {
  const auto keys = test_keys();
  const std::string mine = crypto::seal_name(keys, "a.txt");
  const std::string foreign = crypto::seal_name(test_keys(9), "b.txt");
  // This name opens with the right keys but climbs out of its folder, so it is dropped for its
  // path and not for its seal.
  const std::string unsafe = crypto::seal_name(keys, "../b.txt");
  const json::Value answer =
      parsed(R"({"items":[{"path":")" + foreign + R"(","uid":1},{"path":")" + unsafe +
             R"(","uid":2},"x",{"path":")" + mine + R"(","uid":3,"ts":4,"device":"D"}]})");
  const SyncRecent recent = read_recent(keys, answer);
  ASSERT_EQ(recent.items.size(), 1u);
  EXPECT_EQ(recent.items[0].uid, 3u);
  EXPECT_FALSE(recent.more);
  // The item has no deleted field and is still listed: read_deleted doesn't ask for one.
  EXPECT_EQ(read_deleted(keys, answer), (std::vector<SyncDeleted>{{"a.txt", mine, 4, "D"}}));
  // A history list carries the path asked about, whatever its items say.
  const auto history = read_versions("asked.txt", "SEALED", answer);
  // Names aren't opened here, so the foreign and climbing items count too, and only the bare
  // string "x" is passed over.
  ASSERT_EQ(history.size(), 3u);
  for (const SyncVersion& v : history) EXPECT_EQ(v.path + v.sealed, "asked.txtSEALED");
  EXPECT_TRUE(read_recent(keys, parsed(R"({"items":{},"more":true})")).more);
}

}  // namespace sync_records_test
}  // namespace core::sync
