// When the application starts itself again to have malloc ask for huge pages, with what, and
// when it fixes malloc's thresholds.
#include "app/platform/HeapTuning.h"

#include <gtest/gtest.h>

namespace platform {
namespace heap_tuning_test {

TEST(HeapTuning, TunablesAskedForOnlyWhenTheyChangeSomething) {
  struct Case {
    const char* what;
    const char* started;
    const char* thp;
    std::optional<std::string> tunables;
  };
  const char* madvise = "always [madvise] never\n";
  const Case cases[] = {
      {"unset, THP where asked", nullptr, madvise, "glibc.malloc.hugetlb=1"},
      {"empty, THP where asked", "", madvise, "glibc.malloc.hugetlb=1"},
      {"others kept", "glibc.malloc.arena_max=2", madvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // Already run again, or the user chose: starting again would not change it, or loop.
      {"already asked", "glibc.malloc.hugetlb=1", madvise, std::nullopt},
      {"user said no", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", madvise, std::nullopt},
      {"THP for all", nullptr, "[always] madvise never\n", std::nullopt},
      {"THP never", nullptr, "always madvise [never]\n", std::nullopt},
      {"no THP file", nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hugePageTunables(c.started, c.thp), c.tunables) << c.what;
}

TEST(HeapTuning, ThresholdsLeftToTheUserWhoNamesThem) {
  EXPECT_TRUE(heapThresholdsOurs(nullptr));
  EXPECT_TRUE(heapThresholdsOurs("glibc.malloc.hugetlb=1"));
  EXPECT_FALSE(heapThresholdsOurs("glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=65536"));
  EXPECT_FALSE(heapThresholdsOurs("glibc.malloc.trim_threshold=0"));
  EXPECT_FALSE(heapThresholdsOurs("glibc.malloc.arena_max=2:glibc.malloc.top_pad=0"));
}

}  // namespace heap_tuning_test
}  // namespace platform
