// The main thread's share of saving a sheet of 4,500 ink lines, 400 notes and 100 pictures after one
// line was added: a save written at once (sheet.json, sheet.md; preview.png left owed, as the
// autosave leaves it), against one handed to the store's worker, whose caller only waits for the
// hand-over. Each iteration waits for the worker outside the timing, so the saves do not pile up;
// the iterations are fixed, as the timed part of the second is far shorter than what it waits for.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "app/platform/Fakes.h"
#include "app/sheetstore/SheetStore.h"
#include "bench/offscreen_app.h"

namespace {

sheets::Sheet bigSheet() {
  sheets::Sheet s = sheets::Sheet::make();
  s.canvasSize = {1200, 900};
  int z = 0;
  for (int i = 0; i < 4500; ++i) {
    sheets::Stroke ink;
    ink.tool = sheets::DrawingTool::gelPen;
    ink.color = {0.1, 0.2, 0.6, 1};
    for (int p = 0; p < 16; ++p) ink.points.push_back({i % 1000 + p * 1.5, i / 10 + p * 0.75});
    ink.size = 2;
    ink.key = core::Uuid::random();
    ink.z = z++;
    s.strokes.push_back(ink);
  }
  for (int i = 0; i < 400; ++i) {
    sheets::Stroke note;
    note.tool = sheets::DrawingTool::pencil;
    note.text = "A note of a few words, number " + std::to_string(i);
    note.note = sheets::StickyNote{{1, 0.9, 0.4, 1}, {200, 190}, true};
    note.points = {{i * 7.0, i * 3.0}};
    note.key = core::Uuid::random();
    note.z = z++;
    s.strokes.push_back(note);
  }
  for (int i = 0; i < 100; ++i) {
    sheets::SheetImage picture;
    picture.id = core::Uuid::random();
    picture.frame = {i * 3.0, i * 2.0, 120, 90};
    picture.link = "https://example.org/" + std::to_string(i);
    picture.z = z++;
    s.images.push_back(picture);
  }
  return s;
}

struct Saving {
  QTemporaryDir dir;
  platform::FakeTrash trash;
  std::unique_ptr<sheets::SheetStore> store;
  std::shared_ptr<sheets::Sheet> sheet;
  Saving() {
    ensureApp();
    store = std::make_unique<sheets::SheetStore>(dir.path().toStdString() + "/Sheets", trash);
    sheet = std::make_shared<sheets::Sheet>(bigSheet());
    store->save(*sheet, {}, false);
  }
  // The sheet with one more line on top, as a new snapshot: the one the worker holds stays.
  void addLine() {
    auto next = std::make_shared<sheets::Sheet>(*sheet);
    sheets::Stroke more = next->strokes.front();
    more.key = core::Uuid::random();
    more.z = double(next->strokes.size() + next->images.size());
    next->strokes.push_back(more);
    sheet = std::move(next);
  }
};

void SaveAtOnce(benchmark::State& state) {
  Saving s;
  for (auto _ : state) {
    state.PauseTiming();
    s.addLine();
    state.ResumeTiming();
    s.store->save(*s.sheet, {}, false);
  }
}
BENCHMARK(SaveAtOnce)->Unit(benchmark::kMillisecond)->Iterations(40);

void SaveInBackground(benchmark::State& state) {
  Saving s;
  for (auto _ : state) {
    state.PauseTiming();
    s.addLine();
    state.ResumeTiming();
    s.store->saveInBackground(s.sheet, {}, false, [](bool) {});
    state.PauseTiming();
    s.store->settle();
    state.ResumeTiming();
  }
}
// The worker's time is paused: only the hand-over is timed.
BENCHMARK(SaveInBackground)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
