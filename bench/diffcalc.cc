// The sequence tracker of the diff calculation: recording a run of single-character edits at
// random places, and diffing the whole history against the empty version.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/diffcalc/tracker.h"

namespace {

using yerl::IdFull;
using yerl::Tracker;
using yerl::TrackerContent;

// One peer types `count` characters at random places, deleting one now and then.
Tracker typed(std::int64_t count) {
  std::mt19937 rng(7);
  Tracker t;
  std::uint32_t len = 0;
  for (std::int32_t c = 0; c < count; ++c) {
    if (len > 0 && rng() % 5 == 0) {
      t.remove(yerl::ID(1, c), rng() % len, 1, false);
      --len;
    } else {
      t.insert(IdFull(1, c, static_cast<std::uint32_t>(c)), rng() % (len + 1),
               TrackerContent{TrackerContent::Kind::Text, static_cast<std::uint32_t>(c)}, 1);
      ++len;
    }
  }
  return t;
}

void BM_TrackerRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(typed(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TrackerRecord)->Arg(1000)->Arg(10000);

void BM_TrackerDiffAll(benchmark::State& state) {
  Tracker t = typed(state.range(0));
  const yerl::VersionVector all{{1, static_cast<std::int32_t>(state.range(0))}};
  for (auto _ : state) benchmark::DoNotOptimize(t.diff(yerl::VersionVector(), all));
}
BENCHMARK(BM_TrackerDiffAll)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
