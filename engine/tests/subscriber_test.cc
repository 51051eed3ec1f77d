/*
 * Checks the order of deliveries and what happens when callbacks register, unsubscribe or emit
 * while one is running. A set keeps callbacks by key; emit calls those of one key in order and
 * drops each that returns false, and a Subscription removes its callback when it is dropped. Emits
 * from inside a callback are queued until the running delivery ends, and those from another thread
 * wait for it. The callbacks capture locals by reference, so the locals must live as long as
 * deliveries can happen.
 */
#include "engine/event/subscriber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace yerl {
namespace subscriber_test {

using Set = QueuedSubscriberSet<int, std::string>;

TEST(Subscriber, CalledInRegistrationOrderAndDroppedWhenAnsweringFalse) {
  Set set;
  std::vector<std::string> calls;
  Subscription a = set.insert(1, [&](const std::string& p) {
    calls.push_back("a" + p);
    return true;
  });
  Subscription b = set.insert(1, [&](const std::string& p) {
    calls.push_back("b" + p);
    return false;
  });
  Subscription other = set.insert(2, [&](const std::string& p) {
    calls.push_back("other" + p);
    return true;
  });
  set.emit(1, "1");
  set.emit(1, "2");
  // Nobody registered key 3, so this emit calls nothing.
  set.emit(3, "nobody");
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
  b.unsubscribe();  // already gone: nothing happens
  EXPECT_FALSE(set.is_empty());
}

TEST(Subscriber, RegisteredDuringDeliveryWaitsForTheNextOne) {
  Set set;
  std::vector<std::string> calls;
  std::optional<Subscription> late;
  Subscription first = set.insert(1, [&](const std::string& p) {
    calls.push_back("first" + p);
    // Registers once only; without the check the second emit would replace the late callback with
    // a new one.
    if (!late) {
      late = set.insert(1, [&](const std::string& q) {
        calls.push_back("late" + q);
        return true;
      });
    }
    return true;
  });
  set.emit(1, "1");
  set.emit(1, "2");
  // There is no "late1": a callback added during a delivery is not part of it.
  EXPECT_EQ(calls, (std::vector<std::string>{"first1", "first2", "late2"}));
}

TEST(Subscriber, UnsubscribingInsideADeliveryTakesEffectAfterIt) {
  Set set;
  int calls = 0;
  // Declared before it is filled so that the callback can capture its own handle.
  std::optional<Subscription> self;
  self = set.insert(1, [&](const std::string&) {
    ++calls;
    self.reset();  // drops the own handle mid-delivery
    // The answer asks to be kept, but the dropped handle wins: the second emit finds no callback.
    return true;
  });
  set.emit(1, "x");
  set.emit(1, "y");
  EXPECT_EQ(calls, 1);
}

TEST(Subscriber, ReentrantEmitsAreQueuedAndDeliveredLastQueuedFirstAfterTheRunningOne) {
  Set set;
  std::vector<std::string> calls;
  Subscription s = set.insert(1, [&](const std::string& p) {
    calls.push_back(p);
    if (p == "outer") {
      // Returns without calling the callback, which is why "outer done" is recorded before either
      // queued payload.
      set.emit(1, "second");
      set.emit(1, "third");
      calls.push_back("outer done");
    }
    return true;
  });
  set.emit(1, "outer");
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "outer done", "third", "second"}));
}

TEST(Subscriber, InactiveCallbacksAreKeptButNotCalled) {
  SubscriberSet<int, std::function<bool()>> set;
  int calls = 0;
  // `sub` must stay in scope to keep the callback registered; `active` is the switch that visits
  // look at.
  auto [sub, active] = set.register_inactive(1, [&] {
    ++calls;
    return true;
  });
  ASSERT_TRUE(set.visit_active(1, [](auto& cb) { return cb(); }).ok());
  EXPECT_EQ(calls, 0);
  // Flipping the flag is enough; the callback is not registered again.
  active->store(true);
  ASSERT_TRUE(set.visit_active(1, [](auto& cb) { return cb(); }).ok());
  EXPECT_EQ(calls, 1);
}

TEST(Subscriber, EmptinessFollowsKeys) {
  Set set;
  EXPECT_TRUE(set.is_empty());
  {
    Subscription s = set.insert(1, [](const std::string&) { return false; });
    EXPECT_FALSE(set.is_empty());
    set.emit(1, "x");
    // The key stays with no callbacks after a delivery dropped them all.
    EXPECT_FALSE(set.is_empty());
  }
  Subscription t = set.insert(2, [](const std::string&) { return true; });
  t.unsubscribe();
  EXPECT_FALSE(set.is_empty());  // key 1 is still there, empty

  // Needs a set of its own, because the empty key 1 would keep the first one from ever being
  // empty.
  Set other;
  Subscription u = other.insert(5, [](const std::string&) { return true; });
  u.unsubscribe();  // the last one of an idle key takes the key with it
  EXPECT_TRUE(other.is_empty());
}

TEST(Subscriber, DroppingAHandleAfterTheSetIsGoneDoesNothing) {
  // Declared outside the block so that the handle outlives the set it came from.
  Subscription s;
  {
    Set set;
    s = set.insert(1, [](const std::string&) { return true; });
  }
  s.unsubscribe();
}

TEST(Subscriber, ASecondThreadWaitsForTheRunningDelivery) {
  Set set;
  // `inside` reports that the slow delivery has begun, and `release` lets it end. Both are shared
  // between threads, so they are atomic.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::vector<std::string> calls;
  std::mutex calls_mutex;
  Subscription s = set.insert(1, [&](const std::string& p) {
    {
      // The lock ends before the wait below. Held any longer, it would keep an overlapping
      // delivery from recording its start, and the overlap would go unseen.
      std::lock_guard<std::mutex> lock(calls_mutex);
      calls.push_back("start " + p);
    }
    if (p == "slow") {
      inside = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.push_back("end " + p);
    return true;
  });
  std::thread slow([&] { set.emit(1, "slow"); });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Started only once the slow delivery is known to be running, so the two emits cannot begin in
  // the other order.
  std::thread fast([&] { set.emit(1, "fast"); });
  // Gives the second thread time to reach its emit. If deliveries could overlap, "start fast"
  // would land before "end slow".
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  release = true;
  slow.join();
  fast.join();
  EXPECT_EQ(calls, (std::vector<std::string>{"start slow", "end slow", "start fast", "end fast"}));
}

}  // namespace subscriber_test
}  // namespace yerl
