#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound {

namespace {

constexpr float kQuarterPi = std::numbers::pi_v<float> / 4;
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;

float soft_clip(float y) {
  const float a = std::fabs(y);
  if (!(a >= 0.6f)) return y;  // NaN stays NaN
  return std::copysign(0.6f + 0.4f * std::tanh((a - 0.6f) / 0.4f), y);
}

}  // namespace

uint64_t RubWord::pack() const {
  return uint64_t{generation & 0xFFFFFFu} | uint64_t{kind} << 24 | uint64_t{pan} << 32 |
         uint64_t{tone} << 40 | uint64_t{level} << 48;
}

RubWord RubWord::unpack(uint64_t word) {
  return {static_cast<uint32_t>(word & 0xFFFFFFu), static_cast<uint8_t>(word >> 24),
          static_cast<uint8_t>(word >> 32), static_cast<uint8_t>(word >> 40),
          static_cast<uint16_t>(word >> 48)};
}

Synth::Synth(double sample_rate) : rub_(sample_rate), sample_rate_(sample_rate) {}

bool Synth::push(const Trigger& trigger) {
  const uint64_t w = write_.load(std::memory_order_relaxed);
  if (w - read_.load(std::memory_order_acquire) >= kRing) return false;
  ring_[w % kRing] = trigger;
  write_.store(w + 1, std::memory_order_release);
  set_sounding();
  return true;
}

bool Synth::idle() const {
  // The voice count is published before the read index moves on, so an empty ring seen here
  // comes with a count that includes every voice made from it.
  const uint64_t r = read_.load(std::memory_order_acquire);
  return r == write_.load(std::memory_order_acquire) &&
         published_voices_.load(std::memory_order_acquire) == 0;
}

size_t Synth::pending() const {
  return static_cast<size_t>(write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

Trigger Synth::waiting(size_t i) const { return ring_[(read_.load(std::memory_order_acquire) + i) % kRing]; }

void Synth::take_triggers(bool stereo) {
  const uint64_t w = write_.load(std::memory_order_acquire);
  for (uint64_t c = read_.load(std::memory_order_relaxed); c != w; ++c) {
    const Trigger& t = ring_[c % kRing];
    const float pan = stereo ? std::clamp(t.pan, -1.0f, 1.0f) : 0.0f;
    const float theta = (pan + 1) * kQuarterPi;
    const Voice v{
        t.samples, t.length, 0, t.rate, kSqrt2 * std::cos(theta) * t.gain, kSqrt2 * std::sin(theta) * t.gain};
    if (voice_count_ < kVoices) {
      voices_[voice_count_++] = v;
      continue;
    }
    // Steal the voice furthest through its clip; the later one on a tie.
    size_t victim = 0;
    double furthest = -1;
    for (size_t i = 0; i < voice_count_; ++i) {
      const double through = voices_[i].position / static_cast<double>(voices_[i].length);
      if (through >= furthest) furthest = through, victim = i;
    }
    voices_[victim] = v;
  }
  published_voices_.store(voice_count_, std::memory_order_release);
  read_.store(w, std::memory_order_release);
}

void Synth::render(uint32_t frames, float* left, float* right) {
  const bool stereo = right != nullptr;
  take_triggers(stereo);

  const RubWord word = RubWord::unpack(rub_word_.load(std::memory_order_acquire));
  if (word.generation == last_generation_) {
    frames_since_change_ += frames;
  } else {
    last_generation_ = word.generation;
    frames_since_change_ = 0;
  }
  // A drag that stopped sending words fades out on its own.
  const bool timed_out = static_cast<double>(frames_since_change_) > 0.07 * sample_rate_;
  const float target = timed_out ? 0.0f : static_cast<float>(word.level) / 65535.0f;
  const uint8_t kind = word.kind < 6 ? word.kind : 0;
  const float tone = static_cast<float>(word.tone) / 255.0f;
  const float pan_target = stereo ? static_cast<float>(word.pan) / 255.0f * 2 - 1 : 0.0f;

  for (uint32_t i = 0; i < frames; ++i) {
    const float v = rub_.next(kind, target, tone);
    smoothed_pan_ += (pan_target - smoothed_pan_) * 0.002f;
    if (v == 0) {
      left[i] = 0;
      if (stereo) right[i] = 0;
      continue;
    }
    // The pan settles within a second of a drag, and then its gains stay as they are.
    if (smoothed_pan_ != gains_pan_) {
      gains_pan_ = smoothed_pan_;
      const float theta = (std::clamp(smoothed_pan_, -1.0f, 1.0f) + 1) * kQuarterPi;
      gains_left_ = kSqrt2 * std::cos(theta);
      gains_right_ = kSqrt2 * std::sin(theta);
    }
    left[i] = gains_left_ * v;
    if (stereo) right[i] = gains_right_ * v;
  }

  for (size_t n = 0; n < voice_count_;) {
    Voice& v = voices_[n];
    // Locals, so that the stores into the buffers need not reload the voice. Positions are never
    // negative, so the integer part is the floor.
    const int16_t* const s = v.samples;
    const auto last = static_cast<int64_t>(v.length) - 1;
    const double step = v.step;
    const float gain_left = v.left, gain_right = v.right;
    double position = v.position;
    auto k = static_cast<int64_t>(position);
    for (uint32_t i = 0; i < frames && k < last; ++i) {
      const float a = s[k];
      const float b = s[k + 1];
      const float x = a + (b - a) * static_cast<float>(position - static_cast<double>(k));
      left[i] += gain_left * x;
      if (stereo) right[i] += gain_right * x;
      position += step;
      k = static_cast<int64_t>(position);
    }
    v.position = position;
    if (k >= last) {
      // The last voice takes this place and is mixed next.
      voices_[n] = voices_[--voice_count_];
    } else {
      ++n;
    }
  }
  published_voices_.store(voice_count_, std::memory_order_release);

  for (uint32_t i = 0; i < frames; ++i) {
    left[i] = soft_clip(left[i]);
    if (stereo) right[i] = soft_clip(right[i]);
  }
  sounding_.store(voice_count_ > 0 || target > 0 || rub_.smoothed() >= 0.0005f, std::memory_order_release);
}

}  // namespace sound
