/*
 * Checks key making and the client's saved state together: keys come from a text and a salt, a
 * client is built from them, and the state it writes is fed back into a second client.
 */
#include "service/sync_client.h"

#include <gtest/gtest.h>

#include "core/tests/sync_support.h"
#include "service/sync_keys.h"

namespace service {
namespace sync_client_test {

TEST(SyncClientService, KeysAndClientCrossTheDoor) {
  const auto keys = SyncKeys::make("Café", "c2FsdHNhbHRzYWx0c2FsdA");
  ASSERT_TRUE(keys) << keys.error().message;
  EXPECT_EQ(keys->key_hash().size(), 64u);
  // Here é is spelled as e plus a combining accent; equal hashes show that both Unicode spellings
  // give the same keys.
  EXPECT_EQ(SyncKeys::make("Cafe\u0301", "c2FsdHNhbHRzYWx0c2FsdA")->key_hash(), keys->key_hash());

  auto host = std::make_shared<core::sync::testing::MemoryHost>();
  auto fresh = SyncClient::make(host, *keys, std::nullopt, 100);
  ASSERT_TRUE(fresh) << fresh.error().message;
  const std::string text = *(*fresh)->state();
  EXPECT_NE(text.find(R"("pause_reason":"Look it over, then start syncing.")"), std::string::npos);

  auto again = SyncClient::make(host, *keys, text, 100);
  ASSERT_TRUE(again);
  EXPECT_EQ(*(*again)->state(), text);

  const auto broken = SyncClient::make(host, *keys, R"({"version":1})", 0);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("missing field `local`"), std::string::npos)
      << broken.error().message;
}

}  // namespace sync_client_test
}  // namespace service
