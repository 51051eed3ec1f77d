// RubVoice: the continuous sound of a drawing tool on paper, one sample at a time on the audio
// thread. Filtered noise grows brighter and louder with the drag speed; the pencil and the stencil
// add a grainy crackle, the eraser a flutter. It allocates nothing and takes no lock.
#pragma once

#include <cstdint>

#include "sound/types.h"

namespace sound {

class RubVoice {
 public:
  explicit RubVoice(double sample_rate);

  // One sample for rub kind `kind` (the tool's ordinal + 1; 0 lets the last tool fade out) moving
  // towards `target` (0…1) with brightness lowered by `tone` (0…1).
  float next(uint8_t kind, float target, float tone);

  // The level the voice has reached on its way to the target.
  float smoothed() const { return smoothed_; }
  // Where the body's low-pass and the grain's band-pass were last set, in Hz.
  float body_cutoff() const { return body_cutoff_; }
  float grain_centre() const { return grain_centre_; }

  struct Tool {
    float base, span;              // body cutoff at no level, and what full level adds (Hz)
    float grain, grain_slope;      // crackle at no level, and what full level adds
    float flutter, flutter_slope;  // flutter rate at no level, and what full level adds (Hz)
    float gain;
  };

 private:
  float noise() { return rng_.signed_unit(); }

  float rate_;
  XorShift rng_{0x2545F491u};
  Tool tool_;
  uint8_t kind_ = 0;  // the tool whose colour sounds; 0 before the first
  float smoothed_ = 0;
  float attack_;          // per-sample approach while rising (30 ms)
  float release_;         // and while falling (120 ms)
  uint32_t counter_ = 0;  // samples until the level-following filters are set again, modulo 32
  Biquad body1_, body2_, grain_;
  Biquad slow_, fast_;  // 8 Hz and 30 Hz low-passes of noise: the wobble and the grain's bursts
  float slow_peak_ = 0.3f, fast_peak_ = 0.3f;  // slowly falling peaks that normalise them
  float flutter_phase_ = 0;
  float body_cutoff_ = 0, grain_centre_ = 0;
};

}  // namespace sound
