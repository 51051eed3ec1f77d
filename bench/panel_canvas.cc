// The canvas on a seeded sheet of 5,000 pencil lines in a 1440 × 900 view at scale 2, painted
// through the widget as Qt paints it (its backing store, cleared under a translucent window, and
// only the region the model asked for): a full render of the cache, a frame while a 300-point
// line is drawn, a full frame over that line, the release of the line onto the cache, and a pan.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRegion>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "app/canvas/CanvasView.h"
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

QPointF linePoint(int k) { return {100 + 4.0 * k, 100 + 30 * std::sin(k * 0.1)}; }

struct Canvas {
  platform::FakeClock clock;
  std::unique_ptr<canvas::CanvasView> view;
  canvas::CanvasModel* model = nullptr;
  QRegion dirty;  // what the widget will repaint, in its own points
  Canvas() {
    // The offscreen screen at twice the scale, as a high-density display.
    setenv("QT_SCALE_FACTOR", "2", 1);
    ensureApp();
    view = std::make_unique<canvas::CanvasView>(clock);
    view->resize(1440, 900);
    view->show();
    for (int i = 0; i < 1000 && !view->windowHandle()->isExposed(); ++i) QApplication::processEvents();
    if (!view->windowHandle()->isExposed()) std::abort();
    model = &view->model;
    QObject::connect(model, &canvas::CanvasModel::displayNeeded, view.get(), [this](const QRectF& r) {
      double h = view->height();
      dirty +=
          r.isEmpty() ? view->rect() : QRectF(r.x(), h - r.bottom(), r.width(), r.height()).toAlignedRect();
    });
    view->syncGeometry();
    if (view->devicePixelRatioF() != 2) std::abort();
    model->setStrokes(pencilLines());
    model->placeTool(DrawingTool::pencil);
    model->setHasKeyboard(true);
    model->edits().commit();  // the open sheet's document exists before the first line
    dirty = view->rect();
    frame();
  }
  // Paints now what the next update would: only the regions marked since the last frame.
  void frame() {
    if (dirty.isEmpty()) return;
    view->repaint(dirty);
    dirty = QRegion();
  }
  void drawLine(int points) {
    model->mouseDown({linePoint(0)});
    for (int k = 1; k < points; ++k) model->mouseDragged({linePoint(k)});
  }
};

void BM_FullRender(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    c.model->redrawAll();
    c.frame();
  }
}
// Qt fills on its thread pool's threads as well: CPU time counts every thread of the process.
BENCHMARK(BM_FullRender)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// One move of the pointer on a line of 300 points, and the frame it asks for.
void BM_FrameWithLineUnderway(benchmark::State& state) {
  Canvas c;
  c.drawLine(300);
  c.frame();
  for (auto _ : state) {
    c.model->mouseDragged({linePoint(300)});
    c.frame();
    state.PauseTiming();
    // Back to 300 points: the line is then drawn whole again, as it never is while it grows.
    c.model->gestureAs<canvas::InkGesture>()->stroke.points.resize(300);
    c.model->display();
    c.frame();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameWithLineUnderway)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// A whole frame of the widget (as when it is uncovered) with the line underway.
void BM_FullFrameWithLineUnderway(benchmark::State& state) {
  Canvas c;
  c.drawLine(300);
  c.frame();
  for (auto _ : state) {
    c.dirty = c.view->rect();
    c.frame();
  }
}
BENCHMARK(BM_FullFrameWithLineUnderway)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReleaseOntoCache(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    state.PauseTiming();
    c.drawLine(300);
    c.frame();
    state.ResumeTiming();
    c.model->mouseUp({linePoint(299)});
    c.frame();
    state.PauseTiming();
    c.model->endTyping();
    c.model->changeStrokes([](auto& all) { all.pop_back(); });
    c.clock.advance(1);
    c.frame();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReleaseOntoCache)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// One step of a pan by the middle button, and its frame.
void BM_PanShift(benchmark::State& state) {
  Canvas c;
  double step = 1;
  // The first step of a pan draws what only it must (grain tiles of the colours at the edges).
  c.model->setView(false, c.model->zoom(), c.model->offset() + QPointF(7, 5));
  c.frame();
  step = -step;
  for (auto _ : state) {
    c.model->setView(false, c.model->zoom(), c.model->offset() + QPointF(7 * step, 5 * step));
    step = -step;
    c.frame();
  }
}
BENCHMARK(BM_PanShift)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Qt's own teardown at exit crashes after a window was shown; the figures are out by now.
  std::fflush(nullptr);
  std::_Exit(0);
}
