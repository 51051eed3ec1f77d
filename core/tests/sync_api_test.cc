/*
 * Checks the sync protocol without a network: the requests and texts it builds, how answers are
 * read or refused, how a workspace is prepared for syncing, and how paths are picked from the
 * tables. Builders are compared as whole strings, so a change in key order or escaping shows up.
 * Readers get a status and a body and give either a value or a `SyncProblem` with a code and a
 * message. The preparation tests share two workspaces, one standard and one end-to-end encrypted,
 * and change only copies of them.
 */
#include "core/sync/api.h"

#include <gtest/gtest.h>

#include "core/account/exchange.h"
#include "core/json/reader.h"
#include "core/random.h"
#include "core/sync/client.h"
#include "core/sync/tables.h"
#include "core/tests/sync_support.h"

namespace core::sync {
namespace sync_api_test {

using namespace core::sync::testing;

// In upper case on purpose: the workspaces in `SyncPrepare` have the same id in lower case, so
// finding them with this one also needs the case to be ignored.
constexpr const char* kId = "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8";

// Every text and request of the protocol, byte for byte.
TEST(SyncApi, TextsAndRequestsHaveTheirExactBytes) {
  // The greeting carries the state's version, so it is set here and not left to the fixture.
  Fixture f;
  f.client.state.version = 0;
  struct Case {
    std::string got;
    std::string expected;
  };
  // A request without a body ends after its path, so the comparison also shows that no empty body
  // is sent.
  const auto request = [](const SyncHttp& r) {
    return r.method + " " + r.path + (r.body ? " " + *r.body : "");
  };
  // Account requests also say whether they carry the session: "+" or "-".
  const auto account_line = [](const core::account::AccountAction& action) {
    const core::account::AccountRequest r = core::account::request(action);
    return r.method + " " + r.path + (r.body ? " " + *r.body : "") + (r.signed_in ? " +" : " -");
  };
  const core::account::AccountDevice mac{"Ann's Mac", "macOS"};
  Upload up{"a.txt", "SEALED", "BLOB", {}, 5, -5, 3};
  Client& c = f.client;
  // The key hash the fixture's keys carry, which the greeting must repeat.
  const std::string keyhash(64, 'a');
  // JSON keys come out in alphabetical order. Ids go up to the largest 64-bit number digit for
  // digit, which a double could not hold, and 0 is sent as a real `before`, unlike no value. An
  // invited address loses the white space round it, the no-break space too, while a workspace name
  // keeps its blanks. In a path, an address is percent-encoded byte by byte: + gives %2B, @ gives
  // %40, é gives %C3%A9, and ~ stays.
  const Case cases[] = {
      {connected(c), R"({"keyhash":")" + keyhash + R"(","op":"init","version":0})"},
      {ping_text(), R"({"op":"ping"})"},
      {watch_text(true), R"({"on":true,"op":"watching"})"},
      {watch_text(false), R"({"on":false,"op":"watching"})"},
      {recent_text(std::nullopt), R"({"op":"recent"})"},
      {recent_text(0), R"({"before":0,"op":"recent"})"},
      {recent_text(18446744073709551615u), R"({"before":18446744073709551615,"op":"recent"})"},
      {deleted_text(), R"({"op":"deleted"})"},
      {restore_text(42), R"({"op":"restore","uid":42})"},
      {history_request("S"), R"({"op":"history","path":"S"})"},
      {history_text(c, "a.txt"),
       R"({"op":"history","path":")" + crypto::seal_name(c.keys, "a.txt") + R"("})"},
      {request(workspaces_request()), "GET api/sync/workspaces"},
      {request(invites_request()), "GET api/sync/invites"},
      {request(invitation_request(kId, true)), std::string("POST api/sync/invites/") + kId},
      {request(invitation_request(kId, false)), std::string("DELETE api/sync/invites/") + kId},
      {request(rename_request("w1", " Trip \"2\" ")),
       R"(PATCH api/sync/workspaces/w1 {"name":" Trip \"2\" "})"},
      {request(delete_request("w1")), "DELETE api/sync/workspaces/w1"},
      {request(prune_request("w1")), "POST api/sync/workspaces/w1/prune"},
      {request(members_request("w1")), "GET api/sync/workspaces/w1/members"},
      {request(invite_member_request("w1", " \u00a0Ann@Example.org\n")),
       R"(POST api/sync/workspaces/w1/members {"email":"Ann@Example.org"})"},
      {request(remove_member_request("w1", "m-7")), "DELETE api/sync/workspaces/w1/members/m-7"},
      {request(cancel_invite_request("w1", "a+b~c@ex.org é")),
       "DELETE api/sync/workspaces/w1/invites/a%2Bb~c%40ex.org%20%C3%A9"},
      {blob_path("w1", "Zm9v"), "api/sync/workspaces/w1/blobs/Zm9v"},
      {socket_path("w1"), "api/sync/workspaces/w1/socket"},
      {account_line(core::account::action::SignUp{" A@x.org", "pw", "tok"}),
       R"(POST api/account/signup {"email":" A@x.org","password":"pw","turnstile":"tok"} -)"},
      {account_line(core::account::action::Confirm{"a@x", "123456", "pw", mac}),
       R"(POST api/account/confirm {"code":"123456","device":"Ann's Mac","email":"a@x","password":"pw","platform":"macOS"} -)"},
      {account_line(core::account::action::ConfirmAgain{"a@x"}),
       R"(POST api/account/confirm/again {"email":"a@x"} -)"},
      {account_line(core::account::action::SignIn{"a@x", "pw", mac}),
       R"(POST api/account/signin {"device":"Ann's Mac","email":"a@x","password":"pw","platform":"macOS"} -)"},
      {account_line(core::account::action::Reset{"a@x", "tok"}),
       R"(POST api/account/reset {"email":"a@x","turnstile":"tok"} -)"},
      {account_line(core::account::action::ResetConfirm{"a@x", "1", "new", mac}),
       R"(POST api/account/reset/confirm {"code":"1","device":"Ann's Mac","email":"a@x","password":"new","platform":"macOS"} -)"},
      {account_line(core::account::action::ReadAccount{}), "GET api/account +"},
      {account_line(core::account::action::SignOut{}), "POST api/account/signout +"},
      {account_line(core::account::action::ChangePassword{"old", "new"}),
       R"(POST api/account/password {"newPassword":"new","password":"old"} +)"},
      {account_line(core::account::action::ChangeEmail{"pw", "b@x"}),
       R"(POST api/account/email {"email":"b@x","password":"pw"} +)"},
      {account_line(core::account::action::ConfirmEmail{"654321"}),
       R"(POST api/account/email/confirm {"code":"654321"} +)"},
      {account_line(core::account::action::SignOutDevice{"d/1"}), "DELETE api/account/sessions/d/1 +"},
      {account_line(core::account::action::Delete{"pw"}), R"(DELETE api/account {"password":"pw"} +)"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.expected);

  // The two pushes, from the step and from a stored upload.
  c.ready = true;
  // A deletion is pushed against the version last known from the service, so the uid 7 recorded in
  // `server` becomes the push's `base`.
  c.state.gone = {"gone.txt"};
  c.state.server["gone.txt"] = f.remote("gone.txt", "x", 7);
  const SyncIo deletion = step(c, f.clock, false);
  EXPECT_EQ(deletion.text, R"({"base":7,"deleted":true,"op":"push","path":")" +
                               crypto::seal_name(c.keys, "gone.txt") + R"("})");
  // Puts the client where it would be with the blob's upload under way, replacing what the
  // deletion left there. The 200 answer ends the put, and the next step pushes the version, with
  // the size, time and base stored in the upload.
  c.request = UploadPut{up};
  c.job = up;
  answered(c, 200, "", f.clock);
  EXPECT_EQ(step(c, f.clock, false).text,
            R"({"base":3,"blob":"BLOB","mtime":-5,"op":"push","path":"SEALED","size":5})");
}

// A problem's code comes from the body's `error` and its message from `message`, each only when it
// is a string; otherwise the code is "failed" and the message the stock one. A 404 with an empty
// body means "gone". For a listing only 200 counts as success: 201 with a well-formed listing is
// refused, and so is a 200 whose body is empty or broken JSON.
TEST(SyncApi, RefusalsBecomeProblems) {
  struct Case {
    uint16_t status;
    const char* body;
    const char* code;
    const char* message;
  };
  const char* kOdd = "Vovadavare's server didn't answer as it should.";
  const Case cases[] = {
      {404, "", "gone", kOdd},
      {500, R"({"error":"busy","message":"Try later."})", "busy", "Try later."},
      {403, R"({"error":7,"message":null})", "failed", kOdd},
      {204, "{}", "failed", kOdd},
      {201, R"({"workspaces":[]})", "failed", kOdd},
      {200, "", "failed", kOdd},
      {200, "{", "failed", kOdd},
  };
  for (const Case& k : cases) {
    const auto got = read_listing(k.status, k.body);
    ASSERT_FALSE(got) << k.status << k.body;
    EXPECT_EQ(got.error(), (SyncProblem{k.code, k.message})) << k.status << k.body;
  }
  // Here only the status matters: with a 200 the body isn't parsed.
  EXPECT_TRUE(check_answer(200, "not json"));
  EXPECT_EQ(check_answer(404, "").error().code, "gone");
  // A negative count reads as 0, and a whole number written with a decimal point still counts.
  EXPECT_EQ(*read_prune_answer(200, R"({"freed":12})"), 12u);
  EXPECT_EQ(*read_prune_answer(200, R"({"freed":-12})"), 0u);
  EXPECT_EQ(*read_prune_answer(200, R"({"freed":12.0})"), 12u);
  // A remote without an id is refused as a whole, as nothing could address it.
  EXPECT_EQ(read_remote_answer(200, R"({"name":"x"})").error().code, "failed");
  // The codes are compared exactly, so "GONE" isn't final, and neither is the general "failed".
  for (const char* code : {"e2e", "gone", "taken", "update", "signedout", "downgrade"}) {
    EXPECT_TRUE(is_final_refusal(code)) << code;
  }
  for (const char* code : {"GONE", "failed", "slow", ""}) EXPECT_FALSE(is_final_refusal(code)) << code;
  // The wait doubles from one second: attempt 5 gives 32, and attempt 6 would give 64 but is held
  // at 60. The largest attempt number must give 60 too, so the doubling may not overflow.
  const double waits[] = {1, 2, 4, 8, 16, 32, 60, 60};
  for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(reconnect_delay(n), waits[n]) << n;
  EXPECT_EQ(reconnect_delay(UINT32_MAX), 60);
}

TEST(SyncApi, ListingAndRemotesReadLeniently) {
  // Each field falls back by itself: "E2E" isn't the exact "e2e", 2.5 isn't a whole version and
  // reads as 1, -1 bytes read as 0, and the missing name becomes "Workspace".
  const std::string a = R"({"id":")" + std::string(kId) + R"(","encryption":"E2E","version":2.5,"bytes":-1})";
  // Entries with no id or one that isn't an id are dropped, which matters because ids become parts
  // of request paths. The same id listed three times is kept three times, so the count is 3.
  const auto listing = read_listing(
      200, R"({"workspaces":[)" + a + "," + a + "," + a +
               R"(,{"name":"no id"},{"id":"../../x"}],"usage":{"bytes":1.5,"storage":10,"readOnly":true}})");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->count, 3u);
  EXPECT_EQ(listing->workspaces.size(), 3u);
  EXPECT_EQ(listing->bytes, 1.5);
  EXPECT_EQ(listing->storage, 10);
  EXPECT_TRUE(listing->read_only);
  const SyncRemote& r = listing->workspaces[0];
  EXPECT_FALSE(r.end_to_end);
  EXPECT_EQ(r.version, 1u);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(r.name, "Workspace");
  // A count given under `usage` is taken even when no workspaces are listed.
  EXPECT_EQ(read_listing(200, R"({"usage":{"workspaces":9}})")->count, 9u);

  // A stored size is any whole number of bytes, however the service writes it.
  struct Size {
    const char* written;
    uint64_t bytes;
  };
  // 1e19 still fits in 64 bits, whose largest value is about 1.8e19, and must not lose a digit;
  // 2e19 doesn't fit and reads as 0. Fractions, negative numbers and numbers in quotes read as 0
  // too, without refusing the remote.
  for (const Size& c : {Size{"2400000", 2400000}, Size{"2400000.0", 2400000}, Size{"2.4e6", 2400000},
                        Size{"18446744073709551615", UINT64_MAX}, Size{"1e19", 10000000000000000000u},
                        Size{"1.5", 0}, Size{"-0.0", 0}, Size{"-1", 0}, Size{"2e19", 0}, Size{"\"7\"", 0}}) {
    auto remote =
        read_remote_answer(200, R"({"id":")" + std::string(kId) + R"(","bytes":)" + c.written + "}");
    ASSERT_TRUE(remote) << c.written;
    EXPECT_EQ(remote->bytes, c.bytes) << c.written;
  }

  const auto full = read_remote_answer(
      200, R"({"id":")" + std::string(kId) +
               R"(","name":"Trip","bytes":7,"created":1.5,"encryption":"e2e","version":1,"shared":true,)"
               R"("owner":"ann","salt":"s","keyhash":"k","password":"p"})");
  ASSERT_TRUE(full);
  // The whole struct is compared, so a field read into the wrong place fails here. The id keeps
  // the case in which it was sent.
  EXPECT_EQ(*full, (SyncRemote{kId, "Trip", 7, 1.5, true, 1, true, "ann", "s", "k", "p"}));

