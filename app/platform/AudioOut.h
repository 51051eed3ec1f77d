// The sound output: the render chain the audio thread pulls from (the synthesiser, a small-room
// reverb and the output volume), and the sink that pulls it, behind a small interface so tests
// can stand a fake in for the sound server.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A small-room reverb after Schroeder and Moorer: parallel damped combs into series all-passes,
// per channel, on fixed buffers. It allocates nothing and takes no lock, so it runs on the audio
// thread.
class SmallRoom {
 public:
  SmallRoom();
  // Adds the room to a block of `frames` samples in place; `right` may be null (mono).
  void run(float* left, float* right, size_t frames);
  // Part of the room in the output, 0…1.
  static constexpr float kWet = 0.14f;

 private:
  struct Comb {
    std::array<float, 1800> line{};
    size_t length = 0, at = 0;
    float store = 0;
    float process(float x);
  };
  struct AllPass {
    std::array<float, 700> line{};
    size_t length = 0, at = 0;
    float process(float x);
  };
  struct Channel {
    std::array<Comb, 4> combs;
    std::array<AllPass, 2> passes;
    float process(float x);
  };
  std::array<Channel, 2> channels_;
};

// What the audio thread runs: the synthesiser behind `handle` through the room, scaled by the
// volume, into the sink's interleaved float frames.
class RenderChain {
 public:
  // The synthesiser's render function by default; tests hand in one of their own.
  using Render = void (*)(uint64_t handle, uint32_t frames, float* left, float* right) noexcept;
  explicit RenderChain(uint64_t handle, Render render = nullptr);
  // Fills `frames` frames of `channels` interleaved samples; channels beyond two stay silent, and
  // a single channel gets the left one alone.
  void fill(float* out, size_t frames, int channels) noexcept;
  void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
  float volume() const { return volume_.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kBlock = 512;
  uint64_t handle_;
  Render render_;
  std::atomic<float> volume_{0};
  SmallRoom room_;
  std::array<float, kBlock> left_{}, right_{};
};

// Where the chain's samples go: 44.1 kHz stereo float when the server allows.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Starts the output, or resumes it when suspended; false with the reason in `error` when there
  // is no sound server to play on.
  virtual bool start(std::string& error) = 0;
  // Stops pulling until the next start; the server may then let the device sleep.
  virtual void suspend() = 0;
  virtual bool running() const = 0;
};

// QAudioSink in pull mode on a thread of its own, pulling from `chain`, which must outlive it.
std::unique_ptr<AudioOut> systemAudioOut(RenderChain& chain);

// The desktop's interface-sound switch (GNOME's event-sounds, through the settings portal); none
// when no portal answers.
std::optional<bool> desktopEventSounds();

}  // namespace platform
