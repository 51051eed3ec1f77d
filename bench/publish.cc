// Publishing a busy sheet: 5,000 strokes of 200 points each (with pressures) added to a page
// through the service object and finished to its board, as the application does for one upload.
// The goal is under 100 ms.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

#include "service/publishing.h"

namespace {

void FinishBoard(benchmark::State& state) {
  const size_t strokes = size_t(state.range(0));
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(0, 2000), step(-3, 3), press(0, 1);
  std::vector<std::vector<service::PublishPoint>> points(strokes);
  std::optional<std::vector<double>> pressures(std::in_place, 200);
  for (auto& line : points) {
    service::PublishPoint p{place(random), place(random)};
    for (int i = 0; i < 200; ++i) {
      p.x += step(random), p.y += step(random);
      line.push_back(p);
    }
  }
  for (double& p : *pressures) p = press(random);
  for (auto _ : state) {
    service::PublishPage page({0, 0, 2000, 2000});
    for (const auto& line : points) {
      (void)page.add_stroke("pencil", {0.1, 0.2, 0.3, 1}, line, 2.5, pressures, std::nullopt, std::nullopt);
    }
    auto made = page.finish("Busy", {0.96, 0.93, 0.85, 1}, true, {0.2, 0.2, 0.2, 0.32});
    benchmark::DoNotOptimize(made->board.data());
  }
}
BENCHMARK(FinishBoard)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
