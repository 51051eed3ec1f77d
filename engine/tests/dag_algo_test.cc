/*
 * Checks the questions asked of a history graph: where two versions meet, which ops a version
 * includes, and in what order the ops between two versions are replayed. Small builder functions
 * each lay out one shape of graph, and the tables name versions by the ids at their tips. The
 * ancestor tests also check the mode returned with the answer, which tells a straight step forward
 * from a merge or a move back. The replay test turns the iterator's node slices into counter
 * ranges, so that order and cuts can be compared directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/dag/causal_iter.h"
#include "engine/dag/dag_algo.h"
#include "engine/tests/dag_support.h"

namespace yerl {
namespace dag_algo_test {

using namespace dagtest;

// A: 0..9 in one run.
void linear(DagBuilder& g) { g.extend(A, 10); }

// A0-2, then B0-1 and A3-4 both on A2, then C0 merging A4 and B1.
void diamond(DagBuilder& g) {
  g.extend(A, 3);
  // B0 rests on the last op of A0-2, so A3-4 opens a second node for the same peer instead of
  // growing the first. The cases that cross a split rely on this.
  g.add(B, 0, 2, Frontiers(ID(A, 2)));
  g.add(A, 3, 2, Frontiers(ID(A, 2)));
  g.add(C, 0, 1, fr({ID(A, 4), ID(B, 1)}));
}

// A0-4 and B0-4, never meeting.
void disjoint(DagBuilder& g) {
  g.extend(A, 5);
  g.extend(B, 5);
}

// A0-1, then B0 and C0 on A1, then D0 on both, then A2 on D0 and B0.
void braid(DagBuilder& g) {
  g.extend(A, 2);
  g.add(B, 0, 1, Frontiers(ID(A, 1)));
  g.add(C, 0, 1, Frontiers(ID(A, 1)));
  g.add(D, 0, 1, fr({ID(B, 0), ID(C, 0)}));
  // A2 names its own previous op A1 along with D0, although D0 already reaches A1 through B0 and
  // C0.
  g.add(A, 2, 1, fr({ID(A, 1), ID(D, 0)}));
}

constexpr PeerID E = 5, F = 6;

// A0; B0, C0 and D0 on it; E0 on B0 and C0; F0 on B0 and D0.
void fan(DagBuilder& g) {
  g.extend(A, 1);
  for (PeerID p : {B, C, D}) g.add(p, 0, 1, Frontiers(ID(A, 0)));
  g.add(E, 0, 1, fr({ID(B, 0), ID(C, 0)}));
  g.add(F, 0, 1, fr({ID(B, 0), ID(D, 0)}));
}

// One row of the ancestor table. The graph is given as a function so that each row builds its own,
// and an empty want means that the search must return nothing.
struct AncestorCase {
  const char* name;
  std::function<void(DagBuilder&)> build;
  Frontiers from, to;
  std::optional<std::pair<Frontiers, DiffMode>> want;
};

TEST(DagAlgo, FindCommonAncestor) {
  using M = DiffMode;
  const Frontiers none;
  // In these rows Linear is a forward move along one peer's chain, even over a split, and
  // ImportGreaterUpdates a forward move that meets a merge, another peer or several tips. Moves
  // back or sideways, equal versions and an empty target give Checkout. From A4 to C0 there is no
  // answer, because C0 also brings in B, which forked at A2, below A4. In fan, E0 and F0 share
  // both A0 and B0, and B0 alone remains since it already covers A0.
  const AncestorCase cases[] = {
      {"both empty", linear, none, none, std::pair{none, M::Checkout}},
      {"empty target", linear, Frontiers(ID(A, 9)), none, std::pair{none, M::Checkout}},
      {"empty source, one chain", linear, none, Frontiers(ID(A, 9)), std::pair{none, M::Linear}},
      {"empty source, merge on the way", diamond, none, Frontiers(ID(C, 0)),
       std::pair{none, M::ImportGreaterUpdates}},
      {"empty source, several ids", disjoint, none, fr({ID(A, 4), ID(B, 4)}),
       std::pair{none, M::ImportGreaterUpdates}},
      {"same node forward", linear, Frontiers(ID(A, 5)), Frontiers(ID(A, 9)),
       std::pair{Frontiers(ID(A, 5)), M::Linear}},
      {"same node back", linear, Frontiers(ID(A, 9)), Frontiers(ID(A, 5)),
       std::pair{Frontiers(ID(A, 5)), M::Checkout}},
      {"equal ids", linear, Frontiers(ID(A, 5)), Frontiers(ID(A, 5)),
       std::pair{Frontiers(ID(A, 5)), M::Checkout}},
      {"target on the source's last op", diamond, Frontiers(ID(A, 2)), Frontiers(ID(B, 1)),
       std::pair{Frontiers(ID(A, 2)), M::ImportGreaterUpdates}},
      {"beside the source", diamond, Frontiers(ID(A, 4)), Frontiers(ID(B, 1)),
       std::pair{Frontiers(ID(A, 2)), M::Checkout}},
      {"back from the merge", diamond, Frontiers(ID(C, 0)), Frontiers(ID(A, 2)),
       std::pair{Frontiers(ID(A, 2)), M::Checkout}},
      {"same peer across a split", diamond, Frontiers(ID(A, 1)), Frontiers(ID(A, 4)),
       std::pair{Frontiers(ID(A, 1)), M::Linear}},
      {"into the merge", diamond, fr({ID(A, 4), ID(B, 1)}), Frontiers(ID(C, 0)),
       std::pair{fr({ID(A, 4), ID(B, 1)}), M::ImportGreaterUpdates}},
      {"a merge with a branch forked below the source", diamond, Frontiers(ID(A, 4)), Frontiers(ID(C, 0)),
       std::nullopt},
      {"histories never meet", disjoint, Frontiers(ID(A, 4)), Frontiers(ID(B, 4)), std::nullopt},
      {"an ancestor of a shared point is dropped", fan, Frontiers(ID(E, 0)), Frontiers(ID(F, 0)),
       std::pair{Frontiers(ID(B, 0)), M::Checkout}},
      {"two branches meet at their fork", braid, Frontiers(ID(B, 0)), Frontiers(ID(C, 0)),
       std::pair{Frontiers(ID(A, 1)), M::Checkout}},
      {"back to two tips", braid, Frontiers(ID(D, 0)), fr({ID(B, 0), ID(C, 0)}),
       std::pair{fr({ID(B, 0), ID(C, 0)}), M::Checkout}},
  };
  for (const auto& c : cases) {
    DagBuilder g;
    c.build(g);
    auto got = find_common_ancestor(g.dag, c.from, c.to);
    // Presence is compared first, so the members are read just when both sides have an answer.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->first, c.want->first) << c.name << ": " << debug_string(got->first);
    EXPECT_EQ(got->second, c.want->second) << c.name << ": " << diff_mode_name(got->second);
  }
}

// This search has no optional result: histories that do not meet and an id the graph lacks, such
// as D0 here, both give empty frontiers.
TEST(DagAlgo, FindSingleCommonAncestor) {
  DagBuilder g;
  diamond(g);
  EXPECT_EQ(find_single_common_ancestor(g.dag, Frontiers(ID(A, 4)), Frontiers(ID(B, 1))),
            Frontiers(ID(A, 2)));
  EXPECT_EQ(find_single_common_ancestor(g.dag, Frontiers(ID(C, 0)), Frontiers(ID(A, 1))),
            Frontiers(ID(A, 1)));
  EXPECT_EQ(find_single_common_ancestor(g.dag, Frontiers(ID(C, 0)), Frontiers(ID(D, 0))), Frontiers());

  DagBuilder d;
  disjoint(d);
  EXPECT_EQ(find_single_common_ancestor(d.dag, Frontiers(ID(A, 4)), Frontiers(ID(B, 4))), Frontiers());
}

TEST(DagAlgo, Reachability) {
  DagBuilder g;
  diamond(g);
  struct Case {
    Frontiers version;
    std::vector<ID> ids;
    bool want;
  };
  // B forked at A2, so B1 includes A2 but not A3, although A3 is in the graph. A version includes
  // its own tip, and an empty list of ids is included even in the empty version.
  const Case cases[] = {
      {Frontiers(), {}, true},
      {Frontiers(), {ID(A, 0)}, false},
      {Frontiers(ID(C, 0)), {ID(A, 0), ID(B, 1), ID(A, 4)}, true},
      {Frontiers(ID(B, 1)), {ID(A, 2)}, true},
      {Frontiers(ID(B, 1)), {ID(A, 3)}, false},
      {Frontiers(ID(A, 4)), {ID(A, 4)}, true},
      {Frontiers(ID(A, 4)), {ID(D, 0)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frontiers_include_all(g.dag, c.version, c.ids), c.want) << debug_string(c.version);
  }
  // The answer is false for C0, the newest op in the graph, and true for D0, which the graph does
  // not hold.
  EXPECT_FALSE(is_on_history_edge(g.dag, ID(C, 0)));
  EXPECT_TRUE(is_on_history_edge(g.dag, ID(D, 0)));

  auto preds = slice_predecessors(g.dag, NodeSlice{Frontiers(ID(A, 2)), A, 3, 3, 2});
  ASSERT_TRUE(preds.has_value());
  ASSERT_EQ(preds->size(), 1u);  // the dependency already covers the previous op
  EXPECT_EQ(preds->front().last_id(), ID(A, 2));
}

// A replayed run of one peer's ops, with end exclusive.
struct Emitted {
  PeerID peer;
  Counter start, end;
  friend bool operator==(const Emitted&, const Emitted&) = default;
};

// Collects what the iterator yields between the two versions. A step's from and to are offsets
// within its node, so the node's first counter is added to turn them into op counters.
std::vector<Emitted> walk(const AppDag& dag, const VersionVector& ancestor, const VersionVector& merged) {
  DagCausalIter it(dag, ancestor, merged);
  std::vector<Emitted> out;
  while (auto n = it.next()) {
    out.push_back({n->node->peer, n->node->cnt + static_cast<Counter>(n->from),
                   n->node->cnt + static_cast<Counter>(n->to)});
  }
  return out;
}

TEST(DagAlgo, CausalIterationFollowsDependenciesAndStaysOnAPeer) {
  DagBuilder g;
  diamond(g);
  // Once A0-2 is out, both A3-4 and B0-1 are ready. The iterator finishes A before turning to B,
  // and C0 has to wait for both.
  EXPECT_EQ(walk(g.dag, {}, {{A, 5}, {B, 2}, {C, 1}}),
            (std::vector<Emitted>{{A, 0, 3}, {A, 3, 5}, {B, 0, 2}, {C, 0, 1}}));
  // Only what the ancestor lacks, and a node cut at the target's end.
  EXPECT_EQ(walk(g.dag, {{A, 3}, {B, 2}}, {{A, 4}, {B, 2}}), (std::vector<Emitted>{{A, 3, 4}}));
  EXPECT_TRUE(walk(g.dag, {{A, 5}}, {{A, 5}}).empty());

  DagBuilder b;
  braid(b);
  // B0 and C0 do not depend on each other, so either may come first. The checks therefore compare
  // positions along the dependencies and do not fix one full order.
  auto order = walk(b.dag, {}, b.dag.vv());
  ASSERT_EQ(order.size(), 5u);
  auto pos = [&](PeerID p, Counter c) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i].peer == p && order[i].start <= c && c < order[i].end) return i;
    }
    // An op that no range covers gets a position after all the real ones.
    return order.size();
  };
  EXPECT_LT(pos(A, 1), pos(B, 0));
  EXPECT_LT(pos(A, 1), pos(C, 0));
  EXPECT_LT(pos(B, 0), pos(D, 0));
  EXPECT_LT(pos(C, 0), pos(D, 0));
  EXPECT_LT(pos(D, 0), pos(A, 2));
}

}  // namespace dag_algo_test
}  // namespace yerl
