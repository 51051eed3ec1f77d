#include "app/platform/HeapPages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {

std::optional<std::string> hugePageTunables(const char* started, std::string_view thpSetting) {
  if (thpSetting.find("[madvise]") == std::string_view::npos) return std::nullopt;
  const std::string_view given = started ? started : "";
  if (given.find("glibc.malloc.hugetlb=") != std::string_view::npos) return std::nullopt;
  std::string value(given);
  if (!value.empty()) value += ':';
  return value + "glibc.malloc.hugetlb=1";
}

void useHugePageHeap(char** argv) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitiser's allocator takes the place of glibc's, which the tunable is for.
  (void)argv;
#else
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string setting{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const char* started = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> before = started ? std::optional<std::string>(started) : std::nullopt;
  auto tunables = hugePageTunables(started, setting);
  if (!tunables || !argv || !argv[0]) return;
  setenv("GLIBC_TUNABLES", tunables->c_str(), 1);
  execv("/proc/self/exe", argv);
  // Not run again: go on as started.
  if (before)
    setenv("GLIBC_TUNABLES", before->c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
#endif
}

}  // namespace platform
