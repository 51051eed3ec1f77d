// The sound engine's two costs: preparing a pack (once per pack, in the background; goal under
// 250 ms) and rendering a 512-frame block with 24 voices and a rub on the audio thread (goal under
// 100 µs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "service/sound_engine.h"
#include "sound/engine.h"
#include "sound/mixer.h"

namespace {

void BM_PreparePack(benchmark::State& state) {
  const auto pack = static_cast<sound::SoundPack>(state.range(0));
  for (auto _ : state) {
    sound::SoundEngine engine;
    engine.prepare_pack(pack);
    benchmark::DoNotOptimize(engine.prepared_bytes());
  }
}
BENCHMARK(BM_PreparePack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Render512(benchmark::State& state) {
  // One long clip of noise that no voice reaches the end of while the benchmark runs.
  std::vector<int16_t> clip(44100 * 600);
  uint32_t x = 1;
  for (int16_t& s : clip) s = static_cast<int16_t>((x = x * 1664525 + 1013904223) >> 16);
  sound::Synth synth(44100);
  for (int v = 0; v < 24; ++v) {
    synth.push({clip.data(), clip.size(), 1 + 0.002f * static_cast<float>(v), 0.02f,
                static_cast<float>(v % 5) / 2 - 1});
  }
  std::vector<float> left(512), right(512);
  const uint64_t handle = reinterpret_cast<uint64_t>(&synth);
  uint32_t generation = 0;
  for (auto _ : state) {
    // A rub word per block, as a drag sends them, so the rub never times out.
    synth.set_rub_word(sound::RubWord{++generation, 1, 100, 60, 50000}.pack());
    sound_render(handle, 512, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.counters["voices"] = static_cast<double>(synth.voice_count());
}
BENCHMARK(BM_Render512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
