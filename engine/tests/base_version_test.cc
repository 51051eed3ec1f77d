// Versions: frontiers' forms and set operations, the update on a new change, and version vector
// merging into both kinds of vector.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/version.h"

namespace yerl {
namespace base_version_test {

constexpr PeerID kPeerA = 1, kPeerB = 2, kPeerC = 3;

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

  Frontiers g(ID(kPeerA, 3));
  g.push(ID(kPeerB, 1));
  EXPECT_EQ(g.sorted_ids(), (std::vector<ID>{ID(kPeerA, 3), ID(kPeerB, 1)}));
}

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

TEST(FrontiersTest, UpdateOnNewChange) {
  struct Case {
    Frontiers start;
    ID new_id;
    Frontiers deps;
    Frontiers expected;
  };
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
  vv.merge(VersionVector{{kPeerA, 4}, {kPeerB, 2}, {kPeerC, -1}});
  EXPECT_EQ(vv, (VersionVector{{kPeerA, 4}, {kPeerB, 9}}));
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
    vv.insert(kPeerB, 9);
    vv.raise(kPeerA, c.raise_to);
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

}  // namespace base_version_test
}  // namespace yerl
