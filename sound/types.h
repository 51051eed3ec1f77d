// The vocabulary of every caller of the sound system. The order of each enumeration is its
// ordinal across the service interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sound {

enum class SoundEffect : uint8_t { open, close, tap, tick, tear, swish, thunk, saved, peel };
enum class SoundPack : uint8_t { musical, chiptune };
enum class SoundRub : uint8_t { pencil, gelPen, stencil, highlighter, eraser };

inline constexpr size_t kEffectCount = 9;
inline constexpr size_t kPackCount = 2;
inline constexpr size_t kRubCount = 5;

// Everything sounds at this rate.
inline constexpr double kSampleRate = 44100;

// The 32-bit xorshift behind every random choice of the sound system; a state of 0 would stay 0.
struct XorShift {
  uint32_t x;

  uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  // Uniform in [0, 1), from the top 24 bits of the next state.
  float unit() { return static_cast<float>(next() >> 8) * 0x1p-24f; }
  // Uniform in [-1, 1).
  float signed_unit() { return unit() * 2 - 1; }
};

// A biquad in transposed direct form II. It starts as a pass-through; setting coefficients keeps
// its state, so a filter can follow a moving frequency without a click.
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float s1 = 0, s2 = 0;

  // α = sin ω / `q` with ω = 2π × `frequency` / `rate`.
  void low_pass(float frequency, float rate, float q);
  void band_pass(float frequency, float rate, float q);

  float run(float x) {
    const float y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

}  // namespace sound
