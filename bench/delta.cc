// Composing many small list deltas into one, as an undo step or an event batch does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/delta/delta_rope.h"

namespace {

using Rope = yerl::DeltaRope<yerl::ArrayVec<std::uint64_t, 8>, yerl::ListDeltaMeta>;

// Small deltas over a sequence of `start` values: an insert or a delete somewhere, typing-like
// runs at times, each valid for the sequence the ones before it leave.
std::vector<Rope> small_deltas(std::size_t count, std::uint64_t start) {
  std::mt19937_64 rng(11);
  std::vector<Rope> out;
  out.reserve(count);
  std::uint64_t len = start;
  std::uint64_t pos = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (rng() % 4 != 0) pos = rng() % (len + 1);  // else keep typing where the last one was
    Rope d;
    d.push_retain(pos, {});
    if (len > pos && rng() % 3 == 0) {
      d.push_delete(1);
      --len;
    } else {
      d.push_insert(yerl::ArrayVec<std::uint64_t, 8>{i}, {});
      ++len;
      ++pos;
    }
    out.push_back(std::move(d));
  }
  return out;
}

void BM_ComposeSmallDeltas(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Rope> deltas = small_deltas(count, 1000);
  for (auto _ : state) {
    Rope total;
    for (const Rope& d : deltas) total.compose(d);
    benchmark::DoNotOptimize(total.totals());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ComposeSmallDeltas)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
