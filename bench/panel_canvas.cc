// The canvas on a seeded sheet of 5,000 pencil lines in a 1440 × 900 view at scale 2: a full
// render of the cache, a frame with a 300-point line being drawn over it, the release of that
// line onto the cache, and one frame after a pan that shifts the cache.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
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

struct Canvas {
  platform::FakeClock clock;
  canvas::CanvasModel model{clock};
  QImage screen{2880, 1800, QImage::Format_ARGB32_Premultiplied};
  Canvas() {
    ensureApp();
    model.bounds = {1440, 900};
    model.scale = 2;
    model.setStrokes(pencilLines());
    model.tool = DrawingTool::pencil;
    model.hasKeyboard = true;
    screen.setDevicePixelRatio(2);
    model.edits().commit();  // the open sheet's document exists before the first line
  }
  void frame() {
    screen.fill(Qt::transparent);
    QPainter painter(&screen);
    canvas::drawCanvas(model, painter, QRectF(0, 0, 1440, 900));
  }
  void drawLine(int points) {
    model.mouseDown({{100, 100}});
    for (int k = 1; k < points; ++k) model.mouseDragged({{100 + 4.0 * k, 100 + 30 * std::sin(k * 0.1)}});
  }
};

void BM_FullRender(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    c.model.redrawAll();
    c.frame();
  }
}
// Qt fills on its thread pool's threads as well: CPU time counts every thread of the process.
BENCHMARK(BM_FullRender)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameWithLineUnderway(benchmark::State& state) {
  Canvas c;
  c.frame();
  c.drawLine(300);
  for (auto _ : state) c.frame();
}
BENCHMARK(BM_FrameWithLineUnderway)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReleaseOntoCache(benchmark::State& state) {
  Canvas c;
  c.frame();
  for (auto _ : state) {
    state.PauseTiming();
    c.drawLine(300);
    state.ResumeTiming();
    c.model.mouseUp({{1300, 100}});
    c.frame();
    state.PauseTiming();
    c.model.endTyping();
    c.model.changeStrokes([](auto& all) { all.pop_back(); });
    c.clock.advance(1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReleaseOntoCache)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PanShift(benchmark::State& state) {
  Canvas c;
  c.frame();
  double step = 1;
  for (auto _ : state) {
    c.model.offset += QPointF(7 * step, 5 * step);
    step = -step;
    c.frame();
  }
}
BENCHMARK(BM_PanShift)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
