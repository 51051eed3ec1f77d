/*
 * Compares the ChaCha12 generator with a known keystream, then checks its buffering and its
 * streams. All but the tree generator comparison use the same key of bytes 0 to 31, so outputs can
 * be checked word by word.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/tree/chacha12.h"

namespace yerl {
namespace chacha_test {

// The published vector (data/chacha12.md): key 00..1f, stream 0, blocks 0 to 3, 256 bytes.
std::string published_keystream() {
  return "f231f9ffd17ac65e4405f325d7e940aa4913601fc2be46bce9c3cac3d91a1a36"
         "5940b308c2857c9f29d6e2548528d49a612b1b0ae6765d16e585aefb46368879"
         "6cfa9aa0833b72e0db5c15523dd18346358e0ceb2e1b6448049d30327eee8516"
         "22c65ea358aab7d50d49d2d9151bebc0d9d4261f48cc6c657f8a2b3ce7e08f88"
         "fe769153ca48a6f44c778ee379c8783d035da5d9969d22db0209962b74d41715"
         "b335ddd9bc9c6d374448c3be176d97871118fef03017bf1702201e35cccdf041"
         "45678a22ab58e907ab41780ba4675d0750688c7c3b06579e180c27629b33827b"
         "e633b89bd5039035393a9866cbb09f00135c36fa5794f5457938255a2166624b";
}

std::array<uint8_t, 32> counting_key() {
  std::array<uint8_t, 32> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

TEST(ChaCha12, MatchesPublishedKeystream) {
  const std::string hex = published_keystream();
  ASSERT_EQ(hex.size(), 512u);
  ChaCha12Rng rng(counting_key(), 0);
  std::string got;
  for (int i = 0; i < 64; ++i) {
    uint32_t w = rng.next_u32();
    char buf[9];
    // Writes the low byte first, since the keystream is a byte sequence and words are read from it
    // little-endian. Each call writes two digits and a terminator, which the next call overwrites.
    for (int b = 0; b < 4; ++b) std::snprintf(buf + 2 * b, 3, "%02x", (w >> (8 * b)) & 0xff);
    got += buf;
  }
  EXPECT_EQ(got, hex);
}

TEST(ChaCha12, RefillsAfterSixtyFourWordsAndContinuesTheStream) {
  ChaCha12Rng rng(counting_key(), 0);
  // A new generator reports its buffer as used up, so the first draw fills it. After 64 draws it
  // is used up again, and the refill waits for the next draw.
  EXPECT_EQ(rng.position(), ChaCha12Rng::kBufferWords);
  for (int i = 0; i < 64; ++i) rng.next_u32();
  EXPECT_EQ(rng.position(), 64u);
  // The 65th word is the first word of block 4.
  std::array<uint32_t, 8> key{};
  // Packs the same key bytes into little-endian words: i = 1 takes bytes 4 to 7 and gives
  // 0x07060504. Four blocks of 16 words make up the first 64 draws.
  for (size_t i = 0; i < 8; ++i)
    key[i] = static_cast<uint32_t>(4 * i) | (4 * i + 1) << 8 | (4 * i + 2) << 16 | (4 * i + 3) << 24;
  EXPECT_EQ(rng.next_u32(), ChaCha12Rng::block(key, 4, 0)[0]);
  EXPECT_EQ(rng.position(), 1u);
}

TEST(ChaCha12, EveryTreeGeneratorDrawsTheSameWordsAndStreamsDiffer) {
  ChaCha12Rng a = ChaCha12Rng::for_tree(), b = ChaCha12Rng::for_tree();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next_u32(), b.next_u32());
  ChaCha12Rng s0(counting_key(), 0), s1(counting_key(), 1);
  EXPECT_NE(s0.next_u32(), s1.next_u32());
}

}  // namespace chacha_test
}  // namespace yerl
