// Pasting a 2,000-thing clipping into an open 5,000-thing sheet: the paste edit taken back onto
// the canvas and the pasted things drawn onto its current cache, in a 1440 × 900 view at scale 2.
// The engine's write of the edit may go on after the paste returns; the second benchmark times
// the paste until the sheet is next handed to the document, which waits for that write.
// Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <ctime>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasRender_added.h"
#include "app/paint/Primitives.h"
#include "app/platform/Fakes.h"
#include "app/platform/HeapTuning.h"
#include "bench/offscreen_app.h"

namespace {

using sheets::DrawingTool;

std::vector<sheets::Stroke> pencilLines(int count, unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  std::vector<sheets::Stroke> lines;
  for (int i = 0; i < count; ++i) {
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

double clockSeconds(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}
// CPU of every thread, which a loaded machine changes less than the wall time.
double processCpu() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
// CPU of the calling thread: what the paste keeps the main thread from the user.
double threadCpu() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }
double wallClock() { return clockSeconds(CLOCK_MONOTONIC); }
// Pages the process has touched for the first time: on this machine each costs some 15 us.
double minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// `depths`: every line has its z, as in a sheet the document wrote; without, the first drawing
// gives them theirs and the paste's hand-over then writes every line anew.
// `redrawn`: the cache is drawn anew before every paste, as when the sheet was just opened, so
// every paste finds the lines given their depths by that drawing alone (without it only the
// first paste does: later drawings find the cache current and leave the lines as they are).
void pasteIntoBigSheet(benchmark::State& state, bool committed, bool depths = false, bool redrawn = false) {
  ensureApp();
  sheets::Clipping clipping;
  clipping.strokes = pencilLines(2000, 11);
  QByteArray clip = QByteArray::fromStdString(*clipping.jsonData());
  platform::FakeClock clock;
  canvas::CanvasModel model{clock};
  model.setBounds({1440, 900});
  model.setScale(2);
  model.placeTool(DrawingTool::pencil);
  QImage screen{2880, 1800, QImage::Format_ARGB32_Premultiplied};
  screen.setDevicePixelRatio(2);
  double cpu = 0, mainCpu = 0, first = 0, rest = 0, firstFaults = 0, faults = 0;
  bool firstPaste = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<sheets::Stroke> lines = pencilLines(5000, 7);
    if (depths)
      for (size_t i = 0; i < lines.size(); ++i) lines[i].z = static_cast<double>(i);
    model.setStrokes(std::move(lines));
    model.edits().setDocument(nullptr);
    model.edits().commit();
    if (redrawn) model.renderCache().cache.reset();
    {
      QPainter painter(&screen);
      canvas::drawCanvas(model, painter, QRectF(0, 0, 1440, 900));  // the cache is current
    }
    state.ResumeTiming();
    const double before = processCpu(), beforeMain = threadCpu(), start = wallClock();
    const double faultsBefore = minorFaults();
    model.pasteClipping(clip, QPointF(700, 450), false);
    if (committed) model.edits().commit();
    const double faulted = minorFaults() - faultsBefore;
    (firstPaste ? firstFaults : faults) += faulted;
    cpu += processCpu() - before;
    mainCpu += threadCpu() - beforeMain;
    (firstPaste ? first : rest) += wallClock() - start;
    firstPaste = false;
    benchmark::DoNotOptimize(model.strokes().size());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["things"] = static_cast<double>(model.strokes().size());
  state.counters["all_threads_cpu_ms"] = cpu * 1e3 / n;
  state.counters["main_cpu_ms"] = mainCpu * 1e3 / n;
  // The first paste into a sheet apart from the later ones, which find the engine warm.
  state.counters["first_ms"] = first * 1e3;
  if (n > 1) state.counters["rest_ms"] = rest * 1e3 / (n - 1);
  state.counters["first_faults"] = firstFaults;
  if (n > 1) state.counters["rest_faults"] = faults / (n - 1);
}

void BM_PasteIntoBigSheet(benchmark::State& state) { pasteIntoBigSheet(state, false); }
void BM_PasteIntoBigSheetThenCommit(benchmark::State& state) { pasteIntoBigSheet(state, true); }
void BM_PasteIntoBigStoredSheet(benchmark::State& state) { pasteIntoBigSheet(state, false, true); }
// Every paste the first into a just opened sheet whose lines came without depths.
void BM_PasteIntoOpenedSheet(benchmark::State& state) { pasteIntoBigSheet(state, false, false, true); }
void BM_PasteIntoOpenedStoredSheet(benchmark::State& state) { pasteIntoBigSheet(state, false, true, true); }
// The drawing alone: the 2,000 pasted lines laid onto the 5,000-line sheet's current cache.
void BM_DrawPastedInk(benchmark::State& state) {
  ensureApp();
  platform::FakeClock clock;
  canvas::CanvasModel model{clock};
  model.setBounds({1440, 900});
  model.setScale(2);
  model.setStrokes(pencilLines(5000, 7));
  QImage screen{2880, 1800, QImage::Format_ARGB32_Premultiplied};
  screen.setDevicePixelRatio(2);
  // The sheet drawn the first time, its colours new to the run: once per run, apart.
  const double firstBefore = processCpu(), firstWall = wallClock();
  {
    QPainter painter(&screen);
    canvas::drawCanvas(model, painter, QRectF(0, 0, 1440, 900));
  }
  state.counters["sheet_first_cpu_ms"] = (processCpu() - firstBefore) * 1e3;
  state.counters["sheet_first_ms"] = (wallClock() - firstWall) * 1e3;
  const QImage drawn = *model.renderCache().cache;
  std::vector<sheets::Stroke> pasted = pencilLines(2000, 11);
  std::vector<const sheets::Stroke*> lines;
  for (const sheets::Stroke& line : pasted) lines.push_back(&line);
  bool shared = true;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *model.renderCache().cache = drawn;
    model.renderCache().cache->detach();
    state.ResumeTiming();
    const double before = processCpu();
    shared = canvas::paintAddedInkOnCache(model, lines) && shared;
    cpu += processCpu() - before;
  }
  state.counters["shared"] = shared;
  state.counters["cpu_us_per_line"] = cpu * 1e6 / static_cast<double>(state.iterations() * lines.size());
  state.counters["lines"] = static_cast<double>(lines.size());
}

// The pencil brushes a first paste makes: 2,000 colours no line had before, each time.
void BM_MakePencilBrushes(benchmark::State& state) {
  ensureApp();
  unsigned seed = 1000;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<canvas::PencilColour> colours;
    for (const sheets::Stroke& line : pencilLines(2000, seed++))
      colours.emplace_back(line.color.r, line.color.g, line.color.b, line.color.a);
    state.ResumeTiming();
    const double before = processCpu();
    canvas::makePencilBrushes(std::move(colours));
    cpu += processCpu() - before;
  }
  state.counters["cpu_us_per_colour"] = cpu * 1e6 / static_cast<double>(state.iterations() * 2000);
}

