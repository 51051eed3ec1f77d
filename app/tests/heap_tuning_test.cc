// When the application fixes malloc's thresholds.
#include "app/platform/HeapTuning.h"

#include <gtest/gtest.h>

namespace platform {
namespace heap_tuning_test {

TEST(HeapTuning, ThresholdsLeftToTheUserWhoNamesThem) {
  EXPECT_TRUE(heapThresholdsOurs(nullptr));
  EXPECT_TRUE(heapThresholdsOurs("glibc.malloc.hugetlb=1"));  // the user may still ask for huge pages
  EXPECT_FALSE(heapThresholdsOurs("glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=65536"));
  EXPECT_FALSE(heapThresholdsOurs("glibc.malloc.trim_threshold=0"));
  EXPECT_FALSE(heapThresholdsOurs("glibc.malloc.arena_max=2:glibc.malloc.top_pad=0"));
}

}  // namespace heap_tuning_test
}  // namespace platform
