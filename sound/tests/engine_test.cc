/*
 * Drives a SoundEngine through its calls and checks what reaches its Synth. Plays arrive there as
 * triggers in a ring and rubs as one packed word, and both wait until the test itself renders, so
 * they can be inspected first. The fixture gives each of its tests a fresh engine on a hand-moved
 * clock, which makes limits exact to the nanosecond. Later tests cover when a pack may be freed,
 * how its bytes are counted and how quantise scales clips.
 */
#include "sound/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "sound/tests/engine_support.h"

namespace sound {
namespace engine_test {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::reference_pack;
using testing::synth_of;
using testing::variant_of;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class SoundEngineTest : public ::testing::Test {
 protected:
  SoundEngineTest() : engine(clock.clock(), 12345) {}

  void prepare() { engine.prepare_pack(SoundPack::musical); }

  // The newest waiting trigger.
  Trigger last() {
    // Only looks: the trigger stays in the ring until a render takes it, so callers must read it
    // before they render.
    Synth& s = synth_of(engine);
    EXPECT_GT(s.pending(), 0u);
    return s.waiting(s.pending() - 1);
  }

  // Plays and answers the variant the trigger carries.
  int played(SoundEffect effect, int32_t step) {
    EXPECT_TRUE(engine.play(effect, step, 1, 0));
    // A trigger carries no variant number, so the clip is recognised by comparing its samples with
    // the reference pack's.
    const int v = variant_of(last(), SoundPack::musical, effect);
    render(1);  // keeps the ring from filling
    return v;
  }

  void render(uint32_t frames) {
    std::vector<float> left(frames), right(frames);
    synth_of(engine).render(frames, left.data(), right.data());
  }

  // Must stay declared before engine: members are built in declaration order, and the engine's
  // constructor argument calls clock.clock().
  ManualClock clock;
  SoundEngine engine;
};

TEST_F(SoundEngineTest, PlayWithoutThePreparedPackDoesNothing) {
  EXPECT_FALSE(engine.play(SoundEffect::tap, 0, 1, 0));
  prepare();
  engine.set_pack(SoundPack::chiptune);
  EXPECT_FALSE(engine.play(SoundEffect::tap, 0, 1, 0));
  EXPECT_EQ(synth_of(engine).pending(), 0u);
  EXPECT_FALSE(engine.is_sounding());
  engine.set_pack(SoundPack::musical);
  EXPECT_TRUE(engine.play(SoundEffect::tap, 0, 1, 0));
  EXPECT_TRUE(engine.is_sounding());
}

TEST_F(SoundEngineTest, RingHoldsSixtyFourTriggersAndDropsTheRest) {
  prepare();
  // The 65th play also answers true although the ring is full: the answer says that the pack is
  // ready, not that the trigger found room.
  for (int i = 0; i < 65; ++i) EXPECT_TRUE(engine.play(SoundEffect::tick, 0, 1, 0)) << i;
  Synth& s = synth_of(engine);
  EXPECT_EQ(s.pending(), 64u);
  render(16);
  EXPECT_EQ(s.pending(), 0u);
  EXPECT_EQ(s.voice_count(), Synth::kVoices);
  EXPECT_TRUE(engine.play(SoundEffect::tick, 0, 1, 0));
  EXPECT_EQ(s.pending(), 1u);
}

TEST_F(SoundEngineTest, RandomChoiceNeverRepeatsTheLastClip) {
  prepare();
  std::set<int> seen;
  int previous = -1;
  for (int i = 0; i < 200; ++i) {
    const int v = played(SoundEffect::tap, 0);
    ASSERT_GE(v, 0);
    ASSERT_NE(v, previous) << i;
    seen.insert(v);
    previous = v;
    // Another effect in between does not count as the last clip of this one.
    if (i % 7 == 0) played(SoundEffect::tick, 0);
  }
  EXPECT_EQ(seen.size(), 6u);
}

// Only the sign of a step counts: 5 moves from clip 3 to 4, and clips wrap from 5 to 0 and back. A
// gap of exactly 1200 ms still continues, but one nanosecond more restarts an upward walk, giving
// 1 again where 2 would follow. The step of -3 gives 4, one below the 5 before it, although 2 s
// have passed.
TEST_F(SoundEngineTest, SteppedPlayWalksThroughTheClips) {
  prepare();
  const struct {
    std::chrono::nanoseconds after;
    SoundEffect effect;
    int32_t step;
    int expected;
  } steps[] = {
      {0ms, SoundEffect::tap, 1, 1},    {100ms, SoundEffect::tap, 1, 2},
      {100ms, SoundEffect::tap, 1, 3},  {100ms, SoundEffect::tick, 5, 4},  // shared by effects
      {1200ms, SoundEffect::tap, 1, 5}, {100ms, SoundEffect::tap, 1, 0},
      {100ms, SoundEffect::tap, 1, 1},  {1200ms + 1ns, SoundEffect::tap, 1, 1},  // a pause restarts
      {100ms, SoundEffect::tap, -1, 0}, {100ms, SoundEffect::tap, -1, 5},
      {2s, SoundEffect::tap, -3, 4},    {100ms, SoundEffect::tap, -1, 3},
      {100ms, SoundEffect::tap, 0, -2}, {100ms, SoundEffect::tap, -1, 2},  // random plays keep it
  };
  int i = 0;
  for (const auto& s : steps) {
    clock.advance(s.after);
    const int v = played(s.effect, s.step);
    // The random play is marked -2, as its clip cannot be foretold.
    if (s.expected >= 0) {
      EXPECT_EQ(v, s.expected) << "step " << i;
    }
    ++i;
  }
}

TEST_F(SoundEngineTest, GainVariesAndSoftensQuickRepeats) {
  prepare();
  // Divides out the clip's own gain and the requested 2, leaving the random factor. That lies from
  // 0.85 to 1, and a repeat of the same effect within 50 ms multiplies it by 0.7, hence 0.595 to
  // 0.7. Asking for 2 also shows that loudness is not capped at 1.
  const auto ratio = [&](SoundEffect effect) {
    EXPECT_TRUE(engine.play(effect, 0, 2, 0));
    const Trigger t = last();
    const int v = variant_of(t, SoundPack::musical, effect);
    render(1);
    return t.gain /
           reference_pack(SoundPack::musical)[static_cast<size_t>(effect)][static_cast<size_t>(v)].gain / 2;
  };
  const struct {
    std::chrono::nanoseconds after;
    SoundEffect effect;
    float low, high;
  } plays[] = {
      {0ms, SoundEffect::tap, 0.85f, 1.0f},   {10ms, SoundEffect::tap, 0.595f, 0.7f},
      {50ms, SoundEffect::tap, 0.85f, 1.0f},  // 50 ms is no longer quick
      {49ms, SoundEffect::tap, 0.595f, 0.7f}, {0ms, SoundEffect::tick, 0.85f, 1.0f},  // another effect
  };
  for (const auto& p : plays) {
    clock.advance(p.after);
    const float r = ratio(p.effect);
    EXPECT_GE(r, p.low * 0.99999f);
    EXPECT_LT(r, p.high * 1.00001f);
  }
}

TEST_F(SoundEngineTest, RatesStayWithinTheirSpread) {
  prepare();
  for (const auto& [effect, spread] :
       {std::pair{SoundEffect::swish, 0.05f}, std::pair{SoundEffect::tap, 0.003f}}) {
    float widest = 0;
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(engine.play(effect, 0, 1, 0));
      const float off = std::fabs(last().rate - 1);
      ASSERT_LE(off, spread * 1.0001f);
      widest = std::max(widest, off);
      // Without this the ring would be full after 64 plays, and last() would keep reading the same
      // trigger.
      render(1);
    }
    // Guards against a spread that is too narrow: the widest swish must pass 0.045 of its 0.05.
    EXPECT_GT(widest, spread * 0.9f);
  }
}

TEST_F(SoundEngineTest, NonFiniteNumbersCountAsZero) {
  prepare();
  // An infinite pan becomes the centre, not the right edge, and a play at gain zero still queues a
  // trigger.
  ASSERT_TRUE(engine.play(SoundEffect::tap, 0, kNaN, kInf));
  EXPECT_EQ(last().gain, 0.0f);
  EXPECT_EQ(last().pan, 0.0f);
  ASSERT_TRUE(engine.play(SoundEffect::tap, 0, 1, -kNaN));
  EXPECT_GT(last().gain, 0.0f);
  EXPECT_EQ(last().pan, 0.0f);
}

// An absent pressure gives full level, while 0, a negative one and NaN all give 0.45: 0.45 × 65535
// = 29490.75, rounded to 29491. Pan maps -1…1 to 0…255, so 0.5 gives 191, and tone 0.5 gives 128.
// Too low a level writes the stop word, whose pan is centred whatever was asked.
TEST_F(SoundEngineTest, RubWordCarriesLevelToneAndPan) {
  const struct {
    SoundRub rub;
    std::optional<float> pressure;
    float speed, tone, pan;
    bool sounds;
    uint8_t kind, pan_byte, tone_byte;
    uint16_t level;
  } cases[] = {
      {SoundRub::pencil, {}, 2500, 0, 0, true, 1, 128, 0, 65535},
      {SoundRub::eraser, {}, 1e6f, 1, 1, true, 5, 255, 255, 65535},
      {SoundRub::gelPen, 0.0f, 2500, 0.5f, -1, true, 2, 0, 128, 29491},  // 0.45 of full
      {SoundRub::stencil, 1.0f, 2500, 2, -3, true, 3, 0, 255, 65535},
      {SoundRub::highlighter, -5.0f, 2500, -1, 0.5f, true, 4, 191, 0, 29491},
      {SoundRub::pencil, kNaN, 2500, kNaN, kNaN, true, 1, 128, 0, 29491},
      {SoundRub::pencil, {}, 0, 0, 0.5f, false, 0, 128, 0, 0},
      {SoundRub::pencil, {}, 1, 0, 0.5f, false, 0, 128, 0, 0},  // level 0.003
      {SoundRub::pencil, {}, kNaN, 0, 0, false, 0, 128, 0, 0},
      {SoundRub::pencil, {}, -500, 0, 0, false, 0, 128, 0, 0},
      {SoundRub::pencil, {}, -kInf, 0, 0, false, 0, 128, 0, 0},
  };
  // Each rub call raises the generation, even one that makes no sound, and so does stop_rub.
  uint32_t generation = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(engine.rub(c.rub, c.pressure, c.speed, c.tone, c.pan), c.sounds);
    const RubWord w = RubWord::unpack(synth_of(engine).rub_word());
    EXPECT_EQ(w.generation, ++generation);
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.pan, c.pan_byte);
    EXPECT_EQ(w.tone, c.tone_byte);
    EXPECT_EQ(w.level, c.level);
  }
  engine.stop_rub();
  EXPECT_EQ(synth_of(engine).rub_word(), (RubWord{generation + 1, 0, 128, 0, 0}.pack()));
}

