// The published page of a sheet of 5,000 ink strokes and 200 sticky notes: the first build
// draws every note (goal under 2 s); a build again with every picture cached draws none (goal
// under 200 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <random>

#include "app/account/PublishedPage.h"
#include "bench/offscreen_app.h"

namespace {

// Times account::publishedPage on one generated sheet, through a helper that turns its callback
// into a blocking call. Both benchmarks use the same kind of sheet and differ in the picture
// cache: one empties it before each build, the other fills it with an untimed build first. The
// fixed seed repeats the positions from run to run, while the keys are new each time.
sheets::Sheet seeded() {
  std::mt19937 random(11);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  sheets::Sheet sheet = sheets::Sheet::make();
  for (int i = 0; i < 5000; ++i) {
    sheets::Stroke s;
    s.color = {0.2, 0.3, 0.6, 1};
    s.key = sheets::Uuid::random();
    const double x = uniform(0, 4000), y = uniform(0, 3000);
    for (int k = 0; k < 20; ++k) {
      s.points.push_back({x + 3 * k, y + uniform(-8, 8)});
    }
    s.pressures = std::vector<double>(20, 0.5);
    sheet.strokes.push_back(std::move(s));
  }
  for (int i = 0; i < 200; ++i) {
    sheets::Stroke note;
    note.points = {{uniform(0, 4000), uniform(0, 3000)}};
    note.text = "Note " + std::to_string(i);
    note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
    note.key = sheets::Uuid::random();
    sheet.strokes.push_back(std::move(note));
  }
  return sheet;
}

// Turns the event loop until the callback has run. It must not return earlier, because the
// callback writes to the local `over` by reference.
void build(const sheets::Sheet& sheet) {
  bool over = false;
  account::publishedPage(sheet, "/nonexistent", "Bench", false,
                         [&](std::optional<service::PublishMade> made) {
                           benchmark::DoNotOptimize(made);
                           over = true;
                         });
  while (!over) QCoreApplication::processEvents();
}

void BM_PublishedPageFirst(benchmark::State& state) {
  ensureApp();
  const sheets::Sheet sheet = seeded();
  for (auto _ : state) {
    // Cleared on each pass, or the second and third would find the pictures of the first. The
    // clearing itself is timed.
    account::PublishPicture::clearCache();
    build(sheet);
  }
}
BENCHMARK(BM_PublishedPageFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PublishedPageCached(benchmark::State& state) {
  ensureApp();
  const sheets::Sheet sheet = seeded();
  account::PublishPicture::clearCache();
  // Fills the cache before timing starts, so the first timed pass is already a cached one.
  build(sheet);
  for (auto _ : state) build(sheet);
}
BENCHMARK(BM_PublishedPageCached)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
