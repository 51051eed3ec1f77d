/*
 * Checks a counter's running sum and the calculator that works out how the sum differs between two
 * versions. The state folds increments into one number, while the calculator keeps them by op id
 * so that it can add or take back those between two version vectors.
 */
#include "engine/state/counter_state.h"

#include <gtest/gtest.h>

namespace yerl {
namespace counter_state_test {

const ContainerIdx kIdx = ContainerIdx::from_index_and_type(0, ContainerType::Counter);

// A fresh counter holding 0 already reports itself as not empty. Applying 2.5 on top of 1 returns
// a diff of 2.5, the change alone, whereas to_diff gives the whole 3.5.
TEST(CounterState, AddsIncrementsAndIsNeverEmpty) {
  CounterState c(kIdx);
  EXPECT_FALSE(c.is_state_empty());
  c.add(1);
  Diff d = c.apply_diff_and_convert(2.5);
  EXPECT_EQ(*d.as_counter(), 2.5);
  EXPECT_EQ(c.value(), 3.5);
  EXPECT_EQ(*c.to_diff().as_counter(), 3.5);
  EXPECT_EQ(*c.get_value().as_double(), 3.5);
}

TEST(CounterState, ConcurrentIncrementsMergeInEitherOrder) {
  CounterState a(kIdx), b(kIdx);
  a.add(1.5);
  a.add(-0.5);
  b.add(-0.5);
  b.add(1.5);
  EXPECT_EQ(a.value(), 1.0);
  EXPECT_EQ(b.value(), 1.0);
}

TEST(CounterDiffCalculator, NetChangeBetweenVersions) {
  CounterDiffCalculator calc;
  calc.apply_change(ID(1, 0), 2);
  calc.apply_change(ID(2, 0), 3);
  calc.apply_change(ID(2, 0), 3);  // walked twice, counted once
  calc.apply_change(ID(2, 1), 10);
  struct Case {
    VersionVector from, to;
    double expect;
  };
  // A version's counter is an exclusive end, so {2, 1} covers just op 0 of peer 2. All ops sum to
  // 2 + 3 + 10 = 15; going back to that one op leaves 3, hence -12.
  const Case cases[] = {
      {{{1, 1}}, {{2, 1}}, 1},            // -2 then +3
      {{{1, 1}}, {{1, 1}}, 0},            // equal versions
      {{}, {{1, 1}, {2, 2}}, 15},         // everything
      {{{1, 1}, {2, 2}}, {{2, 1}}, -12},  // back to one op of peer 2
      {{{1, -3}}, {{1, 1}}, 2},           // a negative counter counts as none
  };
  for (const Case& c : cases) EXPECT_EQ(calc.calculate_diff(c.from, c.to), c.expect);
}

}  // namespace counter_state_test
}  // namespace yerl
