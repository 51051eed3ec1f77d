#include "engine/state/map_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/mergeable.h"

namespace yerl {
namespace map_state_test {

MapValue set(int64_t v, Lamport lamp = 0, PeerID peer = 0) { return MapValue{YerlValue::i64(v), lamp, peer}; }
MapValue tombstone(Lamport lamp = 0, PeerID peer = 0) { return MapValue{std::nullopt, lamp, peer}; }
MapValue child_value(const ContainerID& id, Lamport lamp = 0) {
  return MapValue{YerlValue::container(id), lamp, 1};
}

std::vector<std::string> keys_of(const MapState& m) {
  std::vector<std::string> out;
  m.for_each([&](const InternalString& k, const MapValue&) { out.emplace_back(k.as_str()); });
  return out;
}

const ContainerIdx kIdx = ContainerIdx::from_index_and_type(0, ContainerType::Map);

TEST(MapState, SwitchesFormsPastTheSmallLimitAndKeepsByteOrder) {
  MapState m(kIdx);
  std::vector<std::string> keys;
  for (size_t i = 0; i < MapState::kSmallLimit; ++i) keys.push_back(std::string(1, char('a' + i)));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) m.insert(*it, set(1));
  EXPECT_FALSE(m.is_large());
  EXPECT_EQ(keys_of(m), keys);
  m.insert("Z", set(2));  // upper case sorts before every lower-case letter
  EXPECT_TRUE(m.is_large());
  keys.insert(keys.begin(), "Z");
  EXPECT_EQ(keys_of(m), keys);
  EXPECT_EQ(m.remove("b")->value, YerlValue::i64(1));
  EXPECT_FALSE(m.is_large());
  keys.erase(keys.begin() + 2);
  EXPECT_EQ(keys_of(m), keys);
  EXPECT_EQ(m.size(), MapState::kSmallLimit);
}

// Against a plain ordered map under random inserts and removes, keys long and short.
TEST(MapState, ModelTest) {
  std::mt19937 rng(3);
  MapState m(kIdx);
  std::map<std::string, std::optional<int64_t>> model;
  std::vector<std::string> keys = {"long key number one", "long key number two"};
  for (char c = 'a'; c < 'a' + char(MapState::kSmallLimit + 6); ++c) keys.push_back(std::string(1, c));
  for (int step = 0; step < 3000; ++step) {
    const std::string& key = keys[rng() % keys.size()];
    int choice = static_cast<int>(rng() % 3);
    if (choice == 0) {
      auto old = m.remove(key);
      EXPECT_EQ(old.has_value(), model.count(key) == 1);
      model.erase(key);
    } else {
      std::optional<int64_t> value;
      if (choice == 1) value = static_cast<int64_t>(rng() % 100);
      m.insert(key, value ? set(*value) : tombstone());
      model[key] = value;
    }
    uint64_t present = 0;
    for (const auto& [k, v] : model) {
      present += v.has_value();
      const YerlValue* got = m.get(k);
      ASSERT_EQ(got != nullptr, v.has_value()) << k;
      if (v) {
        ASSERT_EQ(*got->as_i64(), *v);
      }
    }
    ASSERT_EQ(m.size(), present);
    ASSERT_EQ(m.entry_count(), model.size());
    ASSERT_EQ(m.is_large(), model.size() > MapState::kSmallLimit);
  }
}

// The large form is cut into runs: keys that come in order, in reverse or at random must all be
// found, visited in byte order and given back through removals down to the small form.
TEST(MapState, ManyKeysInAnyOrderStayOrderedThroughRemovals) {
  std::vector<std::string> sorted;
  for (int i = 0; i < 1500; ++i) sorted.push_back("k" + std::to_string(100000 + i * 7));
  std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  for (const auto& order : {sorted, reversed, shuffled}) {
    std::mt19937 rng(5);
    MapState m(kIdx);
    std::map<std::string, int64_t> model;
    for (size_t i = 0; i < order.size(); ++i) {
      m.insert(order[i], set(int64_t(i)));
      model[order[i]] = int64_t(i);
      // Now and then a key written again, and one removed.
      if (i % 5 == 0) {
        const std::string& again = order[rng() % (i + 1)];
        m.insert(again, set(-1));
        model[again] = -1;
      }
      if (i % 7 == 0) {
        const std::string& gone = order[rng() % (i + 1)];
        EXPECT_EQ(m.remove(gone).has_value(), model.erase(gone) == 1);
      }
    }
    const auto check = [&] {
      std::vector<std::string> expected;
      for (const auto& [k, v] : model) expected.push_back(k);
      ASSERT_EQ(keys_of(m), expected);
      ASSERT_EQ(m.size(), model.size());
      for (const auto& [k, v] : model) ASSERT_EQ(*m.get(k)->as_i64(), v) << k;
      ASSERT_EQ(m.get("k0"), nullptr);
      ASSERT_EQ(m.get("z"), nullptr);
    };
    check();
    // Removed from the front half first, then at random, down past the small limit.
    std::vector<std::string> rest;
    for (const auto& [k, v] : model) rest.push_back(k);
    std::shuffle(rest.begin() + long(rest.size() / 2), rest.end(), rng);
    for (size_t i = 0; i + 3 < rest.size(); ++i) {
      ASSERT_TRUE(m.remove(rest[i]).has_value());
      model.erase(rest[i]);
      if (i % 97 == 0) check();
    }
    check();
    EXPECT_FALSE(m.is_large());
  }
}

// An entry holds its writer as a slot of the process's peer table, filled from any thread.
TEST(MapState, EntriesKeepTheirWriterFromAnyThread) {
  for (PeerID peer : {PeerID(0), PeerID(1), PeerID(1) << 32, PeerID(1) << 63, kPeerIdMax}) {
    const MapValue v = set(1, 7, peer);
    EXPECT_EQ(v.peer(), peer);
    EXPECT_EQ(v.idlp(), IdLp(peer, 7));
  }
  EXPECT_NE(set(1, 7, 3), set(1, 7, 4));
  EXPECT_EQ(set(1, 7, 3), set(1, 7, 3));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      std::mt19937_64 rng(uint64_t(t) % 2);  // two threads meet the same peers at once
      std::vector<std::pair<PeerID, MapValue>> made;
      for (int i = 0; i < 5000; ++i) {
        const PeerID peer = rng();
        made.emplace_back(peer, set(i, 1, peer));
      }
      for (const auto& [peer, v] : made) wrong += v.peer() != peer;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(MapState, TombstonesStayOutOfValueAndSize) {
  MapState m(kIdx);
  m.insert("a", set(1));
  m.insert("b", tombstone());
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.get("b"), nullptr);
  EXPECT_EQ(m.get_value().as_map()->size(), 1u);
  // A null value is present, unlike a deleted key's entry.
  m.insert("c", MapValue{YerlValue::null(), 0, 0});
  EXPECT_EQ(m.size(), 2u);
  ASSERT_NE(m.get("c"), nullptr);
  EXPECT_TRUE(m.get("c")->is_null());
  EXPECT_NE(*m.get_entry("c"), *m.get_entry("b"));
  m.remove("c");
  // Deleting a live key and reviving it keeps the count of present values.
  m.insert("a", tombstone());
  EXPECT_EQ(m.size(), 0u);
  m.insert("a", set(2));
  EXPECT_EQ(m.size(), 1u);
  auto diff = m.to_diff(std::nullopt);
  EXPECT_EQ(diff.as_map()->updated.size(), 2u);
  EXPECT_FALSE(diff.as_map()->updated.at("b").value.has_value());
}

TEST(MapState, ChildIndexFollowsValues) {
  MapState m(kIdx);
  ContainerID c1 = ContainerID::new_normal(ID(1, 1), ContainerType::List);
  m.insert("x", child_value(c1));
  EXPECT_EQ(m.key_of_child(c1), InternalString("x"));
  // A local write that replaces the child reports it deleted and drops it from the index.
  EXPECT_EQ(m.apply_local_op("x", set(5)), std::vector<ContainerID>{c1});
  EXPECT_FALSE(m.key_of_child(c1).has_value());
  // Setting the same child again keeps it indexed.
  m.insert("y", child_value(c1));
  m.insert("y", child_value(c1, 3));
  EXPECT_EQ(m.key_of_child(c1), InternalString("y"));
  for (int i = 0; i < 6; ++i) {
    m.insert("k" + std::to_string(i), child_value(ContainerID::new_normal(ID(2, i), ContainerType::Text)));
  }
  EXPECT_TRUE(m.child_index_is_large());
  EXPECT_EQ(m.key_of_child(ContainerID::new_normal(ID(2, 4), ContainerType::Text)), InternalString("k4"));
  // A copy holds its own index.
  MapState copy(m);
  m.insert("k4", set(1));
  EXPECT_EQ(copy.key_of_child(ContainerID::new_normal(ID(2, 4), ContainerType::Text)), InternalString("k4"));
  EXPECT_FALSE(m.key_of_child(ContainerID::new_normal(ID(2, 4), ContainerType::Text)).has_value());
  EXPECT_TRUE(copy.child_index_is_large());
  EXPECT_FALSE(MapState(kIdx).child_index_is_large());
}

TEST(MapState, ImportKeepsTheGreaterWriteInEitherOrder) {
  struct Case {
    MapValue first, second;
    int64_t expect;
  };
  const std::vector<Case> cases = {
      {set(1, 5, 1), set(2, 6, 0), 2},  // greater lamport wins
      {set(1, 5, 2), set(2, 5, 1), 1},  // equal lamport: greater peer
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      MapState m(kIdx);
      MapDiff d1{{"k", swap ? c.second : c.first}};
      MapDiff d2{{"k", swap ? c.first : c.second}};
      m.apply_diff_and_convert(d1, std::nullopt, DiffMode::Import);
      m.apply_diff_and_convert(d2, std::nullopt, DiffMode::Import);
      EXPECT_EQ(*m.get("k")->as_i64(), c.expect);
    }
  }
}

