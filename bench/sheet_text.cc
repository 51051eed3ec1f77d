// sheet.md and the handwriting pieces of a busy sheet: 5,000 pen strokes written as 1,000 words
// of five strokes each and 1,000 things of every kind, with a handwriting.json that knows half of
// the words. Reading the sheet JSON is measured on its own, since both service calls begin with it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/text/sheet_markdown.h"
#include "core/writing/writings.h"
#include "service/sheet_files.h"
#include "service/sheet_text.h"

namespace {

namespace doc = core::doc;

doc::CoreNode pen_stroke(double x, double y, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> wiggle(-4, 4);
  doc::CoreNode node;
  node.id = core::Uuid::random();
  node.x = x, node.y = y;
  doc::Stroke stroke;
  stroke.tool = "pencil";
  stroke.size = 1.5;
  stroke.points = doc::Points::made(20, [&](size_t p) {
    return core::Spot{double(p) * 0.4 + wiggle(rng), wiggle(rng)};
  });
  node.body = stroke;
  return node;
}

doc::CoreNode thing(int i, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> place(0, 20000);
  doc::CoreNode node;
  node.id = core::Uuid::random();
  node.x = place(rng), node.y = place(rng);
  if (i % 4 == 0) {
    doc::Stroke stroke;
    stroke.tool = "pencil";
    stroke.kind =
        doc::Note{"Remember the milk\nand the bread, item " + std::to_string(i), {}, 200, 150, {}, {}};
    node.body = stroke;
  } else if (i % 4 == 1) {
    doc::Stroke stroke;
    stroke.tool = "pencil";
    stroke.kind = doc::Words{"Typed words number " + std::to_string(i), 18.0, 240.0};
    node.body = stroke;
  } else {
    doc::Picture picture;
    picture.w = 200, picture.h = 120;
    picture.title = "Thing " + std::to_string(i);
    if (i % 4 == 2) picture.link = "https://example.org/page/" + std::to_string(i);
    if (i % 8 == 3) {
      core::Card card;
      card.kind = "quote";
      card.title = "Source";
      card.summary = "Words quoted from a page, long enough to take a line or two of text.";
      picture.card = card;
    }
    node.body = picture;
  }
  return node;
}

struct Fixture {
  doc::CoreSheet sheet;
  std::string json;
  std::string folder;
  std::string known;

  Fixture() {
    std::mt19937_64 rng(11);
    sheet.id = core::Uuid::random();
    sheet.created = sheet.modified = 1741939500;
    for (int word = 0; word < 1000; ++word) {
      double x = (word % 40) * 100.0, y = (word / 40) * 60.0;
      for (int s = 0; s < 5; ++s) sheet.nodes.push_back(pen_stroke(x + s * 12, y, rng));
    }
    for (int i = 0; i < 1000; ++i) sheet.nodes.push_back(thing(i, rng));
    json = service::sheet_to_json(sheet);

    std::vector<core::Writing> writings;
    auto pieces = core::writing::stroke_groups(sheet);
    for (size_t i = 0; i < pieces.size(); i += 2)
      writings.push_back({pieces[i].keys, "word " + std::to_string(i)});
    known = core::writing::to_json(writings);
    folder = (std::filesystem::temp_directory_path() / "vova_bench_sheet_text").string();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/handwriting.json") << known;
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ReadSheetJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(service::sheet_from_json(fixture().json));
}
BENCHMARK(BM_ReadSheetJson)->Unit(benchmark::kMillisecond);

void BM_SheetMarkdown(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(core::text::sheet_markdown(f.sheet, {}, f.folder, 3600));
}
BENCHMARK(BM_SheetMarkdown)->Unit(benchmark::kMillisecond);

void BM_HandwritingPieces(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(core::writing::pieces_to_read(f.sheet, core::writing::parse_known(f.known)));
  }
}
BENCHMARK(BM_HandwritingPieces)->Unit(benchmark::kMillisecond);

// The service calls whole, JSON reading included.
void BM_SheetMarkdownFromJson(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(service::sheet_markdown(f.json, {}, f.folder, 3600));
}
BENCHMARK(BM_SheetMarkdownFromJson)->Unit(benchmark::kMillisecond);

void BM_HandwritingPiecesFromJson(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(service::handwriting_pieces(f.json, f.known));
}
BENCHMARK(BM_HandwritingPiecesFromJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
