/*
 * Steps a RubVoice sample by sample and checks its filters, its release and the colour of its
 * fade. The voice keeps its state between calls, so successive runs on one voice continue the same
 * sound. Kind 0 with target 0 means that no tool is rubbing.
 */
#include "sound/rub_voice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sound {
namespace rub_voice_test {

constexpr uint8_t kPencil = 1, kGelPen = 2, kStencil = 3, kHighlighter = 4, kEraser = 5;

// Runs the voice for `seconds` and answers the largest magnitude it gave.
float run(RubVoice& voice, uint8_t kind, float target, float tone, double seconds) {
  float loudest = 0;
  for (int i = 0; i < static_cast<int>(seconds * 44100); ++i) {
    // The finite check is needed here because std::max would pass over a NaN and leave loudest
    // unchanged.
    const float y = voice.next(kind, target, tone);
    EXPECT_TRUE(std::isfinite(y));
    loudest = std::max(loudest, std::fabs(y));
  }
  return loudest;
}

TEST(SoundRubVoice, FiltersFollowTheLevelToEachToolsRange) {
  // Tone darkens the body by the factor 1 - 0.4 × tone: the eraser at 0.5 falls from 640 to 512.
  const struct {
    uint8_t kind;
    float tone;
    float cutoff;
  } cases[] = {
      {kPencil, 0, 1600}, {kGelPen, 0, 1100},        {kStencil, 0, 1450},         {kHighlighter, 0, 1250},
      {kEraser, 0, 640},  {kPencil, 1, 0.6f * 1600}, {kEraser, 0.5f, 0.8f * 640},
  };
  for (const auto& c : cases) {
    RubVoice voice(44100);
    const float loudest = run(voice, c.kind, 1, c.tone, 1);
    EXPECT_NEAR(voice.body_cutoff(), c.cutoff, 0.05) << int{c.kind} << " " << c.tone;
    EXPECT_NEAR(voice.grain_centre(), 1800, 0.05) << int{c.kind};
    EXPECT_GT(loudest, 0.01f) << int{c.kind};
    EXPECT_LT(loudest, 1.0f) << int{c.kind};
  }
}

TEST(SoundRubVoice, ReleaseDecaysToExactSilence) {
  RubVoice voice(44100);
  run(voice, kPencil, 0.8f, 0, 0.5);
  // The share of the level lost per sample for a time constant of 120 ms, or 5292 samples.
  // Starting from 0.8, the level takes about 39043 samples to reach 0.0005, where it snaps to
  // zero.
  const float release = 1 - std::exp(-1 / (0.12f * 44100));
  int samples = 0;
  while (voice.smoothed() > 0) {
    const float before = voice.smoothed();
    const float y = voice.next(0, 0, 0);
    ++samples;
    if (voice.smoothed() > 0) {
      ASSERT_NEAR(voice.smoothed(), before * (1 - release), 1e-7f);
      ASSERT_NE(y, 0.0f) << samples;
    } else {
      ASSERT_EQ(y, 0.0f);
      ASSERT_LT(before * (1 - release), 0.0005f);
    }
  }
  // ln(0.8 / 0.0005) × 120 ms, give or take a sample.
  EXPECT_NEAR(samples, std::log(0.8 / 0.0005) * 0.12 * 44100, 2);
  EXPECT_EQ(voice.next(0, 0, 0), 0.0f);
}

TEST(SoundRubVoice, StoppedRubFadesInItsOwnColour) {
  RubVoice voice(44100);
  run(voice, kEraser, 1, 0, 0.5);
  // After 10 ms the level is about 0.92, which puts the eraser's cutoff near 610.
  run(voice, 0, 0, 0, 0.01);
  // The eraser's range (260 + 380 × level), not the pencil the voice starts with.
  EXPECT_LT(voice.body_cutoff(), 640.0f);
  EXPECT_GT(voice.body_cutoff(), 260.0f);
}

}  // namespace rub_voice_test
}  // namespace sound
