/*
 * Drives a fixed-capacity vector of shared pointers and a std::vector through the same random
 * edits and compares them after each step. A weak pointer to each numbered element is kept aside,
 * so that after both containers are destroyed any element still alive reveals a reference that was
 * not released. The random seed is fixed, so a failing step number can be reproduced.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "engine/ds/array_vec.h"

namespace yerl {
namespace ds_array_vec_test {

using Owned = std::shared_ptr<int>;
using Vec = ArrayVec<Owned, 8>;

std::vector<int> values(const Vec& v) {
  std::vector<int> out;
  for (const Owned& o : v) out.push_back(*o);
  return out;
}

std::vector<int> values(const std::vector<Owned>& v) {
  std::vector<int> out;
  for (const Owned& o : v) out.push_back(*o);
  return out;
}

// Random edits, copies and moves of a vector of owning elements against std::vector: the
// contents agree after every step, and once both are gone no element outlives them.
TEST(ArrayVec, OwningElementsLiveExactlyAsLongAsTheirSlots) {
  std::vector<std::weak_ptr<int>> made;
  {
    std::mt19937 rng(5);
    Vec vec;
    std::vector<Owned> model;
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
      const std::size_t n = model.size();
      switch (rng() % 7) {
        case 0:
        case 1:
          // The vector holds at most 8 elements, so both kinds of insertion are skipped when it is
          // full. The position may equal n, which inserts at the end.
          if (n < 8) {
            const std::size_t at = rng() % (n + 1);
            Owned o = std::make_shared<int>(next++);
            made.push_back(o);
            vec.insert(at, o);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), o);
          }
          break;
        case 2:
          if (n < 8) {
            Owned o = std::make_shared<int>(next++);
            made.push_back(o);
            vec.push_back(o);
            model.push_back(o);
          }
          break;
        case 3:
          if (n > 0) {
            const std::size_t at = rng() % n;
            // remove hands back the element it took out; it is compared before the model erases
            // its own copy.
            EXPECT_EQ(*vec.remove(at), *model[at]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          }
          break;
        case 4: {
          const std::size_t keep = rng() % (n + 1);
          vec.truncate(keep);
          // keep is at most n, so this resize can only shrink and adds no null pointers.
          model.resize(keep);
          break;
        }
        case 5: {
          const std::size_t drop = rng() % (n + 1);
          vec.remove_front(drop);
          model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(drop));
          break;
        }
        default: {
          // Round trips through copies and moves, into vectors that already hold elements.
          Vec copy(vec);
          // Already holds two elements, so the move assignment has to release them and not just
          // overwrite their slots.
          Vec other{std::make_shared<int>(-1), std::make_shared<int>(-2)};
          other = std::move(copy);
          Vec moved(std::move(other));
          vec = moved;
          EXPECT_EQ(values(moved), values(model));
          break;
        }
      }
      ASSERT_EQ(values(vec), values(model)) << "step " << step;
      ASSERT_EQ(vec.size(), model.size());
    }
  }
  // Checked outside the block, because until then vec and model themselves keep elements alive.
  for (const std::weak_ptr<int>& w : made) EXPECT_TRUE(w.expired());
}

}  // namespace ds_array_vec_test
}  // namespace yerl