TEST(SoundRubWord, GenerationWrapsAtTwentyFourBits) {
  const RubWord w{0xFFFFFF, 5, 1, 2, 65535};
  EXPECT_EQ(RubWord::unpack(w.pack()).generation, 0xFFFFFFu);
  RubWord next = w;
  // 0xFFFFFF + 1 needs a 25th bit; pack must drop it, or it would spill into a neighbouring field.
  next.generation += 1;
  EXPECT_EQ(RubWord::unpack(next.pack()).generation, 0u);
  EXPECT_EQ(RubWord::unpack(next.pack()).kind, 5);
  EXPECT_EQ(RubWord::unpack(uint64_t{9} << 24).kind, 9);  // kept as written; the mixer reads ≥ 6 as none
}

TEST_F(SoundEngineTest, RubFadesWhenNoNewWordArrivesFor3087Frames) {
  Synth& s = synth_of(engine);
  // 3087 frames are 70 ms at 44 100 a second, counted after the block that first sees the word.
  ASSERT_TRUE(engine.rub(SoundRub::pencil, {}, 2500, 0, 0));
  render(1);  // the block that sees the new word
  float level = s.rub_level();
  for (int rendered = 0; rendered < 3087;) {
    // Six blocks of 512 make 3072 frames, and a last one of 15 lands exactly on the limit.
    const int block = std::min(512, 3087 - rendered);
    render(static_cast<uint32_t>(block));
    rendered += block;
    ASSERT_GT(s.rub_level(), level) << rendered;
    level = s.rub_level();
  }
  EXPECT_TRUE(engine.is_sounding());
  render(1);
  EXPECT_LT(s.rub_level(), level);
  // A new word brings it back.
  level = s.rub_level();
  // The arguments are the same as before; the new generation alone makes it count as a new word.
  ASSERT_TRUE(engine.rub(SoundRub::pencil, {}, 2500, 0, 0));
  render(64);
  EXPECT_GT(s.rub_level(), level);
  // Once faded, nothing sounds.
  engine.stop_rub();
  // One second is enough: with the 120 ms release, full level takes about 0.91 s to fall to the
  // 0.0005 cutoff.
  render(44100);
  EXPECT_EQ(s.rub_level(), 0.0f);
  EXPECT_FALSE(engine.is_sounding());
}

