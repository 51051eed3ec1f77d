// Tidying a crowded sheet: reading order, column count and grid placement of 2,000 things, as the
// canvas runs them for one tidy command. The goal is well under 5 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/geometry/tidy.h"

namespace {

// The fixed seed makes the grid and row benchmarks tidy the same boxes on every run.
std::vector<core::Frame> scattered(size_t n) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> place(-5000, 5000), size(20, 400);
  std::vector<core::Frame> boxes(n);
  // Values in a braced list are evaluated from left to right, so the four draws keep their order
  // and the layout can be repeated.
  for (auto& b : boxes) b = {place(random), place(random), size(random), size(random)};
  return boxes;
}

void TidyGrid(benchmark::State& state) {
  auto boxes = scattered(size_t(state.range(0)));
  for (auto _ : state) {
    auto order = core::tidy::tidy_order(boxes, "grid");
    std::vector<core::Frame> ordered;
    ordered.reserve(order.size());
    // order holds indices into boxes: {2, 0, 1} would put boxes[2] first. The copy is timed as
    // part of the command.
    for (uint32_t i : order) ordered.push_back(boxes[i]);
    // The column count follows from the number of boxes, so it is worked out before they are
    // placed.
    auto columns = core::tidy::tidy_columns("grid", uint32_t(ordered.size()));
    auto spots = core::tidy::arrange_grid(ordered, columns, 30, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(spots.data());
  }
}
BENCHMARK(TidyGrid)->Arg(2000)->Unit(benchmark::kMillisecond);

void TidyRow(benchmark::State& state) {
  auto boxes = scattered(size_t(state.range(0)));
  for (auto _ : state) {
    auto order = core::tidy::tidy_order(boxes, "row");
    std::vector<core::Frame> ordered;
    ordered.reserve(order.size());
    for (uint32_t i : order) ordered.push_back(boxes[i]);
    // As many columns as boxes puts them all in one row, so no column count has to be computed.
    auto spots = core::tidy::arrange_grid(ordered, uint32_t(ordered.size()), 30, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(spots.data());
  }
}
BENCHMARK(TidyRow)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
