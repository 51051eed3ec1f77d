/*
 * Gathers document events into a DiffBatch and checks that containers keep the order in which they
 * were first met while their diffs are composed. Counter diffs serve as samples because composing
 * them is plain addition.
 */
#include "engine/event/diff_batch.h"

#include <gtest/gtest.h>

namespace yerl {
namespace event_diff_batch_test {

ContainerID root(const char* name) { return ContainerID::new_root(name, ContainerType::Counter); }

DocDiff event_of(std::initializer_list<std::pair<const char*, double>> diffs) {
  DocDiff event;
  for (auto [name, delta] : diffs) {
    // The index stays at its default, since a batch is looked up by ContainerID here.
    event.diff.push_back(ContainerDiff{root(name), ContainerIdx(), {}, Diff::counter(delta), false});
  }
  return event;
}

std::vector<ContainerID> ids(std::initializer_list<const char*> names) {
  std::vector<ContainerID> out;
  for (const char* n : names) out.push_back(root(n));
  return out;
}

TEST(EventDiffBatch, KeepsFirstMetOrderAndComposesPerContainer) {
  std::vector<DocDiff> events;
  events.push_back(event_of({{"A", 1}, {"B", 2}}));
  events.push_back(event_of({{"C", 3}}));
  DiffBatch batch = DiffBatch::from_events(std::move(events));
  EXPECT_EQ(batch.containers, ids({"A", "B", "C"}));

  std::vector<DocDiff> later;
  later.push_back(event_of({{"B", 10}, {"D", 4}}));
  batch.compose(DiffBatch::from_events(std::move(later)));
  EXPECT_EQ(batch.containers, ids({"A", "B", "C", "D"}));
  // B had 2 and the later batch adds 10. It keeps its old place, while D, which is new, goes to
  // the end.
  EXPECT_EQ(*batch.diffs.at(root("B")).as_counter(), 12);

  batch.compose(DiffBatch());
  EXPECT_EQ(batch.containers.size(), 4u);

  DiffBatch fresh;
  fresh.compose(batch);
  EXPECT_EQ(fresh.containers, batch.containers);
  fresh.clear();
  EXPECT_TRUE(fresh.containers.empty() && fresh.diffs.empty());
  // After clear a batch must work like a new one, with no leftover order or diffs.
  fresh.compose(batch);
  EXPECT_EQ(fresh.containers, batch.containers);
}

// from_events expects each container at most once over all its events; joining repeated ones is
// the job of compose.
TEST(EventDiffBatchDeathTest, OneContainerTwiceStops) {
  std::vector<DocDiff> events;
  events.push_back(event_of({{"A", 1}}));
  events.push_back(event_of({{"A", 2}}));
  EXPECT_DEATH(DiffBatch::from_events(std::move(events)), "Duplicate container ID in diff events");
}

}  // namespace event_diff_batch_test
}  // namespace yerl
