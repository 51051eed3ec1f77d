// An agent's stream of add_notes on the sheet on screen, each left to free space: the time of one
// edit on a sheet already holding 0, 500, 1,000 and 2,000 of them (at least 100 a second, and
// not growing with the sheet), and on a sheet of 20,000 notes put there at once. The save each
// edit sets off waits for the stream to pause, so it is no part of an edit.
#include <benchmark/benchmark.h>

#include <random>

#include "app/agent/Tools.h"
#include "bench/agent_desk.h"

namespace {

// `count` notes strewn far and wide, few of them on screen.
std::vector<sheets::Stroke> strewnNotes(int64_t count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<> spread(-30000, 30000);
  std::vector<sheets::Stroke> notes;
  for (int64_t i = 0; i < count; ++i) {
    sheets::Stroke note;
    note.tool = sheets::DrawingTool::gelPen;
    note.color = {0, 0, 0, 1};
    note.text = "Strewn " + std::to_string(i);
    note.fontSize = 20;
    note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
    note.key = sheets::Uuid::random();
    note.points = {{spread(random), spread(random)}};
    note.z = double(i);
    notes.push_back(std::move(note));
  }
  return notes;
}

void AddNoteOnASheetOf(benchmark::State& state) {
  AgentDesk desk;
  int made = 0;
  auto addNote = [&] {
    bool ok = false;
    desk.agent.add(std::nullopt,
                   core::json::Object{{"kind", "note"}, {"text", "Note " + std::to_string(++made)}},
                   [&](agent::Answer<core::json::Value> answer) { ok = bool(answer); });
    return ok;
  };
  for (int64_t i = 0; i < state.range(0); ++i)
    if (!addNote()) state.SkipWithError("a note before the timing failed");
  for (auto _ : state)
    if (!addNote()) state.SkipWithError("the note failed");
  state.counters["edits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AddNoteOnASheetOf)
    ->Arg(0)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

void AddNoteAmongStrewnNotes(benchmark::State& state) {
  AgentDesk desk;
  desk.model().setStrokes(strewnNotes(state.range(0)));
  desk.model().setDirty(true);
  desk.zazez->saveSheet();
  int made = 0;
  for (auto _ : state) {
    bool ok = false;
    desk.agent.add(std::nullopt,
                   core::json::Object{{"kind", "note"}, {"text", "Note " + std::to_string(++made)}},
                   [&](agent::Answer<core::json::Value> answer) { ok = bool(answer); });
    if (!ok) state.SkipWithError("the note failed");
  }
  state.counters["edits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AddNoteAmongStrewnNotes)->Arg(0)->Arg(20000)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
