// The sheet document's hot paths: keeping order keys when one thing of a long list moves, and
// writing a sheet of 2,000 strokes after one of them moved (one comparison pass, two sets).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/doc/doc_access.h"
#include "core/doc/order_keys.h"
#include "core/doc/sheet_writer.h"

namespace {

using core::doc::OrderKey;

void AssignKeysAfterAMove(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  auto keys = *core::order::keys_evenly(nullptr, nullptr, n);
  std::vector<std::optional<OrderKey>> moved(keys.begin(), keys.end());
  std::rotate(moved.begin(), moved.begin() + 1, moved.end());
  for (auto _ : state) {
    auto out = core::order::assign_keys(moved);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetComplexityN(int64_t(n));
}
BENCHMARK(AssignKeysAfterAMove)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

core::doc::CoreSheet strokes(size_t n) {
  core::doc::CoreSheet sheet;
  sheet.id = core::Uuid::random();
  for (size_t i = 0; i < n; ++i) {
    core::doc::Stroke s{
        "pencil",     {0, 0, 0, 1},    std::vector<core::Spot>(40, core::Spot{1, 2}), std::nullopt, 2,
        std::nullopt, core::doc::Ink{}};
    sheet.nodes.push_back({core::Uuid::random(), double(i), double(i), std::nullopt, std::move(s)});
  }
  return sheet;
}

void WriteOneMove(benchmark::State& state) {
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  core::doc::OrderKeys keys;
  core::doc::CoreSheet empty;
  core::doc::CoreSheet sheet = strokes(size_t(state.range(0)));
  empty.id = sheet.id;
  if (!core::doc::write_changes(doc, empty, sheet, false, keys)) state.SkipWithError("first write failed");
  for (auto _ : state) {
    core::doc::CoreSheet next = sheet;
    next.nodes[next.nodes.size() / 2].x += 1;
    if (!core::doc::write_changes(doc, sheet, next, false, keys)) state.SkipWithError("write failed");
    sheet = std::move(next);
  }
}
BENCHMARK(WriteOneMove)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
