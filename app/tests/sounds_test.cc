/*
 * Tests sound playback from the stored level and theme down to the samples handed to the output.
 * The player tests run a SoundPlayer on a fake clock and a fake output, and pull samples
 * themselves with fill(), since no sound server does it for them. The chain tests leave the player
 * out and pull from a RenderChain fed by a counting or silent renderer or by a real engine; the
 * last one opens the system's own output. Outside ThreadSanitizer builds, operator new and delete
 * are replaced for the whole program so that one test can count allocations.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/canvas/CanvasModel.h"
#include "app/platform/AudioOut.h"
#include "app/platform/Fakes.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "service/sound_engine.h"

// ThreadSanitizer's runtime brings its own operator new.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOVA_TSAN_BUILD 1
#endif
#endif

// Counts this thread's allocations while `counting` is set, to show the audio thread's path
// allocates nothing. Every plain form is replaced so news and deletes stay paired.
namespace sounds_test {
// Set per thread, so allocations made by other threads meanwhile don't disturb the count.
thread_local bool counting = false;
std::atomic<int> allocations{0};
void* take(size_t n) {
  if (counting) ++allocations;
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace sounds_test

// ThreadSanitizer brings its own operator new: its build counts nothing.
#ifndef VOVA_TSAN_BUILD
void* operator new(size_t n) { return sounds_test::take(n); }
void* operator new[](size_t n) { return sounds_test::take(n); }
// The nothrow forms must return null instead of throwing, so they call malloc directly and leave
// the count alone.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
// Memory from any of the forms above comes from malloc, so every delete must use free; the sized
// ones have no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace shell {
namespace sounds_test {

// The two zeros index different lists: kPencil names a rub and kMusical a pack.
constexpr uint32_t kTap = 2, kPencil = 0, kMusical = 0;

// Stands in for the sound server.
struct FakeOut : platform::AudioOut {
  bool start(std::string& error) override {
    // Failed attempts count as well, so a test can tell "tried and failed" (starts 1, on false)
    // from "never tried".
    ++starts;
    if (!available) {
      error = "no sound server";
      return false;
    }
    on = true;
    return true;
  }
  void suspend() override {
    ++suspends;
    on = false;
  }
  bool running() const override { return on; }
  bool available = true, on = false;
  int starts = 0, suspends = 0;
};

// Holds what the player reads from its surroundings as plain members. The player gets callbacks to
// them, so a test can move the pointer, swap screens or take the server away while the player
// lives.
class SoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<Defaults>(dir.filePath("defaults.json").toStdString());
  }
  // A player on the fake clock, pointer, screens and output; preparation runs at once unless
  // `deferred` keeps it for the test to finish.
  std::unique_ptr<SoundPlayer> player() {
    SoundPlayer::Desktop desktop{
        *defaults,
        clock,
        [this](platform::RenderChain&) {
          auto o = std::make_unique<FakeOut>();
          o->available = serverUp;
          // The player owns the output; `out` is a bare pointer to the newest one and is valid
          // only as long as that player.
          out = o.get();
          return o;
        },
        [this] { return system; },
        [this] { return pointer; },
        [this] { return screens; },
        [this](std::function<void()> work, std::function<void()> done) {
          if (deferPreparing) {
            // Both callbacks are kept by copy and run later in the same order, work before done.
            deferred.push_back([work, done] {
              work();
              done();
            });
            return;
          }
          work();
          done();
        },
    };
    return std::make_unique<SoundPlayer>(std::move(desktop));
  }

  QTemporaryDir dir;
  std::unique_ptr<Defaults> defaults;
  platform::FakeClock clock;
  FakeOut* out = nullptr;
  // `serverUp` is read when an output is made; for one that already exists, set `out->available`.
  bool serverUp = true, deferPreparing = false;
  std::vector<std::function<void()>> deferred;
  // Empty means the desktop has no say on sounds, which differs from false.
  std::optional<bool> system;
  QPointF pointer{100, 100};
  // The two screens share the edge at x = 1000.
  std::vector<QRectF> screens{QRectF(0, 0, 1000, 800), QRectF(1000, 0, 500, 800)};
};

TEST_F(SoundsTest, ThePackFollowsTheStoredThemeAndItsChanges) {
  EXPECT_EQ(player()->pack(), SoundPlayer::packForTheme(false));
  defaults->setText("theme", "pixel");
  // A new player is needed because the stored theme is read as the player starts; a change made
  // later arrives through setPack().
  auto p = player();
  EXPECT_EQ(p->pack(), SoundPlayer::packForTheme(true)) << "a pixel start plays chiptune";
  EXPECT_NE(SoundPlayer::packForTheme(true), SoundPlayer::packForTheme(false));
  p->setPack(SoundPlayer::packForTheme(false));
  EXPECT_EQ(p->pack(), SoundPlayer::packForTheme(false)) << "a theme change switches the pack";
}

TEST_F(SoundsTest, LevelComesFromTheSettingThenTheOlderSwitchThenTheDesktop) {
  struct Case {
    const char* name;
    std::optional<const char*> level;
    std::optional<bool> enabled, desktop;
    SoundLevel want;
  } cases[] = {
      {"nothing at all", {}, {}, {}, SoundLevel::full},
      {"subtle", "subtle", false, false, SoundLevel::subtle},
      {"off", "off", true, true, SoundLevel::off},
      {"unknown level falls through", "loud", false, true, SoundLevel::off},
      {"older switch off", {}, false, true, SoundLevel::off},
      {"older switch on", {}, true, false, SoundLevel::full},
      {"desktop sounds off", {}, {}, false, SoundLevel::off},
      {"desktop sounds on", {}, {}, true, SoundLevel::full},
  };
  // The first source that gives a usable answer wins. For "loud" with the older switch off and the
  // desktop on, the level is unknown, so the switch decides and the result is off; the desktop
  // isn't consulted.
  for (const auto& c : cases) {
    // Each case has its own file, so a setting stored by one can't leak into the next.
    Defaults d(dir.filePath(QString("d-%1.json").arg(c.name)).toStdString());
    if (c.level) d.setText("soundLevel", *c.level);
    if (c.enabled) d.setBool("soundEnabled", *c.enabled);
    EXPECT_EQ(currentSoundLevel(d, [&] { return c.desktop; }), c.want) << c.name;
  }
  // Storing a level and reading it back must give the same level.
  for (auto level : {SoundLevel::off, SoundLevel::subtle, SoundLevel::full})
    EXPECT_EQ(soundLevelFromRaw(rawValue(level)), level);
  EXPECT_EQ(outputVolume(SoundLevel::off), 0.0f);
  EXPECT_EQ(outputVolume(SoundLevel::subtle), 0.3f);
  EXPECT_EQ(outputVolume(SoundLevel::full), 0.8f);
}

// The wanted values run from -0.3 at a screen's left edge to 0.3 at its right. At x = 1375 the
// pointer is 375 of 500 along the second screen: (0.75 - 0.5) * 0.6 = 0.15. At x = 1000 the first
// screen gives 0.3 where the second would give -0.3, so the order of the screens matters.
TEST_F(SoundsTest, PanFollowsThePointerAcrossItsScreen) {
  auto p = player();
  struct Case {
    QPointF at;
    float want;
  } cases[] = {
      {{0, 10}, -0.3f},     {{500, 10}, 0.0f},   {{1000, 10}, 0.3f},  // the first screen claims its edge
      {{1250, 10}, 0.0f},   {{1375, 10}, 0.15f}, {{-5, 10}, 0.0f},    // on no screen
      {{250, 799}, -0.15f},
  };
  for (const auto& c : cases) {
    pointer = c.at;
    EXPECT_NEAR(p->pan(), c.want, 1e-6) << c.at.x();
  }
  // A screen without width has no position across it to work out; the pan must be the centre, not
  // the result of a division by zero.
  screens = {QRectF(0, 0, 0, 800)};
  pointer = {0, 10};
  EXPECT_EQ(p->pan(), 0.0f);
}

TEST_F(SoundsTest, LevelOffNeverStartsTheOutputAndSilencesARunningRub) {
  defaults->setText("soundLevel", "off");
  auto p = player();
  // A step of zero runs what is already due. The check after it makes sure that the silence below
  // comes from the level and not from a pack that isn't there yet.
  clock.advance(0);
  ASSERT_TRUE(p->core().has_pack(kMusical));
  p->play(kTap, 0, 1);
  EXPECT_EQ(out->starts, 0);
  EXPECT_EQ(p->chain().volume(), 0.0f);

  p->setLevel(SoundLevel::full);
  EXPECT_EQ(defaults->text("soundLevel"), "full");
  EXPECT_EQ(p->chain().volume(), 0.8f);
  p->rub(kPencil, 400);
  EXPECT_TRUE(out->on);
  EXPECT_TRUE(p->core().is_sounding());
  p->setLevel(SoundLevel::off);
  EXPECT_EQ(p->chain().volume(), 0.0f);
  // One second of stereo, 44100 frames or 88200 floats. It is pulled so that the engine can carry
  // out the silencing before it is asked whether it still sounds.
  std::vector<float> block(2 * 44100);
  p->chain().fill(block.data(), 44100, 2);
  EXPECT_FALSE(p->core().is_sounding());
}

TEST_F(SoundsTest, OutputSleepsFourSecondsAfterTheLastSoundUnlessARubGoesOn) {
  auto p = player();
  clock.advance(0);
  p->play(kTap, 0, 1);
  EXPECT_EQ(out->starts, 1);
  std::vector<float> block(2 * 44100);
  p->chain().fill(block.data(), 44100, 2);  // the tap dies away
  // Pulling samples doesn't move the fake clock, so the wait is measured from play(): still on at
  // 3.9 s, asleep at 4.1 s.
  clock.advance(3.9);
  EXPECT_TRUE(out->on);
  clock.advance(0.2);
  EXPECT_FALSE(out->on);
  EXPECT_EQ(out->suspends, 1);

  p->play(kTap, 1, 1);  // wakes it again
  EXPECT_EQ(out->starts, 2);
  p->rub(kPencil, 400);
  // The same 4.1 s that put the output to sleep above must not do so while a rub goes on. Once it
  // has stopped and died away, four more seconds are enough.
  clock.advance(4.1);
  EXPECT_TRUE(out->on) << "the rub still sounds";
  p->stopRub();
  p->chain().fill(block.data(), 44100, 2);
  clock.advance(4);
  EXPECT_FALSE(out->on);
}

TEST_F(SoundsTest, NothingPlaysWhileThePackIsPreparingOrWithoutAServer) {
  deferPreparing = true;
  auto p = player();
  clock.advance(0);
  // Preparation has been handed over but not run, so the player has no pack yet.
  ASSERT_EQ(deferred.size(), 1u);
  p->play(kTap, 0, 1);
  EXPECT_EQ(out->starts, 0);
  p->prepare(kMusical);  // already on its way: not twice
  EXPECT_EQ(deferred.size(), 1u);
  // Runs the held work and its completion, which makes the pack available.
  deferred[0]();
  serverUp = false;
  // The output was made while the server was up and keeps its own flag, so that one has to change
  // too.
  out->available = false;
  p->play(kTap, 0, 1);
  // This is the attempt just made without a server; the play during preparation added none.
  EXPECT_EQ(out->starts, 1);
  EXPECT_FALSE(out->on);
  p->rub(kPencil, 400);
  std::vector<float> block(2 * 44100);
  p->chain().fill(block.data(), 44100, 2);
  EXPECT_FALSE(p->core().is_sounding()) << "a rub that cannot be heard is silenced";
}

TEST_F(SoundsTest, SoundsReachesTheInstalledPlayerByName) {
  auto p = player();
  clock.advance(0);
  std::vector<std::string> heard;
  // The hook hears every name asked for, even with no player installed or a name no sound has,
  // which is why three entries are expected below while the output starts once.
  Sounds::heard = [&](std::string_view e, double, double) { heard.emplace_back(e); };
  Sounds::play("tap", 0, 1);
  EXPECT_EQ(out->starts, 0) << "no player installed";
  Sounds::install(p.get());
  Sounds::play("no such sound", 0, 1);
  EXPECT_EQ(out->starts, 0);
  Sounds::play("tap", 1e12, 1);  // a step beyond 32 bits is clamped
  EXPECT_EQ(out->starts, 1);
  // Sounds holds a bare pointer, so it is cleared before `p` is destroyed at the end of the test.
  Sounds::install(nullptr);
  Sounds::heard = nullptr;
  EXPECT_EQ(heard, (std::vector<std::string>{"tap", "no such sound", "tap"}));
}

TEST_F(SoundsTest, TheCanvasRubFollowsTheToolAndTheLevel) {
  auto p = player();
  Sounds::install(p.get());
  canvas::CanvasModel m{clock};
  // A lasso leaves no mark and must make no rub; the pencil, called the same way, must.
  m.placeTool(sheets::DrawingTool::lasso);
  m.playRub(10, 1.0);
  EXPECT_FALSE(p->core().is_sounding());
  m.placeTool(sheets::DrawingTool::pencil);
  m.playRub(10, 1.01);
  EXPECT_TRUE(p->core().is_sounding());
  EXPECT_TRUE(out->on);
  m.stopRub();
  std::vector<float> block(2 * 44100);
  // The rub ends as samples are pulled, so the engine is asked only after a block has been
  // rendered.
  p->chain().fill(block.data(), 44100, 2);
  EXPECT_FALSE(p->core().is_sounding());
  p->setLevel(SoundLevel::off);
  m.playRub(10, 1.02);
  EXPECT_FALSE(p->core().is_sounding());
  Sounds::install(nullptr);
}

// A synthesiser that counts: left is +k/1000 and right −k/1000 for the k-th frame it rendered,
// so every sample shows where it came from.
uint64_t rendered = 0;
// The counter moves once per frame, not per channel: frame 250 gives 0.25 on the left and -0.25 on
// the right. `right` is null when rendering mono.
void countingRender(uint64_t, uint32_t frames, float* left, float* right) noexcept {
  for (uint32_t i = 0; i < frames; ++i, ++rendered) {
    left[i] = static_cast<float>(rendered) / 1000;
    if (right) right[i] = -static_cast<float>(rendered) / 1000;
  }
}

TEST(SoundChainTest, InterleavesStereoAndRendersMonoIntoTheLeftChannel) {
  for (int channels : {2, 3, 1}) {
    rendered = 0;
    platform::RenderChain chain(0, countingRender);
    chain.setVolume(0.5f);
    // At 512 frames a block, 700 makes one full block and one of 188, so the seam between blocks
    // is covered.
    constexpr size_t n = 700;  // more than one block
    // Filled with 9 so that a sample the chain failed to write stands out, including the third
    // channel, which must be set to zero.
    std::vector<float> out(n * static_cast<size_t>(channels), 9.0f);
    chain.fill(out.data(), n, channels);

    // The counter starts over so that the expected samples, built here by hand through a second
    // room, begin at the same frame as the chain's.
    rendered = 0;
    std::vector<float> left(n), right(n);
    platform::SmallRoom room;
    for (size_t at = 0; at < n; at += 512) {
      auto m = static_cast<uint32_t>(std::min<size_t>(512, n - at));
      float* r = channels > 1 ? right.data() + at : nullptr;
      countingRender(0, m, left.data() + at, r);
      room.run(left.data() + at, r, m);
    }
    for (size_t i = 0; i < n; ++i) {
      const float* frame = &out[i * static_cast<size_t>(channels)];
      // The volume is applied after the room, so the expected value is the room's output halved.
      ASSERT_FLOAT_EQ(frame[0], left[i] * 0.5f) << channels << " channels, frame " << i;
      if (channels > 1) ASSERT_FLOAT_EQ(frame[1], right[i] * 0.5f) << i;
      if (channels > 2) ASSERT_EQ(frame[2], 0.0f) << i;
    }
    EXPECT_EQ(rendered, n) << "frames rendered once each";
  }
}

TEST(SoundChainTest, TheRoomLeavesADecayingTail) {
  platform::SmallRoom room;
  std::vector<float> left(44100, 0.0f), right(44100, 0.0f);
  // A single full-scale sample followed by silence: whatever comes later is the room's own.
  left[0] = right[0] = 1;
  room.run(left.data(), right.data(), left.size());
  EXPECT_NEAR(left[0], 1 - platform::SmallRoom::kWet, 1e-6) << "the dry part passes";
  auto window = [&](size_t from) {
    // Sums the energy of both channels over 2205 frames, a twentieth of a second at 44100 Hz.
    double e = 0;
    for (size_t i = from; i < from + 2205; ++i) e += left[i] * left[i] + right[i] * right[i];
    return e;
  };
  double early = window(1000), later = window(8000), late = window(30000);
  EXPECT_GT(early, 0) << "there is a tail after the impulse";
  EXPECT_LT(later, early);
  EXPECT_LT(late, later * 0.1);
  for (float s : left) ASSERT_TRUE(std::isfinite(s));
  bool differ = false;
  // Both channels got the same impulse, so any difference between them comes from the room.
  for (size_t i = 600; i < 5000; ++i) differ = differ || left[i] != right[i];
  EXPECT_TRUE(differ) << "the channels' rooms differ";
}

// Volatile, so the compiler can't drop the test's new and delete as a pair without effect.
std::vector<int>* volatile kept = nullptr;

TEST(SoundChainTest, PullingAllocatesNothing) {
#ifdef VOVA_TSAN_BUILD
  GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
#endif
  service::SoundEngine engine;
  engine.prepare_pack(kMusical);
  platform::RenderChain chain(engine.render_handle());
  chain.setVolume(0.8f);
  std::vector<float> out(2 * 4096);
  // Starts every effect from 0 to 8 and a rub as well, so the counted pulls have many voices to
  // mix.
  for (uint32_t effect = 0; effect < 9; ++effect) engine.play(effect, static_cast<int32_t>(effect), 1, 0);
  engine.rub(kPencil, std::nullopt, 300, 0, 0.1f);
  chain.fill(out.data(), 16, 2);  // the first triggers become voices
  ::sounds_test::allocations = 0;
  ::sounds_test::counting = true;
  // Covers stereo in large pulls and then mono. The count is read only after counting stops, since
  // the test macros may allocate themselves.
  for (int i = 0; i < 20; ++i) chain.fill(out.data(), 4096, 2);
  chain.fill(out.data(), 1000, 1);
  ::sounds_test::counting = false;
  EXPECT_EQ(::sounds_test::allocations, 0);
  // The counter sees this thread's allocations.
  ::sounds_test::counting = true;
  // Proves the zero above means something: if the replaced operator new weren't in use, this count
  // would stay at zero too.
  kept = new std::vector<int>(3);
  ::sounds_test::counting = false;
  delete kept;
  EXPECT_GT(::sounds_test::allocations, 0);
}

void silence(uint64_t, uint32_t frames, float* left, float* right) noexcept {
  std::fill_n(left, frames, 0.0f);
  if (right) std::fill_n(right, frames, 0.0f);
}

// Without a sound server (as on a build machine) the sink fails with a reason; with one it runs.
TEST(SoundChainTest, TheSystemOutputStartsOrSaysWhy) {
  apptest::ensureApp();
  platform::RenderChain chain(0, silence);
  auto out = platform::systemAudioOut(chain);
  std::string error;
  // Either outcome passes, but the parts must agree: running with no error text, or not running
  // with a reason. Suspending must work after a failed start too, and a second start must end like
  // the first.
  bool ok = out->start(error);
  EXPECT_EQ(out->running(), ok);
  EXPECT_EQ(error.empty(), ok) << error;
  out->suspend();
  EXPECT_FALSE(out->running());
  EXPECT_EQ(out->start(error), ok);
}

}  // namespace sounds_test
}  // namespace shell
