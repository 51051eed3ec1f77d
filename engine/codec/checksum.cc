/*
 * Computes the two digests a blob may carry and compares the one its mode calls for with the
 * stored field. The xxHash32 comes from the xxhash library, while MD5 is worked out here: md5 cuts
 * the input into 64-byte blocks, pads the end, and md5_block folds each block into four state
 * words. The blocks must be folded in input order, since each starts from the state the last one
 * left.
 */
#include "engine/codec/checksum.h"

#include <xxhash.h>

#include <cstring>

#include "engine/base/error.h"

namespace yerl {

uint32_t xxhash32(ByteSpan bytes, uint32_t seed) { return XXH32(bytes.data(), bytes.size(), seed); }

namespace {

// Rotation counts by step, one row for each round of 16. They lie between 4 and 23, so neither
// shift in rotl reaches 32, which would be undefined.
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t rotl(uint32_t x, uint32_t c) { return (x << c) | (x >> (32 - c)); }

void md5_block(uint32_t state[4], const uint8_t* block) {
  uint32_t m[16];
  // Words are put together byte by byte, low byte first, so the host's byte order and the block's
  // alignment do not matter.
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d), g = i;
    } else if (i < 32) {
      // The multipliers 5, 3 and 7 are odd, so each later round visits all 16 words once in
      // another order: here steps 16, 17 and 18 take words 1, 6 and 11.
      f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d, g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d), g = (7 * i) % 16;
    }
    // The old d is saved because the shuffle overwrites it; a is assigned last because the line
    // for b still needs its old value.
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

}  // namespace

std::array<uint8_t, 16> md5(ByteSpan bytes) {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  size_t i = 0;
  for (; i + 64 <= bytes.size(); i += 64) md5_block(state, bytes.data() + i);
  // The tail, the 0x80 marker, zero padding and the bit length fill one or two last blocks.
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - i;
  if (rest != 0) std::memcpy(tail, bytes.data() + i, rest);
  tail[rest] = 0x80;
  // The marker and the length need 9 bytes: 55 left over make exactly 64, while 56 would make 65
  // and need a second block.
  const size_t tail_len = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int k = 0; k < 8; ++k)
    tail[tail_len - 8 + static_cast<size_t>(k)] = static_cast<uint8_t>(bits >> (8 * k));
  for (size_t off = 0; off < tail_len; off += 64) md5_block(state, tail + off);
  std::array<uint8_t, 16> digest;
  for (int w = 0; w < 4; ++w) {
    // Low byte first again: a word 0x67452301 is stored as 01 23 45 67.
    for (int k = 0; k < 4; ++k)
      digest[static_cast<size_t>(w * 4 + k)] = static_cast<uint8_t>(state[w] >> (8 * k));
  }
  return digest;
}

vova::Result<void, YerlError> check_blob_checksum(uint16_t mode, ByteSpan field, ByteSpan covered) {
  // Checked first because the code below indexes up to field[15] and compares sixteen bytes.
  if (field.size() != 16) return vova::err(YerlError::DecodeChecksumMismatchError{});
  if (mode == 3 || mode == 4) {
    const uint32_t stored = uint32_t(field[12]) | uint32_t(field[13]) << 8 | uint32_t(field[14]) << 16 |
                            uint32_t(field[15]) << 24;
    // Passes no seed and so relies on the default kFormatSeed.
    if (xxhash32(covered) != stored) return vova::err(YerlError::DecodeChecksumMismatchError{});
    return {};
  }
  if (mode == 1 || mode == 2) {
    const std::array<uint8_t, 16> digest = md5(covered);
    if (!std::equal(digest.begin(), digest.end(), field.begin())) {
      return vova::err(YerlError::DecodeChecksumMismatchError{});
    }
    return {};
  }
  return vova::err(YerlError::decode_error("Invalid import mode `Auto` in encoded blob"));
}

}  // namespace yerl
