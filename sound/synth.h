// The synthesis of the sound effects: six variants of each of the nine effects of a pack, as
// float samples at 44 100 a second. Every variant draws from a random stream with its own fixed
// seed, so a pack comes out the same on every run and every machine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sound/types.h"

namespace sound::synth {

inline constexpr int kVariants = 6;

using Buffer = std::vector<float>;
// Per effect ordinal, the variants' samples.
using FloatPack = std::array<std::vector<Buffer>, kEffectCount>;

// One resonance of a struck note.
struct Mode {
  float frequency;  // Hz
  float amplitude;
  float decay;  // s
};
using Modes = std::array<Mode, 3>;

// The pentatonic pitch `k` (0…14) in Hz.
float pitch(int k);

// Every effect of `pack`, each variant finished: trimmed after its tail, scaled to the effect's
// peak level and faded out over its last 30 ms.
FloatPack build_pack(SoundPack pack);

// Trims the quiet after the sound, scales the peak to `level` and fades out the last 30 ms. A
// buffer without a sound is left as it is.
void finish(Buffer& buffer, float level);

// Adds one chiptune note: a triangle mixed with a pulse of width `duty`, gliding by the factor
// `glide` over its duration, through a low-pass, under a percussive envelope.
void chip_note(Buffer& buffer, float start, float frequency, float duration, float duty, float mix,
               float glide, float gain);

// Adds one struck note: three decaying resonators driven by a half-sine pulse of `strike_time`.
void strike(Buffer& buffer, const Modes& modes, float start, float strike_time, float gain);

// Adds noise from `random` through a band-pass that sweeps from `low` up towards `high` and back,
// from sample 0 for `duration` seconds.
void noise_sweep(Buffer& buffer, XorShift& random, float duration, float low, float high, float gain);

}  // namespace sound::synth
