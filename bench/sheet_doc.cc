// The sheet document's hot paths: keeping order keys when one thing of a long list moves,
// writing a sheet of 2,000 strokes after one of them moved (one comparison pass, two sets), and
// the application handing a whole 5,000-thing sheet as JSON to its document after one moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/doc/doc_access.h"
#include "core/doc/order_keys.h"
#include "core/doc/sheet_writer.h"
#include "service/sheet_document.h"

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

// Parsing the JSON, converting it and writing the one difference, under the document's lock. The
// two sheets alternate so that every apply moves one thing.
void ApplyAfterOneMove(benchmark::State& state) {
  core::doc::CoreSheet sheet = strokes(size_t(state.range(0)));
  auto json = [](const core::doc::CoreSheet& s) { return core::convert::sheet_for_file(s).to_json(); };
  const std::string before = json(sheet);
  sheet.nodes[sheet.nodes.size() / 2].x += 1;
  const std::string after = json(sheet);
  auto doc = service::SheetDocument::from_json(before);
  if (!doc) return state.SkipWithError(doc.error().message.c_str());
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (!(*doc)->apply(flip ? after : before, service::Step::New)) state.SkipWithError("apply failed");
  }
}
BENCHMARK(ApplyAfterOneMove)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
