/*
 * Checks how the graph turns incoming changes into nodes and answers lookups from them. Changes of
 * one peer grow a single node until another peer depends on it: a dependency on an inner op cuts
 * the node after that op, and one on the last op marks it as having a successor. Lamports,
 * versions and frontiers are all worked out from these nodes. Further tests load nodes on demand
 * from a block source, cut history at a shallow root, and compare random graphs with plain tables.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/dag/app_dag.h"
#include "engine/dag/version_ops.h"
#include "engine/tests/dag_support.h"

namespace yerl {
namespace dag_graph_test {

using namespace dagtest;

// The part of a node that growing, cutting and marking change. Lamports and dependencies are left
// out and checked through their own lookups.
struct NodeView {
  PeerID peer;
  Counter cnt;
  uint32_t len;
  bool has_successor;
  friend bool operator==(const NodeView&, const NodeView&) = default;
};

// Lists just the nodes already in memory, without causing a load. The expected tables rely on the
// order, by peer and then by counter.
std::vector<NodeView> nodes_of(const AppDag& dag) {
  std::vector<NodeView> out;
  for (const auto& n : dag.loaded_nodes()) out.push_back({n->peer, n->cnt, n->len, n->has_successor});
  return out;
}

TEST(DagGraph, SamePeerChangesGrowOneNode) {
  DagBuilder g;
  g.extend(A, 2);
  g.extend(A, 3);
  g.extend(A, 1);
  EXPECT_EQ(nodes_of(g.dag), (std::vector<NodeView>{{A, 0, 6, false}}));
  EXPECT_EQ(g.dag.frontiers(), Frontiers(ID(A, 5)));
  EXPECT_EQ(g.dag.op_count(), 6);
}

TEST(DagGraph, DependencyInsideANodeSplitsIt) {
  DagBuilder g;
  g.extend(A, 10);
  // A4 lies inside A0-9, so the node is cut into A0-4 and A5-9 and the dependency lands on a
  // node's last op. Neither part is marked. B0's lamport is one more than A4's, so 5.
  g.add(B, 0, 1, fr({ID(A, 4)}));
  EXPECT_EQ(nodes_of(g.dag), (std::vector<NodeView>{{A, 0, 5, false}, {A, 5, 5, false}, {B, 0, 1, false}}));
  EXPECT_EQ(g.dag.get(ID(B, 0))->deps, Frontiers(ID(A, 4)));
  EXPECT_EQ(*g.dag.get_lamport(ID(B, 0)), 5u);

  // The right part continues to grow; a dependency on a node's last op only marks it.
  g.extend(A, 2);
  // The right part has grown to A5-11, so A11 is its last op: nothing is cut and has_successor is
  // set instead.
  g.add(C, 0, 1, fr({ID(A, 11)}));
  EXPECT_EQ(nodes_of(g.dag),
            (std::vector<NodeView>{{A, 0, 5, false}, {A, 5, 7, true}, {B, 0, 1, false}, {C, 0, 1, false}}));
  // A marked node is never grown again.
  g.extend(A, 1);
  EXPECT_EQ(g.dag.get(ID(A, 12))->cnt, 12);
  EXPECT_EQ(g.dag.get(ID(A, 12))->len, 1u);
}

// The smallest left part a cut can leave: A0 alone, with A1-9 after it. The dependency on A9 then
// marks that right part.
TEST(DagGraph, DependencyAtTheFirstCounterLeavesOneOp) {
  DagBuilder g;
  g.extend(A, 10);
  g.add(B, 0, 1, fr({ID(A, 0)}));
  g.add(C, 0, 1, fr({ID(A, 9)}));
  EXPECT_EQ(nodes_of(g.dag),
            (std::vector<NodeView>{{A, 0, 1, false}, {A, 1, 9, true}, {B, 0, 1, false}, {C, 0, 1, false}}));
}

// The frontiers are the ops nothing else depends on. C0-2 on A4 replaces A4 with C2 and leaves B7
// alone; D0 on both tips then stands for everything.
TEST(DagGraph, FrontiersFollowImportedChanges) {
  DagBuilder g;
  g.extend(A, 5);
  g.extend(B, 8);
  EXPECT_EQ(g.dag.frontiers(), fr({ID(A, 4), ID(B, 7)}));
  g.add(C, 0, 3, fr({ID(A, 4)}));
  EXPECT_EQ(g.dag.frontiers(), fr({ID(B, 7), ID(C, 2)}));
  g.add(D, 0, 1, fr({ID(B, 7), ID(C, 2)}));
  EXPECT_EQ(g.dag.frontiers(), Frontiers(ID(D, 0)));
}

TEST(DagGraph, Lamports) {
  DagBuilder g;
  g.extend(A, 4);
  g.add(B, 0, 2, fr({ID(A, 3)}));
  EXPECT_EQ(g.dag.get_lamport(ID(A, 0)), 0u);
  EXPECT_EQ(g.dag.get_lamport(ID(A, 3)), 3u);
  EXPECT_EQ(g.dag.get_lamport(ID(B, 1)), 5u);
  EXPECT_FALSE(g.dag.get_lamport(ID(B, 2)).has_value());
  EXPECT_EQ(g.dag.get_change_lamport_from_deps(Frontiers()), 0u);
  // The next lamport is one above the highest among the dependencies: A3 has 3 and B1 has 5, so 6.
  // With no dependencies it is 0, and an unknown one gives no value at all.
  EXPECT_EQ(g.dag.get_change_lamport_from_deps(fr({ID(A, 3), ID(B, 1)})), 6u);
  EXPECT_FALSE(g.dag.get_change_lamport_from_deps(fr({ID(A, 3), ID(C, 0)})).has_value());

  Lamport l = 50;
  // The return value reports a missing dependency, not a change to the lamport. The lamport can
  // only be raised by these calls: 50 stays, since A3 asks for just 4, while 2 goes up to 6
  // because of B1.
  EXPECT_FALSE(g.dag.update_change_lamport(Frontiers(ID(A, 3)), l));
  EXPECT_EQ(l, 50u);
  l = 2;
  EXPECT_FALSE(g.dag.update_change_lamport(Frontiers(ID(B, 1)), l));
  EXPECT_EQ(l, 6u);
  EXPECT_TRUE(g.dag.update_change_lamport(Frontiers(ID(C, 1)), l));
}

TEST(DagGraph, NodeSliceAndPushMerging) {
  AppDagNode node(A, 10, 100, 6, Frontiers(ID(B, 3)));
  node.has_successor = true;
  // A slice from the node's start keeps its dependencies. One starting at offset 3 has counter 10
  // + 3, lamport 100 + 3 and the op just before it, A12, as its dependency. Both carry the
  // successor mark over.
  auto head = node.slice(0, 2);
  EXPECT_EQ(head->deps, Frontiers(ID(B, 3)));
  EXPECT_TRUE(head->has_successor);
  auto tail = node.slice(3, 6);
  EXPECT_EQ(tail->cnt, 13);
  EXPECT_EQ(tail->lamport, 103u);
  EXPECT_EQ(tail->deps, Frontiers(ID(A, 12)));
  EXPECT_TRUE(tail->has_successor);

  std::vector<std::shared_ptr<AppDagNode>> run;
  push_merging(run, std::make_shared<AppDagNode>(A, 0, 0, 2, Frontiers()));
  // This joins the first node because its counter and lamport both continue at 2 and its
  // dependency is the op just before it, A1.
  push_merging(run, std::make_shared<AppDagNode>(A, 2, 2, 3, Frontiers(ID(A, 1))));
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0]->len, 5u);
  // Counter 5 and the dependency on A4 would fit, but the joined node's next lamport is 5 and not
  // 9. A node has one starting lamport, so a jump needs a new node.
  push_merging(run, std::make_shared<AppDagNode>(A, 5, 9, 1, Frontiers(ID(A, 4))));  // lamport gap
  EXPECT_EQ(run.size(), 2u);
}

TEST(DagGraph, VersionConversions) {
  DagBuilder g;
  g.extend(A, 3);
  g.add(B, 0, 1, fr({ID(A, 2)}));
  g.add(C, 0, 5, Frontiers());
  // A2 is left out because B0 depends on it; with C in place of B below, neither tip covers the
  // other and both remain.
  EXPECT_EQ(g.dag.vv_to_frontiers({{A, 3}, {B, 1}}), Frontiers(ID(B, 0)));
  EXPECT_EQ(g.dag.vv_to_frontiers({{A, 3}, {C, 5}}), fr({ID(A, 2), ID(C, 4)}));
  EXPECT_EQ(g.dag.vv_to_frontiers({}), Frontiers());
  EXPECT_EQ(g.dag.frontiers_to_vv(Frontiers(ID(B, 0))), (VersionVector{{A, 3}, {B, 1}}));
  EXPECT_EQ(g.dag.frontiers_to_vv(Frontiers()), VersionVector());
  EXPECT_FALSE(g.dag.frontiers_to_vv(Frontiers(ID(D, 0))).has_value());
  // A version includes the op it is asked for, so A1 gives an end of 2.
  EXPECT_EQ(g.dag.get_vv(ID(A, 1))->to_vv(), (VersionVector{{A, 2}}));

  // A dependency already reached through another (a peer may send such) takes nothing back: C's 0
  // is seen long before A's 12, whichever of the two is looked at first.
  DagBuilder r;
  r.extend(C, 6);
  r.add(A, 0, 13, fr({ID(C, 5)}));
  r.add(D, 0, 1, fr({ID(A, 12), ID(C, 0)}));
  EXPECT_EQ(r.dag.get_vv(ID(D, 0))->to_vv(), (VersionVector{{A, 13}, {C, 6}, {D, 1}}));

  // A1 goes because B0 reaches it through A2, while C2 is on a history of its own. If an id is
  // unknown, the error is that id.
  auto shrunk = g.dag.shrink_frontiers(fr({ID(A, 1), ID(B, 0), ID(C, 2)}));
  ASSERT_TRUE(shrunk.ok());
  EXPECT_EQ(*shrunk, fr({ID(B, 0), ID(C, 2)}));
  auto missing = g.dag.shrink_frontiers(fr({ID(A, 1), ID(D, 0)}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), ID(D, 0));
}

// Serves node runs from a fixed table of blocks, as the change store does.
class FakeSource : public DagNodeSource {
 public:
  std::map<ID, std::vector<AppDagNode>> blocks;  // keyed by first op
  // Counts the lookups that found a block. It is mutable because the overridden method is const.
  mutable int loads = 0;

  std::optional<std::vector<std::shared_ptr<AppDagNode>>> get_dag_nodes_that_contains(ID id) const override {
    // Finds the last block starting at or before the id. With blocks at A0, A5 and B0, asking for
    // A7 first lands on B0 and steps back to A5.
    auto it = blocks.upper_bound(id);
    if (it == blocks.begin()) return std::nullopt;
    --it;
    const auto& run = it->second;
    // The block found may belong to another peer, or end before the id: A12 would find the block
    // at A5, which stops at 10.
    if (run.front().peer != id.peer || id.counter >= run.back().ctr_end()) return std::nullopt;
    ++loads;
    std::vector<std::shared_ptr<AppDagNode>> out;
    // The graph cuts and marks the nodes it is given, so it gets copies and the table stays as
    // written.
    for (const auto& n : run) out.push_back(std::make_shared<AppDagNode>(n));
    return out;
  }
};

TEST(DagGraph, LoadsBlocksNewestFirstAndCutsAtWaitingDependencies) {
  FakeSource source;
  // A's ops 0-9 lie in two blocks, the second with two nodes: A8 also depends on B0, and its
  // lamport jumps to 20.
  source.blocks[ID(A, 0)] = {AppDagNode(A, 0, 0, 5, Frontiers())};
  source.blocks[ID(A, 5)] = {AppDagNode(A, 5, 5, 3, Frontiers(ID(A, 4))),
                             AppDagNode(A, 8, 20, 2, fr({ID(A, 7), ID(B, 0)}))};
  source.blocks[ID(B, 0)] = {AppDagNode(B, 0, 10, 1, Frontiers())};
  AppDag dag(&source);
  // This only records how far each peer reaches and the tips; the load count is still 0 a few
  // lines below.
  dag.load_versions({{A, 10}, {B, 1}}, Frontiers(ID(A, 9)));

  // A dependency on an op whose node is not loaded waits as a point.
  dag.handle_new_change(DagChange{ID(C, 0), 22, Frontiers(ID(A, 6)), 1}, false);
  EXPECT_EQ(dag.unhandled_dep_points(), (std::set<ID>{ID(A, 6)}));
  EXPECT_EQ(source.loads, 0);

  // The newest block is loaded for A9, and the rest of A, below 5, stays unparsed. The waiting
  // point A6 now takes effect: A5-7 is cut into A5-6, marked, and A7. A8's dependency on B0, not
  // loaded yet, becomes a waiting point in turn.
  ASSERT_NE(dag.get(ID(A, 9)), nullptr);
  EXPECT_EQ(source.loads, 1);
  EXPECT_EQ(dag.unparsed_vv(), (VersionVector{{A, 5}, {B, 1}}));
  EXPECT_EQ(nodes_of(dag),
            (std::vector<NodeView>{{A, 5, 2, true}, {A, 7, 1, false}, {A, 8, 2, false}, {C, 0, 1, false}}));
  EXPECT_TRUE(dag.unhandled_dep_points().count(ID(B, 0)));

  // Looking up an older op loads the first block, after which nothing of A is left unparsed.
  EXPECT_EQ(dag.get_lamport(ID(A, 3)), 3u);
  EXPECT_EQ(dag.unparsed_vv(), (VersionVector{{B, 1}}));
  // B0 is the last op of its node, so the waiting point is settled by a mark alone, without a cut.
  ASSERT_NE(dag.get(ID(B, 0)), nullptr);
  EXPECT_TRUE(dag.get(ID(B, 0))->has_successor);
  EXPECT_TRUE(dag.unhandled_dep_points().empty());
  EXPECT_EQ(dag.frontiers_to_vv(Frontiers(ID(A, 9))), (VersionVector{{A, 10}, {B, 1}}));
}

// History before A5 is cut off: the source has no block for it, and set_shallow is given the root
// A5, the version {A, 5} that was cut and the dependency A4 that leads into it.
TEST(DagGraph, ShallowHistory) {
  FakeSource source;
  source.blocks[ID(A, 5)] = {AppDagNode(A, 5, 5, 5, Frontiers(ID(A, 4)))};
  AppDag dag(&source);
  dag.load_versions({{A, 10}}, Frontiers(ID(A, 9)));
  ASSERT_EQ(dag.get(ID(A, 5))->cnt, 5);
  dag.set_shallow(Frontiers(ID(A, 5)), {{A, 5}}, Frontiers(ID(A, 4)));

  // Ten ops less the five cut off. A trimmed op gives a null node, while versions still count the
  // trimmed part, so A7 gives {A, 8}.
  EXPECT_EQ(dag.op_count(), 5);
  EXPECT_EQ(dag.get(ID(A, 3)), nullptr);
  // The version kept for a node is the one before its first op, here exactly what was cut away.
  EXPECT_EQ(dag.ensure_vv_for(dag.get(ID(A, 5)))->to_vv(), (VersionVector{{A, 5}}));
  EXPECT_EQ(dag.frontiers_to_vv(Frontiers(ID(A, 7))), (VersionVector{{A, 8}}));
  // The version that ends just before the root has no op left to name, so it maps to the root
  // itself.
  EXPECT_EQ(dag.vv_to_frontiers({{A, 5}}), Frontiers(ID(A, 5)));

  // The empty version lies before the root, the root itself does not. For dependencies, A4 already
  // counts as before it although it is the root's direct predecessor.
  EXPECT_TRUE(dag.is_before_shallow_root(Frontiers()));
  EXPECT_TRUE(dag.is_before_shallow_root(Frontiers(ID(A, 3))));
  EXPECT_FALSE(dag.is_before_shallow_root(Frontiers(ID(A, 5))));
  EXPECT_FALSE(dag.is_before_shallow_root(Frontiers(ID(A, 8))));
  EXPECT_TRUE(dag.deps_before_shallow_root(Frontiers(ID(A, 4))));
  EXPECT_TRUE(dag.deps_before_shallow_root(Frontiers(ID(A, 2))));
  EXPECT_FALSE(dag.deps_before_shallow_root(Frontiers(ID(A, 5))));

  // With full history nothing lies before a root, not even the empty version.
  AppDag complete;
  EXPECT_FALSE(complete.is_before_shallow_root(Frontiers()));
  EXPECT_FALSE(complete.deps_before_shallow_root(Frontiers()));
}

// Lookups that walk a peer's nodes forward or back, hop between peers or land past a peer's end
// find what a plain table of the ops says, on a graph whose cross dependencies cut nodes apart;
// so do the versions worked out along the way, in whatever order they are first asked for.
TEST(DagGraph, RandomGraphLookupsAgreeWithAPlainTable) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    DagBuilder g;
    constexpr PeerID kPeers = 5;
    std::map<ID, Lamport> lamport;       // every op's
    std::map<ID, VersionVector> ending;  // every op's version, the op included
    // The counter a peer's next op will get, one past its last op and 0 if it has none.
    auto end_of = [&](PeerID p) { return g.dag.vv().get(p); };
    for (int n = 0; n < 300; ++n) {
      const PeerID peer = 1 + rng() % kPeers;
      const uint32_t len = 1 + rng() % 4;
      const Counter at = end_of(peer);
      std::vector<ID> deps;
      if (at > 0) deps.push_back(ID(peer, at - 1));
      if (rng() % 10 < 6) {
        const PeerID other = 1 + rng() % kPeers;
        // A peer without ops gets counter 0 so that the remainder is not taken by zero; the test
        // below then drops this dependency.
        const ID dep(other, end_of(other) > 0 ? static_cast<Counter>(rng() % end_of(other)) : 0);
        // Dependencies are frontiers: none reached through another.
        const bool reached = other == peer || end_of(other) == 0 ||
                             (at > 0 && (ending.at(ID(peer, at - 1)).get(other) > dep.counter ||
                                         ending.at(dep).get(peer) >= at));
        // The dependency is dropped if the peer's previous op already sees it, and also if it
        // already sees that previous op, which would then be the redundant one.
        if (!reached) deps.push_back(dep);
      }
      // The same rules as the graph's, worked out op by op: the first lamport is one above the
      // highest dependency, or 0 without any, and the version merges those of the dependencies.
      Lamport first = 0;
      for (ID d : deps) first = std::max(first, lamport.at(d) + 1);
      VersionVector version;
      for (ID d : deps) version.merge(ending.at(d));
      for (uint32_t k = 0; k < len; ++k) {
        const ID op(peer, at + static_cast<Counter>(k));
        lamport[op] = first + k;
        // The version is raised op by op and a copy kept for each, so an op in the middle of a run
        // does not include the ops after it.
        vv_raise(version, peer, op.counter + 1);
        ending[op] = version;
      }
      g.add(peer, at, len, Frontiers::from(deps));
      // Now and then the whole table is read, in one of the walking orders.
      if (n % 50 != 49) continue;
      std::vector<ID> order;
      for (PeerID p = 1; p <= kPeers; ++p) {
        // The range includes the counter one past the end, which has to give a null node.
        for (Counter c = 0; c <= end_of(p); ++c) order.push_back(ID(p, c));
      }
      // The table is read after changes 50, 100, 150 and so on, ascending, descending and shuffled
      // in turn, so each order comes up twice for a seed.
      if (n % 150 == 99) std::reverse(order.begin(), order.end());
      if (n % 150 == 149) std::shuffle(order.begin(), order.end(), rng);
      for (ID id : order) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " op " << id.counter << "@" << id.peer);
        auto node = g.dag.get(id);
        if (id.counter == end_of(id.peer)) {
          EXPECT_EQ(node, nullptr);
          continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->contains(id));
        EXPECT_EQ(g.dag.get_lamport(id), lamport.at(id));
        auto version = g.dag.get_vv(id);
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(version->to_vv(), ending.at(id));
      }
    }
    // A peer's nodes cover its counters once, in order.
    std::map<PeerID, Counter> covered;
    // A peer's entry starts at 0 on first access, so its first node has to begin there and each
    // later one where the previous ended. A gap or an overlap fails at once, and the check after
    // the loop finds a missing tail.
    for (const auto& node : g.dag.loaded_nodes()) {
      EXPECT_EQ(node->cnt, covered[node->peer]);
      covered[node->peer] = node->ctr_end();
    }
    for (const auto& [peer, end] : covered) EXPECT_EQ(end, end_of(peer));
  }
}

}  // namespace dag_graph_test
}  // namespace yerl
