// ChaCha12Rng: the word generator behind the tree's jittered order keys. It runs the ChaCha block
// function with 12 rounds (a 32-byte key, a 64-bit block counter and a 64-bit stream id) and
// hands out its keystream as 32-bit little-endian words, 64 at a time (four blocks per refill).
// Every tree state seeds it the same way, so the words drawn depend only on how many were drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace yerl {

class ChaCha12Rng {
 public:
  static constexpr size_t kBufferWords = 64;

  // Starts at block 0 of the stream with an empty buffer, so the first draw refills.
  ChaCha12Rng(const std::array<uint8_t, 32>& seed, uint64_t stream);
  // The fixed seed every tree state uses, stream 0.
  static ChaCha12Rng for_tree();

  uint32_t next_u32();
  // Read position in the buffer; kBufferWords when the next draw refills.
  size_t position() const { return pos_; }

  // One 16-word keystream block for the given key words, block counter and stream.
  static std::array<uint32_t, 16> block(const std::array<uint32_t, 8>& key, uint64_t counter,
                                        uint64_t stream);

 private:
  void refill();

  std::array<uint32_t, 8> key_{};
  uint64_t counter_ = 0;  // the next block to generate
  uint64_t stream_ = 0;
  std::array<uint32_t, kBufferWords> buf_{};
  size_t pos_ = kBufferWords;
};

}  // namespace yerl
