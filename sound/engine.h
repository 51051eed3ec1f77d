// SoundEngine: the panel's sound effects and the rub of a drawing tool. It keeps the prepared
// packs of 16-bit clips, chooses and varies a clip for each play, and feeds the synthesiser that
// the audio thread renders. The engine lock guards the packs and the choice state; the
// synthesiser is shared with the render thread through atomics only.
//
// Packs stay alive while the render thread can reach their clips: the current pack is never
// freed, another only when it has not been played for 2.5 s and no trigger waits and no voice
// plays.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sound/mixer.h"
#include "sound/types.h"

namespace sound {

// One prepared variant of an effect: sample × gain is the synthesised value.
struct Clip {
  std::vector<int16_t> samples;
  float gain = 0;
};

// Per effect ordinal, its clips.
using Pack = std::array<std::vector<Clip>, kEffectCount>;

// The clips of a pack of float buffers, each scaled to the full 16-bit range.
Pack quantise(const std::array<std::vector<std::vector<float>>, kEffectCount>& buffers);

class SoundEngine {
 public:
  // Monotonic time.
  using Clock = std::function<std::chrono::nanoseconds()>;

  // An engine on the steady clock, its random choices seeded from the wall clock.
  SoundEngine();
  // An engine on `clock` with its random choices seeded from `seed`.
  SoundEngine(Clock clock, uint32_t seed);
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Bytes of 16-bit samples held by all prepared packs.
  uint64_t prepared_bytes() const;
  // Sets the rub of `rub` from the pointer's speed (points a second), the pen's pressure when it
  // has one, a tone and a pan (-1…1); answers whether it sounds. A level too low stops it.
  bool rub(SoundRub rub, std::optional<float> pressure, float speed, float tone, float pan);
  bool has_pack(SoundPack pack) const;
  // Whether anything still plays or fades; the render thread lowers it.
  bool is_sounding() const;
  // Builds the pack's clips unless they are there; the build runs outside the lock, and a build
  // that finishes second is thrown away.
  void prepare_pack(SoundPack pack);
  // The synthesiser for the render function; valid while the engine lives.
  uint64_t render_handle() const;
  // Queues a clip of `effect` from the current pack: a step of 0 picks at random (never the
  // clip just played), a positive or negative step walks through the clips. Answers false when
  // the pack is not prepared; a full ring drops the clip and still answers true.
  bool play(SoundEffect effect, int32_t step, float gain, float pan);
  // Frees the packs other than the current one that have been quiet for 2.5 s; answers true when
  // none of them remains.
  bool drain();
  // Plays from `pack` from now on; prepares nothing.
  void set_pack(SoundPack pack);
  void stop_rub();

 private:
  using Time = std::chrono::nanoseconds;

  Clock clock_;
  std::unique_ptr<Synth> synth_;  // fixed address: the render handle
  mutable std::mutex lock_;
  std::map<SoundPack, std::shared_ptr<const Pack>> packs_;  // prepared packs only
  std::map<SoundPack, Time> last_used_;                     // when play last took from a pack
  std::array<std::optional<size_t>, kEffectCount> last_clip_{};
  std::array<std::optional<Time>, kEffectCount> last_played_{};
  std::optional<Time> step_time_;  // when the last stepped play was
  int64_t step_index_ = 0;         // the clip it chose, before clamping; shared by all effects
  XorShift rng_;
  SoundPack pack_ = SoundPack::musical;
};

}  // namespace sound
