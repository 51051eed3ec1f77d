#include "app/platform/HeapTuning.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace platform {

bool heapThresholdsOurs(const char* tunables) {
  const std::string_view given = tunables ? tunables : "";
  return given.find("glibc.malloc.mmap_threshold=") == std::string_view::npos &&
         given.find("glibc.malloc.trim_threshold=") == std::string_view::npos &&
         given.find("glibc.malloc.top_pad=") == std::string_view::npos;
}

void tuneHeap() {
  // Huge pages for the heap are not asked for: each 2 MB page touched stays whole, which held some
  // 28 MiB more on an empty workspace and 44 MiB more on a sheet of 5,000 strokes.
  if (!heapThresholdsOurs(std::getenv("GLIBC_TUNABLES"))) return;
  // Fixed, as the adaptive ones start low: a sheet's big arrays come from heap used before, and up
  // to 16 MB freed at its top stays for the next edit (of 4/32 MB and 32/64 MB the latter was best).
  // A thread's heap gives back its top only past this threshold, and malloc_trim never does: at 64
  // MB, over its heap's whole size, the pages a handwriting reading used stayed with its thread.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // A thread's heap starts this big (a first paste touched some 2,000 fresh 4 KB pages there, a few
  // hundred with this); only touched pages take memory.
  mallopt(M_TOP_PAD, 8 << 20);
}

}  // namespace platform
