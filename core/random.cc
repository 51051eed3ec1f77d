#include "core/random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace core {

namespace {

// getrandom answers whole requests of up to 256 bytes once the pool is ready, so no piece comes
// back short or is cut by a signal.
bool system_random(uint8_t* out, size_t n) {
  while (n > 0) {
    const size_t piece = std::min<size_t>(n, 256);
    const ssize_t got = getrandom(out, piece, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No getrandom (ENOSYS on an old kernel): OpenSSL draws from the same system source.
      return RAND_bytes(out, static_cast<int>(n)) == 1;
    }
    out += got, n -= static_cast<size_t>(got);
  }
  return true;
}

std::atomic<RandomSource> source{nullptr};

}  // namespace

bool fill_random(uint8_t* out, size_t n) {
  const RandomSource chosen = source.load(std::memory_order_acquire);
  return chosen ? chosen(out, n) : system_random(out, n);
}

RandomSource set_random_source(RandomSource replacement) {
  return source.exchange(replacement, std::memory_order_acq_rel);
}

}  // namespace core
