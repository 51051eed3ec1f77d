// The agent's reading of a sheet of many keyed ink lines: read_sheet on screen, with every line's
// short id (under 2 s for 99,999 lines), and the short ids alone.
#include <benchmark/benchmark.h>

#include <random>

#include "app/agent/Agent.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "bench/agent_desk.h"
#include "bench/offscreen_app.h"

namespace {

std::vector<sheets::Stroke> keyedLines(int count) {
  std::mt19937 random(7);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  std::vector<sheets::Stroke> lines;
  lines.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::pencil;
    s.color = {0.2, 0.3, 0.6, 1};
    s.size = 1;
    s.key = sheets::Uuid::random();
    s.z = i;
    double x = uniform(-2000, 3400), y = uniform(-2000, 2800);
    for (int k = 0; k < 4; ++k) s.points.push_back({x + 3 * k, y + uniform(-8, 8)});
    lines.push_back(std::move(s));
  }
  return lines;
}

// The lines put on the canvas and saved, then the sheet on screen read again and again.
void readSavedLines(benchmark::State& state, AgentDesk& desk, std::vector<sheets::Stroke> lines) {
  auto& model = desk.model();
  model.setStrokes(std::move(lines));
  model.setDirty(true);
  desk.zazez->saveSheet();
  for (auto _ : state) {
    auto reading = desk.agent.read(std::nullopt, false);
    if (!reading) state.SkipWithError("the sheet was not read");
    benchmark::DoNotOptimize(reading);
  }
}

void ShortIds(benchmark::State& state) {
  std::vector<sheets::Uuid> ids;
  for (int64_t i = 0; i < state.range(0); ++i) ids.push_back(sheets::Uuid::random());
  for (auto _ : state) benchmark::DoNotOptimize(agent::shortIds(ids));
}
BENCHMARK(ShortIds)->Arg(20000)->Arg(99999)->Unit(benchmark::kMillisecond);

void ReadSheetOnScreen(benchmark::State& state) {
  AgentDesk desk;
  readSavedLines(state, desk, keyedLines(int(state.range(0))));
}
BENCHMARK(ReadSheetOnScreen)->Arg(20000)->Arg(99999)->Unit(benchmark::kMillisecond)->Iterations(1);

// One line of many points, as a big sheet holds: read_sheet on screen, and its picture alone.
sheets::Stroke longLine(int64_t points) {
  std::mt19937 random(7);
  std::uniform_real_distribution<> spread(0, 3000);
  sheets::Stroke s;
  s.tool = sheets::DrawingTool::pencil;
  s.color = {0.1, 0.2, 0.3, 1};
  s.size = 2;
  s.key = sheets::Uuid::random();
  s.z = 1;
  s.points.reserve(size_t(points));
  for (int64_t i = 0; i < points; ++i) s.points.push_back({spread(random), spread(random)});
  return s;
}

void ReadSheetOfOneLongLine(benchmark::State& state) {
  AgentDesk desk;
  readSavedLines(state, desk, {longLine(state.range(0))});
}
BENCHMARK(ReadSheetOfOneLongLine)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void PictureOfOneLongLine(benchmark::State& state) {
  ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.strokes.push_back(longLine(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(canvas::renderImage(sheet, 720));
}
BENCHMARK(PictureOfOneLongLine)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