  // A `syncs` that isn't a string becomes empty and a negative `free` becomes 0, but the members
  // stay in the list.
  const auto people = read_members(
      200,
      R"({"members":[{"id":"m","syncs":"yes"},{"syncs":3}],"limit":5,"free":-1,"invites":[{"email":"i@x"}]})");
  ASSERT_TRUE(people);
  EXPECT_EQ(people->members[0].syncs, "yes");
  EXPECT_EQ(people->members[1].syncs, "");
  EXPECT_EQ(people->limit, 5u);
  EXPECT_EQ(people->free, 0u);
  // An invitation without a workspace id can't be answered, so it is left out.
  EXPECT_EQ(read_invitations(200, R"({"invites":[{"workspace":")" + std::string(kId) + R"("},{}]})")->size(),
            1u);
}

// A and a are the same letter here, but É and é are not. Two entries match "aBc-é", and the first
// in the list is given. An empty id matches only an empty id, not the beginning of another, and
// the result points into the listing, so the listing must outlive it.
TEST(SyncApi, ListedWorkspaceFoldsOnlyAsciiCase) {
  SyncListing listing;
  for (const char* id : {"abc-É", "ABC-é", "abc-é", ""}) {
    SyncRemote r;
    r.id = id;
    listing.workspaces.push_back(r);
  }
  EXPECT_EQ(listed_workspace(listing, "ABC-é"), &listing.workspaces[1]);
  EXPECT_EQ(listed_workspace(listing, "aBc-é"), &listing.workspaces[1]);
  EXPECT_EQ(listed_workspace(listing, "abc-É"), &listing.workspaces[0]);
  EXPECT_EQ(listed_workspace(listing, "abc-"), nullptr);
  EXPECT_EQ(listed_workspace(listing, ""), &listing.workspaces[3]);
  EXPECT_EQ(listed_workspace(SyncListing{}, "x"), nullptr);
}

