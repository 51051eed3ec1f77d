// Pins and threads over a seeded sheet of 5,000 things: drawing 1,000 pins and 1,000 threads at
// one display (under 4 ms), the frame after one thread changed, and one eraser drag step that
// reaches nothing over 5,000 strokes (under 2 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "bench/offscreen_app.h"

namespace {

using sheets::DrawingTool;

struct Sheet {
  platform::FakeClock clock;
  canvas::CanvasModel model{clock};
  Sheet() {
    ensureApp();
    std::mt19937 random(7);
    auto uniform = [&random](double low, double high) {
      return std::uniform_real_distribution<>(low, high)(random);
    };
    model.setBounds({1440, 900});
    std::vector<sheets::Stroke> lines;
    for (int i = 0; i < 4500; ++i) {
      sheets::Stroke s;
      s.tool = DrawingTool::pencil;
      s.color = {0.2, 0.3, 0.6, 1};
      s.size = 1;
      s.key = sheets::Uuid::random();
      s.z = i;
      double x = uniform(0, 1400), y = uniform(0, 860);
      for (int k = 0; k < 20; ++k) s.points.push_back({x + 3 * k + uniform(-1, 1), y + uniform(-8, 8)});
      lines.push_back(std::move(s));
    }
    std::vector<sheets::SheetImage> pictures;
    for (int i = 0; i < 500; ++i) {
      sheets::SheetImage image;
      image.id = sheets::Uuid::random();
      image.frame = {uniform(0, 1340), uniform(0, 800), 100, 60};
      image.z = 4500 + i;
      pictures.push_back(image);
    }
    model.setStrokes(std::move(lines));
    model.setImages(std::move(pictures));
    std::vector<sheets::Pin> pins;
    for (int i = 0; i < 1000; ++i) {
      sheets::Pin pin;
      pin.id = sheets::Uuid::random();
      pin.thing = i % 2 ? model.images()[static_cast<size_t>(i / 2)].id
                        : *model.strokes()[static_cast<size_t>(i * 4)].key;
      pin.at = {uniform(0, 1), uniform(0, 1)};
      pins.push_back(pin);
    }
    model.setPins(pins);
    std::vector<sheets::PinThread> threads;
    for (int i = 0; i < 1000; ++i) {
      sheets::PinThread thread;
      thread.id = sheets::Uuid::random();
      thread.from = model.pins()[static_cast<size_t>(i)].id;
      thread.to = model.pins()[static_cast<size_t>((i + 1) % 1000)].id;
      thread.color = sheets::Pin::colors()[static_cast<size_t>(i % 5)];
      if (i % 10 == 0) thread.label = "why";
      if (i % 7 == 0) thread.arrow = true;
      threads.push_back(thread);
    }
    model.setThreads(std::move(threads));
  }
};

void DrawPinsAndThreads(benchmark::State& state) {
  Sheet sheet;
  QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, 900);
    painter.scale(1, -1);
    sheet.model.drawPinsAndThreads(painter);
  }
}
BENCHMARK(DrawPinsAndThreads)->Unit(benchmark::kMillisecond);

// The frame after any change: a view moved by half a pixel each time leaves no kept frame to copy.
void DrawPinsAndThreadsCold(benchmark::State& state) {
  Sheet sheet;
  QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
  int frames = 0;
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0.5 * (frames++ % 2), 900);
    painter.scale(1, -1);
    sheet.model.drawPinsAndThreads(painter);
  }
}
// Qt fills on its thread pool's threads as well: CPU time counts every thread of the process.
BENCHMARK(DrawPinsAndThreadsCold)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The frame after one thread changed colour: only the pixels near that thread are drawn again.
void DrawPinsAndThreadsOneChanged(benchmark::State& state) {
  Sheet sheet;
  QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
  int frames = 0;
  for (auto _ : state) {
    auto threads = sheet.model.threads();
    threads[500].color = sheets::Pin::colors()[static_cast<size_t>(frames++ % 2)];
    sheet.model.setThreads(std::move(threads));
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, 900);
    painter.scale(1, -1);
    sheet.model.drawPinsAndThreads(painter);
  }
}
BENCHMARK(DrawPinsAndThreadsOneChanged)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void EraserDragStep(benchmark::State& state) {
  Sheet sheet;
  sheet.model.placeTool(DrawingTool::eraser);
  // Far from every stroke, so each step tests them all and takes nothing.
  QPointF a(-400, -400), b(-380, -395);
  sheet.model.eraseAlong(a, b);
  for (auto _ : state) sheet.model.eraseAlong(a, b);
  if (sheet.model.strokes().size() != 4500) state.SkipWithError("the eraser took something");
}
BENCHMARK(EraserDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
