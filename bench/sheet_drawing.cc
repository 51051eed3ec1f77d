// A generated sheet of 5,000 strokes (every tool, with and without pressure, words, notes, areas)
// with pictures, pins and threads: one full frame of it into a 1920 × 1080 picture, and its
// preview.png rendered and written; and a sheet of one line of a million points, likewise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheets/SheetPictures.h"
#include "bench/offscreen_app.h"

namespace {

using sheets::DrawingTool;

// The sheet, made once; its pictures live in a folder kept for the run.
const sheets::Sheet& generatedSheet() {
  static QTemporaryDir folder;
  static const sheets::Sheet sheet = [] {
    sheets::Pictures::setWorkingFolder(folder.path().toStdString());
    std::mt19937 random(11);
    auto uniform = [&random](double low, double high) {
      return std::uniform_real_distribution<>(low, high)(random);
    };
    sheets::Sheet s = sheets::Sheet::make();
    const DrawingTool inks[] = {DrawingTool::pencil, DrawingTool::gelPen, DrawingTool::highlighter};
    for (int i = 0; i < 5000; ++i) {
      sheets::Stroke stroke;
      stroke.key = sheets::Uuid::random();
      // The panel offers a dozen inks; a sheet uses a handful of them.
      stroke.color = {(i % 12) / 15.0, 0.3, 0.8 - (i % 7) / 10.0, 1};
      double x = uniform(0, 1800), y = uniform(0, 1000);
      if (i % 100 == 0) {
        stroke.tool = DrawingTool::gelPen;
        stroke.points = {{x, y}};
        stroke.text = "Handwritten words " + std::to_string(i);
        if (i % 200 == 0) stroke.wrap = 160;
      } else if (i % 100 == 1) {
        stroke.points = {{x, y}};
        stroke.text = i % 300 == 1 ? "# Plan\n- first **thing**\n- second" : "A note with a few words on it";
        stroke.note = sheets::StickyNote{{1, 0.9, 0.55, 1}, {200, 190}, std::nullopt};
        stroke.angle = uniform(-0.05, 0.05);
      } else if (i % 500 == 2) {
        stroke.tool = DrawingTool::stencil;
        stroke.points = {{x, y}};
        stroke.text = "Area";
        stroke.area = sheets::SheetArea{{300, 200}};
      } else if (i % 50 == 3) {
        stroke.tool = i % 100 == 3 ? DrawingTool::eraser : DrawingTool::lasso;
        stroke.points = {{x, y}, {x + 20, y + 10}};
      } else {
        stroke.tool = inks[i % 3];
        stroke.size = uniform(0.5, 2);
        int n = 8 + static_cast<int>(random() % 40);
        double angle = uniform(0, 6.28);
        for (int p = 0; p < n; ++p) {
          angle += uniform(-0.4, 0.4);
          x += 4 * std::cos(angle);
          y += 4 * std::sin(angle);
          stroke.points.push_back({x, y});
        }
        if (i % 4 == 0) {
          std::vector<double> pressures;
          for (int p = 0; p < n; ++p) pressures.push_back(uniform(0.3, 1.4));
          stroke.pressures = pressures;
        }
      }
      s.strokes.push_back(std::move(stroke));
    }
    for (int i = 0; i < 24; ++i) {
      sheets::SheetImage picture;
      picture.id = sheets::Uuid::random();
      picture.frame = {uniform(0, 1700), uniform(0, 900), 160, 120};
      if (i % 3 != 0) {
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(i * 15, 120, 200));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPEG");
        sheets::Pictures::savePicture(jpeg, picture.id);
      }
      s.images.push_back(picture);
    }
    for (int i = 0; i < 10; ++i) {
      sheets::Pin a{sheets::Uuid::random(), s.images[i].id, {0.5, 0.5}, std::nullopt};
      sheets::Pin b{sheets::Uuid::random(), s.images[i + 10].id, {0.5, 0.5}, std::nullopt};
      s.pins.push_back(a);
      s.pins.push_back(b);
      s.threads.push_back({sheets::Uuid::random(), a.id, b.id, sheets::Pin::colors()[i % 5],
                           i % 2 ? std::optional<std::string>("see") : std::nullopt, i % 3 == 0});
    }
    return s;
  }();
  return sheet;
}

