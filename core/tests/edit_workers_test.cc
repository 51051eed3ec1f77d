#include "core/edit/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace core::edit {
namespace {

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

}  // namespace
}  // namespace core::edit
