// The most heap bytes a piece of work held at once, counted through the address sanitiser's
// hooks; only in a sanitised build (HEAP_SUPPORT_COUNTS), where the tests run.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define HEAP_SUPPORT_COUNTS 1
#endif
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace core::heap_support {

#if defined(HEAP_SUPPORT_COUNTS)
// Counts from begin() to end(), on every thread; the most above where it began.
struct HeldBytes {
  static inline std::atomic<bool> counting{false};
  static inline std::atomic<int64_t> now{0}, most{0};
  static void made(const volatile void*, size_t size) {
    if (!counting) return;
    const int64_t held = now += int64_t(size);
    for (int64_t was = most; held > was && !most.compare_exchange_weak(was, held);) {
    }
  }
  static void freed(const volatile void* at) {
    if (counting) now -= int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(at)));
  }
  static void begin() {
    [[maybe_unused]] static const int installed = __sanitizer_install_malloc_and_free_hooks(made, freed);
    now = most = 0;
    counting = true;
  }
  static size_t end() {
    counting = false;
    return size_t(std::max<int64_t>(most, 0));
  }
};
#endif

}  // namespace core::heap_support