// Concurrent writes imported in any order end in the same state: per key the write with the
// greatest (lamport, peer), tombstones included.
TEST(MapState, ImportsConvergeInEveryOrder) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    struct Write {
      std::string key;
      MapValue value;
    };
    std::vector<Write> writes;
    std::map<std::pair<Lamport, PeerID>, bool> stamps;  // one write per stamp, as ops have
    while (writes.size() < 12) {
      const Lamport lamport = static_cast<Lamport>(rng() % 6);
      const PeerID peer = rng() % 3;
      if (!stamps.emplace(std::make_pair(lamport, peer), true).second) continue;
      const std::string key(1, static_cast<char>('a' + rng() % 3));
      writes.push_back({key, rng() % 4 ? set(static_cast<int64_t>(rng() % 100), lamport, peer)
                                       : tombstone(lamport, peer)});
    }
    std::map<std::string, MapValue> want;
    for (const Write& w : writes) {
      auto [it, fresh] = want.emplace(w.key, w.value);
      if (!fresh && it->second.idlp() < w.value.idlp()) it->second = w.value;
    }
    for (int order = 0; order < 4; ++order) {
      std::shuffle(writes.begin(), writes.end(), rng);
      MapState m(kIdx);
      for (const Write& w : writes) {
        m.apply_diff_and_convert({{InternalString(w.key), w.value}}, std::nullopt,
                                 order % 2 ? DiffMode::Import : DiffMode::ImportGreaterUpdates);
      }
      for (const auto& [key, value] : want) ASSERT_EQ(*m.get_entry(key), value) << key << " round " << round;
      ASSERT_EQ(m.entry_count(), want.size());
    }
  }
}

