/*
 * Pins the exact text of requests and socket messages, then how answers are read and how a client
 * reacts to its controls. The first test needs no client; the second walks one client from paused
 * to ready, so its calls depend on their order.
 */
#include "service/sync_functions.h"

#include <gtest/gtest.h>

#include "core/tests/sync_support.h"

namespace service {
namespace sync_functions_test {

TEST(SyncFunctions, RequestsTextsAndReadersAtTheDoor) {
  const auto line = [](const SyncHttp& r) { return r.method + " " + r.path + (r.body ? " " + *r.body : ""); };
  // The address is trimmed before it is sent, while the workspace name below keeps its spaces.
  EXPECT_EQ(line(membersRequest("w", "  Ann@X.org ")),
            R"(POST api/sync/workspaces/w/members {"email":"Ann@X.org"})");
  EXPECT_EQ(line(renameRemoteRequest("w", " A ")), R"(PATCH api/sync/workspaces/w {"name":" A "})");
  EXPECT_EQ(line(removeMemberRequest("w", "m")), "DELETE api/sync/workspaces/w/members/m");
  // The invite is a path segment, so reserved characters are percent-encoded by UTF-8 byte: ü is
  // the two bytes C3 BC and becomes %C3%BC.
  EXPECT_EQ(line(cancelInviteRequest("w", "a+b@ü.de")),
            "DELETE api/sync/workspaces/w/invites/a%2Bb%40%C3%BC.de");
  EXPECT_EQ(line(peopleRequest("w")), "GET api/sync/workspaces/w/members");
  EXPECT_EQ(socketPath("w"), "api/sync/workspaces/w/socket");
  EXPECT_EQ(recentText(0), R"({"before":0,"op":"recent"})");
  EXPECT_EQ(pingText(), R"({"op":"ping"})");
  EXPECT_EQ(watchText(false), R"({"on":false,"op":"watching"})");
  SyncVersion v;
  v.uid = 5;
  v.path = "a";
  EXPECT_EQ(restoreText(v), R"({"op":"restore","uid":5})");
  EXPECT_TRUE(isFinalRefusal("gone"));
  EXPECT_FALSE(isFinalRefusal("Gone"));
  // A 200 with an unreadable body is still a failure with a general message; a refusal that
  // carries its own code and message keeps both.
  EXPECT_EQ(readListing(200, "").error(),
            (SyncProblem{"failed", "Vovadavare's server didn't answer as it should."}));
  EXPECT_EQ(readListing(403, R"({"error":"no","message":"Not yours."})").error(),
            (SyncProblem{"no", "Not yours."}));
  EXPECT_EQ(syncKinds().size(), 5u);
}

TEST(SyncFunctions, ClientControlsAtTheDoor) {
  auto host = std::make_shared<core::sync::testing::MemoryHost>();
  auto client =
      std::move(*SyncClient::make(host, SyncKeys::adopt(core::sync::testing::test_keys()), std::nullopt, 0));
  // A client made without saved state starts paused, hence the resume() next.
  EXPECT_TRUE((*client->status()).paused);
  ASSERT_TRUE(client->resume());
  EXPECT_FALSE((*client->status()).paused);
  EXPECT_FALSE(*client->setSelective(SyncSelective{{"videos", "images", "videos"}}));
  // The repeated "videos" is dropped and the list comes back sorted.
  EXPECT_EQ(*client->skipped(), (std::vector<std::string>{"images", "videos"}));
  EXPECT_EQ(client->takeNotes()->size(), 1u);
  EXPECT_TRUE(client->takeNotes()->empty());
  EXPECT_FALSE(*client->isReady());
  EXPECT_EQ(*client->receiveFrame(R"({"op":"ready"})"), SyncFrame::Ready);
  EXPECT_TRUE(*client->isReady());
  EXPECT_EQ((*client->poll(0, true)).kind, SyncIo::Kind::Idle);
  const auto refused = client->helloAnswered("nope");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "failed");
}

}  // namespace sync_functions_test
}  // namespace service
