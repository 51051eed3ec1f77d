/*
 * Exercises ContainerStore, which sits between an arena of container indexes and a key-value store
 * of encoded entries. Reads load an entry into a slot on demand, undecoded slots can be dropped
 * again, and encode_all writes changed containers back under their id bytes. The tests plant or
 * remove entries through kv() to see which layer answers, and inspect slots to see whether a read
 * loaded, decoded or dropped something.
 */
#include "engine/state/container_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/codec/version_codec.h"

namespace yerl {
namespace state_container_store_test {

// Builds a stored root counter by hand: kind 5, depth 1, parent flag 0, then the eight memory
// bytes of the double.
SharedBytes counter_entry(double v) {
  std::vector<uint8_t> out = {5, 1, 0};
  uint8_t raw[8];
  std::memcpy(raw, &v, 8);
  out.insert(out.end(), raw, raw + 8);
  return SharedBytes(std::move(out));
}

ContainerID counter_root(int i) {
  return ContainerID::new_root("c" + std::to_string(i), ContainerType::Counter);
}

TEST(StateContainerStore, ContainerNowhereReadsAsDefaultWithoutAWrapper) {
  SharedArena arena;
  ContainerStore store(arena);
  // Registering gives the id an index but stores nothing, so the reads below find neither a slot
  // nor an entry.
  const ContainerIdx text = arena.register_container(ContainerID::new_root("t", ContainerType::Text));
  const ContainerIdx counter = arena.register_container(ContainerID::new_root("c", ContainerType::Counter));
  EXPECT_EQ(*store.get_value(text), YerlValue::string(""));
  EXPECT_EQ(*store.get_value(counter), YerlValue::f64(0));
  EXPECT_EQ(store.slot_count(), 0u);
  EXPECT_FALSE(store.contains_id(ContainerID::new_root("t", ContainerType::Text)));
}

TEST(StateContainerStore, CacheDropsTheOldestUnusedReadAndReloadsIt) {
  SharedArena arena;
  ContainerStore store(arena);
  // One container more than the cache holds, so a single pass over all of them forces exactly one
  // drop.
  const int n = static_cast<int>(ContainerStore::kCacheLimit) + 1;
  std::vector<ContainerIdx> idx;
  for (int i = 0; i < n; ++i) {
    idx.push_back(arena.register_container(counter_root(i)));
    store.kv().set(counter_root(i).to_bytes(), counter_entry(i));
  }
  // Reading in index order makes container 0 the oldest when the last read goes over the limit.
  for (int i = 0; i < n; ++i) ASSERT_EQ(*store.get_value(idx[i])->as_double(), i);
  EXPECT_TRUE(store.evicted());
  EXPECT_EQ(store.slot(idx[0].to_index()), nullptr);
  for (int i = 1; i < n; ++i) ASSERT_NE(store.slot(idx[i].to_index()), nullptr) << i;
  // The entry is still in the key-value store, so a dropped slot costs a reload and loses no data.
  EXPECT_EQ(*store.get_value(idx[0])->as_double(), 0);
  EXPECT_NE(store.slot(idx[0].to_index()), nullptr);

  // A decoded state is never dropped, even with its index still queued.
  ASSERT_TRUE(store.get_or_create_mut(idx[1]).ok());
  for (int i = 2; i < n; ++i) ASSERT_TRUE(store.get_value(idx[i]).ok());
  // Three rounds over more containers than the limit give the cache repeated chances to drop
  // idx[1], whose decoded state could hold changes not yet written.
  for (int i = 0; i < 3 * n; ++i) ASSERT_TRUE(store.get_value(idx[i % n]).ok());
  ASSERT_NE(store.slot(idx[1].to_index()), nullptr);
  EXPECT_TRUE(store.slot(idx[1].to_index())->is_decoded());
}

TEST(StateContainerStore, EnsureContainerLoadsWithoutDecodingOrCreatesEmpty) {
  SharedArena arena;
  ContainerStore store(arena);
  store.kv().set(counter_root(1).to_bytes(), counter_entry(4));
  // The stored entry gets a slot but stays in its encoded form; the second id below has no entry,
  // so its new state starts out decoded.
  const ContainerIdx stored = *store.ensure_container(counter_root(1));
  ASSERT_NE(store.slot(stored.to_index()), nullptr);
  EXPECT_FALSE(store.slot(stored.to_index())->is_decoded());
  const ContainerIdx fresh = *store.ensure_container(counter_root(2));
  EXPECT_TRUE(store.slot(fresh.to_index())->is_decoded());
  EXPECT_TRUE(store.contains_id(counter_root(1)));
  EXPECT_TRUE(store.contains_id(counter_root(2)));
}

TEST(StateContainerStore, EncodeAllWritesChangesOnceAndHidesEmptyRoots) {
  SharedArena arena;
  auto hidden = std::make_shared<HiddenEmptyRoots>();
  const ContainerID hidden_map = ContainerID::new_root("h", ContainerType::Map);
  // The store shares this set, and an id in it is left out of the encoded data while its container
  // is empty.
  hidden->ids.insert(hidden_map);
  ContainerStore store(arena, hidden);
  const ContainerIdx h = arena.register_container(hidden_map);
  const ContainerIdx c = arena.register_container(counter_root(0));
  // A stored map with no entries: the three header bytes, then zeros. It is planted so that
  // encode_all has something to remove.
  store.kv().set(hidden_map.to_bytes(), SharedBytes(std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));
  // Loads the map for writing without changing it; that is enough for encode_all to find it empty
  // and delete its entry.
  ASSERT_TRUE(store.get_or_create_mut(h).ok());
  (*store.get_or_create_mut(c))->as_counter()->add(2);
  ASSERT_TRUE(store.encode_all().ok());
  EXPECT_FALSE(store.kv().get(hidden_map.to_bytes()).has_value());
  auto written = store.kv().get(counter_root(0).to_bytes());
  ASSERT_TRUE(written.has_value());
  // Three header bytes plus an eight-byte double make 11.
  EXPECT_EQ(written->view().size(), 11u);

  // Nothing changed: nothing is written again.
  store.kv().remove(counter_root(0).to_bytes());
  ASSERT_TRUE(store.encode_all().ok());
  EXPECT_FALSE(store.kv().get(counter_root(0).to_bytes()).has_value());

  (*store.get_or_create_mut(h))->as_map()->insert("k", MapValue{YerlValue::i64(1), 1, 1});
  // The id is still in the hidden set, but the map now has a key, so its entry must be written.
  ASSERT_TRUE(store.encode_all().ok());
  EXPECT_TRUE(store.kv().get(hidden_map.to_bytes()).has_value());
}

TEST(StateContainerStore, DecodeTakesFrontiersThenLoadsLevelByLevel) {
  SharedArena source_arena;
  ContainerStore source(source_arena);
  const ContainerIdx c = source_arena.register_container(counter_root(0));
  (*source.get_or_create_mut(c))->as_counter()->add(3);
  ASSERT_TRUE(source.encode_all().ok());
  const Frontiers version(ID(7, 2));
  Bytes fr = encode_frontiers(version);
  // The frontiers travel in the same key-value export as the containers, under the key "fr".
  source.kv().set(std::vector<uint8_t>{'f', 'r'}, SharedBytes(std::move(fr)));
  auto exported = source.kv().export_all();
  ASSERT_TRUE(exported.ok());

  SharedArena arena;
  ContainerStore store(arena);
  auto frontiers = store.decode(*exported);
  ASSERT_TRUE(frontiers.ok());
  // The first dereference opens the result and the second the optional, since an export may carry
  // no frontiers.
  EXPECT_EQ(**frontiers, version);
  // The key is taken out on decode so that what remains in the key-value store is container
  // entries.
  EXPECT_FALSE(store.kv().get(std::vector<uint8_t>{'f', 'r'}).has_value());
  EXPECT_EQ(store.load_level(), 0);
  // Loading goes in steps: level 0 after decode, level 1 once the stored root ids are known to the
  // arena, level 2 after load_wrapper. The arena lookup below works because of this step.
  ASSERT_TRUE(store.register_stored_roots().ok());
  EXPECT_EQ(store.load_level(), 1);
  EXPECT_TRUE(arena.id_to_idx(counter_root(0)).has_value());
  ASSERT_TRUE(store.load_wrapper().ok());
  EXPECT_EQ(store.load_level(), 2);
  const ContainerIdx loaded = *arena.id_to_idx(counter_root(0));
  EXPECT_EQ(*store.get_value(loaded)->as_double(), 3);

  ContainerStore plain(SharedArena{});
  auto none = plain.decode(*exported);
  ASSERT_TRUE(none.ok());
}

TEST(StateContainerStore, CorruptEntriesAreErrors) {
  SharedArena arena;
  ContainerStore store(arena);
  const ContainerIdx c = arena.register_container(counter_root(0));
  // The header is valid, but one body byte is neither an empty counter nor a full double.
  store.kv().set(counter_root(0).to_bytes(), SharedBytes(std::vector<uint8_t>{5, 1, 9}));
  EXPECT_FALSE(store.get_value(c).ok());
  EXPECT_FALSE(store.get_or_create_mut(c).ok());
  // ensure_container must report the bad entry too, not cover it with a new empty counter.
  EXPECT_FALSE(store.ensure_container(counter_root(0)).ok());
}

}  // namespace state_container_store_test
}  // namespace yerl
