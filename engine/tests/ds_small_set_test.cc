#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>

#include "engine/ds/small_set.h"

namespace yerl {
namespace ds_small_set_test {

// Random inserts and lookups against std::set, for sets that stay inline, that just pass the
// inline capacity and that grow well past it: every answer agrees at every step.
TEST(SmallSet, AgreesWithAPlainSetInlineAndPastIt) {
  struct Case {
    int range;  // values are drawn from [0, range)
    int steps;
  };
  for (const Case& c : {Case{3, 50}, Case{9, 200}, Case{40, 400}, Case{1000, 3000}}) {
    std::mt19937 rng(static_cast<unsigned>(c.range));
    std::uniform_int_distribution<int> value(0, c.range - 1);
    SmallSet<int, 8> set;
    std::set<int> plain;
    for (int step = 0; step < c.steps; ++step) {
      const int v = value(rng);
      if (rng() % 2) {
        ASSERT_EQ(set.insert(v), plain.insert(v).second) << "range " << c.range << " step " << step;
      }
      const int probe = value(rng);
      ASSERT_EQ(set.count(probe), plain.count(probe)) << "range " << c.range << " step " << step;
      ASSERT_EQ(set.size(), plain.size()) << "range " << c.range << " step " << step;
      ASSERT_EQ(set.empty(), plain.empty());
    }
    for (int v = 0; v < c.range; ++v) ASSERT_EQ(set.count(v), plain.count(v)) << "range " << c.range;
  }
}

}  // namespace ds_small_set_test
}  // namespace yerl
