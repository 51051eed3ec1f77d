// The render thread's promises: it allocates nothing, and it runs beside every main-thread call
// without touching freed clips (the sanitizer watches the second).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "sound/engine.h"
#include "sound/tests/engine_support.h"

// ThreadSanitizer's runtime brings its own operator new.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOVA_TSAN_BUILD 1
#endif
#endif

// GCC takes the replaced pair below for a mismatch of the library's new with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

// ThreadSanitizer brings its own operator new, so its build counts nothing.
#ifndef VOVA_TSAN_BUILD
void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace sound {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::synth_of;

TEST(SoundRender, AllocatesNothing) {
  ManualClock clock;
  SoundEngine engine(clock.clock(), 99);
  engine.prepare_pack(SoundPack::musical);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(engine.play(static_cast<SoundEffect>(i % 9), i % 3 - 1, 1, 0.3f));
  ASSERT_TRUE(engine.rub(SoundRub::eraser, 0.5f, 900, 0.2f, -0.4f));
  Synth& synth = synth_of(engine);
  std::vector<float> left(512), right(512);
  float loudest = 0;
  counting = true;
  for (int block = 0; block < 200; ++block) {
    synth.render(512, left.data(), block % 2 ? right.data() : nullptr);
    loudest = std::max(loudest, std::fabs(left[100]));
  }
  counting = false;
#ifndef VOVA_TSAN_BUILD
  EXPECT_EQ(allocations.load(), 0);
#endif
  EXPECT_GT(loudest, 0.01f);
}

TEST(SoundRender, RunsBesideEveryMainThreadCall) {
  ManualClock clock;
  SoundEngine engine(clock.clock(), 7);
  engine.prepare_pack(SoundPack::musical);
  engine.prepare_pack(SoundPack::chiptune);
  Synth& synth = synth_of(engine);
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::atomic<bool> finite{true};
  std::thread render([&] {
    std::vector<float> left(256), right(256);
    while (!stop.load()) {
      synth.render(256, left.data(), right.data());
      for (size_t i = 0; i < left.size(); ++i) {
        if (!(std::fabs(left[i]) <= 1) || !(std::fabs(right[i]) <= 1)) finite = false;
      }
      blocks.fetch_add(1);
    }
  });
  // Packs are switched, drained and prepared again while clips of the old ones still play; a
  // pack freed too early shows as a use after free.
  for (int round = 0; round < 4; ++round) {
    const auto pack = static_cast<SoundPack>(round % 2);
    engine.set_pack(pack);
    engine.prepare_pack(pack);
    for (int i = 0; i < 400; ++i) {
      engine.play(static_cast<SoundEffect>(i % 9), i % 5 == 0 ? 1 : 0, 1, static_cast<float>(i % 3) - 1);
      if (i % 3 == 0) engine.rub(static_cast<SoundRub>(i % 5), {}, static_cast<float>(i * 10), 0.5f, 0);
      if (i % 50 == 0) engine.stop_rub();
      clock.advance(30s);  // every other pack is long quiet at once
      engine.drain();
      engine.is_sounding();
      engine.prepared_bytes();
      if (i % 20 == 0) std::this_thread::sleep_for(1ms);
    }
    // Once the voices have played out, the other pack goes while the render thread runs on.
    bool drained = false;
    for (int k = 0; k < 1000 && !drained; ++k) {
      std::this_thread::sleep_for(5ms);
      drained = engine.drain();
    }
    EXPECT_TRUE(drained) << round;
    EXPECT_FALSE(engine.has_pack(static_cast<SoundPack>(1 - round % 2))) << round;
  }
  const long seen = blocks.load();
  while (blocks.load() < seen + 10) std::this_thread::yield();
  stop = true;
  render.join();
  EXPECT_TRUE(finite.load());
}

}  // namespace
}  // namespace sound
