/*
 * Checks the comparison and subtraction of version vectors with small tables of literal cases. A
 * vector maps a peer to an end counter, and a peer that is absent, at zero or below zero counts as
 * having no ops.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/dag/version_ops.h"

namespace yerl {
namespace dag_version_test {

TEST(DagVersion, PartialOrder) {
  struct Case {
    VersionVector a, b;
    VvOrder want;
  };
  const Case cases[] = {
      {{}, {}, VvOrder::Equal},
      {{{1, 3}}, {{1, 3}, {2, 0}}, VvOrder::Equal},
      {{{1, 3}}, {{2, 1}}, VvOrder::Incomparable},
      {{{1, 3}, {2, 1}}, {{1, 3}}, VvOrder::Greater},
      {{{1, 2}}, {{1, 3}}, VvOrder::Less},
      {{{1, -4}}, {}, VvOrder::Equal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vv_partial_cmp(c.a, c.b), c.want) << debug_string(c.a) << " " << debug_string(c.b);
  EXPECT_TRUE(vv_le({{1, 0}, {2, 3}}, {{2, 3}}));
  EXPECT_FALSE(vv_le({{2, 4}}, {{2, 3}}));
}

TEST(DagVersion, DiffAndIntersection) {
  // Peer 1 is ahead by 5 against 3, which gives 3..5; a peer known to one side only starts from 0.
  const auto d = vv_diff({{1, 5}, {2, 2}}, {{1, 3}, {3, 4}});
  EXPECT_EQ(d.left.size(), 2u);
  EXPECT_EQ(d.left.at(1), CounterSpan(3, 5));
  EXPECT_EQ(d.left.at(2), CounterSpan(0, 2));
  EXPECT_EQ(d.right.size(), 1u);
  EXPECT_EQ(d.right.at(3), CounterSpan(0, 4));
  EXPECT_TRUE(vv_diff({{1, 0}}, {{2, -1}}).left.empty());

  // Peer 2 has a minimum of 0 and peer 3 is absent on the left, so only peer 1 remains.
  EXPECT_EQ(vv_intersection({{1, 5}, {2, 0}}, {{1, 3}, {2, 7}, {3, 1}}), (VersionVector{{1, 3}}));
}

TEST(DagVersion, SubSpans) {
  struct Case {
    VersionVector self, other;
    std::vector<IdSpan> want;
  };
  // A negative counter in `other` acts as 0, so the span starts at 0 and not at -2.
  const Case cases[] = {
      {{{7, 5}}, {{7, 3}}, {IdSpan(7, 3, 5)}},
      {{{7, 5}}, {{7, 5}}, {}},
      {{{7, 5}}, {{7, 7}}, {}},
      {{{7, 5}}, {}, {IdSpan(7, 0, 5)}},
      {{{7, 0}}, {}, {}},
      {{{7, 5}}, {{7, -2}}, {IdSpan(7, 0, 5)}},
  };
  for (const auto& c : cases) EXPECT_EQ(vv_sub_spans(c.self, c.other), c.want);
}

TEST(DagVersion, VersionRangeReplacesRatherThanWidens) {
  VersionRange r;
  r.insert(1, 0, 5);
  // Widening would have kept 0..5 here.
  r.insert(1, 3, 4);
  EXPECT_EQ(r.get(1), (std::pair<Counter, Counter>(3, 4)));
  EXPECT_FALSE(r.get(2).has_value());
}

}  // namespace dag_version_test
}  // namespace yerl
