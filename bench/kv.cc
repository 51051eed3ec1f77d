// The engine's key-value store: exporting, importing, point reads and scans of sorted tables, and
// the re-export of an imported table after a few writes, which should copy untouched blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/kv/mem_store.h"

namespace {

// Zero-padding to eight digits makes the keys' byte order match the order of i up to 99,999,999.
// For example, 42 gives "change-block-00000042". The largest int takes ten digits, 23 characters
// in all, which with the terminator just fills the buffer.
std::vector<uint8_t> key_of(int i) {
  char key[24];
  const int n = std::snprintf(key, sizeof key, "change-block-%08d", i);
  return {key, key + n};
}

// The fixed seed makes every call with the same n give the same keys and values. Values run from
// 64 to 255 bytes.
yerl::MemKvStore filled(int n) {
  yerl::MemKvStore store;
  std::mt19937 rng(1);
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> value(64 + rng() % 192);
    for (auto& b : value) b = static_cast<uint8_t>('a' + rng() % 8);  // compressible, like encoded changes
    store.set(key_of(i), yerl::SharedBytes(std::move(value)));
  }
  return store;
}

// Builds a whole store on each call, so the benchmarks call it before their timed loops.
yerl::SharedBytes exported(int n) {
  yerl::MemKvStore store = filled(n);
  return store.export_all().value();
}

void BM_ExportFresh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // A new store each round, so that no export starts from one already exported. Its destruction
    // at the end of the round is timed.
    yerl::MemKvStore store = filled(n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(store.export_all());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ExportFresh)->Arg(1000)->Arg(20000);

void BM_ImportChecked(benchmark::State& state) {
  const yerl::SharedBytes bytes = exported(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    yerl::MemKvStore store;
    benchmark::DoNotOptimize(store.import_all(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ImportChecked)->Arg(20000);

void BM_GetFromTable(benchmark::State& state) {
  const int n = 20000;
  yerl::MemKvStore store;
  (void)store.import_all(exported(n));
  std::mt19937 rng(2);
  // Each drawn number is below n, so the key is one that was stored and a miss is not measured.
  // Building the key is part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(store.get(key_of(static_cast<int>(rng() % n))));
}
BENCHMARK(BM_GetFromTable);

void BM_ScanTable(benchmark::State& state) {
  yerl::MemKvStore store;
  (void)store.import_all(exported(20000));
  for (auto _ : state) benchmark::DoNotOptimize(store.len());
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ScanTable);

// A few writes into an imported table: most blocks are copied as stored.
void BM_ReexportAfterFewWrites(benchmark::State& state) {
  const yerl::SharedBytes bytes = exported(20000);
  for (auto _ : state) {
    state.PauseTiming();
    // Imported afresh each round; otherwise later rounds would export a store that already held
    // the writes and an earlier export.
    yerl::MemKvStore store;
    (void)store.import_all(bytes);
    // Overwrites existing keys 7, 2007 and so on to 18007, far apart in key order, so the number
    // of keys stays 20,000.
    for (int i = 0; i < 10; ++i) store.set(key_of(i * 2000 + 7), yerl::SharedBytes::copy_of("changed"));
    state.ResumeTiming();
    benchmark::DoNotOptimize(store.export_all());
  }
}
BENCHMARK(BM_ReexportAfterFewWrites);

}  // namespace

BENCHMARK_MAIN();
