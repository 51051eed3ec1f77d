/*
 * Turns requests for effects and drags into the triggers and rub words that the synthesiser
 * renders. play finds a clip only once prepare_pack has built the pack that set_pack, or the
 * default, selects; it then queues a pointer into that pack. What play records and what the
 * synthesiser still holds decide which packs drain frees. rub and stop_rub use neither the packs
 * nor the lock and replace a single word.
 */
#include "sound/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sound/synth.h"

namespace sound {

namespace {

using namespace std::chrono_literals;

constexpr float kSmallestNormal = std::numeric_limits<float>::min();

uint32_t wall_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 1;
  // Below 1,000,000,000, so it fits 32 bits; the set low bit keeps the seed from being zero, a
  // state an xorshift generator never leaves.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
  return static_cast<uint32_t>(nanos) | 1u;
}

std::chrono::nanoseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// A non-finite number from a caller counts as `fallback`, so none reaches the mix.
float finite_or(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// `x` clamped to 0…1 and scaled to 0…`top`, halves rounded away from zero.
uint32_t quantised(float x, float top) {
  return static_cast<uint32_t>(std::round(std::clamp(x, 0.0f, 1.0f) * top));
}

Clip clip_of(const std::vector<float>& buffer) {
  float peak = 0;
  for (float s : buffer) peak = std::max(peak, std::fabs(s));  // NaN compares false
  peak = std::max(peak, kSmallestNormal);
  Clip clip;
  // A peak of 0.5 stores 0.25 as 16384, and the gain of 0.5 / 32767 brings it back to about 0.25.
  clip.gain = peak / 32767;
  clip.samples.reserve(buffer.size());
  for (float s : buffer) {
    const float scaled = std::isnan(s) ? 0.0f : std::round(s / peak * 32767);
    clip.samples.push_back(static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f)));
  }
  return clip;
}

}  // namespace

Pack quantise(const std::array<std::vector<std::vector<float>>, kEffectCount>& buffers) {
  Pack pack;
  for (size_t e = 0; e < kEffectCount; ++e) {
    for (const auto& b : buffers[e]) pack[e].push_back(clip_of(b));
  }
  return pack;
}

SoundEngine::SoundEngine() : SoundEngine(steady_now, wall_seed()) {}

SoundEngine::SoundEngine(Clock clock, uint32_t seed)
    : clock_(std::move(clock)), synth_(std::make_unique<Synth>(kSampleRate)), rng_{seed | 1u} {}

uint64_t SoundEngine::prepared_bytes() const {
  std::lock_guard hold(lock_);
  uint64_t bytes = 0;
  for (const auto& [_, pack] : packs_) {
    for (const auto& clips : *pack) {
      for (const Clip& c : clips) bytes += c.samples.size() * 2;
    }
  }
  return bytes;
}

bool SoundEngine::rub(SoundRub rub, std::optional<float> pressure, float speed, float tone, float pan) {
  speed = finite_or(speed, 0);
  // Logarithmic in speed and full at 2500 points a second: 300 gives log(3.5) / log(21.83), about
  // 0.41. A pressure of 0.5 then multiplies that by 0.9, and a pressure of 0 by 0.45.
  float level = std::min(std::log(1 + speed / 120) / std::log(1 + 20.833334f), 1.0f);
  if (pressure) {
    const float p = std::clamp(finite_or(*pressure, 0), 0.0f, 1.0f);
    level = std::min((p * 0.9f + 0.45f) * level, 1.0f);
  }
  // Also true for a speed below -120 points a second, whose logarithm is not a number.
  if (!(level > 0.01f)) {
    stop_rub();
    return false;
  }
  RubWord word;
  // Synth::render fades the rub once the generation has stood still for 70 ms, so even a word with
  // unchanged values needs a new one. pack() keeps 24 bits, and the wrap to 0 still counts as a
  // change.
  word.generation = RubWord::unpack(synth_->rub_word()).generation + 1;
  word.kind = static_cast<uint8_t>(static_cast<uint8_t>(rub) + 1);
  word.pan = static_cast<uint8_t>(quantised((finite_or(pan, 0) + 1) * 0.5f, 255));
  word.tone = static_cast<uint8_t>(quantised(finite_or(tone, 0), 255));
  word.level = static_cast<uint16_t>(quantised(level, 65535));
  synth_->set_rub_word(word.pack());
  synth_->set_sounding();
  return true;
}

