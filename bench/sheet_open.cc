// Opening a large sheet.json as a document, as the store does when a sheet is first opened:
// reading the text, converting it and building the document. Two sheets of about 50 MB: one of
// realistic strokes (40 points each), one of minimal strokes (one point each), which the store
// refuses when it holds more things than a sheet may. The peak memory of the whole process is
// reported, so run one benchmark per process (--benchmark_filter). Then one stroke of 10^7 points,
// one card with a title of 200 MB, and the content peer id of that stroke's text.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>
#include <string>

#include "core/convert.h"
#include "core/doc/new_document.h"
#include "core/records/sheet.h"
#include "core/store/limits.h"

namespace {

// A sheet with nothing on it.
core::SheetV1 emptySheet() {
  return *core::SheetV1::from_json(R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",
      "created": "2025-03-14T09:26:53Z", "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200, 800],
      "strokes": [], "images": [], "groupParents": [], "pins": [], "threads": []})");
}

// A sheet.json of strokes with `points` points each, as the core writes it, of about `bytes`.
std::string sheet_text(size_t bytes, size_t points) {
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> coordinate(0, 3000);
  core::SheetV1 sheet = emptySheet();
  core::StrokeV1 stroke;
  stroke.tool = "pencil";
  stroke.color = {0.1, 0.2, 0.3, 1};
  stroke.size = 2;
  const size_t each = sheet.to_json().size();
  core::StrokeV1 probe = stroke;
  probe.points.assign(points, core::Spot{1234.5678901234, 2345.6789012345});
  probe.key = core::Uuid::random();
  probe.z = 1;
  sheet.strokes.push_back(probe);
  const size_t per_stroke = sheet.to_json().size() - each;
  sheet.strokes.clear();
  for (size_t i = 0; i * per_stroke < bytes; ++i) {
    core::StrokeV1 s = stroke;
    for (size_t p = 0; p < points; ++p) s.points.push_back({coordinate(random), coordinate(random)});
    s.key = core::Uuid::random();
    s.z = double(i);
    sheet.strokes.push_back(std::move(s));
  }
  return sheet.to_json();
}

double peak_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void OpenSheet(benchmark::State& state, size_t points, size_t bytes = 50'000'000) {
  const std::string text = sheet_text(bytes, points);
  state.counters["text_MB"] = double(text.size()) / 1e6;
  size_t things = 0;
  bool refused = false;
  for (auto _ : state) {
    auto file = core::SheetV1::from_json(text);
    if (!file.ok()) state.SkipWithError("the sheet doesn't read");
    things = file->strokes.size() + file->images.size();
    // The store's limit, checked before the document is built.
    if (things > core::store::kMostThings) {
      refused = true;
      continue;
    }
    auto sheet = core::convert::sheet_from_file(*file);
    auto live = core::doc::new_document(*sheet);
    if (!live.ok()) state.SkipWithError("no document");
    benchmark::DoNotOptimize(live->sheet.nodes.data());
  }
  state.counters["things"] = double(things);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_MB"] = peak_mb();
}

// One card whose title is as large as the file, the sheet a broken writer or a hostile folder
// leaves: read, converted and built as above.
void OpenOneLongTitle(benchmark::State& state) {
  std::string text = R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "created": "2025-03-14T09:26:53Z",
      "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200, 800], "strokes": [], "groupParents": [],
      "pins": [], "threads": [], "images": [{"id": "0A1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",
      "frame": [[0, 0], [240, 120]], "card": {"kind": "page", "size": "card", "site": "s", "title": ")";
  const size_t title = 200'000'000;
  text.reserve(text.size() + title + 16);
  while (text.size() < title) text += "lorem ipsum dolor sit amet ";
  text += R"("}}]})";
  state.counters["text_MB"] = double(text.size()) / 1e6;
  size_t kept = 0;
  for (auto _ : state) {
    auto file = core::SheetV1::from_json(text);
    if (!file.ok()) state.SkipWithError("the sheet doesn't read");
    auto sheet = core::convert::sheet_from_file(*file);
    *file = core::SheetV1();
    auto live = core::doc::new_document(*sheet);
    if (!live.ok()) state.SkipWithError("no document");
    kept = live->sheet.nodes.at(0).picture()->card->title.size();
  }
  state.counters["title_bytes"] = double(kept);
  state.counters["peak_MB"] = peak_mb();
}

void OpenRealisticStrokes(benchmark::State& state) { OpenSheet(state, 40); }
void OpenMinimalStrokes(benchmark::State& state) { OpenSheet(state, 1); }
// One line of ten million points, the sheet a long recording or a generator leaves.
void OpenOneLongStroke(benchmark::State& state) { OpenSheet(state, 10'000'000, 1); }

// The content peer id of the text of one line of ten million points as the document is built
// from it (`indent_steps`), against FNV-1a a byte at a time (`plain`), the two giving one value.
void ContentPeerIdOfOneLongStroke(benchmark::State& state) {
  core::SheetV1 sheet = emptySheet();
  core::StrokeV1 line;
  line.tool = "pencil";
  line.color = {0.1, 0.2, 0.3, 1};
  line.key = core::Uuid::random();
  std::mt19937 random(7);
  std::uniform_real_distribution<> step(-1.5, 1.5);
  double x = 700, y = 450;
  for (int i = 0; i < 10'000'000; ++i) {
    x += step(random);
    y += step(random);
    line.points.push_back({std::round(x * 1000) / 1000, std::round(y * 1000) / 1000});
  }
  sheet.strokes.push_back(std::move(line));
  const std::string text = sheet.to_json();
  sheet = core::SheetV1();
  auto byte_by_byte = [&text] {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return h >> 1;
  };
  const bool plain = state.range(0) == 0;
  state.SetLabel(plain ? "plain" : "indent_steps");
  uint64_t id = 0;
  for (auto _ : state) {
    id = plain ? byte_by_byte() : core::doc::content_peer_id(text);
    benchmark::DoNotOptimize(id);
  }
  if (!plain && id != byte_by_byte()) state.SkipWithError("the ids differ");
  state.counters["text_MB"] = double(text.size()) / 1e6;
}

BENCHMARK(OpenRealisticStrokes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OpenMinimalStrokes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OpenOneLongStroke)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OpenOneLongTitle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ContentPeerIdOfOneLongStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
