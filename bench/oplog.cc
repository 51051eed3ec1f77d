// The op log: recording a long history of single-op changes, and finding changes by id in it,
// in the log that recorded them, in one loaded from its saved form, and in one at rest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "engine/oplog/oplog.h"

namespace {

using namespace yerl;

constexpr int kChanges = 1'000'000;
constexpr PeerID kPeers = 4;

// Peers take turns in runs of 16 changes; each change depends on the latest op of the log, so the
// graph branches and joins as a real exchange of edits would.
void record(OpLog& log, int count) {
  const ContainerIdx map = log.arena().register_container(ContainerID::new_root("m", ContainerType::Map));
  for (int i = 0; i < count; ++i) {
    const PeerID peer = 1 + (i / 16) % kPeers;
    Change c;
    c.id = ID(peer, log.vv().get(peer));
    c.deps = log.frontiers();
    c.lamport = *log.dag().get_change_lamport_from_deps(c.deps);
    c.timestamp = i;
    c.ops.emplace_back(InnerContent(MapSet{InternalString("k"), YerlValue::boolean(i % 2)}), c.id.counter,
                       map);
    log.insert_new_change(std::move(c), false);
  }
}

OpLog& recorded() {
  static std::unique_ptr<OpLog> log = [] {
    auto l = std::make_unique<OpLog>();
    record(*l, kChanges);
    return l;
  }();
  return *log;
}

void BM_RecordSingleOpChanges(benchmark::State& state) {
  for (auto _ : state) {
    OpLog log;
    record(log, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(log.op_count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecordSingleOpChanges)->Arg(kChanges)->Unit(benchmark::kMillisecond)->Iterations(1);

void lookups(benchmark::State& state, const OpLog& log) {
  std::mt19937_64 rng(7);
  const Counter per_peer = log.vv().get(1);
  for (auto _ : state) {
    const ID id(1 + rng() % kPeers, static_cast<Counter>(rng() % per_peer));
    auto found = log.get_change(id);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LookupRandomIds(benchmark::State& state) { lookups(state, recorded()); }
BENCHMARK(BM_LookupRandomIds);

void BM_LookupRandomIdsAfterLoad(benchmark::State& state) {
  static std::unique_ptr<OpLog> loaded = [] {
    OpLog& source = recorded();
    auto bytes = source.encode_change_store();
    auto l = std::make_unique<OpLog>(source.arena());
    if (!bytes.ok() || !l->load_change_store(*bytes).ok()) std::abort();
    return l;
  }();
  lookups(state, *loaded);
}
BENCHMARK(BM_LookupRandomIdsAfterLoad);

// A log at rest lets go of its decoded changes: the time that takes, and lookups after it.
void BM_ReleaseParsedChanges(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto log = std::make_unique<OpLog>();
    record(*log, kChanges);
    state.ResumeTiming();
    log->release_parsed_changes();
    benchmark::DoNotOptimize(log->op_count());
  }
}
BENCHMARK(BM_ReleaseParsedChanges)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LookupRandomIdsAfterRelease(benchmark::State& state) {
  static std::unique_ptr<OpLog> released = [] {
    auto l = std::make_unique<OpLog>();
    record(*l, kChanges);
    l->release_parsed_changes();
    return l;
  }();
  lookups(state, *released);
}
BENCHMARK(BM_LookupRandomIdsAfterRelease);

void BM_LamportOfRandomIds(benchmark::State& state) {
  const OpLog& log = recorded();
  std::mt19937_64 rng(11);
  const Counter per_peer = log.vv().get(1);
  for (auto _ : state) {
    auto l = log.dag().get_lamport(ID(1 + rng() % kPeers, static_cast<Counter>(rng() % per_peer)));
    benchmark::DoNotOptimize(l);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LamportOfRandomIds);

}  // namespace

BENCHMARK_MAIN();
