// The source check of a sheet of 1,000 note cards whose notes all moved to other folders of a vault
// of 20,000 notes: the whole run on the main thread, and the longest the main thread went without
// turning its event loop (a 1 ms timer watching).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/citations/SourceCheck.h"
#include "app/storedsettings/Defaults.h"
#include "app/vaults/ObsidianVaults.h"
#include "bench/offscreen_app.h"
#include "service/vault.h"

namespace {

namespace fs = std::filesystem;

// Writes a vault of 20,000 notes and makes 1,000 cards whose links name a folder that was never
// created, then times SourceCheck::check. The check answers through a callback, so each pass turns
// the event loop until that arrives. Meanwhile a timer measures the gaps between its own ticks.
// The longest gap is kept over all passes, the number of findings only from the last.
void NoteCards(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::create_directories(root / "Vault/.obsidian");
  for (int i = 0; i < 20000; ++i) {
    // Notes are spread by remainder: Note 1234 lies in Folder 34.
    fs::path note =
        root / "Vault" / ("Folder " + std::to_string(i % 100)) / ("Note " + std::to_string(i) + ".md");
    fs::create_directories(note.parent_path());
    std::ofstream(note) << "words";
  }
  shell::Defaults defaults((root / "defaults.json").string());
  vaults::ObsidianVaults list(defaults);
  (void)list.add((root / "Vault").string());
  std::vector<sheets::SheetImage> things;
  for (int i = 0; i < 1000; ++i) {
    sheets::SheetImage image;
    image.id = core::Uuid::random();
    // Card 37 links to Before/Note 740.md, while that note lies in Folder 40. The highest number
    // is 19980, so each card's note does exist somewhere in the vault.
    image.link = service::obsidian_open_url("Vault", "Before/Note " + std::to_string(i * 20) + ".md");
    image.card = sheets::Card{};
    image.card->kind = sheets::Card::Kind::obsidian;
    things.push_back(image);
  }
  double longest = 0;
  size_t found = 0;
  for (auto _ : state) {
    citations::SourceCheck::Sources sources;
    sources.vault = [&](const std::string& name) { return list.vault(name); };
    sources.vaultFolder = [&](const vaults::Vault& v) { return list.folder(v); };
    bool done = false;
    QElapsedTimer sinceTick;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      // The time since the last tick, in milliseconds. A main thread held for 30 ms delays the
      // tick and shows up as a gap of at least 30.
      longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
      sinceTick.restart();
    });
    watch.start();
    // Started before the check, so work done before check() returns counts towards the first gap.
    sinceTick.start();
    citations::SourceCheck::check(things, sources, [&](std::vector<citations::SourceCheck::Finding> f) {
      found = f.size();
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  state.counters["longest_ms"] = longest;
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(NoteCards)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
