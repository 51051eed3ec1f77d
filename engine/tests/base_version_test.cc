// Versions: frontiers' forms and set operations, the update on a new change, and version vector
// merging into both kinds of vector.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/version.h"

namespace yerl {
namespace {

constexpr PeerID A = 1, B = 2, C = 3;

TEST(FrontiersTest, PushKeepsOneIdPerPeer) {
  Frontiers f;
  f.push(ID(A, 5));
  f.push(ID(A, 3));
  EXPECT_EQ(f.as_single(), ID(A, 5));
  f.push(ID(B, 1));
  EXPECT_TRUE(f.is_map());
  f.push(ID(B, 4));
  f.push(ID(B, 2));
  EXPECT_EQ(f.sorted_ids(), (std::vector<ID>{ID(A, 5), ID(B, 4)}));

  Frontiers g(ID(A, 3));
  g.push(ID(B, 1));
  EXPECT_EQ(g.sorted_ids(), (std::vector<ID>{ID(A, 3), ID(B, 1)}));
}

TEST(FrontiersTest, RemoveNeedsTheExactCounter) {
  Frontiers f = Frontiers::from({ID(A, 5), ID(B, 1)});
  const Frontiers before = f;
  f.remove(ID(A, 4));
  EXPECT_EQ(f, before);
  f.remove(ID(A, 5));
  EXPECT_EQ(f.as_single(), ID(B, 1));
  EXPECT_EQ(before.size(), 2u) << "a shared map is copied before it changes";
  f.remove(ID(B, 1));
  EXPECT_TRUE(f.empty());
}

TEST(FrontiersTest, EqualityIgnoresForm) {
  EXPECT_EQ(Frontiers::from({ID(A, 1), ID(B, 2)}), Frontiers::from({ID(B, 2), ID(A, 1)}));
  EXPECT_NE(Frontiers::from({ID(A, 1), ID(B, 2)}), Frontiers::from({ID(A, 1), ID(B, 3)}));
  EXPECT_EQ(Frontiers(), Frontiers::from({}));
  EXPECT_NE(Frontiers(ID(A, 1)), Frontiers());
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
      {Frontiers(ID(A, 4)), ID(A, 9), Frontiers(ID(A, 4)), Frontiers(ID(A, 9))},
      {Frontiers::from({ID(A, 4), ID(B, 2)}), ID(C, 0), Frontiers(ID(A, 4)),
       Frontiers::from({ID(B, 2), ID(C, 0)})},
      {Frontiers(ID(A, 4)), ID(C, 0), Frontiers(ID(B, 7)), Frontiers::from({ID(A, 4), ID(C, 0)})},
      {Frontiers(), ID(A, 0), Frontiers(), Frontiers(ID(A, 0))},
      // A large map takes the slow path and still ends at the single new ID.
      {Frontiers::from(nine), ID(A, 0), Frontiers::from(nine), Frontiers(ID(A, 0))},
  };
  for (const auto& c : cases) {
    Frontiers f = c.start;
    f.update_frontiers_on_new_change(c.new_id, c.deps);
    EXPECT_EQ(f, c.expected) << debug_string(f);
  }
}

TEST(VersionVectorTest, MergeIntoBothKinds) {
  ImVersionVector source;
  source.insert(A, 5);
  source.insert(B, 0);
  VersionVector target{{A, 7}};
  ImVersionVector::extend_into_vv(target, source);
  EXPECT_EQ(target, (VersionVector{{A, 7}}));

  ImVersionVector c3;
  c3.insert(C, 3);
  VersionVector empty;
  ImVersionVector::extend_into_vv(empty, c3);
  EXPECT_EQ(empty, (VersionVector{{C, 3}}));

  ImVersionVector persistent;
  persistent.insert(A, 2);
  const ImVersionVector earlier = persistent;
  ImVersionVector::extend_to_include(persistent, source);
  EXPECT_EQ(persistent.get(A), 5);
  EXPECT_EQ(persistent.size(), 1u) << "entries of 0 add nothing";
  EXPECT_EQ(earlier.get(A), 2) << "earlier copies are unchanged";
  ImVersionVector::extend_to_include(persistent, c3);
  EXPECT_EQ(persistent.to_vv(), (VersionVector{{A, 5}, {C, 3}}));
  EXPECT_EQ(ImVersionVector::from_vv(persistent.to_vv()), persistent);

  VersionVector vv{{A, 1}, {B, 9}};
  vv.merge(VersionVector{{A, 4}, {B, 2}, {C, -1}});
  EXPECT_EQ(vv, (VersionVector{{A, 4}, {B, 9}}));
  EXPECT_TRUE(vv.includes_id(ID(A, 3)));
  EXPECT_FALSE(vv.includes_id(ID(A, 4)));
}

// A peer left out and a peer at counter 0 hold the same ops, so such vectors are equal.
TEST(VersionVectorTest, EqualityTreatsAbsentPeersAsZero) {
  struct Case {
    VersionVector a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {{}, {}, true},        {{{A, 3}}, {{A, 3}, {B, 0}}, true},  {{{A, 3}, {C, 0}}, {{A, 3}, {B, 0}}, true},
      {{{B, 0}}, {}, true},  {{{A, 3}}, {{A, 3}, {B, 1}}, false}, {{{A, 3}}, {{A, 4}}, false},
      {{}, {{A, 1}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

}  // namespace
}  // namespace yerl
