// Versions: frontiers' forms and set operations, the update on a new change, and version vector
// merging into both kinds of vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "engine/base/version.h"

namespace yerl {
namespace base_version_test {

// The numeric order matters to the expected lists below, since sorted_ids and a vector's entries
// run in ascending peer order.
constexpr PeerID kPeerA = 1, kPeerB = 2, kPeerC = 3;

// Within one peer a pushed ID replaces the held one only when its counter is larger: A at 5 stays
// when 3 arrives, and B goes from 1 to 4 and then ignores 2. The second peer turns the single form
// into a map.
TEST(FrontiersTest, PushKeepsOneIdPerPeer) {
  Frontiers f;
  f.push(ID(kPeerA, 5));
  f.push(ID(kPeerA, 3));
  EXPECT_EQ(f.as_single(), ID(kPeerA, 5));
  f.push(ID(kPeerB, 1));
  EXPECT_TRUE(f.is_map());
  f.push(ID(kPeerB, 4));
  f.push(ID(kPeerB, 2));
  EXPECT_EQ(f.sorted_ids(), (std::vector<ID>{ID(kPeerA, 5), ID(kPeerB, 4)}));

  // Starting from the single form, a push for another peer has to carry the held ID over into the
  // new map.
  Frontiers g(ID(kPeerA, 3));
  g.push(ID(kPeerB, 1));
  EXPECT_EQ(g.sorted_ids(), (std::vector<ID>{ID(kPeerA, 3), ID(kPeerB, 1)}));
}

// A matching peer is not enough: with A at 5, removing A at 4 changes nothing. Taking a map of two
// down to one ID returns it to the single form, which as_single then reads.
TEST(FrontiersTest, RemoveNeedsTheExactCounter) {
  Frontiers f = Frontiers::from({ID(kPeerA, 5), ID(kPeerB, 1)});
  const Frontiers before = f;
  f.remove(ID(kPeerA, 4));
  EXPECT_EQ(f, before);
  f.remove(ID(kPeerA, 5));
  EXPECT_EQ(f.as_single(), ID(kPeerB, 1));
  EXPECT_EQ(before.size(), 2u) << "a shared map is copied before it changes";
  f.remove(ID(kPeerB, 1));
  EXPECT_TRUE(f.empty());
}

TEST(FrontiersTest, EqualityIgnoresForm) {
  EXPECT_EQ(Frontiers::from({ID(kPeerA, 1), ID(kPeerB, 2)}), Frontiers::from({ID(kPeerB, 2), ID(kPeerA, 1)}));
  EXPECT_NE(Frontiers::from({ID(kPeerA, 1), ID(kPeerB, 2)}), Frontiers::from({ID(kPeerA, 1), ID(kPeerB, 3)}));
  EXPECT_EQ(Frontiers(), Frontiers::from({}));
  EXPECT_NE(Frontiers(ID(kPeerA, 1)), Frontiers());
}

// The IDs in deps leave the frontiers and the new ID joins. From {A4, B2} with deps A4 and new ID
// C0, A4 goes and {B2, C0} is left. A dependency that is not held, such as B7 against {A4},
// removes nothing, so the new ID stands beside A4.
TEST(FrontiersTest, UpdateOnNewChange) {
  struct Case {
    Frontiers start;
    ID new_id;
    Frontiers deps;
    Frontiers expected;
  };
  // Peers 10 to 18, apart from the three named ones. The list is both start and deps in the last
  // row, so all nine must go when the new ID comes in.
  std::vector<ID> nine;
  for (PeerID p = 10; p < 19; ++p) nine.emplace_back(p, 1);
  const Case cases[] = {
      {Frontiers(ID(kPeerA, 4)), ID(kPeerA, 9), Frontiers(ID(kPeerA, 4)), Frontiers(ID(kPeerA, 9))},
      {Frontiers::from({ID(kPeerA, 4), ID(kPeerB, 2)}), ID(kPeerC, 0), Frontiers(ID(kPeerA, 4)),
       Frontiers::from({ID(kPeerB, 2), ID(kPeerC, 0)})},
      {Frontiers(ID(kPeerA, 4)), ID(kPeerC, 0), Frontiers(ID(kPeerB, 7)),
       Frontiers::from({ID(kPeerA, 4), ID(kPeerC, 0)})},
      {Frontiers(), ID(kPeerA, 0), Frontiers(), Frontiers(ID(kPeerA, 0))},
      // A large map takes the slow path and still ends at the single new ID.
      {Frontiers::from(nine), ID(kPeerA, 0), Frontiers::from(nine), Frontiers(ID(kPeerA, 0))},
  };
  for (const auto& c : cases) {
    Frontiers f = c.start;
    f.update_frontiers_on_new_change(c.new_id, c.deps);
    EXPECT_EQ(f, c.expected) << debug_string(f);
  }
}

TEST(VersionVectorTest, MergeIntoBothKinds) {
  ImVersionVector source;
  source.insert(kPeerA, 5);
  source.insert(kPeerB, 0);
  VersionVector target{{kPeerA, 7}};
  ImVersionVector::extend_into_vv(target, source);
  // A stays at 7 because 5 is smaller. Equality counts B at 0 as absent, so whether a 0 entry is
  // stored shows only in the size check on the persistent vector below.
  EXPECT_EQ(target, (VersionVector{{kPeerA, 7}}));

  ImVersionVector c3;
  c3.insert(kPeerC, 3);
  VersionVector empty;
  ImVersionVector::extend_into_vv(empty, c3);
  EXPECT_EQ(empty, (VersionVector{{kPeerC, 3}}));

  ImVersionVector persistent;
  persistent.insert(kPeerA, 2);
  const ImVersionVector earlier = persistent;
  ImVersionVector::extend_to_include(persistent, source);
  EXPECT_EQ(persistent.get(kPeerA), 5);
  EXPECT_EQ(persistent.size(), 1u) << "entries of 0 add nothing";
  EXPECT_EQ(earlier.get(kPeerA), 2) << "earlier copies are unchanged";
  ImVersionVector::extend_to_include(persistent, c3);
  EXPECT_EQ(persistent.to_vv(), (VersionVector{{kPeerA, 5}, {kPeerC, 3}}));
  EXPECT_EQ(ImVersionVector::from_vv(persistent.to_vv()), persistent);

  VersionVector vv{{kPeerA, 1}, {kPeerB, 9}};
  // A rises from 1 to 4, B keeps 9 because 2 is smaller, and C at -1 stands for no ops, so the
  // result equals a vector without C.
  vv.merge(VersionVector{{kPeerA, 4}, {kPeerB, 2}, {kPeerC, -1}});
  EXPECT_EQ(vv, (VersionVector{{kPeerA, 4}, {kPeerB, 9}}));
  // A counter in the vector is the end of what is held, not the last op: 4 covers counters 0 to 3.
  EXPECT_TRUE(vv.includes_id(ID(kPeerA, 3)));
  EXPECT_FALSE(vv.includes_id(ID(kPeerA, 4)));
}

// Raising never lowers a counter, and an absent peer takes the counter whatever its sign, so that
// the entry exists afterwards as it does after insert.
TEST(VersionVectorTest, RaiseKeepsTheLargerCounter) {
  struct Case {
    VersionVector before;
    Counter raise_to;
    Counter after;
  };
  const std::vector<Case> cases = {
      {{}, 4, 4},
      {{}, 0, 0},
      {{}, -2, -2},
      {{{kPeerA, 3}}, 7, 7},
      {{{kPeerA, 7}}, 3, 7},
      {{{kPeerA, -1}}, 0, 0},
      {{{kPeerA, 5}}, 5, 5},
  };
  for (const Case& c : cases) {
    VersionVector vv = c.before;
    // B goes in first, so where A was absent the raise has to place a new entry ahead of an
    // existing one, and B's 9 shows that its neighbour was left alone.
    vv.insert(kPeerB, 9);
    vv.raise(kPeerA, c.raise_to);
    // Raising an absent peer to 0 or -2 must still leave an entry. Equality would not show it, so
    // presence and size are checked directly.
    EXPECT_TRUE(vv.contains_peer(kPeerA));
    EXPECT_EQ(vv.get(kPeerA), c.after);
    EXPECT_EQ(vv.get(kPeerB), 9);
    EXPECT_EQ(vv.size(), 2u);
  }
}

// set_single leaves the single form from any form, with no other ID kept.
TEST(FrontiersTest, SetSingleFromEveryForm) {
  const std::vector<Frontiers> forms = {Frontiers(), Frontiers(ID(kPeerB, 2)),
                                        Frontiers::from({ID(kPeerA, 1), ID(kPeerB, 6)})};
  for (Frontiers f : forms) {
    f.set_single(ID(kPeerC, 8));
    EXPECT_FALSE(f.is_map());
    EXPECT_EQ(f.size(), 1u);
    EXPECT_EQ(f.as_single(), ID(kPeerC, 8));
    EXPECT_EQ(f, Frontiers(ID(kPeerC, 8)));
  }
}

// A peer left out and a peer at counter 0 hold the same ops, so such vectors are equal.
TEST(VersionVectorTest, EqualityTreatsAbsentPeersAsZero) {
  struct Case {
    VersionVector a, b;
    bool equal;
  };
  // In the third row both sides have two entries but the zeros belong to different peers, so
  // equality cannot be decided by size or by pairing entries in order.
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{{kPeerA, 3}}, {{kPeerA, 3}, {kPeerB, 0}}, true},
      {{{kPeerA, 3}, {kPeerC, 0}}, {{kPeerA, 3}, {kPeerB, 0}}, true},
      {{{kPeerB, 0}}, {}, true},
      {{{kPeerA, 3}}, {{kPeerA, 3}, {kPeerB, 1}}, false},
      {{{kPeerA, 3}}, {{kPeerA, 4}}, false},
      {{}, {{kPeerA, 1}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// Random edits of vectors small and past the short-scan size, against a plain ordered map: reads,
// raises, merges and equality agree, and the entries stay ascending with one per peer.
TEST(VersionVectorTest, RandomEditsAgreeWithAnOrderedMap) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 200; ++round) {
    // Each vector gets 40 of the 80 edits. With 6 peers it holds at most 6 entries and peers
    // repeat often; with 60 it can grow to 40 entries.
    const PeerID span = round % 2 == 0 ? 6 : 60;
    VersionVector a, b;
    std::map<PeerID, Counter> ma, mb;
    for (int step = 0; step < 80; ++step) {
      const PeerID peer = rng() % span;
      // Counters run from -5 to 34, so entries that stand for no ops come up too.
      const Counter counter = static_cast<Counter>(rng() % 40) - 5;
      VersionVector& v = step % 2 == 0 ? a : b;
      std::map<PeerID, Counter>& m = step % 2 == 0 ? ma : mb;
      // An insert overwrites even with a smaller counter, while a raise keeps the larger one; the
      // map is edited by the same two rules.
      if (rng() % 2 == 0) {
        v.insert(peer, counter);
        m[peer] = counter;
      } else {
        v.raise(peer, counter);
        auto [it, fresh] = m.try_emplace(peer, counter);
        if (!fresh) it->second = std::max(it->second, counter);
      }
    }
    // Entries are compared one by one, so zeros and negatives count here, unlike in equality. The
    // loop includes span itself, a peer that is never drawn, to read a missing one.
    auto agrees = [&](const VersionVector& v, const std::map<PeerID, Counter>& m) {
      EXPECT_EQ(std::vector<VersionVector::Entry>(v.begin(), v.end()),
                (std::vector<VersionVector::Entry>(m.begin(), m.end())));
      for (PeerID p = 0; p <= span; ++p) {
        EXPECT_EQ(v.get(p), m.count(p) ? m.at(p) : 0);
        EXPECT_EQ(v.contains_peer(p), m.count(p) == 1);
      }
    };
    agrees(a, ma);
    agrees(b, mb);
    // The map's version of vector equality, with counters below 0 read as 0. Both maps are walked,
    // because a peer found only in y would be missed by the first loop.
    auto same = [](const std::map<PeerID, Counter>& x, const std::map<PeerID, Counter>& y) {
      auto pos = [](const std::map<PeerID, Counter>& m, PeerID p) {
        auto it = m.find(p);
        return it == m.end() ? 0 : std::max<Counter>(it->second, 0);
      };
      for (const auto& [p, c] : x) {
        if (pos(x, p) != pos(y, p)) return false;
      }
      for (const auto& [p, c] : y) {
        if (pos(x, p) != pos(y, p)) return false;
      }
      return true;
    };
    EXPECT_EQ(a == b, same(ma, mb));
    a.merge(b);
    for (const auto& [p, c] : mb) {
      // Merging skips counters of 0 or less: a held -3 is not raised by a -1, and an absent peer
      // gets no entry.
      if (c <= 0) continue;
      auto [it, fresh] = ma.try_emplace(p, c);
      if (!fresh) it->second = std::max(it->second, c);
    }
    agrees(a, ma);
    EXPECT_TRUE(ImVersionVector::from_vv(a).to_vv() == a);
  }
}

// Random pushes and removals, and lists past the size read by sorting, against a map from peer to
// the larger counter: the same IDs, sorted, and the form that matches the count.
TEST(FrontiersTest, RandomEditsAgreeWithAMap) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 200; ++round) {
    const PeerID span = round % 2 == 0 ? 5 : 50;
    std::vector<ID> listed;
    // Up to 29 IDs, often with repeated peers, so from has to keep the larger counter of each peer
    // just as push does.
    for (size_t n = rng() % 30; n > 0; --n)
      listed.emplace_back(rng() % span, static_cast<Counter>(rng() % 20));
    Frontiers f = Frontiers::from(listed);
    std::map<PeerID, Counter> m;
    for (const ID& id : listed) {
      auto [it, fresh] = m.try_emplace(id.peer, id.counter);
      if (!fresh) it->second = std::max(it->second, id.counter);
    }
    for (int step = 0; step < 40; ++step) {
      const ID id(rng() % span, static_cast<Counter>(rng() % 20));
      const Frontiers before = f;
      const std::vector<ID> before_ids = f.sorted_ids();
      if (rng() % 3 == 0) {
        f.push(id);
        auto [it, fresh] = m.try_emplace(id.peer, id.counter);
        if (!fresh) it->second = std::max(it->second, id.counter);
      } else {
        // Mostly an ID it holds, so that removals happen.
        const std::vector<ID> held = f.ids();
        // The whole "or" is the condition, so an empty list picks id and the remainder by
        // held.size() is not reached with a size of zero.
        const ID gone = held.empty() || rng() % 4 == 0 ? id : held[rng() % held.size()];
        f.remove(gone);
        auto it = m.find(gone.peer);
        if (it != m.end() && it->second == gone.counter) m.erase(it);
      }
      std::vector<ID> expected;
      for (const auto& [p, c] : m) expected.emplace_back(p, c);
      ASSERT_EQ(f.sorted_ids(), expected);
      EXPECT_EQ(f.size(), expected.size());
      // The form follows from the count alone: a map from two IDs up, a single at one, neither at
      // zero. Removals must therefore change the form back.
      EXPECT_EQ(f.is_map(), expected.size() >= 2);
      EXPECT_EQ(f.single() != nullptr, expected.size() == 1);
      for (const ID& e : expected) EXPECT_TRUE(f.contains(e));
      EXPECT_FALSE(f.contains(ID(span + 1, 0)));
      // Frontiers reached through many edits must equal ones built afresh from the same IDs.
      EXPECT_EQ(f, Frontiers::from(expected));
      // A copy taken before keeps its IDs.
      EXPECT_EQ(before.sorted_ids(), before_ids);
    }
  }
}

}  // namespace base_version_test
}  // namespace yerl