// The sheet drawn on paper into a 1920 × 1080 frame, y up, as the canvas draws it at zoom 1.
void paintFrame(QImage& frame, const sheets::Sheet& sheet) {
  QPainter painter(&frame);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(frame.rect(), canvas::paperColor());
  painter.translate(0, 1080);
  painter.scale(1, -1);
  painter.translate(60, 40);
  canvas::drawSheetThings(painter, sheet, 1, 1, 1);
}

void FullFrame(benchmark::State& state) {
  ensureApp();
  const sheets::Sheet& sheet = generatedSheet();
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  // The first frame lays out the words and makes the grain and shadows, as the canvas's first
  // paint does; the frames timed are the ones that follow.
  auto paint = [&] { paintFrame(frame, sheet); };
  paint();
  // Arg 1: every line drawn afresh into its kept bitmap, as after the sheet's first open or a zoom.
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) canvas::dropKeptLayers();
    paint();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["kept MB"] = double(canvas::keptLayerBytes()) / (1 << 20);
}
// Qt fills on its thread pool's threads as well: CPU time counts every thread of the process.
BENCHMARK(FullFrame)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void PreviewPng(benchmark::State& state) {
  ensureApp();
  const sheets::Sheet& sheet = generatedSheet();
  QTemporaryDir folder;
  QString path = folder.filePath("preview.png");
  canvas::renderImage(sheet, 360);
  // Arg 1: after a change of the preview's frame, every line drawn afresh into its kept bitmap.
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) canvas::dropKeptLayers();
    auto png = canvas::renderImage(sheet, 360);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(*png);
  }
}
BENCHMARK(PreviewPng)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// One pencil line of a million points, as a sheet that came by sync may hold: a scribble of steps
// a fifth of a point long (argument 0), or points strewn at random over 1,800 × 1,000 (argument
// 1). Drawn afresh into a full frame, as the canvas's bitmap is on opening, and as preview.png.
const sheets::Sheet& bigStrokeSheet(bool strewn) {
  static std::map<bool, sheets::Sheet> made;
  if (auto found = made.find(strewn); found != made.end()) return found->second;
  std::mt19937 random(5);
  std::uniform_real_distribution<> unit(0, 1);
  sheets::Sheet s = sheets::Sheet::make();
  sheets::Stroke stroke;
  stroke.key = sheets::Uuid::random();
  stroke.tool = DrawingTool::pencil;
  stroke.color = {0.2, 0.3, 0.6, 1};
  std::vector<sheets::Point> points;
  double x = 900, y = 500, angle = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    if (strewn) {
      points.push_back({1800 * unit(random), 1000 * unit(random)});
      continue;
    }
    angle += 0.3 * (unit(random) - 0.5);
    x = std::clamp(x + 0.2 * std::cos(angle), 0.0, 1800.0);
    y = std::clamp(y + 0.2 * std::sin(angle), 0.0, 1000.0);
    points.push_back({x, y});
  }
  stroke.points = std::move(points);
  s.strokes.push_back(std::move(stroke));
  return made.emplace(strewn, std::move(s)).first->second;
}

void BigStrokeFrame(benchmark::State& state) {
  ensureApp();
  const sheets::Sheet& sheet = bigStrokeSheet(state.range(0) != 0);
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    canvas::dropKeptLayers();
    paintFrame(frame, sheet);
  }
}
BENCHMARK(BigStrokeFrame)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BigStrokePreview(benchmark::State& state) {
  ensureApp();
  const sheets::Sheet& sheet = bigStrokeSheet(state.range(0) != 0);
  for (auto _ : state) {
    canvas::dropKeptLayers();
    benchmark::DoNotOptimize(canvas::renderImage(sheet, 360));
  }
}
BENCHMARK(BigStrokePreview)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
