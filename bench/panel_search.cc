// The search panel over 2,000 generated sheet folders of 25 notes each, their words drawn
// Zipf-wise from the system's word list: a keystroke's search with the list refreshed, a reload
// answered from the warm sheet cache, and the time from opening to the first results.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "app/platform/Desktop.h"
#include "app/search/SearchModel.h"
#include "app/search/SearchView.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSheets = 2000;
constexpr int kPerSheet = 25;

// Runs zero-delay steps one at a time, as the event loop would between other work.
class StepClock : public platform::Clock {
 public:
  double now() override { return 0; }
  int after(double seconds, std::function<void()> run) override {
    if (seconds <= 0) queue_.push_back(std::move(run));
    return ++tokens_;
  }
  void cancel(int) override {}
  bool step() {
    if (queue_.empty()) return false;
    auto run = std::move(queue_.front());
    queue_.pop_front();
    run();
    return true;
  }
  void drain() {
    while (step()) {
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

struct Fixture {
  Fixture() {
    auto words = vocabulary();
    std::mt19937_64 rng(84);
    std::shuffle(words.begin(), words.end(), rng);
    std::vector<double> cumulative;
    double total = 0;
    for (size_t i = 1; i <= words.size(); ++i) cumulative.push_back(total += 1.0 / double(i));
    auto word = [&] {
      std::uniform_real_distribution<double> pick(0, total);
      return words[size_t(std::lower_bound(cumulative.begin(), cumulative.end(), pick(rng)) -
                          cumulative.begin())];
    };
    common = words[3];
    fs::path sheets = fs::path(dir.path().toStdString()) / "Sheets";
    for (int s = 0; s < kSheets; ++s) {
      auto sheet = sheets::Sheet::make();
      for (int i = 0; i < kPerSheet; ++i) {
        sheets::Stroke note;
        note.tool = sheets::DrawingTool::pencil;
        note.points = {{double(i % 5) * 220, double(i / 5) * 200}};
        note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
        std::string text;
        for (int w = 0; w < 22; ++w) text += (w ? " " : "") + word();
        note.text = text;
        note.key = core::Uuid::random();
        sheet.strokes.push_back(note);
      }
      fs::path at = sheets / sheet.id.to_string();
      fs::create_directories(at);
      std::ofstream(at / "sheet.json") << *sheet.jsonData();
    }
    live = sheets::Sheet::make();
    model.host.canvasSheet = [this] { return live; };
    model.host.sheetsFolder = [sheets] { return sheets.string(); };
    model.host.archiveFolder = [this] { return dir.path().toStdString() + "/Archive"; };
    model.open();
    clock.drain();  // warms the sheet cache
  }
  bool app = (ensureApp(), true);  // before the view
  QTemporaryDir dir;
  StepClock clock;
  search::SearchModel model{clock};
  search::SearchView view{model, nullptr};
  sheets::Sheet live;
  std::string common;
};

Fixture& fixture() {
  static Fixture* made = new Fixture;
  return *made;
}

void Keystroke(benchmark::State& state) {
  auto& f = fixture();
  std::string typed = f.common.substr(0, 3);
  state.SetLabel(typed + " / " + f.common);
  bool longer = false;
  for (auto _ : state) {
    f.model.setTyped(longer ? f.common : typed);  // the view refreshes on the model's report
    longer = !longer;
    benchmark::DoNotOptimize(f.model.results().size());
  }
  state.counters["entries"] = double(f.model.index().size());
}
BENCHMARK(Keystroke)->Unit(benchmark::kMillisecond);

// As the panel opens again: an empty field, every sheet folder answered from the cache.
void WarmReload(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.model.open();
    f.clock.drain();
  }
  state.counters["entries"] = double(f.model.index().size());
}
BENCHMARK(WarmReload)->Unit(benchmark::kMillisecond);

void FirstResults(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.model.open();
    f.model.setTyped(f.common);
    while (f.model.results().empty() && f.clock.step()) {
    }
    state.PauseTiming();
    f.clock.drain();
    state.ResumeTiming();
  }
}
BENCHMARK(FirstResults)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
