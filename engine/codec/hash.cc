#include "engine/codec/hash.h"

#include <cstring>

namespace yerl {

namespace {

// The 128-bit product of a and b with its halves folded together.
uint64_t folded_multiply(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr uint64_t kSeed1 = 0x13198a2e03707344ull;
constexpr uint64_t kSeed2 = 0xa4093822299f31d0ull;

}  // namespace

void Hasher::write_bytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t acc = kSeed1 ^ size;
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    acc = folded_multiply(load64(p + i) ^ acc, load64(p + i + 8) ^ kSeed2);
  }
  if (i < size) {
    unsigned char tail[16] = {};
    std::memcpy(tail, p + i, size - i);
    acc = folded_multiply(load64(tail) ^ acc, load64(tail + 8) ^ kSeed2);
  }
  write_u64(acc);
}

}  // namespace yerl
