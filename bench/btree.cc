// The generic B-tree under random inserts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/ds/btree.h"

namespace {

// One list item per element; elements never merge, so every insert takes a leaf.
struct ItemTrait {
  using Elem = std::uint64_t;
  using Cache = std::uint64_t;
  using CacheDiff = std::int64_t;
  // Length and cache agree: an element counts as 1, so a subtree's cache is its number of elements
  // and a position in the tree is a plain list index.
  static std::uint64_t rle_len(const Elem&) { return 1; }
  static Cache elem_cache(const Elem&) { return 1; }
  static void add_cache(Cache& into, const Cache& c) { into += c; }
  // Both sides become signed before the subtraction, so a shrinking cache gives a negative
  // difference: old 5 and now 3 give -2.
  static CacheDiff cache_diff(const Cache& old, const Cache& now) {
    return static_cast<std::int64_t>(now) - static_cast<std::int64_t>(old);
  }
  // The cast wraps a negative difference modulo 2^64 and the unsigned addition wraps it back: 5
  // plus -2 ends as 3.
  static void apply_diff(Cache& c, const CacheDiff& d) { c += static_cast<std::uint64_t>(d); }
  static std::uint64_t cache_len(const Cache& c) { return c; }
  // As merging is refused here and in try_insert, the two merge functions have nothing to do and
  // stay empty.
  static bool can_merge(const Elem&, const Elem&) { return false; }
  static void merge_right(Elem&, Elem&&) {}
  static void merge_left(Elem&, Elem&&) {}
  static bool try_insert(Elem&, std::uint64_t, Elem&) { return false; }
  static Elem split(Elem& e, std::uint64_t) { return e; }
};

void BM_RandomInserts(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    // Seeded again in each iteration, so every round inserts at the same positions into a new tree
    // and the timings compare.
    std::mt19937_64 rng(42);
    yerl::BTree<ItemTrait> tree;
    for (std::uint64_t i = 0; i < count; ++i) {
      // Before step i the tree holds i elements, so this draws from 0 to i, the end included. At i
      // = 0 it can only give 0.
      std::uint64_t pos = rng() % (i + 1);
      if (auto q = tree.query_by_len(pos)) {
        tree.insert_by_path(q->cursor, i);
      } else {
        // Taken when the lookup yields no cursor; either branch adds exactly one value, which
        // keeps the count behind the next draw right.
        tree.push(i);
      }
    }
    benchmark::DoNotOptimize(tree.root_cache());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_RandomInserts)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_PushThenQuery(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  yerl::BTree<ItemTrait> tree;
  // Filled before the timed loop, so only the lookups and their random draws are measured. The
  // modulo below keeps each position under count.
  for (std::uint64_t i = 0; i < count; ++i) tree.push(i);
  std::mt19937_64 rng(7);
  for (auto _ : state) benchmark::DoNotOptimize(tree.query_by_len(rng() % count));
}
BENCHMARK(BM_PushThenQuery)->Arg(1'000'000);

}  // namespace

BENCHMARK_MAIN();
