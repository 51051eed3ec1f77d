// The undo stack: rows of steps with the remote diffs that arrived after them.
#include "engine/undo/undo_stack.h"

#include <gtest/gtest.h>

#include <vector>

namespace yerl {
namespace undo_stack_test {

// Ids built from the same name compare equal, so a test can look up a diff by calling this again.
ContainerID counter(const char* name) { return ContainerID::new_root(name, ContainerType::Counter); }

// The pairs keep their order and become counter diffs with a default index and an empty path; the
// stack is asked about ids and deltas only.
std::vector<ContainerDiff> remote(std::initializer_list<std::pair<const char*, double>> diffs) {
  std::vector<ContainerDiff> out;
  for (auto [name, delta] : diffs)
    out.push_back(ContainerDiff{counter(name), ContainerIdx(), {}, Diff::counter(delta)});
  return out;
}

StackItemMeta meta(int64_t tag) { return StackItemMeta{YerlValue::i64(tag), {}}; }

TEST(UndoStack, EmptyStackPopsNothingAndStoresNoRemoteDiffs) {
  UndoStack stack;
  EXPECT_FALSE(stack.pop());
  // With no step on the stack there is nothing for a remote diff to rebase later, so it is
  // dropped, and the single empty row stays.
  stack.compose_remote(remote({{"a", 1}}));
  EXPECT_TRUE(stack.last_remote().diffs.empty());
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_EQ(stack.row_count(), 1u);
}

TEST(UndoStack, MergesOnlyContiguousMergeableSteps) {
  struct Case {
    Counter second_start;
    bool mergeable;
    uint64_t size;
  };
  // The first step covers 0 to 3. A second one starting at 3 touches it and merges if mergeable;
  // one starting at 4 leaves a gap and stays separate; one starting at 3 but not mergeable stays
  // separate too.
  for (Case c : {Case{3, true, 1}, Case{4, true, 2}, Case{3, false, 2}}) {
    UndoStack stack;
    EXPECT_TRUE(stack.push_step(0, 3, meta(1), false, nullptr));
    // The result tells whether a new step was added: true for the two cases that end with two
    // steps, false for the merge.
    EXPECT_EQ(stack.push_step(c.second_start, 6, meta(2), c.mergeable, nullptr), c.size == 2);
    EXPECT_EQ(stack.size(), c.size);
    auto top = stack.pop();
    ASSERT_TRUE(top);
    // The top step ends at 6 either way: the merged one covers 0 to 6, a separate one ends there
    // by itself.
    EXPECT_EQ(top->first.end, 6);
    if (c.size == 1) {
      EXPECT_EQ(top->first.start, 0);
      EXPECT_EQ(top->first.meta, meta(1));  // the merged step keeps its first meta
    }
  }
}

TEST(UndoStack, RemoteDiffsSplitRowsAndFlowDownOnPop) {
  UndoStack stack;
  stack.push_step(0, 1, meta(1), false, nullptr);
  stack.compose_remote(remote({{"a", 1}}));
  // This lands in the batch already pending on the same row: "a" becomes 1 + 2 = 3, and "b" is
  // listed after it.
  stack.compose_remote(remote({{"a", 2}, {"b", 5}}));
  DiffBatch first = stack.last_remote();
  EXPECT_EQ(first.containers, (std::vector<ContainerID>{counter("a"), counter("b")}));
  EXPECT_EQ(*first.diffs.at(counter("a")).as_counter(), 3);

  stack.push_step(1, 2, meta(2), true, nullptr);  // mergeable, but behind remote diffs
  EXPECT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack.row_count(), 2u);
  // The newest row takes this diff, so its "a" is 10 while the row below still holds 3.
  stack.compose_remote(remote({{"a", 10}}));

  auto newest = stack.pop();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->first.start, 1);
  EXPECT_EQ(*newest->second->lock()->diffs.at(counter("a")).as_counter(), 10);

  // The emptied row hands its remote diffs to the row below before that row's step comes out.
  auto older = stack.pop();
  ASSERT_TRUE(older);
  EXPECT_EQ(older->first.start, 0);
  // 3 from the lower row plus the 10 handed down from the emptied row above.
  EXPECT_EQ(*older->second->lock()->diffs.at(counter("a")).as_counter(), 13);
  EXPECT_FALSE(stack.pop());
  EXPECT_TRUE(stack.last_remote().diffs.empty());
}

