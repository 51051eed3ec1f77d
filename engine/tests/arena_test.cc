/*
 * Exercises the arena, whose values are reached through handles of slot and generation. The tests
 * follow a slot through insert, remove and reuse, and check that an old handle finds nothing once
 * its generation has passed. Each test builds its own arena, so the expected slot numbers count
 * from zero.
 */
#include "engine/ds/arena.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace yerl {
namespace arena_test {

TEST(Arena, FreshSlotsCountUpWithGenerationOne) {
  Arena<std::string> arena;
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(arena.insert("v"), (Index{i, 1}));
  EXPECT_EQ(arena.len(), 3u);
}

TEST(Arena, ReusesTheLastFreedSlotFirstWithANewGeneration) {
  Arena<std::string> arena;
  Index a = arena.insert("a");
  Index b = arena.insert("b");
  EXPECT_EQ(arena.remove(a), "a");
  EXPECT_EQ(arena.remove(b), "b");
  // Slot 1 (b) was freed after slot 0 (a), so c takes slot 1 and d then takes slot 0, both with
  // generation 2. No third slot is opened, which is why the used capacity stays at 2.
  Index c = arena.insert("c");
  EXPECT_EQ(c, (Index{b.slot, 2}));
  EXPECT_EQ(arena.insert("d"), (Index{a.slot, 2}));
  EXPECT_EQ(arena.capacity_used(), 2u);
}

TEST(Arena, StaleHandlesFindNothingEvenAfterReuse) {
  Arena<std::string> arena;
  Index a = arena.insert("a");
  ASSERT_TRUE(arena.remove(a));
  EXPECT_EQ(arena.get(a), nullptr);
  EXPECT_EQ(arena.get_mut(a), nullptr);
  EXPECT_FALSE(arena.remove(a));
  Index reused = arena.insert("again");
  // The checks after this mean something only if the slot really was reused, so the test stops
  // here if it was not.
  ASSERT_EQ(reused.slot, a.slot);
  EXPECT_EQ(arena.get(a), nullptr);
  EXPECT_FALSE(arena.remove(a));
  EXPECT_EQ(*arena.get(reused), "again");
  // A slot number past the storage is answered with null, like a stale handle.
  EXPECT_EQ(arena.get(Index{99, 1}), nullptr);
}

TEST(Arena, RemoveWithWrongGenerationChangesNothing) {
  Arena<int> arena;
  Index a = arena.insert(7);
  EXPECT_FALSE(arena.remove(Index{a.slot, 5}));
  EXPECT_EQ(arena.len(), 1u);
  EXPECT_EQ(*arena.get(a), 7);
  // The free list is untouched: the next insert takes a new slot.
  EXPECT_EQ(arena.insert(8), (Index{1, 1}));
}

TEST(Arena, GenerationWrapsToOneNeverZero) {
  // After 4294967295 the next generation is 1, so counting up never yields 0.
  EXPECT_EQ(next_generation(1), 2u);
  EXPECT_EQ(next_generation(std::numeric_limits<std::uint32_t>::max()), 1u);
}

TEST(Arena, Get2MutGivesTwoValuesOrTheMatchingSide) {
  Arena<int> arena;
  Index a = arena.insert(1);
  Index b = arena.insert(2);
  auto [pa, pb] = arena.get2_mut(a, b);
  ASSERT_TRUE(pa && pb);
  std::swap(*pa, *pb);
  EXPECT_EQ(*arena.get(a), 2);

  ASSERT_TRUE(arena.remove(a));
  Index a2 = arena.insert(10);  // same slot, generation 2
  // Both handles name the same slot, but their generations differ, so at most one can match and
  // the two pointers cannot alias. The second call swaps the arguments to show that the answer
  // keeps to its side.
  auto [first, second] = arena.get2_mut(a, a2);
  EXPECT_EQ(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, 10);
  auto [again_first, again_second] = arena.get2_mut(a2, a);
  EXPECT_EQ(*again_first, 10);
  EXPECT_EQ(again_second, nullptr);
  auto [past, end] = arena.get2_mut(Index{50, 1}, Index{50, 2});
  EXPECT_EQ(past, nullptr);
  EXPECT_EQ(end, nullptr);
}

TEST(ArenaDeathTest, Get2MutWithIdenticalHandlesStops) {
  Arena<int> arena;
  Index a = arena.insert(1);
  // Equal handles would give two mutable pointers to one value, so the call ends the process
  // instead of returning.
  EXPECT_DEATH(arena.get2_mut(a, a), "Arena::get2_mut is called with two identical indices");
}

// Values on the heap, so that a value copied twice, dropped or left behind shows under the
// sanitiser; free slots and generations travel with the copy.
TEST(Arena, CopiesAndMovesCarryValuesFreeSlotsAndGenerations) {
  // Forty characters are more than common std::string implementations keep inline, so these values
  // own heap memory.
  const std::string long_a(40, 'a'), long_c(40, 'c');
  Arena<std::string> arena;
  const Index a = arena.insert(long_a);
  const Index b = arena.insert(std::string(40, 'b'));
  const Index c = arena.insert(long_c);
  ASSERT_TRUE(arena.remove(b));

  Arena<std::string> copy = arena;
  EXPECT_EQ(*copy.get(a), long_a);
  EXPECT_EQ(copy.get(b), nullptr);
  // The copy has its own free list: it fills slot 1 with generation 2, while the same handle still
  // finds nothing in the source.
  EXPECT_EQ(copy.insert("d"), (Index{b.slot, 2}));
  EXPECT_EQ(arena.get(Index{b.slot, 2}), nullptr);

  // Growing the storage moves taken and free entries alike.
  for (int i = 0; i < 100; ++i) arena.insert(std::string(30, static_cast<char>('0' + i % 10)));
  EXPECT_EQ(*arena.get(c), long_c);
  EXPECT_EQ(arena.get(b), nullptr);

  Arena<std::string> moved = std::move(copy);
  EXPECT_EQ(*moved.get(c), long_c);
  // The three are a and c from the copy, and d inserted after it.
  EXPECT_EQ(moved.len(), 3u);
  moved = arena;
  // The source holds a and c plus the 100 inserted by the loop, which makes 102; the three values
  // held before are replaced.
  EXPECT_EQ(moved.len(), 102u);
  EXPECT_EQ(*moved.get(a), long_a);
  EXPECT_EQ(moved.remove(a), long_a);
  // The removal above must not reach the source, so the assignment has to have copied the values.
  EXPECT_EQ(*arena.get(a), long_a);
}

}  // namespace arena_test
}  // namespace yerl
