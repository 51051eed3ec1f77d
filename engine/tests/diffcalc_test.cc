#include "engine/diffcalc/diff_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/tests/diffcalc_support.h"

namespace yerl {
namespace {

using diffcalctest::missing;
using diffcalctest::Peer;
using diffcalctest::replay;
using diffcalctest::Roots;
using diffcalctest::States;

Change change_of(PeerID peer, Counter counter, Lamport lamport, Frontiers deps, std::vector<Op> ops) {
  Change c;
  c.id = ID(peer, counter);
  c.lamport = lamport;
  c.deps = std::move(deps);
  c.ops = std::move(ops);
  return c;
}

Op map_set(ContainerIdx map, Counter counter, const char* key, std::optional<YerlValue> v) {
  return Op(InnerContent(MapSet{InternalString(key), std::move(v)}), counter, map);
}

std::pair<std::vector<ContainerDiffResult>, DiffMode> diff(
    const OpLog& log, const VersionVector& from, const VersionVector& to,
    DiffCalculator::Retain retain = DiffCalculator::Retain::Once) {
  DiffCalculator calc(retain);
  return calc.calc_diff_internal(log, from, log.dag().vv_to_frontiers(from), to,
                                 log.dag().vv_to_frontiers(to));
}

const ContainerDiffResult* result_for(const std::vector<ContainerDiffResult>& results, ContainerIdx idx) {
  for (const ContainerDiffResult& r : results) {
    if (r.idx == idx) return &r;
  }
  return nullptr;
}

TEST(DiffCalculator, EqualVersionsGiveNothing) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "a", YerlValue::i64(1))}), false);
  // A peer listed with counter 0 is the same as a peer not listed.
  const auto [results, mode] = diff(log, {{1, 1}, {2, 0}}, {{1, 1}});
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(mode, DiffMode::Linear);
}

TEST(DiffCalculator, MapWritesResolveByLamportThenPeer) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  // Peers 3 and 9 write one key at lamport 7; peer 3 also writes "b" once, and deletes "c".
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "c", YerlValue::i64(5))}), false);
  log.insert_new_change(
      change_of(3, 0, 7, Frontiers(ID(1, 0)),
                {map_set(roots.map, 0, "a", YerlValue::i64(3)), map_set(roots.map, 1, "b", YerlValue::i64(1)),
                 map_set(roots.map, 2, "c", std::nullopt)}),
      false);
  log.insert_new_change(
      change_of(9, 0, 7, Frontiers(ID(1, 0)), {map_set(roots.map, 0, "a", YerlValue::i64(9))}), false);

  struct Case {
    const char* name;
    VersionVector from, to;
    std::vector<std::pair<const char*, std::optional<int64_t>>> expect;  // none: absent or deleted
  };
  const std::vector<Case> cases = {
      {"both writes: the greater peer wins",
       {{1, 1}},
       {{1, 1}, {3, 3}, {9, 1}},
       {{"a", 9}, {"b", 1}, {"c", {}}}},
      {"only peer 3's write", {{1, 1}}, {{1, 1}, {3, 3}}, {{"a", 3}, {"b", 1}, {"c", {}}}},
      {"back from both to peer 3's", {{1, 1}, {3, 3}, {9, 1}}, {{1, 1}, {3, 3}}, {{"a", 3}}},
      {"back to before every write", {{1, 1}, {3, 3}, {9, 1}}, {}, {{"a", {}}, {"b", {}}, {"c", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [results, mode] = diff(log, c.from, c.to);
    const ContainerDiffResult* r = result_for(results, roots.map);
    ASSERT_NE(r, nullptr);
    const MapDiff& d = std::get<MapDiff>(*r->diff);
    EXPECT_EQ(d.size(), c.expect.size());
    for (const auto& [key, value] : c.expect) {
      auto it = d.find(InternalString(key));
      ASSERT_NE(it, d.end()) << key;
      const YerlValue* got = it->second && it->second->value ? &*it->second->value : nullptr;
      if (value) {
        ASSERT_NE(got, nullptr) << key;
        EXPECT_EQ(*got, YerlValue::i64(*value)) << key;
      } else {
        EXPECT_EQ(got, nullptr) << key;
      }
    }
  }
}

TEST(DiffCalculator, CancellingCounterChangesAndBroughtInChildren) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  auto inc = [&](Counter c, double d) { return Op(InnerContent(CounterIncrement{d}), c, roots.counter); };
  const ContainerID child = ContainerID::new_normal(ID(1, 0), ContainerType::Map);
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "k", YerlValue::container(child))}),
                        false);
  log.insert_new_change(change_of(2, 0, 0, {}, {inc(0, 2)}), false);
  log.insert_new_change(change_of(3, 0, 0, {}, {inc(0, 3), inc(1, -1)}), false);

  // From peer 2's +2 to peer 3's +3 - 1: the counter nets to 0 and gives no entry.
  const auto [results, mode] = diff(log, {{2, 1}}, {{1, 1}, {3, 2}});
  EXPECT_EQ(result_for(results, roots.counter), nullptr);
  const ContainerDiffResult* r = result_for(results, arena.register_container(child));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->brought_in);
  EXPECT_FALSE(r->diff.has_value());
  ASSERT_NE(result_for(results, roots.map), nullptr);

  // A filter keeps a container's ops out.
  DiffCalculator calc(DiffCalculator::Retain::Once);
  const auto filtered = calc.calc_diff_internal(log, {}, {}, log.vv(), log.frontiers(),
                                                [&](ContainerIdx idx) { return idx != roots.counter; });
  EXPECT_EQ(result_for(filtered.first, roots.counter), nullptr);
}