TEST(UndoStack, GroupStepsJoinRowsWhoseRemoteDiffsMissTheirContainers) {
  struct Case {
    ContainerIdSet group;
    bool joins;
  };
  const std::vector<Case> cases = {
      {{counter("other")}, true},
      {{}, true},
      {{counter("a")}, false},
  };
  // The pending diffs touch "a" and "zero". A group naming another container, or none, misses "a",
  // so the second step joins the row and, being contiguous and mergeable, merges into the first. A
  // group naming "a" forces a new row, and there it cannot merge.
  for (const Case& c : cases) {
    UndoStack stack;
    stack.push_step(0, 1, meta(1), false, nullptr);
    stack.compose_remote(remote({{"a", 1}, {"zero", 0}}));
    stack.push_step(1, 2, meta(2), true, &c.group);
    EXPECT_EQ(stack.row_count(), c.joins ? 1u : 2u);
    EXPECT_EQ(stack.size(), c.joins ? 1u : 2u);
  }
  // A container whose pending diff changes nothing does not split the row.
  UndoStack stack;
  stack.push_step(0, 1, meta(1), false, nullptr);
  stack.compose_remote(remote({{"zero", 0}}));
  const ContainerIdSet group{counter("zero")};
  // The step is not mergeable, yet it shares the row: the row split depends on the pending diffs,
  // the merge on the flag and the spans.
  stack.push_step(1, 2, meta(2), false, &group);
  EXPECT_EQ(stack.row_count(), 1u);
}

TEST(UndoStack, DropOldestAndClearKeepOneRow) {
  UndoStack stack;
  stack.push_step(0, 1, meta(1), false, nullptr);
  stack.compose_remote(remote({{"a", 1}}));
  stack.push_step(1, 2, meta(2), false, nullptr);
  // Dropping the only step of the oldest row removes that row as well, leaving the newer step in
  // one row.
  EXPECT_TRUE(stack.drop_oldest());
  EXPECT_EQ(stack.row_count(), 1u);
  EXPECT_EQ(stack.size(), 1u);
  EXPECT_TRUE(stack.drop_oldest());
  // Nothing is left to drop, which is reported as false, and the last row survives empty.
  EXPECT_FALSE(stack.drop_oldest());
  EXPECT_EQ(stack.row_count(), 1u);

  stack.push_step(0, 1, meta(1), false, nullptr);
  stack.compose_remote(remote({{"a", 1}}));
  stack.push_step(1, 2, meta(2), false, nullptr);
  // Clearing also forgets the pending remote diffs, not just the steps.
  stack.clear();
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_EQ(stack.row_count(), 1u);
  EXPECT_TRUE(stack.last_remote().diffs.empty());
}

TEST(UndoStack, TransformRemoteRebasesPendingTextOverAnAppliedChange) {
  const ContainerID text = ContainerID::new_root("t", ContainerType::Text);
  UndoStack stack;
  stack.push_step(0, 1, meta(1), false, nullptr);
  EventTextDelta insert_at_5;
  insert_at_5.push_retain(5, {});
  insert_at_5.push_insert(StringSlice("xy"), {});
  stack.compose_remote({ContainerDiff{text, ContainerIdx(), {}, Diff(insert_at_5)}});

  EventTextDelta insert_at_0;
  insert_at_0.push_insert(StringSlice("abc"), {});
  DiffBatch applied;
  applied.containers.push_back(text);
  applied.diffs.emplace(text, Diff(insert_at_0));
  // The applied change puts three characters in front, so the pending insert moves from 5 to 5 + 3
  // = 8.
  stack.transform_remote(applied);

  const DiffBatch pending = stack.last_remote();
  const auto items = pending.diffs.at(text).as_text()->items();
  ASSERT_FALSE(items.empty());
  EXPECT_TRUE(items[0].is_retain());
  EXPECT_EQ(items[0].len, 8u);
}

}  // namespace undo_stack_test
}  // namespace yerl
