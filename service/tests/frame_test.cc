#include "service/frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace service {
namespace {

TEST(FrameTest, FaultsBecomeUnexpectedFailures) {
  auto fine = enter([] { return 7; });
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(*fine, 7);
  auto fault = enter([]() -> int { throw std::logic_error("kept keys rise"); });
  ASSERT_FALSE(fault.ok());
  EXPECT_EQ(fault.error().what, "kept keys rise");
}

TEST(FrameTest, PoisonedLockRefusesOrGoesOn) {
  int state = 0;
  auto step = [&state] {
    ++state;
    if (state == 1) throw std::runtime_error("half done");
    return state;
  };

  CallLock lenient(CallLock::Poisoning::Ignore);
  EXPECT_FALSE(lenient.run(step).ok());
  auto later = lenient.run(step);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, 2);  // goes on from the state the fault left
  EXPECT_TRUE(lenient.poisoned());

  state = 0;
  CallLock strict(CallLock::Poisoning::Refuse);
  EXPECT_FALSE(strict.run(step).ok());
  EXPECT_FALSE(strict.run(step).ok());
  EXPECT_EQ(state, 1);  // the later call never ran
}

}  // namespace
}  // namespace service
