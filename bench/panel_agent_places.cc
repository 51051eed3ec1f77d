// Placing things for an agent on a seeded sheet of 5,000 strokes: the free-space search with the
// view covered edge to edge by notes (under 20 ms, with the plain scan's answers, timed beside
// it), and a build of 100 notes each placed in free space (under 300 ms).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <random>

#include "app/agent/Agent.h"
#include "app/agent/Tools.h"
#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "bench/agent_desk.h"

namespace {

std::vector<sheets::Stroke> seededLines(int count) {
  std::mt19937 random(7);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  std::vector<sheets::Stroke> lines;
  for (int i = 0; i < count; ++i) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::pencil;
    s.color = {0.2, 0.3, 0.6, 1};
    s.size = 1;
    s.key = sheets::Uuid::random();
    s.z = i;
    double x = uniform(-2000, 3400), y = uniform(-2000, 2800);
    for (int k = 0; k < 20; ++k) s.points.push_back({x + 3 * k + uniform(-1, 1), y + uniform(-8, 8)});
    lines.push_back(std::move(s));
  }
  return lines;
}

// 5,000 strokes of which the notes tile the view and well below it, so no row has room.
struct Covered {
  platform::FakeClock clock;
  canvas::CanvasModel model{clock};
  Covered() {
    ensureApp();
    model.setBounds({1440, 900});
    auto strokes = seededLines(4400);
    int made = 0;
    for (double x = -100; x < 1540 && made < 600; x += 230)
      for (double y = 1000; y > -14000 && made < 600; y -= 220, ++made) {
        sheets::Stroke note;
        note.tool = sheets::DrawingTool::gelPen;
        note.color = {0, 0, 0, 1};
        note.text = "note";
        note.fontSize = 20;
        note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
        note.key = sheets::Uuid::random();
        note.points = {{x, y}};
        strokes.push_back(std::move(note));
      }
    model.setStrokes(std::move(strokes));
  }
};

void FreeSpaceWithTheViewCovered(benchmark::State& state) {
  Covered sheet;
  QRectF view = sheet.model.viewState().visible;
  for (auto _ : state) {
    auto things = agent::thingsOnScreen(sheet.model);
    benchmark::DoNotOptimize(agent::freeSpace(things, {}, view, 200, 190));
  }
}
BENCHMARK(FreeSpaceWithTheViewCovered)->Unit(benchmark::kMillisecond);

void FreeSpacePlainScan(benchmark::State& state) {
  Covered sheet;
  QRectF view = sheet.model.viewState().visible;
  auto things = agent::thingsOnScreen(sheet.model);
  if (agent::freeSpace(things, {}, view, 200, 190) != agent::freeSpaceScan(things, {}, view, 200, 190))
    state.SkipWithError("the search and the plain scan differ");
  for (auto _ : state) benchmark::DoNotOptimize(agent::freeSpaceScan(things, {}, view, 200, 190));
}
BENCHMARK(FreeSpacePlainScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// A build of 100 notes, each put in free space, on the sheet on screen of 5,000 strokes.
void BuildOfAHundredNotes(benchmark::State& state) {
  AgentDesk desk;
  auto& model = desk.model();
  model.setStrokes(seededLines(5000));
  model.setDirty(true);
  desk.zazez->saveSheet();
  core::json::Array things;
  for (int i = 0; i < 100; ++i) things.push_back(core::json::Object{{"text", "Note " + std::to_string(i)}});
  agent::Args args{core::json::Object{{"things", things}, {"fit", false}}};
  for (auto _ : state) {
    bool ok = false;
    desk.agent.build(args, [&](agent::Answer<core::json::Value> answer) { ok = bool(answer); });
    if (!ok) state.SkipWithError("the build failed");
    state.PauseTiming();
    model.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BuildOfAHundredNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