TEST(MapState, ImportEventsAndCheckoutRemoval) {
  MapState m(kIdx);
  m.apply_diff_and_convert({{"k", tombstone(9, 1)}}, std::nullopt, DiffMode::Import);
  // An older concurrent set after the delete is dropped without an event entry.
  Diff older = m.apply_diff_and_convert({{"k", set(1, 3, 5)}}, std::nullopt, DiffMode::ImportGreaterUpdates);
  EXPECT_TRUE(older.is_empty());
  EXPECT_EQ(m.get("k"), nullptr);
  // An equal write applies again and is reported.
  Diff same = m.apply_diff_and_convert({{"k", tombstone(9, 1)}}, std::nullopt, DiffMode::Import);
  EXPECT_EQ(same.as_map()->updated.at("k").idlp, IdLp(1, 9));
  // Linear and checkout apply without comparison.
  m.apply_diff_and_convert({{"k", set(4, 1, 1)}}, std::nullopt, DiffMode::Linear);
  EXPECT_EQ(*m.get("k")->as_i64(), 4);
  Diff gone = m.apply_diff_and_convert({{"k", std::nullopt}}, std::nullopt, DiffMode::Checkout);
  EXPECT_EQ(m.entry_count(), 0u);
  const ResolvedMapValue& entry = gone.as_map()->updated.at("k");
  EXPECT_FALSE(entry.value.has_value());
  EXPECT_EQ(entry.idlp, IdLp(0, 4294967295u));
}

