#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace sound {
namespace mixer_test {

// Clips of one repeated sample value, so a voice adds a known constant to the mix.
struct ConstantClips {
  std::vector<std::vector<int16_t>> clips;

  Trigger make(int16_t value, size_t length, float gain, float pan = 0) {
    clips.emplace_back(length, value);
    return {clips.back().data(), length, 1, gain, pan};
  }
  ConstantClips() { clips.reserve(64); }  // triggers keep pointers into it
};

struct Frame {
  float left, right;
};

Frame render_one(Synth& s, bool stereo = true) {
  float left = 99, right = 99;
  s.render(1, &left, stereo ? &right : nullptr);
  return {left, right};
}

TEST(SoundMixer, TwentyFifthVoiceStealsTheOneFurthestThrough) {
  const float g = 1e-6f;
  // Voice i holds the value i + 1; all start together, so the shortest clips are furthest
  // through. Voices 7 and 19 tie for the shortest: the later one goes.
  for (const bool tie : {false, true}) {
    Synth s(44100);
    ConstantClips c;
    for (int i = 0; i < 24; ++i) {
      size_t length = 1000 + 10 * static_cast<size_t>(i);
      if (i == 7 || (tie && i == 19)) length = 500;
      ASSERT_TRUE(s.push(c.make(static_cast<int16_t>(100 * (i + 1)), length, g)));
    }
    std::vector<float> left(100), right(100);
    s.render(100, left.data(), right.data());
    const float all = g * 100 * (24 * 25 / 2);
    EXPECT_NEAR(left[99], all, 1e-6);
    ASSERT_TRUE(s.push(c.make(7, 2000, g)));
    const Frame f = render_one(s);
    const int victim = tie ? 19 : 7;
    EXPECT_EQ(s.voice_count(), 24u);
    EXPECT_NEAR(f.left, all - g * 100 * (victim + 1) + g * 7, 2e-7) << tie;
  }
}

TEST(SoundMixer, PansInStereoAndCentresInMono) {
  const float half = 0.25f;
  const struct {
    float pan;
    bool stereo;
    float left, right;
  } cases[] = {
      {0, true, half, half},
      {-1, true, std::sqrt(2.0f) * half, 0},
      {1, true, 0, std::sqrt(2.0f) * half},
      {7, true, 0, std::sqrt(2.0f) * half},  // beyond the edge counts as the edge
      {1, false, half, 99},                  // mono: centred, the right buffer untouched
  };
  for (const auto& c : cases) {
    Synth s(44100);
    ConstantClips clips;
    s.push(clips.make(16384, 100, half / 16384, c.pan));
    const Frame f = render_one(s, c.stereo);
    EXPECT_NEAR(f.left, c.left, 1e-6) << c.pan << c.stereo;
    if (c.stereo) {
      EXPECT_NEAR(f.right, c.right, 1e-6) << c.pan;
    }
  }
  // Without a right buffer the rub is centred too and nothing is written past the left.
  Synth s(44100);
  s.set_rub_word(RubWord{1, 1, 255, 0, 65535}.pack());
  std::vector<float> left(2048, 5);
  s.render(2048, left.data(), nullptr);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float y) { return std::fabs(y) < 1; }));
}

TEST(SoundMixer, SoftClipsLoudSums) {
  const struct {
    float sum, out;
  } cases[] = {
      {0.5f, 0.5f},        {0.59f, 0.59f},    {0.6f, 0.6f},    {1.0f, 0.904638f},
      {-1.0f, -0.904638f}, {3.0f, 0.999995f}, {-40.0f, -1.0f},
  };
  for (const auto& c : cases) {
    Synth s(44100);
    ConstantClips clips;
    s.push(clips.make(32767, 10, c.sum / 32767));
    EXPECT_NEAR(render_one(s).left, c.out, 1e-6) << c.sum;
  }
  Synth s(44100);
  ConstantClips clips;
  s.push(clips.make(1, 10, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(render_one(s).left));
}

TEST(SoundMixer, VoicesEndAtTheirLastSampleAndInterpolate) {
  Synth s(44100);
  std::vector<int16_t> ramp = {0, 100, 200, 300};
  std::vector<int16_t> one = {5000};
  std::vector<int16_t> none;
  s.push({none.data(), 0, 1, 1, 0});
  s.push({one.data(), 1, 1, 1, 0});
  s.push({ramp.data(), 4, 0.5f, 1e-3f, 0});
  std::vector<float> left(8), right(8);
  s.render(8, left.data(), right.data());
  // Half-rate through the ramp: 0, 50, 100 … until position 3; the short clips add nothing.
  const float expected[] = {0, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(left[i], expected[i], 1e-6) << i;
  EXPECT_EQ(s.voice_count(), 0u);
  EXPECT_TRUE(s.idle());
  EXPECT_FALSE(s.sounding());
}

}  // namespace mixer_test
}  // namespace sound
