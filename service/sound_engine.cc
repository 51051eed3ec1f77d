/*
 * Puts the core's sound engine behind plain numbers: an ordinal is checked against its count
 * before it is cast, so one out of range never reaches the core. The methods work on the engine
 * this object owns, while sound_render has only the raw handle and owns nothing. Whoever holds the
 * engine must therefore keep it alive until the audio thread has made its last sound_render call.
 */
#include "service/sound_engine.h"

#include "service/frame.h"
#include "sound/engine.h"

namespace service {

namespace {

// `count` is one past the last ordinal: with a count of 5, 4 gives a value and 5 gives none. This
// relies on E running from 0 without gaps.
template <class E>
std::optional<E> ordinal(uint32_t value, size_t count) {
  if (value >= count) return std::nullopt;
  return static_cast<E>(value);
}

std::optional<sound::SoundPack> pack_of(uint32_t value) {
  return ordinal<sound::SoundPack>(value, sound::kPackCount);
}

}  // namespace

SoundEngine::SoundEngine() : engine_(std::make_unique<sound::SoundEngine>()) {}
// Defined here, where sound::SoundEngine is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
SoundEngine::~SoundEngine() = default;

uint64_t SoundEngine::prepared_bytes() const { return engine_->prepared_bytes(); }

bool SoundEngine::rub(uint32_t rub, std::optional<float> pressure, float speed, float tone, float pan) {
  const auto tool = ordinal<sound::SoundRub>(rub, sound::kRubCount);
  if (!tool) {
    // An unknown tool also ends the rub in progress, whereas play and set_pack leave the engine as
    // it is on an unknown ordinal.
    engine_->stop_rub();
    return false;
  }
  return engine_->rub(*tool, pressure, speed, tone, pan);
}

bool SoundEngine::has_pack(uint32_t pack) const {
  const auto p = pack_of(pack);
  return p && engine_->has_pack(*p);
}

bool SoundEngine::is_sounding() const { return engine_->is_sounding(); }

void SoundEngine::prepare_pack(uint32_t pack) {
  const auto p = pack_of(pack);
  if (!p) return;
  // Out of memory while building leaves the pack unprepared; playing it stays silent.
  (void)enter([&] { engine_->prepare_pack(*p); });
}

uint64_t SoundEngine::render_handle() const { return engine_->render_handle(); }

bool SoundEngine::play(uint32_t effect, int32_t step, float gain, float pan) {
  const auto e = ordinal<sound::SoundEffect>(effect, sound::kEffectCount);
  return e && engine_->play(*e, step, gain, pan);
}

bool SoundEngine::drain() { return engine_->drain(); }

void SoundEngine::set_pack(uint32_t pack) {
  if (const auto p = pack_of(pack)) engine_->set_pack(*p);
}

void SoundEngine::stop_rub() { engine_->stop_rub(); }

std::shared_ptr<SoundEngine> new_sound_engine() { return std::make_shared<SoundEngine>(); }

}  // namespace service

extern "C" void sound_render(uint64_t handle, uint32_t frames, float* left, float* right) noexcept {
  if (handle == 0 || left == nullptr) return;
  // The handle is cast back unchecked, so a non-zero value must come from render_handle of a
  // living engine.
  reinterpret_cast<sound::Synth*>(handle)->render(frames, left, right);
}
