// The sheet store's hot paths: listing a workspace of 2,000 sheet folders (the first time, when
// every sheet.json is read, and again, when only their times are looked at), and saving a sheet
// of 5,000 things after one of them moved or a few strokes were drawn on it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/convert.h"
#include "core/records/sheet.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "service/sheet_files.h"
#include "service/zazez_store.h"

namespace {

namespace fs = std::filesystem;

class Disk : public core::store::Platform {
 public:
  std::optional<std::string> read(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool write(const std::string& path, std::string_view bytes) override {
    return core::store::write_file(path, bytes);
  }
  void prepare(const std::string&) override {}
  std::optional<std::string> sticker(const std::string&) override { return std::nullopt; }
};

struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vova-bench-store-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path); }
};

// A line like `drawn`, new and without a depth, shifted by how many lines there are.
core::StrokeV1 drawn_again(const core::StrokeV1& drawn, size_t count) {
  core::StrokeV1 stroke = drawn;
  stroke.key = core::Uuid::random();
  stroke.z.reset();
  for (core::Spot& p : stroke.points) p.x += double(count % 97);
  return stroke;
}

core::doc::CoreSheet sheet_of(size_t things, double created) {
  core::doc::CoreSheet sheet;
  sheet.id = core::Uuid::random();
  sheet.name = "Bench";
  sheet.created = created;
  sheet.modified = created;
  sheet.canvas_w = 2000;
  sheet.canvas_h = 2000;
  for (size_t i = 0; i < things; ++i) {
    core::doc::Stroke s{
        "pencil",     {0, 0, 0, 1},    std::vector<core::Spot>(20, core::Spot{1, 2}), std::nullopt, 2,
        std::nullopt, core::doc::Ink{}};
    sheet.nodes.push_back(
        {core::Uuid::random(), double(i % 100) * 20, double(i / 100) * 20, std::nullopt, s});
  }
  return sheet;
}

// 2,000 sheet folders of small sheets, made once.
const std::string& workspace_of_sheets() {
  static Scratch scratch;
  static bool made = [] {
    for (int i = 0; i < 2000; ++i) {
      double created = 1700000000 + i * 3600.0;
      core::doc::CoreSheet sheet = sheet_of(3, created);
      std::string folder = core::store::unique_path(core::store::folder_name(0, created), scratch.path);
      core::store::write_file(folder + "/sheet.json", service::sheet_to_json(sheet));
    }
    return true;
  }();
  (void)made;
  return scratch.path;
}

void ListFirstTime(benchmark::State& state) {
  const std::string& root = workspace_of_sheets();
  auto disk = std::make_shared<Disk>();
  for (auto _ : state) {
    service::ZazezStore store(root, disk);
    auto listed = store.list();
    benchmark::DoNotOptimize(listed->data());
  }
}
BENCHMARK(ListFirstTime)->Unit(benchmark::kMillisecond);

void ListAgain(benchmark::State& state) {
  const std::string& root = workspace_of_sheets();
  service::ZazezStore store(root, std::make_shared<Disk>());
  (void)store.list();
  for (auto _ : state) {
    auto listed = store.list();
    benchmark::DoNotOptimize(listed->data());
  }
}
BENCHMARK(ListAgain)->Unit(benchmark::kMillisecond);

void SaveAfterOneMoved(benchmark::State& state) {
  Scratch scratch;
  service::ZazezStore store(scratch.path, std::make_shared<Disk>());
  core::doc::CoreSheet sheet = sheet_of(5000, 1741939500);
  if (!store.save(service::sheet_to_json(sheet), {})) state.SkipWithError("the first save failed");
  for (auto _ : state) {
    state.PauseTiming();
    sheet.nodes[2500].x += 1;
    std::string json = service::sheet_to_json(sheet);
    state.ResumeTiming();
    auto saved = store.save(json, {});
    if (!saved) state.SkipWithError("a save failed");
    benchmark::DoNotOptimize(saved->data());
  }
}
BENCHMARK(SaveAfterOneMoved)->Unit(benchmark::kMillisecond);