// Checks that a state moved to a version by a diff equals the state replayed up to it.
void expect_same(States& got, States& want, const Roots& roots) {
  for (ContainerIdx idx : {roots.list, roots.text, roots.map, roots.counter, roots.tree}) {
    EXPECT_EQ(got.value(idx), want.value(idx)) << idx.raw();
  }
}

TEST(DiffCalculator, RandomPeersConvergeAndCheckoutsMatchReplays) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    SharedArena arena;
    Roots roots(arena);
    std::vector<std::unique_ptr<Peer>> peers;
    for (PeerID id : {11, 22, 33}) peers.push_back(std::make_unique<Peer>(id, arena, roots));

    std::vector<Frontiers> versions;
    for (int step = 0; step < 120; ++step) {
      Peer& p = *peers[rng() % peers.size()];
      if (rng() % 4 == 0) {
        Peer& from = *peers[rng() % peers.size()];
        if (&from == &p) continue;
        std::vector<Change> changes = missing(from.log(), p.log());
        std::shuffle(changes.begin(), changes.end(), rng);
        p.import(std::move(changes));
      } else {
        p.edit(rng);
      }
      versions.push_back(p.log().frontiers());
      if (HasFatalFailure()) return;
    }
    // Everyone takes in everything, each in its own order.
    for (auto& p : peers) {
      for (auto& q : peers) {
        if (p == q) continue;
        std::vector<Change> changes = missing(q->log(), p->log());
        std::shuffle(changes.begin(), changes.end(), rng);
        p->import(std::move(changes));
      }
    }
    OpLog& log = peers[0]->log();
    auto fresh = replay(log, log.vv());
    for (auto& p : peers) {
      ASSERT_EQ(p->log().vv(), log.vv());
      expect_same(p->states(), *fresh, roots);
    }

    // Checking out earlier and concurrent versions and back gives the replayed states.
    auto moving = replay(log, log.vv());
    DiffCalculator keep(DiffCalculator::Retain::Keep);
    VersionVector at = log.vv();
    Frontiers at_f = log.frontiers();
    for (int i = 0; i < 12; ++i) {
      const Frontiers target_f = i == 11 ? log.frontiers() : versions[rng() % versions.size()];
      const VersionVector target = *log.dag().frontiers_to_vv(target_f);
      moving->apply(keep.calc_diff_internal(log, at, at_f, target, target_f).first);
      auto want = replay(log, target);
      expect_same(*moving, *want, roots);
      at = target;
      at_f = target_f;
    }
  }
}

}  // namespace
}  // namespace yerl
