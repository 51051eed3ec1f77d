#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>

#include "engine/dag/node_index.h"

namespace yerl {
namespace dag_node_index_test {

using Plain = std::map<ID, std::shared_ptr<AppDagNode>>;

// Compares every lookup of the index with the plain map: the floor of keys on, between and
// around the entries, and a walk over all of them forward and back from there.
void expect_same(const NodeIndex& index, const Plain& plain, std::mt19937& rng, PeerID peers, Counter span) {
  ASSERT_EQ(index.size(), plain.size());
  std::vector<std::shared_ptr<AppDagNode>> in_order;
  index.for_each([&](const std::shared_ptr<AppDagNode>& n) { in_order.push_back(n); });
  ASSERT_EQ(in_order.size(), plain.size());
  size_t k = 0;
  for (const auto& [key, node] : plain) EXPECT_EQ(in_order[k++], node) << key.counter << "@" << key.peer;

  for (int q = 0; q < 200; ++q) {
    const ID probe(rng() % (peers + 2), static_cast<Counter>(rng() % (span + 2)) - 1);
    SCOPED_TRACE(::testing::Message() << "probe " << probe.counter << "@" << probe.peer);
    auto want = plain.upper_bound(probe);
    NodeIndex::Pos at;
    const bool found = index.floor(probe, at);
    ASSERT_EQ(found, want != plain.begin());
    if (!found) continue;
    --want;
    ASSERT_TRUE(index.valid(at));
    EXPECT_EQ(index.key(at), want->first);
    EXPECT_EQ(index.slot(at), want->second);
    // A short walk each way, across the ends of runs.
    NodeIndex::Pos fwd = at, back = at;
    auto wf = want, wb = want;
    for (int step = 0; step < 140; ++step) {
      const bool more = index.next(fwd);
      ASSERT_EQ(more, std::next(wf) != plain.end());
      if (!more) break;
      ++wf;
      ASSERT_EQ(index.key(fwd), wf->first);
    }
    for (int step = 0; step < 140; ++step) {
      const bool more = index.prev(back);
      ASSERT_EQ(more, wb != plain.begin());
      if (!more) break;
      --wb;
      ASSERT_EQ(index.key(back), wb->first);
      EXPECT_EQ(index.slot(back), wb->second);
    }
  }
}

// The ways the graph fills the index: a peer's new nodes at its end, a loaded block's nodes in
// front of what is loaded, cuts anywhere, and a key stored again.
TEST(DagNodeIndex, AgreesWithAPlainMap) {
  enum Kind { kAppend, kPrepend, kAnywhere };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    NodeIndex index;
    Plain plain;
    constexpr PeerID kPeers = 4;
    constexpr Counter kSpan = 100000;
    std::map<PeerID, Counter> low, high;
    for (PeerID p = 0; p < kPeers; ++p) low[p] = high[p] = kSpan / 2;
    for (int n = 0; n < 3000; ++n) {
      const PeerID peer = rng() % kPeers;
      Counter c = 0;
      switch (static_cast<Kind>(rng() % 3)) {
        case kAppend:
          c = high[peer]++;
          break;
        case kPrepend:
          c = --low[peer];
          break;
        case kAnywhere:
          c = static_cast<Counter>(rng() % kSpan);
          break;
      }
      const ID key(peer, c);
      auto node = std::make_shared<AppDagNode>(peer, c, 0, 1, Frontiers());
      index.put(key, node);
      plain[key] = node;
      if (n % 500 == 0) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " after " << n);
        expect_same(index, plain, rng, kPeers, kSpan);
      }
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    expect_same(index, plain, rng, kPeers, kSpan);
  }
}

}  // namespace dag_node_index_test
}  // namespace yerl
