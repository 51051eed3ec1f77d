// One commit of a 5,000-thing open sheet through SheetEdits: the sheet encoded as JSON and
// applied to its live document, after one ink line moved. Goal: under 5 ms.
#include <benchmark/benchmark.h>

#include "app/platform/Fakes.h"
#include "app/sheets/SheetEdits.h"
#include "service/sheet_document.h"

namespace {

sheets::Sheet bigSheet(int strokes, int pictures) {
  sheets::Sheet s = sheets::Sheet::make();
  s.canvasSize = {1200, 900};
  for (int i = 0; i < strokes; ++i) {
    sheets::Stroke ink;
    ink.tool = sheets::DrawingTool::gelPen;
    ink.color = {0.1, 0.2, 0.6, 1};
    for (int p = 0; p < 16; ++p) ink.points.push_back({i % 1000 + p * 1.5, i / 10 + p * 0.75});
    ink.size = 2;
    ink.key = core::Uuid::random();
    ink.z = i;
    s.strokes.push_back(ink);
  }
  for (int i = 0; i < pictures; ++i) {
    sheets::SheetImage picture;
    picture.id = core::Uuid::random();
    picture.frame = {i * 3.0, i * 2.0, 120, 90};
    picture.z = strokes + i;
    s.images.push_back(picture);
  }
  return s;
}

void CommitBigSheet(benchmark::State& state) {
  sheets::Sheet sheet = bigSheet(4500, 500);
  platform::FakeClock clock;
  sheets::SheetEdits edits(clock);
  edits.setDocument(*service::SheetDocument::from_json(*sheet.jsonData()));
  edits.sheet = [&] { return sheet; };
  for (auto _ : state) {
    sheet.strokes[123].points.transform([](sheets::Point p) { return sheets::Point{p.x + 1, p.y}; });
    edits.commit();
  }
  state.counters["things"] = static_cast<double>(sheet.strokes.size() + sheet.images.size());
}
BENCHMARK(CommitBigSheet)->Unit(benchmark::kMillisecond);

// The encoding alone, to tell the app's share of a commit from the document's.
void EncodeBigSheet(benchmark::State& state) {
  sheets::Sheet sheet = bigSheet(4500, 500);
  size_t bytes = 0;
  for (auto _ : state) {
    auto json = sheet.jsonData();
    bytes = json->size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(EncodeBigSheet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