// Each derivation costs a third of a second, so the workspaces are made once.
class SyncPrepare : public ::testing::Test {
 protected:
  // Both workspaces share a salt but not a password. The standard one carries its password, as the
  // service keeps it; the end-to-end one has none, only the hash by which a password typed here
  // can be checked.
  static void SetUpTestSuite() {
    standard_ = new SyncRemote;
    standard_->id = "6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8";
    standard_->name = "Trip";
    standard_->salt = "c2FsdHNhbHRzYWx0c2FsdA";
    standard_->password = "service-kept";
    standard_->keyhash = crypto::derive("service-kept", standard_->salt)->key_hash;
    sealed_ = new SyncRemote(*standard_);
    sealed_->end_to_end = true;
    sealed_->password.reset();
    sealed_->keyhash = crypto::derive("mine", sealed_->salt)->key_hash;
  }
  static void TearDownTestSuite() {
    delete standard_;
    delete sealed_;
  }
  // A listing of just this workspace, with a count of 1 and no usage.
  static SyncListing listing(const SyncRemote& r) { return SyncListing{{r}, 1, 0, 0, 0, false}; }

  // Pointers, so that the costly derivation runs when the suite starts and not when the program
  // loads. Tests read them only; one that needs a change makes a copy.
  static SyncRemote* standard_;
  static SyncRemote* sealed_;
};
SyncRemote* SyncPrepare::standard_ = nullptr;
SyncRemote* SyncPrepare::sealed_ = nullptr;

