/*
 * Measures synthesised sound in numbers: pitch by the power at a frequency, loudness by the peak,
 * exact content by a hash. The clip tests share packs that `built` makes once and hands out
 * read-only. The tables of names, levels and lengths are indexed by the ordinals of SoundPack and
 * SoundEffect, so they must keep the order of those enumerations. The last tests run `finish`,
 * `strike`, `noise_sweep` and `chip_note` on small buffers of their own, to pin down edges such as
 * silence, very short strikes and notes past the end.
 */
#include "sound/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>

#include "sound/engine.h"

namespace sound::synth {
namespace synth_test {

constexpr const char* kPackNames[] = {"musical", "chiptune"};
constexpr const char* kEffectNames[] = {"open",  "close", "tap",   "tick", "tear",
                                        "swish", "thunk", "saved", "peel"};
constexpr float kLevel[] = {0.38f, 0.38f, 0.40f, 0.26f, 0.38f, 0.20f, 0.34f, 0.45f, 0.36f};
// Longest allowed clip in samples, by pack and effect: 30870 is 0.7 s at 44 100 a second. A 0
// means no limit is checked here; the swish has a test of its own.
constexpr int kLength[2][kEffectCount] = {
    {57329, 57329, 30870, 17640, 39690, 0, 35280, 44100, 30870},
    {30870, 30870, 8820, 5292, 17640, 0, 8820, 24255, 11025},
};

// Both packs are built on the first call and kept for the whole run. The array must stay in the
// order of SoundPack, whose value is the index.
const FloatPack& built(SoundPack pack) {
  static const FloatPack packs[] = {build_pack(SoundPack::musical), build_pack(SoundPack::chiptune)};
  return packs[static_cast<int>(pack)];
}

// The power of `buffer[from, to)` at `frequency`, by Goertzel's recurrence.
double power_at(const Buffer& b, size_t from, size_t to, double frequency) {
  const double k = 2 * std::cos(2 * std::numbers::pi * frequency / 44100);
  double s1 = 0, s2 = 0;
  // A window that runs past the clip is cut short, and one that starts past its end yields 0. The
  // sum is not divided by the window's length, so only powers over the same window can be
  // compared.
  for (size_t i = from; i < std::min(to, b.size()); ++i) {
    const double s = b[i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Which pitch of the scale (0…14) sounds loudest in `buffer[from, to)`.
int loudest_pitch(const Buffer& b, size_t from, size_t to) {
  int best = 0;
  for (int k = 1; k < 15; ++k) {
    // The strict comparison keeps the lower pitch on a tie, so a silent window reports 0.
    if (power_at(b, from, to, pitch(k)) > power_at(b, from, to, pitch(best))) best = k;
  }
  return best;
}

TEST(SoundSynth, PitchesFollowTheScale) {
  // Rounded to two decimals, which the tolerance of 0.006 just covers.
  const float expected[] = {174.61f, 195.99f, 219.99f, 261.62f, 293.66f, 349.22f,  391.99f, 439.99f,
                            523.24f, 587.32f, 698.44f, 783.97f, 879.98f, 1046.48f, 1174.63f};
  for (int k = 0; k < 15; ++k) EXPECT_NEAR(pitch(k), expected[k], 0.006) << k;
}

TEST(SoundSynth, BuildingTwiceGivesTheSameSamples) {
  for (SoundPack pack : {SoundPack::musical, SoundPack::chiptune}) {
    // Compares a fresh build with the cached one, so random state carried over from one build to
    // the next would show.
    EXPECT_EQ(build_pack(pack), built(pack)) << kPackNames[static_cast<int>(pack)];
  }
}

// Every clip of both packs, quantised as the engine stores it, hashes as checked in; a change of
// any sample of any clip shows here. VOVA_SOUND_HASHES_OUT names a file to write the table to.
TEST(SoundSynth, ClipsMatchTheCheckedInHashes) {
  std::string actual;
  for (SoundPack pack : {SoundPack::musical, SoundPack::chiptune}) {
    const Pack clips = quantise(built(pack));
    for (size_t e = 0; e < kEffectCount; ++e) {
      for (size_t v = 0; v < clips[e].size(); ++v) {
        // 64-bit FNV-1a over the samples, low byte first, so the hash does not depend on the
        // host's byte order. The cast to unsigned keeps the sign out of the shift: -2 is fed in as
        // FE, then FF.
        uint64_t h = 0xCBF29CE484222325ull;
        for (int16_t s : clips[e][v].samples) {
          for (int byte = 0; byte < 2; ++byte) {
            h = (h ^ ((static_cast<uint16_t>(s) >> (8 * byte)) & 0xFF)) * 0x100000001B3ull;
          }
        }
        char line[128];
        std::snprintf(line, sizeof line, "%s %s %zu %zu %016llx\n", kPackNames[static_cast<int>(pack)],
                      kEffectNames[e], v, clips[e][v].samples.size(), static_cast<unsigned long long>(h));
        actual += line;
      }
    }
  }
  // Written before the comparison, so the new table is there even when the test fails. The
  // temporary stream closes at the end of the statement.
  if (const char* out = std::getenv("VOVA_SOUND_HASHES_OUT")) std::ofstream(out) << actual;
  std::ifstream in(VOVA_SOURCE_DIR "/sound/tests/clip_hashes.txt");
  std::string expected, line;
  // Lines must come in the order of the loops above: pack, effect, variant. An unreadable file
  // leaves `expected` empty and fails the comparison.
  while (std::getline(in, line)) {
    if (!line.starts_with('#')) expected += line + "\n";
  }
  EXPECT_EQ(actual, expected);
}

TEST(SoundSynth, ClipsPeakAtTheirEffectsLevel) {
  for (SoundPack pack : {SoundPack::musical, SoundPack::chiptune}) {
    const int p = static_cast<int>(pack);
    for (size_t e = 0; e < kEffectCount; ++e) {
      const float level = kLevel[e] * (pack == SoundPack::chiptune ? 0.52f : 1.0f);
      // Stops the test here if variants are missing, before the loop indexes all six.
      ASSERT_EQ(built(pack)[e].size(), 6u);
      for (size_t v = 0; v < 6; ++v) {
        const Buffer& b = built(pack)[e][v];
        size_t at = 0;
        for (size_t i = 0; i < b.size(); ++i) {
          if (std::fabs(b[i]) > std::fabs(b[at])) at = i;
        }
        SCOPED_TRACE(std::string(kPackNames[p]) + " " + kEffectNames[e] + " " + std::to_string(v));
        // The last 1323 samples (30 ms) are a fade. A peak before them must hit the level exactly;
        // one inside has been turned down, so only the upper bound holds.
        if (at + 1323 < b.size()) {
          EXPECT_NEAR(std::fabs(b[at]), level, 2e-7);
        } else {
          EXPECT_LE(std::fabs(b[at]), level + 2e-7);
        }
        EXPECT_EQ(b.back(), 0.0f);
        if (kLength[p][e]) {
          EXPECT_LE(b.size(), static_cast<size_t>(kLength[p][e]));
        }
      }
    }
  }
  // `gain` maps a stored sample back to its level, so full scale times the gain must be the tap's
  // level: 0.40, and 0.40 × 0.52 = 0.208 for chiptune.
  EXPECT_NEAR(quantise(built(SoundPack::musical))[2][0].gain * 32767, 0.40f, 1e-6);
  EXPECT_NEAR(quantise(built(SoundPack::chiptune))[2][0].gain * 32767, 0.208f, 1e-6);
}

TEST(SoundSynth, SwishLengthsVaryWithinTheirRange) {
  const struct {
    SoundPack pack;
    double longest;
  } cases[] = {{SoundPack::musical, 0.352}, {SoundPack::chiptune, 0.242}};
  for (const auto& c : cases) {
    std::set<size_t> lengths;
    for (const Buffer& b : built(c.pack)[5]) {
      lengths.insert(b.size());
      EXPECT_LE(b.size(), static_cast<size_t>(c.longest * 44100));
    }
    // The variants are meant to differ in length; of six, one coincidence is let through.
    EXPECT_GE(lengths.size(), 5u);
  }
}

// The pitch that sounds loudest while one note of a run rings: open rises, close falls and, in
// the musical pack, ends on the lowest pitch of the scale. Windows start after a strike's
// driving pulse, whose low thump would mask the note.
TEST(SoundSynth, OpenRisesAndCloseFalls) {
  const struct {
    SoundPack pack;
    SoundEffect effect;
    size_t from, to;  // samples; `from` > `to` means the last `from` samples
    int pitch;
  } cases[] = {
      {SoundPack::musical, SoundEffect::open, 2900, 5000, 5},
      {SoundPack::musical, SoundEffect::close, 300, 2800, 10},
      {SoundPack::musical, SoundEffect::close, 8820, 0, 0},
      {SoundPack::chiptune, SoundEffect::open, 0, 1500, 5},
      {SoundPack::chiptune, SoundEffect::open, 13000, 17000, 11},
      {SoundPack::chiptune, SoundEffect::close, 0, 1500, 11},
      {SoundPack::chiptune, SoundEffect::close, 13000, 17000, 5},
  };
  for (const auto& c : cases) {
    for (size_t v = 0; v < 6; ++v) {
      const Buffer& b = built(c.pack)[static_cast<size_t>(c.effect)][v];
      // With `from` 8820 and `to` 0 the window is the clip's last 0.2 s, wherever the variant
      // ends.
      const size_t from = c.from > c.to ? b.size() - c.from : c.from;
      const size_t to = c.from > c.to ? b.size() : c.to;
      EXPECT_EQ(loudest_pitch(b, from, to), c.pitch)
          << kPackNames[static_cast<int>(c.pack)] << " " << kEffectNames[static_cast<size_t>(c.effect)] << " "
          << v << " at " << from;
    }
  }
}

// The expected tone lies above the top of the scale (1174.63), so `loudest_pitch` could never
// report it. Its power is instead held against each pitch of the scale over the same window, and
// must be more than ten times as large.
TEST(SoundSynth, HighestTickIsTwiceTheTenthPitch) {
  EXPECT_NEAR(2 * pitch(10), 1396.88, 0.01);
  for (SoundPack pack : {SoundPack::musical, SoundPack::chiptune}) {
    const Buffer& tick = built(pack)[3][5];
    const double at = power_at(tick, 300, 2300, 2 * pitch(10));
    for (int k = 0; k < 15; ++k) {
      EXPECT_GT(at, 10 * power_at(tick, 300, 2300, pitch(k)))
          << kPackNames[static_cast<int>(pack)] << " " << k;
    }
  }
}

// Silence has no peak to scale by, so `finish` must leave both samples and length alone. In the
// second buffer the only sound is at index 10: the silence after it is cut to leave 10 + 1323
// samples, the peak is scaled to 0.4 with its sign kept, and the fade then takes its first step,
// 1322/1323, off it.
TEST(SoundSynth, SilentBufferStaysAsItIs) {
  Buffer silent(5000, 0.0f);
  finish(silent, 0.4f);
  EXPECT_EQ(silent, Buffer(5000, 0.0f));
  Buffer quiet_tail(5000, 0.0f);
  quiet_tail[10] = -2;
  finish(quiet_tail, 0.4f);
  EXPECT_EQ(quiet_tail.size(), 10u + 1323u);
  EXPECT_FLOAT_EQ(quiet_tail[10], -0.4f * 1322 / 1323);  // the peak lies in the fade
  EXPECT_EQ(quiet_tail.back(), 0.0f);
}

TEST(SoundSynth, StrikeShorterThanThreeSamplesIsATwoSamplePulse) {
  const Modes modes = {{{440, 1, 0.1f}, {880, 0.5f, 0.05f}, {1320, 0.25f, 0.02f}}};
  // The expected second sample: each mode adds its amplitude times the sine of one sample's phase
  // step.
  float first = 0;
  for (const Mode& m : modes)
    first += m.amplitude * 2 * std::sin(2 * std::numbers::pi_v<float> * m.frequency / 44100) / 2;
  // Strikes of 0, 1 and 2 samples must all open alike, with a zero and then `first`.
  for (float strike_time : {0.0f, 1 / 44100.0f, 2 / 44100.0f}) {
    Buffer b(100, 0);
    strike(b, modes, 0, strike_time, 1);
    EXPECT_EQ(b[0], 0.0f) << strike_time;
    EXPECT_NEAR(b[1], first, 1e-6) << strike_time;
  }
  Buffer late(100, 0);
  // Starts at 1 s, sample 44 100, far beyond the 100 samples, and must add nothing.
  strike(late, modes, 1, 0.003f, 1);
  EXPECT_EQ(late, Buffer(100, 0));
}

// The number of draws decides what everything later taken from the same generator gets, so it must
// be exact: 100 for a buffer of 100, but 6 615 for one of 9 000, where the sweep ends first. Equal
// end states prove equal counts, since this generator does not repeat a state within so few steps.
TEST(SoundSynth, NoiseSweepDrawsOncePerSample) {
  for (size_t size : {0, 100, 6615, 9000}) {
    Buffer b(size, 0);
    XorShift used{17}, counted{17};
    noise_sweep(b, used, 0.15f, 300, 800, 1);  // 6 615 samples
    for (size_t i = 0; i < std::min<size_t>(size, 6615); ++i) counted.next();
    EXPECT_EQ(used.x, counted.x) << size;
  }
}

TEST(SoundSynth, ChipNoteStaysInsideTheBuffer) {
  Buffer b(1000, 0);
  chip_note(b, 0.02f, 440, 0.5f, 0.25f, 0.45f, 1, 1);  // starts at 882, would run to 22 932
  for (size_t i = 0; i < 882; ++i) ASSERT_EQ(b[i], 0.0f) << i;
  chip_note(b, 1, 440, 0.5f, 0.25f, 0.45f, 1, 1);  // starts past the end
  // The first note did sound, so the zeros before 882 are not just those of an untouched buffer.
  EXPECT_NE(b[900], 0.0f);
}

}  // namespace synth_test
}  // namespace sound::synth
