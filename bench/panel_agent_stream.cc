// An agent's stream of add_notes on the sheet on screen, each left to free space: the time of one
// edit on a sheet already holding 0, 500, 1,000 and 2,000 of them (at least 100 a second, and
// not growing with the sheet). The save each edit sets off waits for the stream to pause, so it
// is no part of an edit.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/agent/Agent.h"
#include "app/agent/Tools.h"
#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Defaults.h"
#include "app/shell/ZazezController.h"
#include "bench/offscreen_app.h"

namespace {

void AddNoteOnASheetOf(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
  std::filesystem::create_directories(dir.path().toStdString() + "/Mine");
  folder->choose(dir.path().toStdString() + "/Mine");
  std::string root = folder->root();
  sheets::ZazezFolder::install(std::move(folder));
  {
    shell::ZazezController zazez(shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, root});
    zazez.state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez.start();
    agent::Agent agent;
    agent.bind(zazez.agentNeeds());
    zazez.canvas().model.setBounds({1440, 900});
    int made = 0;
    auto addNote = [&] {
      bool ok = false;
      agent.add(std::nullopt,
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
  sheets::ZazezFolder::install(nullptr);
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
