// Synth: the mixer on the audio render thread. The main thread hands it clips through a ring of
// 64 triggers (one producer, serialised by the engine's lock; one consumer, the render thread) and
// the rub through one 64-bit word replaced whole. Rendering turns triggers into at most 24 voices,
// adds the rub, pans and soft-clips; it takes no lock and allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "sound/rub_voice.h"

namespace sound {

// One clip on its way to the render thread. The samples belong to a pack that the engine keeps
// alive while the render thread can still reach them.
struct Trigger {
  const int16_t* samples = nullptr;
  uint64_t length = 0;
  float rate = 1;  // source samples per output sample
  float gain = 0;
  float pan = 0;  // -1 left … 1 right
};

// The rub word: generation (bits 0–23), kind (24–31: tool ordinal + 1, 0 none), pan byte
// (32–39), tone byte (40–47) and level (48–63).
struct RubWord {
  uint32_t generation = 0;
  uint8_t kind = 0;
  uint8_t pan = 0;
  uint8_t tone = 0;
  uint16_t level = 0;

  uint64_t pack() const;
  static RubWord unpack(uint64_t word);
};

class Synth {
 public:
  static constexpr size_t kRing = 64;
  static constexpr size_t kVoices = 24;

  explicit Synth(double sample_rate);
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // Producer side: queues a trigger and raises the sounding flag; false, dropping it, when 64
  // are already waiting.
  bool push(const Trigger& trigger);
  // True when no trigger waits and no voice plays, so no clip memory is in reach of the render
  // thread (until the next push).
  bool idle() const;
  // Producer side: how many triggers wait, and the `i`th of them (i < pending()).
  size_t pending() const;
  Trigger waiting(size_t i) const;

  uint64_t rub_word() const { return rub_word_.load(std::memory_order_acquire); }
  void set_rub_word(uint64_t word) { rub_word_.store(word, std::memory_order_release); }
  bool sounding() const { return sounding_.load(std::memory_order_acquire); }
  void set_sounding() { sounding_.store(true, std::memory_order_release); }

  // Render thread: overwrites `frames` samples of `left` and, when given, of `right`. Without
  // `right` everything is centred into `left`.
  void render(uint32_t frames, float* left, float* right);

  // Render-thread state, for tests between render calls.
  size_t voice_count() const { return voice_count_; }
  float rub_level() const { return rub_.smoothed(); }

 private:
  struct Voice {
    const int16_t* samples;
    uint64_t length;
    double position;  // source samples
    double step;
    float left, right;
  };

  void take_triggers(bool stereo);

  std::array<Trigger, kRing> ring_;
  std::atomic<uint64_t> write_{0};  // advanced by the producer after filling a slot
  std::atomic<uint64_t> read_{0};   // advanced by the render thread after copying slots
  std::array<Voice, kVoices> voices_{};
  size_t voice_count_ = 0;
  std::atomic<size_t> published_voices_{0};  // voice_count_ as the other threads may see it
  RubVoice rub_;
  std::atomic<uint64_t> rub_word_{0};
  uint32_t last_generation_ = 0;
  uint64_t frames_since_change_ = 0;
  float smoothed_pan_ = 0;
  float gains_pan_ = std::numeric_limits<float>::quiet_NaN();  // the pan the rub's gains are for
  float gains_left_ = 0, gains_right_ = 0;
  double sample_rate_;
  std::atomic<bool> sounding_{false};
};

}  // namespace sound
