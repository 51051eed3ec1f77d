#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/random.h"
#include "core/uuid.h"

namespace core {
namespace random_test {

bool broken_source(uint8_t* out, size_t n) {
  std::memset(out, 0, n);
  return false;
}

// Puts a source in place for one test and the system source back after it.
class RandomSourceTest : public ::testing::Test {
 protected:
  void TearDown() override { set_random_source(nullptr); }
};

TEST_F(RandomSourceTest, SystemSourceFillsLongRequestsInPieces) {
  // Longer than one 256-byte piece of the system call, so the pieces must join up.
  std::array<uint8_t, 1000> a{}, b{};
  ASSERT_TRUE(fill_random(a.data(), a.size()));
  ASSERT_TRUE(fill_random(b.data(), b.size()));
  EXPECT_NE(a, b);
  // A tail that stayed zero would show as a run of zeros at the end.
  size_t zeros = 0;
  for (size_t i = a.size() - 64; i < a.size(); ++i) zeros += a[i] == 0;
  EXPECT_LT(zeros, 8u);
}

TEST_F(RandomSourceTest, FailingSourceIsReportedNotZeroFilled) {
  set_random_source(broken_source);
  std::array<uint8_t, 12> nonce{};
  EXPECT_FALSE(fill_random(nonce.data(), nonce.size()));
  EXPECT_EQ(set_random_source(nullptr), &broken_source);
  EXPECT_TRUE(fill_random(nonce.data(), nonce.size()));
}

TEST_F(RandomSourceTest, RandomIdStopsRatherThanBeGuessable) {
  EXPECT_DEATH(
      {
        set_random_source(broken_source);
        (void)Uuid::random();
      },
      "random source failed");
}

}  // namespace random_test
}  // namespace core
