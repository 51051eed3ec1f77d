// What the engine's tests share: a clock they move by hand and the packs as the engine builds them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "sound/engine.h"
#include "sound/synth.h"

namespace sound::testing {

// Monotonic time that moves only when told; copies share it.
class ManualClock {
 public:
  SoundEngine::Clock clock() const {
    return [now = now_] { return std::chrono::nanoseconds(now->load()); };
  }
  void advance(std::chrono::nanoseconds by) { *now_ += by.count(); }

 private:
  std::shared_ptr<std::atomic<int64_t>> now_ = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
};

// The clips the engine holds for `pack`, built once per test program.
inline const Pack& reference_pack(SoundPack pack) {
  static const Pack packs[] = {quantise(synth::build_pack(SoundPack::musical)),
                               quantise(synth::build_pack(SoundPack::chiptune))};
  return packs[static_cast<int>(pack)];
}

// The engine's synthesiser, as the render function reaches it.
inline Synth& synth_of(const SoundEngine& engine) {
  return *reinterpret_cast<Synth*>(engine.render_handle());
}

// The variant of `effect` in `pack` whose samples the trigger carries; -1 for none.
inline int variant_of(const Trigger& t, SoundPack pack, SoundEffect effect) {
  const auto& clips = reference_pack(pack)[static_cast<size_t>(effect)];
  for (size_t v = 0; v < clips.size(); ++v) {
    if (clips[v].samples.size() == t.length &&
        std::memcmp(clips[v].samples.data(), t.samples, t.length * sizeof(int16_t)) == 0) {
      return static_cast<int>(v);
    }
  }
  return -1;
}

}  // namespace sound::testing
