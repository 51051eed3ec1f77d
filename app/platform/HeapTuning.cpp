#include "app/platform/HeapTuning.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

bool heapThresholdsOurs(const char* tunables) {
  const std::string_view given = tunables ? tunables : "";
  return given.find("glibc.malloc.mmap_threshold=") == std::string_view::npos &&
         given.find("glibc.malloc.trim_threshold=") == std::string_view::npos &&
         given.find("glibc.malloc.top_pad=") == std::string_view::npos;
}

void tuneHeap(char** argv) {
  // Also under the address sanitiser, whose allocator ignores all this: the tests then start the
  // application as users do.
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string setting{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const char* started = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> before = started ? std::optional<std::string>(started) : std::nullopt;
  // A glibc that dropped the tunable from the environment would otherwise have us start again
  // and again; our own mark says this run is the second, and is not handed on to children.
  constexpr const char* kRestarted = "VOVADAVARE_HEAP_RESTARTED";
  const bool restarted = std::getenv(kRestarted) != nullptr;
  unsetenv(kRestarted);
  if (auto tunables = hugePageTunables(started, setting); tunables && !restarted && argv && argv[0]) {
    setenv("GLIBC_TUNABLES", tunables->c_str(), 1);
    setenv(kRestarted, "1", 1);
    // By its own path, not /proc/self/exe, or the process would go by the name "exe".
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    execv(error || self.empty() ? "/proc/self/exe" : self.c_str(), argv);
    // Not run again: go on as started.
    unsetenv(kRestarted);
    if (before)
      setenv("GLIBC_TUNABLES", before->c_str(), 1);
    else
      unsetenv("GLIBC_TUNABLES");
  }
  if (!heapThresholdsOurs(before ? before->c_str() : nullptr)) return;
  // Fixed, as the adaptive ones start low: a sheet's big arrays come from heap used before, and up
  // to 64 MB freed at its top stays for the next edit (measured best of 4/32 MB and 32/64 MB).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // A thread's heap starts this big, so what the pool threads first allocate lands in huge pages
  // (a first paste touched some 2,000 fresh 4 KB pages there, a few hundred with this); only
  // touched pages take memory.
  mallopt(M_TOP_PAD, 8 << 20);
}

}  // namespace platform
