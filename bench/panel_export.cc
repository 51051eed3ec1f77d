// Taking out a sheet of 5,000 things: opening the export model (sources and preview), Ctrl+E to the
// panel's first drawn frame, the PDF, and the largest PNG (16,000 × 6,400 pixels) with the
// process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <random>

#include "app/canvas/CanvasView.h"
#include "app/export/ExportModel.h"
#include "app/export/ExportPanel.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

namespace {

// Ink, typed words and link cards spread over 4,910 × 1,910 points (content 5,000 × 2,000).
sheets::Sheet bigSheet() {
  // The fixed seed gives the same places and pen lines on each run, so timings can be compared
  // between runs. The ids come from elsewhere, not from this generator.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 4800), y(0, 1800), step(-30, 30);
  sheets::Sheet sheet = sheets::Sheet::make();
  for (int i = 0; i < 5000; ++i) {
    double px = x(random), py = y(random);
    // Of every ten things one is a link card, one typed words and eight are ink: 500, 500 and
    // 4,000 in all.
    if (i % 10 == 0) {
      sheets::SheetImage card;
      card.id = sheets::Uuid::random();
      card.frame = {px, py, 110, 60};
      // Cards have i = 0, 10, 20 and so on, so i % 400 leaves 40 addresses for 500 cards: cards 0
      // and 400 both link to page/0, under different titles.
      card.link = "https://example.org/page/" + std::to_string(i % 400);
      sheets::Card c;
      c.title = "Page " + std::to_string(i);
      c.site = "example.org";
      card.card = c;
      sheet.images.push_back(card);
    } else if (i % 10 == 1) {
      sheets::Stroke words;
      words.points = {{px, py}};
      words.text = "Words number " + std::to_string(i);
      words.fontSize = 18;
      words.key = sheets::Uuid::random();
      sheet.strokes.push_back(words);
    } else {
      sheets::Stroke ink;
      ink.tool = i % 3 ? sheets::DrawingTool::gelPen : sheets::DrawingTool::pencil;
      ink.color = {0.1, 0.2, 0.5, 1};
      ink.size = 1;
      for (int k = 0; k < 12; ++k) ink.points.push_back({px + 8 * k, py + step(random)});
      ink.key = sheets::Uuid::random();
      sheet.strokes.push_back(ink);
    }
  }
  // A frame reaching 4,910, as far as a card can (4,800 + 110), keeps the sheet's extent from
  // resting on where the random things fall. It goes in as the first image, before the cards.
  sheets::SheetImage corner;
  corner.id = sheets::Uuid::random();
  corner.frame = {0, 0, 4910, 1910};
  corner.title = "Frame";
  sheet.images.insert(sheet.images.begin(), corner);
  return sheet;
}

// Made at the first call and kept until the process ends, so the benchmarks share one sheet with
// the same ids.
const sheets::Sheet& sheet() {
  static const sheets::Sheet made = bigSheet();
  return made;
}

void BM_OpenExportModel(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  shell::Defaults defaults(dir.filePath("defaults.json").toStdString());
  platform::FakeClock clock;
  exporting::AbsentServices services;
  exporting::ExportModel model(defaults, clock, services);
  for (auto _ : state) {
    // The one model is opened again each time without being closed. The preview is asked for
    // inside the loop, so its cost is part of the time.
    model.open(sheet(), std::nullopt, "Big sheet", std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(model.preview());
  }
  state.counters["sources"] = double(model.sources().size());
}

// The canvas's Ctrl+E: the panel opened over the sheet on the canvas, then drawn once.
void BM_CtrlEToFirstFrame(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  shell::Defaults defaults(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  // Declared after the defaults and the fakes it is given, so it is destroyed before them.
  shell::ZazezController zazez(
      shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  zazez.start();  // wires the canvas's keys, Ctrl+E among them
  zazez.canvas().model.setBounds(QSizeF(1440, 900));
  zazez.loadSheet(sheet(), false);
  QImage frame(620 * 2, 680 * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  for (auto _ : state) {
    // Calls the hook itself, with no key event sent, so key handling is not in the time.
    zazez.canvas().model.hooks().onExport();
    zazez.exportDesk().panel()->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
    // Closing is left out of the time, but has to happen so that the next round opens the panel
    // anew.
    state.PauseTiming();
    zazez.closeExport();
    state.ResumeTiming();
  }
}

// User and system time of all the process's threads, ended ones included: 1 s and 250,000 µs make
// 1,250 ms.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The CPU column is this thread's alone; the PDF's pages end on threads of their own, counted in
// process_cpu_ms, the whole process's a PDF.
void BM_PdfData(benchmark::State& state) {
  ensureApp();
  const double before = processCpuMs();
  for (auto _ : state) {
    auto pdf = exporting::pdfData(sheet(), exporting::Background::paper, std::string("Big sheet"));
    benchmark::DoNotOptimize(pdf);
    state.counters["bytes"] = pdf ? double(pdf->size()) : 0;
  }
  state.counters["process_cpu_ms"] =
      (processCpuMs() - before) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_LargestPng(benchmark::State& state) {
  ensureApp();
  for (auto _ : state) {
    auto png = exporting::pngData(sheet(), exporting::Background::paper, 4);
    benchmark::DoNotOptimize(png);
    state.counters["bytes"] = png ? double(png->size()) : 0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. It is the peak since the process began, so benchmarks run
  // earlier count too; filter to this one for its own figure.
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_OpenExportModel)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CtrlEToFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PdfData)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LargestPng)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