bool SoundEngine::has_pack(SoundPack pack) const {
  std::lock_guard hold(lock_);
  return packs_.contains(pack);
}

bool SoundEngine::is_sounding() const { return synth_->sounding(); }

void SoundEngine::prepare_pack(SoundPack pack) {
  if (has_pack(pack)) return;
  auto built = std::make_shared<const Pack>(quantise(synth::build_pack(pack)));
  std::lock_guard hold(lock_);
  packs_.try_emplace(pack, std::move(built));
}

uint64_t SoundEngine::render_handle() const { return reinterpret_cast<uint64_t>(synth_.get()); }

bool SoundEngine::play(SoundEffect effect, int32_t step, float gain, float pan) {
  const auto e = static_cast<size_t>(effect);
  gain = finite_or(gain, 0);
  pan = finite_or(pan, 0);
  std::shared_ptr<const Pack> pack;
  Trigger trigger;
  {
    std::lock_guard hold(lock_);
    const auto found = packs_.find(pack_);
    if (found == packs_.end()) return false;
    pack = found->second;
    const auto& clips = (*pack)[e];
    const auto n = static_cast<int64_t>(clips.size());
    if (n == 0) return false;
    const Time now = clock_();
    last_used_[pack_] = now;

    int64_t i;
    if (step != 0) {
      const int64_t direction = step > 0 ? 1 : -1;
      if (step_time_ && now - *step_time_ <= 1200ms) {
        // Adding n keeps the remainder from going negative: with six clips, a step down from 0
        // gives (0 + 6 - 1) % 6 = 5. After a pause of more than 1.2 s the walk restarts, at 1
        // going up or at 4 going down.
        i = (step_index_ + n + direction) % n;
      } else {
        i = step > 0 ? 1 : n - 2;
      }
      step_index_ = i;
      step_time_ = now;
      // With a single clip a fresh walk starts at 1 or -1, which is brought back to 0 here.
      i = std::clamp<int64_t>(i, 0, n - 1);
    } else {
      i = std::min(static_cast<int64_t>(rng_.unit() * static_cast<float>(n)), n - 1);
      if (last_clip_[e] == static_cast<size_t>(i)) i = (i + 1) % n;
    }
    last_clip_[e] = static_cast<size_t>(i);

    gain *= 0.85f + 0.15f * rng_.unit();
    // A quick repeat of the same effect is softer, so a burst does not pile up.
    if (last_played_[e] && now - *last_played_[e] < 50ms) gain *= 0.7f;
    last_played_[e] = now;
    const float spread = effect == SoundEffect::swish ? 0.05f : 0.003f;
    const float rate = 1 + rng_.signed_unit() * spread;

    const Clip& clip = clips[static_cast<size_t>(i)];
    // The clip's gain undoes its 16-bit scaling. The trigger holds a bare pointer, so the local
    // `pack` keeps the samples alive until the push; from then on drain's checks do.
    trigger = {clip.samples.data(), clip.samples.size(), rate, gain * clip.gain, pan};
  }
  synth_->push(trigger);
  return true;
}

bool SoundEngine::drain() {
  std::lock_guard hold(lock_);
  const Time now = clock_();
  bool none_left = true;
  for (auto it = packs_.begin(); it != packs_.end();) {
    // A pack that was never played has no entry and counts as quiet, so one prepared ahead of
    // set_pack can be freed by a drain in between.
    const auto used = last_used_.find(it->first);
    const bool recent = used != last_used_.end() && now - used->second <= 2500ms;
    // A trigger or voice may still point into any pack, however long ago it was played: a
    // stalled audio device renders nothing.
    if (it->first == pack_) {
      ++it;
    } else if (recent || !synth_->idle()) {
      none_left = false;
      ++it;
    } else {
      it = packs_.erase(it);
    }
  }
  return none_left;
}

void SoundEngine::set_pack(SoundPack pack) {
  std::lock_guard hold(lock_);
  pack_ = pack;
}

void SoundEngine::stop_rub() {
  // Kind and level stay 0: the target drops to silence while the voice keeps its last tool's
  // colour for the fade. A pan of 128 is what rub gives for the centre, 127.5 rounded up.
  RubWord word;
  word.generation = RubWord::unpack(synth_->rub_word()).generation + 1;
  word.pan = 128;
  synth_->set_rub_word(word.pack());
}

}  // namespace sound
