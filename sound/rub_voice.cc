/*
 * Makes one rub sample per call of next, which Synth::render calls for each frame. The level eases
 * towards the target first, since it sets the filters, the grain, the flutter and the loudness
 * that follow. Filters, peaks and phase carry over from call to call, so the samples must be made
 * in order.
 */
#include "sound/rub_voice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sound {

namespace {

constexpr std::array<RubVoice::Tool, kRubCount> kTools = {{
    {700, 900, 0.8f, 1.2f, 0, 0, 0.13f},  // pencil
    {500, 600, 0, 0, 0, 0, 0.13f},        // gel pen
    {650, 800, 0.6f, 0.9f, 0, 0, 0.12f},  // stencil
    {550, 700, 0, 0, 0, 0, 0.13f},        // highlighter
    {260, 380, 0, 0, 12, 18, 0.19f},      // eraser
}};

// A noise follower's output mapped to 0…1 by its slowly falling peak.
float normalised(float r, float& peak) {
  // The peak is never below |r|, so the result stays in 0…1: r = -0.15 at a peak of 0.3 gives
  // about 0.25.
  peak = std::max(std::fabs(r), 0.9999f * peak);
  return r * 0.5f / peak + 0.5f;
}

}  // namespace

RubVoice::RubVoice(double sample_rate)
    : rate_(static_cast<float>(sample_rate)),
      tool_(kTools[0]),
      attack_(1 - std::exp(-1 / (0.03f * rate_))),
      release_(1 - std::exp(-1 / (0.12f * rate_))) {
  slow_.low_pass(8, rate_, 1.414f);
  fast_.low_pass(30, rate_, 1.414f);
}

float RubVoice::next(uint8_t kind, float target, float tone) {
  if (kind > kRubCount) kind = 0;
  if (kind != 0 && kind != kind_) {
    kind_ = kind;
    tool_ = kTools[kind - 1];
    // Sets the filters for the new tool on this sample, not up to 31 samples later.
    counter_ = 0;
  }
  smoothed_ += (target - smoothed_) * (target > smoothed_ ? attack_ : release_);
  if (target == 0 && smoothed_ < 0.0005f) {
    // The easing alone would only creep towards zero; an exact 0 lets render skip the rub's
    // panning.
    smoothed_ = 0;
    return 0;
  }
  if (counter_ == 0) {
    body_cutoff_ = std::min((1 - 0.4f * tone) * (tool_.base + tool_.span * smoothed_), 0.45f * rate_);
    body1_.low_pass(body_cutoff_, rate_, 1.414f);
    body2_.low_pass(body_cutoff_, rate_, 1.414f);
    grain_centre_ = std::min(1200 + 600 * smoothed_, 0.45f * rate_);
    grain_.band_pass(grain_centre_, rate_, 1.4f);
  }
  counter_ = (counter_ + 1) % 32;

  float m = 2.5f * body2_.run(body1_.run(noise()));
  if (tool_.grain > 0) {
    const float q = normalised(fast_.run(noise()), fast_peak_);
    const float w = grain_.run(noise());
    m += (1 - 0.6f * tone) * (tool_.grain + tool_.grain_slope * smoothed_) * (q * q) * w;
  }
  if (tool_.flutter > 0) {
    flutter_phase_ += (tool_.flutter + tool_.flutter_slope * smoothed_) / rate_;
    if (flutter_phase_ > 1) flutter_phase_ -= 1;
    m *= 0.75f + 0.25f * std::sin(2 * std::numbers::pi_v<float> * flutter_phase_);
  }
  const float wobble = 0.8f + 0.2f * normalised(slow_.run(noise()), slow_peak_);
  return (1 + 0.3f * tone) * tool_.gain * wobble * m * smoothed_;
}

}  // namespace sound
