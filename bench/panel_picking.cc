// What lies under the pointer on the seeded sheet of 5,000 pencil lines, at a point that hits
// nothing (the whole walk): the topmost thing, and the tweezers' hover box of one pointer move.
// Each must stay well under 2 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "bench/offscreen_app.h"

namespace {

using sheets::DrawingTool;

std::vector<sheets::Stroke> pencilLines() {
  std::mt19937 random(7);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  std::vector<sheets::Stroke> lines;
  for (int i = 0; i < 5000; ++i) {
    sheets::Stroke s;
    s.tool = DrawingTool::pencil;
    s.color = {uniform(0, 0.8), uniform(0, 0.8), uniform(0, 0.8), 1};
    s.size = 1;
    s.key = sheets::Uuid::random();
    double x = uniform(0, 1400), y = uniform(0, 860);
    for (int k = 0; k < 20; ++k) s.points.push_back({x + 3 * k + uniform(-1, 1), y + uniform(-8, 8)});
    lines.push_back(std::move(s));
  }
  return lines;
}

struct Sheet {
  platform::FakeClock clock;
  canvas::CanvasModel model{clock};
  QPointF empty;
  Sheet() {
    ensureApp();
    model.setBounds({1440, 900});
    model.setStrokes(pencilLines());
    model.placeTool(DrawingTool::lasso);
    // A spot inside the sheet that no line reaches.
    for (double y = 0; y < 900 && empty.isNull(); y += 7)
      for (double x = 0; x < 1440; x += 7) {
        auto [strokes, images] = model.thingAt({x, y});
        if (strokes.empty() && images.empty()) {
          empty = {x, y};
          break;
        }
      }
  }
};

void BM_ThingAtOverNothing(benchmark::State& state) {
  Sheet s;
  for (auto _ : state) benchmark::DoNotOptimize(s.model.thingAt(s.empty));
}
BENCHMARK(BM_ThingAtOverNothing)->Unit(benchmark::kMicrosecond);

void BM_HoverMoveOverNothing(benchmark::State& state) {
  Sheet s;
  for (auto _ : state) {
    s.model.updateHoverBox(s.empty, false);
    benchmark::DoNotOptimize(s.model.hoverBox());
  }
}
BENCHMARK(BM_HoverMoveOverNothing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
