// An agent's stream of add_notes on the sheet on screen, each left to free space: the time of one
// edit on a sheet already holding 0, 500, 1,000 and 2,000 of them (at least 100 a second, and
// not growing with the sheet). The save each edit sets off waits for the stream to pause, so it
// is no part of an edit.
#include <benchmark/benchmark.h>

#include "app/agent/Tools.h"
#include "bench/agent_desk.h"

namespace {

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

}  // namespace

BENCHMARK_MAIN();
