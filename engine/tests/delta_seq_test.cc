/*
 * Pushes items one by one onto a SeqDelta and compares the stored list with the one expected, so
 * the cases pin down how neighbours combine and where an insert lands. A second test checks the
 * length of a slice in both of its forms, a range and an owned value.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/delta/seq_delta.h"

namespace yerl::seq {
namespace delta_seq_test {

using Delta = SeqDelta<std::string>;
using Item = Delta::Item;

// Makes an insert of the range [start, end) whose first element has `id`; later elements count on
// from it.
Item range(std::uint32_t start, std::uint32_t end, IdFull id) {
  return Item::inserted(SliceWithId<std::string>{ValueRange{start, end}, id});
}

std::vector<Item> pushed(std::vector<Item> items) {
  Delta d;
  for (Item& i : items) d.push_merge(std::move(i));
  return d.items();
}

TEST(SeqDelta, PushMergeKeepsTheNormalForm) {
  // Three long, so it covers counters 10 to 12 and lamports 20 to 22: an insert continues it only
  // if it starts at range 8, counter 13 and lamport 23 with the same peer.
  Item x = range(5, 8, IdFull(1, 10, 20));
  Item owned = Item::inserted(SliceWithId<std::string>{std::string("v"), IdFull(1, 13, 23)});
  struct Case {
    const char* name;
    std::vector<Item> in, out;
  } cases[] = {
      {"deletes add up", {Item::remove(2), Item::remove(3)}, {Item::remove(5)}},
      {"retains add up", {Item::retain(2), Item::retain(3)}, {Item::retain(5)}},
      {"an insert moves in front of a delete", {Item::remove(2), x}, {x, Item::remove(2)}},
      {"and after a retain", {Item::retain(4), Item::remove(1), x}, {Item::retain(4), x, Item::remove(1)}},
      {"and merges with the insert before the delete",
       {x, Item::remove(1), range(8, 9, IdFull(1, 13, 23))},
       {range(5, 9, IdFull(1, 10, 20)), Item::remove(1)}},
      {"continuing inserts merge", {x, range(8, 9, IdFull(1, 13, 23))}, {range(5, 9, IdFull(1, 10, 20))}},
      {"a lamport gap keeps them apart",
       {x, range(8, 9, IdFull(1, 13, 24))},
       {x, range(8, 9, IdFull(1, 13, 24))}},
      {"an arena gap keeps them apart",
       {x, range(9, 10, IdFull(1, 13, 23))},
       {x, range(9, 10, IdFull(1, 13, 23))}},
      {"another peer keeps them apart",
       {x, range(8, 9, IdFull(2, 13, 23))},
       {x, range(8, 9, IdFull(2, 13, 23))}},
      {"an owned value never merges", {x, owned}, {x, owned}},
      {"a retain after an insert is appended", {x, Item::retain(1)}, {x, Item::retain(1)}},
  };
  for (const Case& c : cases) EXPECT_EQ(pushed(c.in), c.out) << c.name;
}

TEST(SeqDelta, SliceLengths) {
  EXPECT_EQ((SliceWithId<std::string>{ValueRange{5, 8}, {}}).len(), 3u);
  // A reversed range counts as empty; a plain unsigned 5 - 8 would wrap to a huge length.
  EXPECT_EQ((SliceWithId<std::string>{ValueRange{8, 5}, {}}).len(), 0u);
  EXPECT_EQ((SliceWithId<std::string>{std::string("v"), {}}).len(), 1u);
}

}  // namespace delta_seq_test
}  // namespace yerl::seq
