#include "core/edit/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace core::edit {
namespace edit_workers_test {

std::vector<std::function<void()>> counting(std::vector<std::atomic<int>>& runs) {
  std::vector<std::function<void()>> jobs;
  for (size_t k = 0; k < runs.size(); ++k) jobs.emplace_back([&runs, k] { ++runs[k]; });
  return jobs;
}

TEST(WorkersTest, EveryJobRunsOnceWhileOtherCallersShareTheThreads) {
  // Callers on several threads at once, and one calling again from within a job, each find every
  // job of theirs run exactly once by the time their call returns.
  constexpr int kCallers = 4;
  std::vector<std::vector<std::atomic<int>>> runs;
  for (int c = 0; c < kCallers; ++c) runs.emplace_back(50);
  std::vector<std::atomic<int>> nested(9);
  std::atomic<int> nestedDone{0};
  {
    std::vector<std::jthread> callers;
    for (int c = 0; c < kCallers; ++c)
      callers.emplace_back([&, c] {
        for (int round = 0; round < 20; ++round) {
          std::vector<std::function<void()>> jobs = counting(runs[static_cast<size_t>(c)]);
          if (c == 0 && round == 0)
            jobs.emplace_back([&] {
              run_together(counting(nested));
              nestedDone = nested[8].load();
            });
          run_together(jobs);
          for (const auto& r : runs[static_cast<size_t>(c)]) ASSERT_EQ(r.load(), round + 1);
        }
      });
  }
  EXPECT_EQ(nestedDone.load(), 1);
  for (const auto& r : nested) EXPECT_EQ(r.load(), 1);
  EXPECT_GE(usable_processors(), 1u);
}

TEST(WorkersTest, AThrownJobIsThrownToTheCallerOnceTheRestRan) {
  std::vector<std::atomic<int>> runs(20);
  std::vector<std::function<void()>> jobs = counting(runs);
  jobs.insert(jobs.begin() + 3, [] { throw std::runtime_error("unreadable"); });
  EXPECT_THROW(run_together(jobs), std::runtime_error);
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  run_together({});  // nothing to run
}

TEST(WorkersTest, AJobStartedOnALaneGivesItsValueOrWhatItThrew) {
  Lane lane;
  // It goes on while the caller does: the caller sees it begin before asking for it.
  std::promise<void> begun, go;
  Later<int> answer = lane.start([&, going = go.get_future()]() mutable {
    begun.set_value();
    going.wait();
    return 42;
  });
  ASSERT_EQ(begun.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  go.set_value();
  EXPECT_EQ(answer.get(), 42);
  EXPECT_FALSE(answer.valid());

  // What it holds may only move, and goes once it ran.
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watched = held;
  Later<int> moved =
      lane.start([own = std::make_unique<std::shared_ptr<int>>(std::move(held))] { return **own; });
  EXPECT_EQ(moved.get(), 7);
  EXPECT_TRUE(watched.expired());

  Later<void> refused = lane.start([] { throw std::runtime_error("refused"); });
  EXPECT_THROW(refused.get(), std::runtime_error);
}

TEST(WorkersTest, WaitingForAJobNotBegunRunsItThere) {
  // The lane's thread busy: a job queued behind is run by the thread waiting for it, and a handle
  // dropped or assigned over waits for its job; nothing hangs.
  Lane lane;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Later<void> busy = lane.start([released] { released.wait(); });

  const std::thread::id here = std::this_thread::get_id();
  Later<std::thread::id> queued = lane.start([] { return std::this_thread::get_id(); });
  EXPECT_EQ(queued.get(), here);

  int ran = 0;
  {
    Later<void> dropped = lane.start([&ran] { ++ran; });
  }
  Later<void> over = lane.start([&ran] { ++ran; });
  over = lane.start([&ran] { ++ran; });
  EXPECT_EQ(ran, 2);
  release.set_value();
  over = {};
  EXPECT_EQ(ran, 3);
  busy.get();
  // A lane dropped with jobs still queued: their handles run them.
  Later<int> left;
  {
    Lane gone;
    std::promise<void> hold;
    Later<void> holding = gone.start([held = hold.get_future()]() mutable { held.wait(); });
    left = gone.start([] { return 5; });
    hold.set_value();
  }
  EXPECT_EQ(left.get(), 5);
}

}  // namespace edit_workers_test
}  // namespace core::edit