// An old pack goes only when more than 2500 ms have passed since the play, no trigger waits and no
// voice sounds. The test meets these one at a time, and drain answers false until all three hold.
TEST_F(SoundEngineTest, DrainFreesAnOldPackOnlyWhenNothingCanReachIt) {
  prepare();
  engine.prepare_pack(SoundPack::chiptune);
  EXPECT_TRUE(engine.drain());  // the current pack stays; chiptune was never played
  EXPECT_FALSE(engine.has_pack(SoundPack::chiptune));
  EXPECT_TRUE(engine.has_pack(SoundPack::musical));

  engine.prepare_pack(SoundPack::chiptune);
  ASSERT_TRUE(engine.play(SoundEffect::saved, 0, 1, 0));
  engine.set_pack(SoundPack::chiptune);
  EXPECT_FALSE(engine.drain());
  clock.advance(2500ms);
  EXPECT_FALSE(engine.drain());
  clock.advance(1ns);
  // Quiet long enough, but the trigger still waits: a stalled device has rendered nothing.
  EXPECT_FALSE(engine.drain());
  EXPECT_TRUE(engine.has_pack(SoundPack::musical));
  render(512);
  EXPECT_FALSE(engine.drain());  // and now a voice plays it
  // The bound of 200 blocks, about 2.3 s of sound, keeps a voice that never ends from hanging the
  // test.
  for (int i = 0; i < 200 && synth_of(engine).voice_count() > 0; ++i) render(512);
  EXPECT_TRUE(engine.drain());
  EXPECT_FALSE(engine.has_pack(SoundPack::musical));
  EXPECT_TRUE(engine.has_pack(SoundPack::chiptune));
  EXPECT_TRUE(engine.drain());
}

