/*
 * Tests the list state on its own, without a document. A long random run compares it with a plain
 * vector while it changes from its small form to its tree form. The other tests apply local
 * operations and diffs with known results. Inserted values are placed in a SharedArena and
 * operations carry only their range, so the arena that filled an operation must also be passed
 * when it is applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/list/list_state.h"
#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace list_state_test {

// The counter alone tells these ids apart, so distinct counters give distinct children.
ContainerID child(Counter c) { return ContainerID::new_normal(ID(9, c), ContainerType::Map); }

// The operation stores the range that the arena returned and not the values, so it means something
// only together with this arena.
Op insert_op(SharedArena& arena, uint32_t pos, std::vector<YerlValue> values) {
  auto [s, e] = arena.alloc_values(values);
  return Op(ListInsert{SliceRange{s, e}, pos}, 0, ContainerIdx());
}
// The sign of the length gives the direction: a negative one deletes backwards from pos, with pos
// included.
Op delete_op(int64_t pos, int64_t signed_len) {
  return Op(ListDelete{DeleteSpanWithId{ID(1, 0), DeleteSpan{pos, signed_len}}}, 0, ContainerIdx());
}

TEST(ListState, MatchesAVectorThroughBothFormsAndFindsChildren) {
  // A fixed seed makes the run repeatable, so a failing step number can be reached again.
  std::mt19937 rng(3);
  SharedArena arena;
  ListState list(ContainerIdx{});
  std::vector<YerlValue> model;
  size_t largest = 0;
  Counter next = 0;
  for (int step = 0; step < 600; ++step) {
    // Inserts in three cases out of five, and whenever the list is empty, since a delete needs a
    // valid start.
    if (model.empty() || rng() % 5 < 3) {
      const size_t at = rng() % (model.size() + 1);
      std::vector<YerlValue> values;
      for (uint32_t i = 0, n = rng() % 3 + 1; i < n; ++i) {
        // `next` rises with every value, so no child id occurs twice and each child has exactly
        // one index to be found at.
        values.push_back(rng() % 4 == 0 ? YerlValue::container(child(next++)) : YerlValue::i64(next++));
      }
      list.apply_local_op(insert_op(arena, static_cast<uint32_t>(at), values), IdFull(1, next, next), arena);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), values.begin(), values.end());
    } else {
      const size_t start = rng() % model.size();
      // Deletes 0 to 6 elements and stays inside the list. With 3 elements and start 2, the
      // minimum is 2, so the remainder is 0 or 1 and the end is at most 3.
      const size_t end = start + rng() % std::min<size_t>(7, model.size() - start + 1);
      std::vector<ContainerID> removed;
      list.delete_range(start, end, &removed);
      std::vector<ContainerID> expect;
      for (size_t i = start; i < end; ++i) {
        if (const ContainerID* c = model[i].as_container()) expect.push_back(*c);
      }
      // The ids of deleted children are reported in list order, and an empty range reports none.
      EXPECT_EQ(removed, expect);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(start),
                  model.begin() + static_cast<std::ptrdiff_t>(end));
    }
    ASSERT_EQ(list.to_vec(), model) << "step " << step;
    largest = std::max(largest, model.size());
    // Once past four items the list keeps its tree form, also after shrinking below five.
    EXPECT_EQ(list.is_tree(), largest > 4) << "step " << step;
    for (size_t i = 0; i < model.size(); ++i) {
      if (const ContainerID* c = model[i].as_container()) {
        // Repeated after each step, because an insert or a delete shifts the index of the children
        // behind it.
        ASSERT_EQ(list.get_child_index(*c), i);
      }
    }
  }
  // No child was made with counter -1, so the search must come back empty.
  EXPECT_FALSE(list.get_child_index(child(-1)));
}

TEST(ListState, LocalDeletesRunEitherWay) {
  SharedArena arena;
  ListState list(ContainerIdx{});
  std::vector<YerlValue> values;
  for (int i = 0; i < 8; ++i) values.push_back(YerlValue::i64(i));
  // The id belongs to the first value and the others count up from it, so value i has counter i
  // and lamport i.
  list.apply_local_op(insert_op(arena, 0, values), IdFull(1, 0, 0), arena);
  list.apply_local_op(delete_op(5, -3), IdFull(1, 8, 8), arena);  // 3, 4 and 5
  EXPECT_EQ(list.to_vec(), (std::vector<YerlValue>{YerlValue::i64(0), YerlValue::i64(1), YerlValue::i64(2),
                                                   YerlValue::i64(6), YerlValue::i64(7)}));
  list.apply_local_op(delete_op(1, 2), IdFull(1, 9, 9), arena);
  EXPECT_EQ(list.to_vec(), (std::vector<YerlValue>{YerlValue::i64(0), YerlValue::i64(6), YerlValue::i64(7)}));
  // Value 6 is now at index 1 but keeps the id it was inserted with.
  EXPECT_EQ(list.get(1)->id, IdFull(1, 6, 6));
  // Shrunk from eight items to three, the list keeps its tree form.
  EXPECT_TRUE(list.is_tree());
}

TEST(ListState, ValidatesDiffsAgainstTheLength) {
  ListState list(ContainerIdx{});
  list.insert_many(0, {YerlValue::i64(1), YerlValue::i64(2)}, IdFull(1, 0, 0));
  struct Case {
    ListRawDiff diff;
    const char* error;  // null: accepted
  };
  // The length is tracked while the diff is walked. In the third case, retain 2 and insert 1 give
  // position 3 and length 3, so nothing is left to delete. In the fourth, retain 1 and insert 2
  // give position 3 and length 4, so one delete fits.
  const Case cases[] = {
      {{ListRawItem::retain(2)}, nullptr},
      {{ListRawItem::retain(3)}, "Unknown Error (list diff retains 3 items but state only has 2)"},
      {{ListRawItem::retain(2), ListRawItem::insert(YerlValue::i64(3), {}), ListRawItem::remove(1)},
       "Unknown Error (list diff deletes 1 at 3 but state only has 3)"},
      {{ListRawItem::retain(1), ListRawItem::insert(SliceRange{0, 2}, {}), ListRawItem::remove(1)}, nullptr},
      {{ListRawItem::insert(SliceRange{5, 2}, {}), ListRawItem::retain(2)}, nullptr},
  };
  for (const Case& c : cases) {
    // No arena is passed, so ranges are judged by their bounds alone. That is why {0, 2} is
    // accepted although no values were stored for it.
    auto r = list.validate_diff(c.diff);
    if (!c.error) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
}

TEST(ListState, DiffsApplyAndConvertInBatchesOfEight) {
  SharedArena arena;
  std::vector<YerlValue> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(YerlValue::i64(i));
  auto [s, e] = arena.alloc_values(twenty);
  ListState list(ContainerIdx{});
  // One raw insert of 20 values becomes several items in the converted diff, of 8, 8 and 4 values.
  Diff d = list.apply_diff_and_convert({ListRawItem::insert(SliceRange{s, e}, IdFull(2, 10, 20))}, arena);
  std::vector<size_t> sizes;
  for (const auto& item : *d.as_list()) sizes.push_back(item.value.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{8, 8, 4}));
  // Ids are spread over the range: index 2 gets counter 10 + 2 and lamport 20 + 2.
  EXPECT_EQ(list.get(2)->id, IdFull(2, 12, 22));
  list.apply_diff({ListRawItem::retain(1), ListRawItem::remove(18)}, arena);
  EXPECT_EQ(list.to_vec(), (std::vector<YerlValue>{YerlValue::i64(0), YerlValue::i64(19)}));
  sizes.clear();
  Diff whole = list.to_diff();
  EXPECT_EQ(whole.as_list()->len(), 2u);
}

}  // namespace list_state_test
}  // namespace yerl