// The fourth argument of `prepare` is the password kept on this device and the fifth one newly
// chosen. The sixth says that the workspace should already be listed, and the last that this
// device has marked it as end-to-end encrypted. With equal names nothing has to be sent first;
// "trip" against "Trip" differs in case alone, and that is enough for a rename.
TEST_F(SyncPrepare, FindsChecksAndRenames) {
  const auto got = prepare(listing(*standard_), kId, "Trip", std::nullopt, std::nullopt, true, false);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->keys.key_hash, standard_->keyhash);
  EXPECT_FALSE(got->first);
  EXPECT_FALSE(got->keep);
  EXPECT_FALSE(got->end_to_end);

  const auto renamed = prepare(listing(*sealed_), kId, "trip", std::string("mine"), std::nullopt, true, true);
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->first, rename_request(kId, "trip"));
  EXPECT_TRUE(renamed->end_to_end);
  EXPECT_TRUE(password_fits("mine", *sealed_));
  EXPECT_FALSE(password_fits("Mine", *sealed_));
}

// Each refusal comes before any request is made. The password sent with `tempting` would fit its
// key hash, and the answer is still to ask for one on this device. A workspace listed as standard
// is a downgrade when the mark is set or when a password is kept here, as either shows that it was
// end-to-end encrypted before.
TEST_F(SyncPrepare, RefusesWhatItCannotSyncSafely) {
  struct Case {
    const char* name;
    SyncRemote remote;
    std::optional<std::string> kept;
    bool marked;
    const char* code;
    const char* message;
  };
  SyncRemote newer = *standard_;
  newer.version = 2;
  // An end-to-end workspace whose service sends a password of its own: never used.
  SyncRemote tempting = *sealed_;
  tempting.password = "mine";
  const char* kEnter = "It's end-to-end encrypted: enter its password on this device.";
  const char* kDowngrade =
      "The server says this end-to-end encrypted workspace isn't any more, so it isn't synced: check it on "
      "your "
      "other devices.";
  const Case cases[] = {
      {"newer format", newer, std::nullopt, false, "update",
       "This workspace was synced by a newer Vovadavare, with encryption this one can't read: update "
       "Vovadavare "
       "to sync it."},
      {"no password", *sealed_, std::nullopt, false, "e2e", kEnter},
      {"service's password for an end-to-end remote", tempting, std::nullopt, false, "e2e", kEnter},
      {"wrong password", *sealed_, "nope", false, "e2e",
       "That isn't this workspace's password: enter it again."},
      {"downgrade with the mark", *standard_, std::nullopt, true, "downgrade", kDowngrade},
      {"downgrade with a kept password", *standard_, "mine", false, "downgrade", kDowngrade},
  };
  for (const Case& k : cases) {
    const auto got = prepare(listing(k.remote), kId, "Trip", k.kept, std::nullopt, true, k.marked);
    ASSERT_FALSE(got) << k.name;
    EXPECT_EQ(got.error(), (SyncProblem{k.code, k.message})) << k.name;
  }
  // Said to exist but not listed: the answer is "gone" and not a new workspace under the old id.
  const auto gone = prepare(SyncListing{}, kId, "Trip", std::nullopt, std::nullopt, true, false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "gone");
}

