/*
 * Pulls sound from the render function in blocks, mixes in a reverb and writes volume-scaled
 * interleaved frames. Each sample, summed to mono, goes through four parallel combs and then two
 * all-passes in series, once per output channel with slightly different delays. The delay lines
 * keep their contents between calls, so echoes run on across blocks.
 */
#include <algorithm>

#include "app/platform/AudioOut.h"
#include "service/sound_engine.h"

namespace platform {
namespace {

// Freeverb's tunings at 44.1 kHz, shortened to a small room.
constexpr std::array<size_t, 4> kCombs = {1116, 1188, 1277, 1356};
constexpr std::array<size_t, 2> kPasses = {556, 441};
constexpr size_t kStereoSpread = 23;
constexpr float kRoomScale = 0.55f;  // of the combs' lengths
constexpr float kFeedback = 0.72f;
constexpr float kDamp = 0.35f;
constexpr float kPassGain = 0.5f;
constexpr float kInputGain = 0.045f;

}  // namespace

float SmallRoom::Comb::process(float x) {
  float y = line[at];
  // Low-passes what is fed back, so high tones die sooner; feedback below 1 makes the echoes fade.
  store = y * (1 - kDamp) + store * kDamp;
  line[at] = x + store * kFeedback;
  if (++at == length) at = 0;
  return y;
}

float SmallRoom::AllPass::process(float x) {
  float delayed = line[at];
  line[at] = x + delayed * kPassGain;
  if (++at == length) at = 0;
  return delayed - x;
}

float SmallRoom::Channel::process(float x) {
  float sum = 0;
  for (auto& c : combs) sum += c.process(x);
  for (auto& p : passes) sum = p.process(sum);
  return sum;
}

SmallRoom::SmallRoom() {
  for (size_t ch = 0; ch < channels_.size(); ++ch) {
    // The second channel's delays are 23 samples longer, so its echoes differ from the first's:
    // its first comb is 636 long (1116 * 0.55 cut to 613, plus 23). Lengths must stay within the
    // fixed lines, 1800 and 700.
    size_t spread = ch * kStereoSpread;
    for (size_t i = 0; i < kCombs.size(); ++i)
      channels_[ch].combs[i].length =
          static_cast<size_t>(static_cast<float>(kCombs[i]) * kRoomScale) + spread;
    for (size_t i = 0; i < kPasses.size(); ++i) channels_[ch].passes[i].length = kPasses[i] + spread;
  }
}

void SmallRoom::run(float* left, float* right, size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    // Mono is doubled to match two equal channels; the sum is taken before left[i] is overwritten,
    // as the right channel needs it too.
    float in = right ? (left[i] + right[i]) * kInputGain : left[i] * 2 * kInputGain;
    left[i] = left[i] * (1 - kWet) + channels_[0].process(in) * kWet;
    if (right) right[i] = right[i] * (1 - kWet) + channels_[1].process(in) * kWet;
  }
}

RenderChain::RenderChain(uint64_t handle, Render render)
    : handle_(handle), render_(render ? render : sound_render) {}

void RenderChain::fill(float* out, size_t frames, int channels) noexcept {
  if (channels <= 0) return;
  const auto width = static_cast<size_t>(channels);
  const float volume = volume_.load(std::memory_order_relaxed);
  while (frames > 0) {
    // The block buffers bound each pass: 1200 frames go as 512, 512 and 176.
    size_t n = std::min(frames, kBlock);
    std::fill_n(left_.data(), n, 0.0f);
    std::fill_n(right_.data(), n, 0.0f);
    float* right = channels >= 2 ? right_.data() : nullptr;
    render_(handle_, static_cast<uint32_t>(n), left_.data(), right);
    room_.run(left_.data(), right, n);
    for (size_t i = 0; i < n; ++i) {
      float* frame = out + i * width;
      frame[0] = left_[i] * volume;
      if (right) frame[1] = right_[i] * volume;
      for (size_t c = right ? 2 : 1; c < width; ++c) frame[c] = 0;
    }
    out += n * width;
    frames -= n;
  }
}

}  // namespace platform
