/*
 * Turns a key, a block counter and a stream id into a reproducible sequence of 32-bit words.
 * next_u32 reads from a buffer and calls refill once it is used up; refill runs the stateless
 * block function on consecutive counter values. Changing the order in which words are made or
 * handed out changes all keys drawn from them.
 */
#include "engine/tree/chacha12.h"

namespace yerl {

namespace {

// n must lie between 1 and 31, as a shift by 32 would be undefined; the callers use 16, 12, 8 and
// 7.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Each line uses the result of the one before, so the order is fixed. Additions wrap modulo 2^32,
// as ChaCha requires.
inline void quarter(std::array<uint32_t, 16>& s, int a, int b, int c, int d) {
  s[a] += s[b];
  s[d] = rotl(s[d] ^ s[a], 16);
  s[c] += s[d];
  s[b] = rotl(s[b] ^ s[c], 12);
  s[a] += s[b];
  s[d] = rotl(s[d] ^ s[a], 8);
  s[c] += s[d];
  s[b] = rotl(s[b] ^ s[c], 7);
}

// Fixed for every tree state: any constant serves as long as all replicas share it.
constexpr std::array<uint8_t, 32> kTreeSeed = {
    0x76, 0x6f, 0x76, 0x61, 0x64, 0x61, 0x76, 0x61, 0x72, 0x65, 0x2d, 0x74, 0x72, 0x65, 0x65, 0x2d,
    0x6a, 0x69, 0x74, 0x74, 0x65, 0x72, 0x2d, 0x73, 0x65, 0x65, 0x64, 0x2d, 0x30, 0x30, 0x30, 0x31};

}  // namespace

ChaCha12Rng::ChaCha12Rng(const std::array<uint8_t, 32>& seed, uint64_t stream) : stream_(stream) {
  for (size_t i = 0; i < 8; ++i) {
    // Assembles little-endian words byte by byte, whatever the host's byte order: 01 02 03 04
    // becomes 0x04030201.
    key_[i] = uint32_t{seed[4 * i]} | uint32_t{seed[4 * i + 1]} << 8 | uint32_t{seed[4 * i + 2]} << 16 |
              uint32_t{seed[4 * i + 3]} << 24;
  }
}

ChaCha12Rng ChaCha12Rng::for_tree() { return ChaCha12Rng(kTreeSeed, 0); }

std::array<uint32_t, 16> ChaCha12Rng::block(const std::array<uint32_t, 8>& key, uint64_t counter,
                                            uint64_t stream) {
  std::array<uint32_t, 16> in = {0x61707865,
                                 0x3320646e,
                                 0x79622d32,
                                 0x6b206574,
                                 key[0],
                                 key[1],
                                 key[2],
                                 key[3],
                                 key[4],
                                 key[5],
                                 key[6],
                                 key[7],
                                 static_cast<uint32_t>(counter),
                                 static_cast<uint32_t>(counter >> 32),
                                 static_cast<uint32_t>(stream),
                                 static_cast<uint32_t>(stream >> 32)};
  std::array<uint32_t, 16> s = in;
  // One pass is two rounds, four column quarters and then four diagonal ones, so six passes make
  // the 12 rounds.
  for (int round = 0; round < 12; round += 2) {
    quarter(s, 0, 4, 8, 12);
    quarter(s, 1, 5, 9, 13);
    quarter(s, 2, 6, 10, 14);
    quarter(s, 3, 7, 11, 15);
    quarter(s, 0, 5, 10, 15);
    quarter(s, 1, 6, 11, 12);
    quarter(s, 2, 7, 8, 13);
    quarter(s, 3, 4, 9, 14);
  }
  // Adding the input back keeps the block from being undone by running the rounds in reverse.
  for (size_t i = 0; i < 16; ++i) s[i] += in[i];
  return s;
}

void ChaCha12Rng::refill() {
  for (size_t b = 0; b < kBufferWords / 16; ++b) {
    // The counter carries on across refills: the first uses blocks 0 to 3, the second 4 to 7.
    const std::array<uint32_t, 16> words = block(key_, counter_++, stream_);
    for (size_t i = 0; i < 16; ++i) buf_[b * 16 + i] = words[i];
  }
  pos_ = 0;
}

uint32_t ChaCha12Rng::next_u32() {
  if (pos_ >= kBufferWords) refill();
  return buf_[pos_++];
}

}  // namespace yerl