// Without a chosen password one is made: 44 characters are 32 bytes in padded base64, and the
// salt's 22 are 16 bytes without padding. That password goes to the service, so `keep` is empty.
// With a chosen password it is the other way round: the body has none, and `keep` hands it back
// for this device to store.
TEST_F(SyncPrepare, CreatesWithFreshRandomBytes) {
  const auto standard = prepare(SyncListing{}, kId, "Trip", std::nullopt, std::nullopt, false, false);
  ASSERT_TRUE(standard);
  ASSERT_TRUE(standard->first);
  EXPECT_EQ(standard->first->method, "POST");
  EXPECT_EQ(standard->first->path, "api/sync/workspaces");
  const auto body = *json::parse(*standard->first->body);
  EXPECT_EQ(body["encryption"].as_string(), "standard");
  EXPECT_EQ(body["password"].as_string()->size(), 44u);
  EXPECT_EQ(body["salt"].as_string()->size(), 22u);
  EXPECT_EQ(body["version"].as_u64(), 1u);
  EXPECT_EQ(body["keyhash"].as_string(), standard->keys.key_hash);
  EXPECT_FALSE(standard->keep);
  EXPECT_FALSE(standard->end_to_end);
  EXPECT_TRUE(standard->first->body->starts_with(R"({"encryption":"standard","id":")"));

  const auto chosen = prepare(SyncListing{}, kId, "Trip", std::nullopt, std::string("pick"), false, false);
  ASSERT_TRUE(chosen);
  const auto sealed = *json::parse(*chosen->first->body);
  EXPECT_EQ(sealed["encryption"].as_string(), "e2e");
  EXPECT_TRUE(sealed["password"].is_null());
  EXPECT_EQ(chosen->keep, "pick");
  EXPECT_TRUE(chosen->end_to_end);

  // `broken` holds the earlier source, which the call gives back. It is restored before the first
  // ASSERT, since a failed one leaves the test and later tests would then have no random bytes.
  // Without them the creation must fail and not go on with a weak key.
  const auto broken = set_random_source([](uint8_t*, size_t) { return false; });
  const auto none = prepare(SyncListing{}, kId, "Trip", std::nullopt, std::nullopt, false, false);
  set_random_source(broken);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "failed");
}

}  // namespace sync_api_test
}  // namespace core::sync

