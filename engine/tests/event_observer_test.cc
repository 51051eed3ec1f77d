/*
 * Checks how an Observer routes a batch of container diffs to its callbacks. Tree registers a
 * small hierarchy in an arena, event_for packs chosen containers into a DocDiff, and the callbacks
 * write what they receive into a local vector that is compared with the expected deliveries. The
 * cases cover bubbling to ancestors, a batch with no subscriber, an emit made during delivery, and
 * the cost of routing a deep chain.
 */
#include "engine/event/observer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yerl {
namespace event_observer_test {

// Members initialise in declaration order, so arena must stay first and a parent must precede its
// child: p is built from r, and c from p. The container other gets no parent and so lies outside
// r.
struct Tree {
  SharedArena arena;
  ContainerIdx r = arena.register_container(ContainerID::new_root("r", ContainerType::Map));
  ContainerIdx p = add(ContainerID::new_normal(ID(1, 0), ContainerType::Map), r);
  ContainerIdx c = add(ContainerID::new_normal(ID(1, 1), ContainerType::Counter), p);
  ContainerIdx other = arena.register_container(ContainerID::new_root("o", ContainerType::Counter));

  ContainerIdx add(const ContainerID& id, ContainerIdx parent) {
    ContainerIdx idx = arena.register_container(id);
    arena.set_parent(idx, parent);
    return idx;
  }
  DocDiff event_for(std::initializer_list<ContainerIdx> containers) {
    DocDiff e;
    for (ContainerIdx idx : containers) {
      // The diff is a counter change even for a map, since the tests look at routing and not at
      // content.
      e.diff.push_back(ContainerDiff{*arena.get_container_id(idx), idx, {}, Diff::counter(1), false});
    }
    return e;
  }
};

std::string name(const Tree& t, const std::optional<ContainerID>& id) {
  if (!id) return "root";
  if (*id == *t.arena.get_container_id(t.r)) return "R";
  if (*id == *t.arena.get_container_id(t.p)) return "P";
  if (*id == *t.arena.get_container_id(t.c)) return "C";
  return "?";
}

TEST(EventObserver, DiffsReachTheirContainerItsAncestorsAndTheRoot) {
  Tree t;
  Observer observer(t.arena);
  std::vector<std::string> seen;
  auto record = [&](const DiffEvent& e) {
    seen.push_back(name(t, e.target) + ":" + std::to_string(e.events.size()));
  };
  Subscription sc = observer.subscribe(t.c, record);
  Subscription sp = observer.subscribe(t.p, record);
  Subscription sr = observer.subscribe(t.r, record);
  Subscription root = observer.subscribe_root(record);
  EXPECT_TRUE(observer.emit(t.event_for({t.c, t.other})));
  // The diff of c also reaches p and r, while that of other reaches just the root subscriber,
  // hence root:2. Sorting drops the call order, which this test leaves open.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"C:1", "P:1", "R:1", "root:2"}));
}

TEST(EventObserver, NobodyListeningStillDelivers) {
  Tree t;
  Observer observer(t.arena);
  EXPECT_TRUE(observer.emit(t.event_for({t.c})));
}

TEST(EventObserver, AnEventFromInsideACallbackIsQueuedAndDeliveredAfter) {
  Tree t;
  Observer observer(t.arena);
  std::vector<std::string> seen;
  bool emitted_inside = false;
  Subscription sc = observer.subscribe(t.c, [&](const DiffEvent& e) {
    // batch is the whole event, so its size is 2 although just one of its diffs concerns c.
    seen.push_back("C" + std::to_string(e.batch->diff.size()));
    // Without the flag, delivery of the queued event would emit again from here, without end.
    if (!emitted_inside) {
      emitted_inside = true;
      EXPECT_FALSE(observer.emit(t.event_for({t.c, t.other})));
      seen.push_back("C done");
    }
  });
  Subscription root = observer.subscribe_root([&](const DiffEvent& e) {
    std::string order;
    for (const ContainerDiff* cd : e.events) order += cd->idx == t.c ? "c" : "o";
    seen.push_back("root " + order);
  });
  observer.emit_and_drain(t.event_for({t.other, t.c}));
  EXPECT_EQ(seen, (std::vector<std::string>{"C2", "C done", "root oc", "C2", "root co"}));
}

// A chain of containers each nested in the one before, as a peer may send it, all changed in one
// event: each subscriber gets the diffs at and below its container in the event's order, found in
// parent steps linear in the depth rather than a walk to the root per diff.
TEST(EventObserver, ADeepChainIsRoutedInLinearSteps) {
  constexpr size_t kDepth = 20000;
  Tree t;
  std::vector<ContainerIdx> chain;
  ContainerIdx at = t.r;
  for (size_t i = 0; i < kDepth; ++i) {
    at = t.add(ContainerID::new_normal(ID(2, static_cast<Counter>(i)), ContainerType::Map), at);
    chain.push_back(at);
  }
  DocDiff event;
  for (ContainerIdx idx : chain) {
    event.diff.push_back(ContainerDiff{*t.arena.get_container_id(idx), idx, {}, Diff::counter(1), false});
  }
  Observer observer(t.arena);
  const size_t middle = kDepth / 2;
  std::vector<std::vector<ContainerIdx>> got(3);
  auto record = [&](size_t which) {
    // which is copied because record's parameter is gone by the time the callback runs.
    return [&got, which](const DiffEvent& e) {
      for (const ContainerDiff* cd : e.events) got[which].push_back(cd->idx);
    };
  };
  Subscription sr = observer.subscribe(t.r, record(0));
  Subscription sm = observer.subscribe(chain[middle], record(1));
  Subscription root = observer.subscribe_root(record(2));
  EXPECT_TRUE(observer.emit(std::move(event)));
  EXPECT_EQ(got[0], chain);
  EXPECT_EQ(got[1], std::vector<ContainerIdx>(chain.begin() + middle, chain.end()));
  EXPECT_EQ(got[2], chain);
  // A walk up to r from each diff would take 1 + 2 + ... + 20000 = 200,010,000 steps, against the
  // 120,000 allowed here.
  EXPECT_LE(observer.parent_steps(), 6 * kDepth);
}

}  // namespace event_observer_test
}  // namespace yerl
