#include <gtest/gtest.h>

#include "engine/op/op.h"
#include "engine/state/map_history_cache.h"

namespace yerl {
namespace {

const ContainerIdx kMap = ContainerIdx::from_index_and_type(0, ContainerType::Map);
const ContainerIdx kOther = ContainerIdx::from_index_and_type(1, ContainerType::Map);

RichOp set(ContainerIdx map, std::string_view key, PeerID peer, Counter counter, Lamport lamport) {
  return RichOp{
      Op(MapSet{InternalString(key), YerlValue::i64(counter)}, counter, map), peer, lamport, 0, 0, 1};
}

// The winner at a version: the greatest (lamport, peer) among the writes the version includes.
TEST(MapHistoryCache, FindsTheLatestWriteAVersionIncludes) {
  MapHistoryCache cache;
  cache.insert(set(kMap, "k", 1, 0, 10));  // peer 1 at lamport 10
  cache.insert(set(kMap, "k", 2, 5, 10));  // peer 2, same lamport: wins the tie
  cache.insert(set(kMap, "k", 1, 1, 12));  // peer 1 later
  cache.insert(set(kOther, "k", 3, 0, 99));
  cache.insert(set(kMap, "j", 3, 1, 99));

  struct Case {
    VersionVector vv;
    std::optional<std::pair<PeerID, Lamport>> want;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{1, 1}}, std::make_pair(PeerID{1}, Lamport{10})},
      {{{1, 1}, {2, 6}}, std::make_pair(PeerID{2}, Lamport{10})},
      {{{1, 2}, {2, 6}}, std::make_pair(PeerID{1}, Lamport{12})},
      {{{2, 5}}, std::nullopt},  // peer 2's write is counter 5, not included below 6
      {{{3, 100}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const MapHistoryEntry* got = cache.find_at(kMap, "k", c.vv);
    ASSERT_EQ(got != nullptr, c.want.has_value());
    if (got) {
      EXPECT_EQ(got->peer, c.want->first);
      EXPECT_EQ(got->lamport, c.want->second);
      EXPECT_EQ(cache.key(got->key), InternalString("k"));
    }
  }
  EXPECT_EQ(cache.find_at(kMap, "never", {{1, 9}}), nullptr);
  EXPECT_EQ(cache.find_at(kOther, "k", {{3, 1}})->lamport, 99u);
}

TEST(MapHistoryCache, RecordsTheOpsStampAndKeepsTheFirstOfEqualWrites) {
  MapHistoryCache cache;
  RichOp op = set(kMap, "k", 4, 7, 20);
  cache.insert(op);
  const MapHistoryEntry* got = cache.find_at(kMap, "k", {{4, 8}});
  ASSERT_NE(got, nullptr);
  EXPECT_FALSE(got->value.is_owned());
  EXPECT_EQ(got->value.counter(), 7);
  EXPECT_EQ(got->lamport, 20u);

  // A write of a trimmed history's start counts in every version; a later equal write is dropped.
  cache.insert_owned(kMap, InternalString("gone"), std::nullopt, 5, 3);
  cache.insert(set(kMap, "gone", 5, 0, 3));
  EXPECT_EQ(cache.size(), 2u);
  got = cache.find_at(kMap, "gone", {});
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(got->value.is_owned());
  EXPECT_EQ(got->value.value(), std::nullopt);
}

TEST(MapHistoryCacheDeathTest, NonMapOpsAreABrokenInvariant) {
  MapHistoryCache cache;
  const RichOp counter{
      Op(CounterIncrement{1}, 0, ContainerIdx::from_index_and_type(2, ContainerType::Counter)),
      1,
      0,
      0,
      0,
      1};
  EXPECT_DEATH(cache.insert(counter), "map history takes map ops only");
}

}  // namespace
}  // namespace yerl