TEST(MapState, ContainerValuesBecomeHandlesInEvents) {
  MapState m(kIdx);
  ContainerID c = ContainerID::new_normal(ID(3, 0), ContainerType::Map);
  Diff d = m.apply_diff_and_convert({{"c", child_value(c, 1)}}, std::nullopt, DiffMode::Import);
  const auto& v = d.as_map()->updated.at("c").value;
  ASSERT_TRUE(v && v->is_handler());
  EXPECT_EQ(*v->handler_id(), c);
  EXPECT_EQ(*m.get_value().as_map()->entries().at("c").as_container(), c);
}

// Markers stay markers in the state and its plain value; events show the child they stand for.
TEST(MapState, MergeableMarkersShowTheirChildInEvents) {
  const ContainerID own = ContainerID::new_root("board", ContainerType::Map);
  const YerlValue marker = mergeable_marker(own, "tasks", ContainerType::List);
  const ContainerID tasks = ContainerID::new_mergeable(own, "tasks", ContainerType::List);
  MapState m(kIdx);
  Diff d = m.apply_diff_and_convert({{"tasks", MapValue{marker, 1, 1}}}, own, DiffMode::Import);
  const auto& v = d.as_map()->updated.at("tasks").value;
  ASSERT_TRUE(v && v->is_handler());
  EXPECT_EQ(*v->handler_id(), tasks);
  EXPECT_EQ(m.get_value().as_map()->entries().at("tasks"), marker);
  EXPECT_TRUE(m.to_diff(own).as_map()->updated.at("tasks").value->is_handler());
  EXPECT_EQ(m.key_of_child(tasks), InternalString("tasks"));
  // The child of another type, or of another key, is not held here.
  EXPECT_FALSE(m.key_of_child(ContainerID::new_mergeable(own, "tasks", ContainerType::Map)).has_value());
  EXPECT_FALSE(m.key_of_child(ContainerID::new_mergeable(own, "other", ContainerType::List)).has_value());
  // The same bytes under another key are a plain binary value.
  m.insert("copy", MapValue{marker, 2, 1});
  EXPECT_FALSE(m.to_diff(own).as_map()->updated.at("copy").value->is_handler());
}

TEST(MapStateDeathTest, KeyRemovalOutsideACheckoutStops) {
  MapState m(kIdx);
  EXPECT_DEATH(m.apply_diff_and_convert({{"k", std::nullopt}}, std::nullopt, DiffMode::Import), "assertion");
}

}  // namespace map_state_test
}  // namespace yerl
