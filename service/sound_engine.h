// SoundEngine as the application holds it: a shared handle on the core's sound engine whose
// calls take the effects, packs and rub tools as their ordinals. An ordinal that names nothing
// plays nothing, and no call fails: sound is never worth an error. The audio thread reaches the
// synthesiser only through sound_render with the handle from render_handle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace sound {
class SoundEngine;
}

namespace service {

class SoundEngine {
 public:
  SoundEngine();
  ~SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Bytes of 16-bit samples held by all prepared packs.
  uint64_t prepared_bytes() const;
  // Sets the drawing rub (tool ordinal 0–4); answers whether it sounds.
  bool rub(uint32_t rub, std::optional<float> pressure, float speed, float tone, float pan);
  bool has_pack(uint32_t pack) const;
  bool is_sounding() const;
  // Builds the pack's clips; slow, so the application calls it off the main thread.
  void prepare_pack(uint32_t pack);
  // The synthesiser for sound_render; valid while this engine lives.
  uint64_t render_handle() const;
  // Plays effect `effect` (ordinal 0–8); answers whether a clip was chosen.
  bool play(uint32_t effect, int32_t step, float gain, float pan);
  // Frees quiet packs other than the current one; answers true when none remains.
  bool drain();
  void set_pack(uint32_t pack);
  void stop_rub();

 private:
  std::unique_ptr<sound::SoundEngine> engine_;
};

// A new engine, shared between the player and whoever else holds it.
std::shared_ptr<SoundEngine> new_sound_engine();

}  // namespace service

// The audio thread's render function: fills `frames` samples of `left` and, when not null, of
// `right` from the synthesiser behind `handle`. A null handle or left buffer leaves the buffers
// alone.
extern "C" void sound_render(uint64_t handle, uint32_t frames, float* left, float* right) noexcept;
