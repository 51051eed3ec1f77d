// Setting map keys through an attached map handler of a document in auto-commit mode: 100,000 keys
// in one commit, and the same keys spread over 1,000 commits.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"

namespace {

constexpr int kKeys = 100'000;

// Reserves room for all the keys at once. They are made ahead of the timed loop, so building
// strings does not count.
std::vector<std::string> make_keys() {
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i) keys.push_back("key-" + std::to_string(i));
  return keys;
}

void set_keys(benchmark::State& state, int commits) {
  const std::vector<std::string> keys = make_keys();
  // Whole division, so commits has to divide kKeys, or the last keys would stay unset while still
  // being counted below. 1,000 commits give 100 keys each.
  const int per_commit = kKeys / commits;
  for (auto _ : state) {
    // A new document each round, so every insert sets a key that is not there yet.
    yerl::YerlDoc doc;
    doc.start_auto_commit();
    yerl::MapHandler map = yerl::MapHandler::root(doc, "nodes");
    for (int c = 0; c < commits; ++c) {
      // Commit c takes its own run of keys: with 100 per commit, c = 2 sets 200 to 299.
      for (int i = c * per_commit; i < (c + 1) * per_commit; ++i) {
        // SkipWithError does not leave the loop body; the rest of this round still runs before the
        // benchmark ends.
        if (!map.insert(keys[i], yerl::YerlValue::i64(i))) state.SkipWithError("insert failed");
      }
      doc.commit();
    }
    benchmark::DoNotOptimize(doc.op_count());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SetKeysInOneCommit(benchmark::State& state) { set_keys(state, 1); }
void BM_SetKeysIn1000Commits(benchmark::State& state) { set_keys(state, 1000); }

BENCHMARK(BM_SetKeysInOneCommit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetKeysIn1000Commits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
