// The vault pass over 2,000 unchanged sheets (the app's listing and hops included), the link scan
// of a 5,000-note vault after a rename while the main thread runs a 10 ms timer, and 5,000
// unchanged notes read again from memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/platform/Bookmarks.h"
#include "app/platform/Fakes.h"
#include "app/sheetstore/SheetStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/vaults/ObsidianNotes.h"
#include "app/vaults/ObsidianVaults.h"
#include "app/vaults/VaultLinks.h"
#include "app/vaults/VaultSync.h"

namespace {

namespace fs = std::filesystem;

// Made on the first call and shared by the benchmarks after it. The platform is set before
// QApplication reads it, so no display is needed. QApplication keeps argc by reference and argv by
// pointer, so both are static and outlive the call.
QApplication& app() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication made(argc, argv);
  return made;
}

// The stream is a temporary, closed at the end of its statement, so the file is complete when this
// returns.
void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void UnchangedPass(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  // Obsidian keeps a vault's settings in .obsidian, and that folder is what marks Vault as one.
  fs::create_directories(root / "Vault/.obsidian");
  for (int i = 0; i < 2000; ++i) {
    auto sheet = sheets::Sheet::make();
    sheet.name = "Sheet " + std::to_string(i);
    put(root / "Work/Sheets" / sheet.id.to_string() / "sheet.json", *sheet.jsonData());
  }
  shell::Defaults defaults((root / "defaults.json").string());
  platform::FakeClock clock;
  platform::FakeTrash trash;
  sheets::Workspace workspace{core::Uuid::random(), "Work", ""};
  vaults::ObsidianVaults list(defaults);
  vaults::VaultLinks links(defaults, nullptr);
  (void)list.add((root / "Vault").string());
  (void)links.add(workspace.id, list.list[0].id, "Sheets");
  // The workspace is captured by reference and the other parts are declared above, so they all
  // outlive sync.
  vaults::VaultSync sync({defaults, clock, list, links, [&] { return std::optional(workspace); }});
  sheets::SheetStore store((root / "Work/Sheets").string(), trash);
  // run can return before its pass is over. The changed count shows that a pass was made, busy
  // that nothing is left of it, and the events processed meanwhile let work queued for this thread
  // run. There is no time limit on the wait.
  auto pass = [&] {
    int before = sync.passes;
    sync.run(store);
    while (sync.passes == before || sync.busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  };
  pass();  // writes every note once
  for (auto _ : state) pass();
}
// A fixed count keeps the library from calling the function again and again to find one, which
// would write the 2,000 sheets anew each time.
BENCHMARK(UnchangedPass)->Unit(benchmark::kMillisecond)->Iterations(5);

void LinkScan(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  fs::path vault = dir.path().toStdString();
  put(vault / "Sheets/Old.md", "the sheet");
  // Each note links to the next, Note 4999 back to Note 0, and every tenth also to the renamed
  // sheet: 500 links to find among the 5,000 notes.
  for (int i = 0; i < 5000; ++i)
    put(vault / ("Folder " + std::to_string(i % 50)) / ("Note " + std::to_string(i) + ".md"),
        "# Note " + std::to_string(i) + "\n\nSome words and [[Note " + std::to_string((i + 1) % 5000) +
            "]] and " + (i % 10 == 0 ? "[[Sheets/Old]]" : "nothing") + ".\n");
  // Kept over all iterations, so the counter shows the worst gap of the whole run.
  double worstGapMs = 0;
  for (auto _ : state) {
    vaults::Repointed found;
    // Set after found is filled. This thread reads found only after the join, so found itself
    // needs no lock.
    std::atomic<bool> done = false;
    std::thread scan([&] {
      found = vaults::repoint({{"Sheets/Old", "Sheets/New"}}, vault.string(), "Sheets");
      done = true;
    });
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    // Measures from one tick to the next, so a main thread that is never held up shows about 10
    // ms, not 0. The stretch after the last tick is not counted.
    QObject::connect(&tick, &QTimer::timeout, [&] {
      worstGapMs = std::max(worstGapMs, double(gap.nsecsElapsed()) / 1e6);
      gap.restart();
    });
    tick.start(10);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    scan.join();
    benchmark::DoNotOptimize(found.links);
  }
  state.counters["worst_timer_gap_ms"] = worstGapMs;
}
BENCHMARK(LinkScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void CachedNotes(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  fs::path folder = dir.path().toStdString();
  fs::create_directories(folder / ".obsidian");
  for (int i = 0; i < 5000; ++i)
    put(folder / ("Folder " + std::to_string(i % 50)) / ("Note " + std::to_string(i) + ".md"),
        "---\ntags: [a, b]\n---\n# Note\n\nWords of the note " + std::to_string(i) + ".\n");
  vaults::Vault vault{core::Uuid::random(), "Notes", *platform::makeBookmark(folder.string())};
  auto files = vaults::noteFiles(folder.string());
  // Reads each note once before the timing, so the timed reads repeat the same file, folder and
  // vault.
  for (const auto& file : files) (void)vaults::readNote(file, folder.string(), vault);
  for (auto _ : state)
    for (const auto& file : files) benchmark::DoNotOptimize(vaults::readNote(file, folder.string(), vault));
}
BENCHMARK(CachedNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
