// The import panel over a generated vault of 5,000 notes whose words are drawn Zipf-wise from the
// system's word list: reading the vault the first time (every note read and its search entry
// made) and again from the caches, and one Obsidian search per keystroke over the read vault.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "app/importing/ImportModel.h"
#include "app/platform/Desktop.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 5000;

class StepClock : public platform::Clock {
 public:
  double now() override { return 0; }
  int after(double seconds, std::function<void()> run) override {
    if (seconds <= 0) queue_.push_back(std::move(run));
    return ++tokens_;
  }
  void cancel(int) override {}
  void drain() {
    while (!queue_.empty()) {
      auto run = std::move(queue_.front());
      queue_.pop_front();
      run();
    }
  }

 private:
  std::deque<std::function<void()>> queue_;
  int tokens_ = 0;
};

std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  std::ifstream list("/usr/share/dict/words");
  for (std::string word; std::getline(list, word) && words.size() < 99000;)
    if (!word.empty() && word.find('\'') == std::string::npos) words.push_back(word);
  if (words.empty())
    for (int i = 0; i < 5000; ++i) words.push_back("word" + std::to_string(i));
  return words;
}

struct Vault {
  QTemporaryDir dir;
  vaults::Vault vault{core::Uuid::random(), "Bench", ""};
  std::string folder = dir.path().toStdString();
  Vault() {
    auto words = vocabulary();
    std::mt19937 random(7);
    std::vector<double> weights;
    for (size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / double(i + 1));
    std::discrete_distribution<size_t> zipf(weights.begin(), weights.end());
    fs::create_directories(folder + "/.obsidian");
    for (int n = 0; n < kNotes; ++n) {
      fs::path file =
          fs::path(folder) / ("Folder " + std::to_string(n % 40)) / ("Note " + std::to_string(n) + ".md");
      fs::create_directories(file.parent_path());
      std::ofstream out(file);
      out << "---\ntags: [bench, t" << n % 17 << "]\n---\n# Note " << n << "\n\n";
      for (int w = 0; w < 120; ++w) out << words[zipf(random)] << (w % 12 == 11 ? "\n" : " ");
    }
  }
};

Vault& vault() {
  static Vault shared;
  return shared;
}

struct Fixture {
  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  StepClock clock;
  std::unique_ptr<importing::ImportModel> model;
  Fixture() {
    importing::ImportHost host;
    host.vaults = [] { return std::vector<vaults::Vault>{vault().vault}; };
    host.vaultFolder = [](const vaults::Vault&) -> std::optional<std::string> { return vault().folder; };
    host.sheets = [] { return std::vector<cards::SheetCards::Ref>{}; };
    model = std::make_unique<importing::ImportModel>(defaults, clock, host);
  }
  void read() {
    model->close();
    model->open(importing::Source::obsidian);
    clock.drain();
  }
};

// The first reading of the run: every note read from disk and its entry made.
void ReadVaultFirst(benchmark::State& state) {
  ensureApp();
  vault();
  for (auto _ : state) {
    Fixture f;
    f.read();
    benchmark::DoNotOptimize(f.model->notesRead());
  }
}
BENCHMARK(ReadVaultFirst)->Iterations(1)->Unit(benchmark::kMillisecond);

// Later readings: the notes and their entries come from the run's caches; only the index is made.
void ReadVaultCached(benchmark::State& state) {
  ensureApp();
  Fixture f;
  f.read();
  for (auto _ : state) {
    f.read();
    benchmark::DoNotOptimize(f.model->notesRead());
  }
}
BENCHMARK(ReadVaultCached)->Unit(benchmark::kMillisecond);

// One keystroke of an Obsidian search over the read vault, matching lines included.
void SearchPerKeystroke(benchmark::State& state) {
  ensureApp();
  Fixture f;
  f.read();
  const std::vector<std::string> typed{"t", "th", "the", "ther", "there", "theref", "therefo", "therefor"};
  size_t i = 0;
  for (auto _ : state) {
    f.model->setTyped(typed[i++ % typed.size()]);
    benchmark::DoNotOptimize(f.model->results().size());
  }
}
BENCHMARK(SearchPerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