// Drawing on a big sheet: each save follows three new strokes and one changed.
void SaveAfterStrokesAdded(benchmark::State& state) {
  Scratch scratch;
  service::ZazezStore store(scratch.path, std::make_shared<Disk>());
  core::doc::CoreSheet sheet = sheet_of(5000, 1741939500);
  if (!store.save(service::sheet_to_json(sheet), {})) state.SkipWithError("the first save failed");
  const core::doc::CoreNode drawn = sheet.nodes.back();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 3; ++i) {
      core::doc::CoreNode node = drawn;
      node.id = core::Uuid::random();
      node.x += double(sheet.nodes.size() % 97);
      sheet.nodes.push_back(std::move(node));
    }
    sheet.nodes[sheet.nodes.size() - 4].y += 1;
    sheet.modified += 1;
    std::string json = service::sheet_to_json(sheet);
    state.ResumeTiming();
    auto saved = store.save(json, {});
    if (!saved) state.SkipWithError("a save failed");
    benchmark::DoNotOptimize(saved->data());
  }
}
BENCHMARK(SaveAfterStrokesAdded)->Unit(benchmark::kMillisecond)->Iterations(100);

// The same as the application saves: its text has the new strokes without a depth, and the
// record sheet.json was written from comes back rather than the text.
void SaveRecordAfterStrokesAdded(benchmark::State& state) {
  Scratch scratch;
  service::ZazezStore store(scratch.path, std::make_shared<Disk>());
  core::doc::CoreSheet sheet = sheet_of(5000, 1741939500);
  core::SheetV1 file = core::convert::sheet_for_file(sheet);
  if (!store.save_record(file.to_json(), {})) state.SkipWithError("the first save failed");
  const core::StrokeV1 drawn = file.strokes.back();
  size_t given = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 3; ++i) {
      file.strokes.push_back(drawn_again(drawn, file.strokes.size()));
    }
    file.strokes[file.strokes.size() - 4].points[0].y += 1;
    std::string json = file.to_json();
    state.ResumeTiming();
    auto saved = store.save_record(json, {});
    if (!saved) state.SkipWithError("a save failed");
    given += saved->as_given;
    benchmark::DoNotOptimize(saved->record->strokes.data());
  }
  state.counters["as given"] = double(given) / double(state.iterations());
}
BENCHMARK(SaveRecordAfterStrokesAdded)->Unit(benchmark::kMillisecond)->Iterations(100);

// As the application draws: each line goes into the sheet's document as a part of its own, and
// every twentieth the sheet is saved from the whole text, its new lines without a depth.
void SaveRecordAfterLinesDrawn(benchmark::State& state) {
  Scratch scratch;
  service::ZazezStore store(scratch.path, std::make_shared<Disk>());
  core::doc::CoreSheet sheet = sheet_of(5000, 1741939500);
  core::SheetV1 file = core::convert::sheet_for_file(sheet);
  if (!store.save_record(file.to_json(), {})) state.SkipWithError("the first save failed");
  auto adopted = store.adopt(file.id.to_string(), std::nullopt);
  if (!adopted || !*adopted) {
    state.SkipWithError("no document");
    return;
  }
  std::shared_ptr<service::SheetDocument> document = **adopted;
  // The canvas hands its sheet over whole once; its lines then go over as parts.
  if (!document->apply(file.to_json(), service::Step::Background)) {
    state.SkipWithError("the sheet was not taken");
    return;
  }
  const core::StrokeV1 drawn = file.strokes.back();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 20; ++i) {
      core::StrokeV1 stroke = drawn_again(drawn, file.strokes.size());
      core::SheetV1 part;
      part.id = file.id;
      part.name = file.name;
      part.created = file.created;
      part.modified = file.modified;
      part.canvas_size = file.canvas_size;
      part.strokes = {stroke};
      auto applied = document->apply_part(part.to_json(), {}, service::Step::New);
      if (!applied || !*applied) {
        state.SkipWithError("a line was not taken");
        return;
      }
      file.strokes.push_back(std::move(stroke));
    }
    std::string json = file.to_json();
    state.ResumeTiming();
    auto saved = store.save_record(json, {});
    if (!saved) state.SkipWithError("a save failed");
    benchmark::DoNotOptimize(saved->record->strokes.data());
  }
}
BENCHMARK(SaveRecordAfterLinesDrawn)->Unit(benchmark::kMillisecond)->Iterations(25);

void FirstSave(benchmark::State& state) {
  core::doc::CoreSheet sheet = sheet_of(5000, 1741939500);
  std::string json = service::sheet_to_json(sheet);
  for (auto _ : state) {
    state.PauseTiming();
    auto scratch = std::make_unique<Scratch>();
    auto store = std::make_unique<service::ZazezStore>(scratch->path, std::make_shared<Disk>());
    state.ResumeTiming();
    auto saved = store->save(json, {});
    if (!saved) state.SkipWithError("the save failed");
    state.PauseTiming();
    store.reset();
    scratch.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(FirstSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
