/*
 * Checks how calls report trouble as values: text is read as an id or refused with a message, an
 * exception thrown inside enter comes back as a failed result, and a CallLock that has seen a
 * fault either carries on or refuses further calls.
 */
#include "service/frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace service {
namespace frame_test {

TEST(FrameTest, ReadsIdsOrSaysTheyAreNone) {
  auto id = read_id("0f3c2a1e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->to_string(), "0F3C2A1E-5B6D-4E7F-8A9B-0C1D2E3F4A5B");
  // The last text is the id above with its final digit removed, so a near miss is refused too.
  for (const char* text : {"", "sheet", "0f3c2a1e-5b6d-4e7f-8a9b-0c1d2e3f4a5"}) {
    auto none = read_id(text);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, std::string(text) + " isn't an id");
  }
  EXPECT_EQ(failed(core::DocError::document("")).message, "the document: ");
}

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
  // Throws on the run that brings state to 1 and succeeds after that, so state also counts how
  // often the step ran.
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

}  // namespace frame_test
}  // namespace service
