// Reading and writing sheet.json: a generated sheet of 10,000 strokes with 20 points each, their
// numbers of every digit or of three decimals as generators leave them (the argument), and any
// sheet.json files named on the command line.
//
//   bench_json                       the benchmarks
//   bench_json a/sheet.json ...      one line per file: read and write throughput, then
//                                    "identical" (the rewrite equals the input byte for byte),
//                                    "rewritten", or the reader's error text
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/records/sheet.h"

namespace {

// Coordinates of `places` decimals, or of every digit a double has when 0.
core::SheetV1 generated_sheet(int strokes, int points, int places) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(0, 2000);
  std::uniform_real_distribution<double> unit(0, 1);
  core::SheetV1 sheet;
  sheet.id = core::Uuid::random();
  sheet.name = "Benchmark";
  sheet.created = sheet.modified = "2025-03-14T09:26:53Z";
  sheet.canvas_size = {1200, 800};
  for (int s = 0; s < strokes; ++s) {
    core::StrokeV1 stroke;
    stroke.tool = s % 3 ? "pencil" : "gelPen";
    stroke.color = {unit(rng), unit(rng), unit(rng), 1};
    stroke.size = 1 + s % 4;
    stroke.key = core::Uuid::random();
    stroke.z = s;
    const double scale = std::pow(10.0, places);
    auto number = [&] { return places ? std::round(coord(rng) * scale) / scale : coord(rng); };
    for (int p = 0; p < points; ++p) {
      const double x = number();
      stroke.points.push_back({x, number()});
    }
    sheet.strokes.push_back(std::move(stroke));
  }
  return sheet;
}

const std::string& generated_text(int places = 0) {
  static const std::string text = generated_sheet(10000, 20, 0).to_json();
  static const std::string decimals = generated_sheet(10000, 20, 3).to_json();
  return places ? decimals : text;
}

void BM_ReadSheet(benchmark::State& state) {
  const std::string& text = generated_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto sheet = core::SheetV1::from_json(text);
    if (!sheet.ok()) state.SkipWithError(sheet.error().message().c_str());
    benchmark::DoNotOptimize(sheet);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSheet)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_WriteSheet(benchmark::State& state) {
  const core::SheetV1 sheet = *core::SheetV1::from_json(generated_text(static_cast<int>(state.range(0))));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = sheet.to_json();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteSheet)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ReadHeader(benchmark::State& state) {
  const std::string& text = generated_text();
  for (auto _ : state) benchmark::DoNotOptimize(core::Header::from_json(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadHeader)->Unit(benchmark::kMillisecond);

// Repeats `work` for about a fifth of a second and answers megabytes a second.
template <class F>
double throughput(size_t bytes, F&& work) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int runs = 0;
  do {
    work();
    ++runs;
  } while (Clock::now() - start < std::chrono::milliseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes) * runs / seconds / 1e6;
}

void check_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("%s: can't open\n", path);
    return;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  auto sheet = core::SheetV1::from_json(text);
  if (!sheet.ok()) {
    std::printf("%s: %s\n", path, sheet.error().message().c_str());
    return;
  }
  const std::string rewritten = sheet->to_json();
  const double read =
      throughput(text.size(), [&] { benchmark::DoNotOptimize(core::SheetV1::from_json(text)); });
  const double write = throughput(rewritten.size(), [&] { benchmark::DoNotOptimize(sheet->to_json()); });
  std::printf("%s: read %.0f MB/s, write %.0f MB/s, %s\n", path, read, write,
              rewritten == text ? "identical" : "rewritten");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> flags = {argv[0]};
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      flags.push_back(argv[i]);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (!files.empty()) {
    for (const char* f : files) check_file(f);
    return 0;
  }
  int count = static_cast<int>(flags.size());
  benchmark::Initialize(&count, flags.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
