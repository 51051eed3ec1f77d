/*
 * Computes the coefficients that `Biquad::run` applies, each divided by `a0` so that `run` needs
 * no such term.
 */
#include "sound/types.h"

#include <cmath>
#include <numbers>

namespace sound {

void Biquad::low_pass(float frequency, float rate, float q) {
  const float w = 2 * std::numbers::pi_v<float> * frequency / rate;
  const float c = std::cos(w);
  const float alpha = std::sin(w) / q;
  const float a0 = 1 + alpha;
  // The gain at 0 Hz is 1: the b terms and 1 + a1 + a2 sum alike.
  b0 = (1 - c) / 2 / a0;
  b1 = (1 - c) / a0;
  b2 = b0;
  a1 = -2 * c / a0;
  a2 = (1 - alpha) / a0;
}

void Biquad::band_pass(float frequency, float rate, float q) {
  const float w = 2 * std::numbers::pi_v<float> * frequency / rate;
  const float alpha = std::sin(w) / q;
  const float a0 = 1 + alpha;
  // The gain at `frequency` itself is 1, whatever `q` is.
  b0 = alpha / a0;
  b1 = 0;
  b2 = -alpha / a0;
  a1 = -2 * std::cos(w) / a0;
  a2 = (1 - alpha) / a0;
}

}  // namespace sound