TEST_F(SoundEngineTest, PreparedBytesCountEverySample) {
  EXPECT_EQ(engine.prepared_bytes(), 0u);
  const auto bytes = [](SoundPack pack) {
    uint64_t total = 0;
    for (const auto& clips : reference_pack(pack)) {
      EXPECT_EQ(clips.size(), 6u);
      for (const Clip& c : clips) total += 2 * c.samples.size();
    }
    return total;
  };
  prepare();
  EXPECT_EQ(engine.prepared_bytes(), bytes(SoundPack::musical));
  // Preparing a pack that is already held must not count it twice.
  prepare();
  EXPECT_EQ(engine.prepared_bytes(), bytes(SoundPack::musical));
  engine.prepare_pack(SoundPack::chiptune);
  EXPECT_EQ(engine.prepared_bytes(), bytes(SoundPack::musical) + bytes(SoundPack::chiptune));
}

// The peak is the largest magnitude, so a negative sample can set it, as in the last clip. It maps
// to 32767, and gain = peak / 32767 undoes the scaling. NaN becomes 0 and does not disturb the
// peak.
TEST(SoundQuantise, ScalesEachClipToFullRange) {
  std::array<std::vector<std::vector<float>>, kEffectCount> buffers;
  buffers[0] = {{0.5f, -0.25f, 0.125f, kNaN}, {}, {0, 0}, {-1e-3f, 0.5e-3f}};
  const Pack pack = quantise(buffers);
  ASSERT_EQ(pack[0].size(), 4u);
  EXPECT_EQ(pack[0][0].samples, (std::vector<int16_t>{32767, -16384, 8192, 0}));  // -16383.5 away from 0
  EXPECT_FLOAT_EQ(pack[0][0].gain, 0.5f / 32767);
  EXPECT_TRUE(pack[0][1].samples.empty());
  // The peak has a floor at the smallest normal float, so an empty or silent clip never leads to a
  // division by zero.
  EXPECT_FLOAT_EQ(pack[0][1].gain, std::numeric_limits<float>::min() / 32767);
  EXPECT_EQ(pack[0][2].samples, (std::vector<int16_t>{0, 0}));
  EXPECT_EQ(pack[0][3].samples, (std::vector<int16_t>{-32767, 16384}));
}

}  // namespace engine_test
}  // namespace sound