// The canvas's own reading of the 2,000-line clip, which the drawing of a paste waits for.
void BM_ReadPastedClip(benchmark::State& state) {
  ensureApp();
  sheets::Clipping clipping;
  clipping.strokes = pencilLines(2000, 11);
  const std::string clip = *clipping.jsonData();
  double cpu = 0, mainCpu = 0;
  size_t read = 0;
  for (auto _ : state) {
    const double before = processCpu(), beforeMain = threadCpu();
    auto again = sheets::Clipping::fromJson(clip);
    cpu += processCpu() - before;
    mainCpu += threadCpu() - beforeMain;
    read = again ? again->strokes.size() : 0;
    benchmark::DoNotOptimize(again);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(read);
  state.counters["all_threads_cpu_ms"] = cpu * 1e3 / n;
  state.counters["main_cpu_ms"] = mainCpu * 1e3 / n;
}

BENCHMARK(BM_ReadPastedClip)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_DrawPastedInk)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PasteIntoBigSheet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasteIntoBigSheetThenCommit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasteIntoBigStoredSheet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasteIntoOpenedSheet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasteIntoOpenedStoredSheet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MakePencilBrushes)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// The heap as the application keeps it, no more: a first paste's cost was mostly fresh memory.
int main(int argc, char** argv) {
  platform::tuneHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