namespace core::sync {
namespace sync_api_test {

TEST(SyncTables, SelectionsWalkInPathOrder) {
  const std::map<std::string, Local> table = {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}};
  // Calls `next` with the path it gave last, starting from none, until it gives none. Each result
  // must come strictly after the one before, or the loop would not end.
  const auto walk = [&](auto next) {
    std::vector<std::string> out;
    std::optional<std::string> path;
    while ((path = next(path))) out.push_back(*path);
    return out;
  };
  EXPECT_EQ(walk([&](const auto& after) { return next_unheld(table, {}, after); }),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(walk([&](const auto& after) { return next_unheld(table, {"b"}, after); }),
            (std::vector<std::string>{"a", "c", "d"}));
  // Here a path is passed over when it is in either of the two lists: b and a in one test each, d
  // in the second, which leaves c.
  EXPECT_EQ(walk([&](const auto& after) { return next_unheld(table, {"b"}, {"a"}, {"d"}, after); }),
            (std::vector<std::string>{"c"}));
  // Too large: sizes above the limit that are not the service's live version; 0 counts as 1.
  std::map<std::string, Local> local = {
      {"one", {1, 0, "h1", {}}}, {"two", {2, 0, "h2", {}}}, {"big", {9, 0, "h9", {}}}};
  std::map<std::string, Remote> server;
  // The same hash as the local file and not deleted, so the service already holds these 9 bytes
  // and the limit of 1 doesn't matter. "one" just fits, which leaves "two".
  server["big"] = Remote{1, "big", "b", "h9", 9, 0, false, ""};
  EXPECT_EQ(walk([&](const auto& after) { return next_too_large(local, server, 0, after); }),
            (std::vector<std::string>{"two"}));
}

}  // namespace sync_api_test
}  // namespace core::sync
