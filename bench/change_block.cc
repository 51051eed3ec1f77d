// Writing and reading change blocks of typed text: the codec a store flush and every import use.
#include <benchmark/benchmark.h>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/op/shared_arena.h"

namespace {

using namespace yerl;

// `count` changes of one peer, each typing a few characters and deleting one.
std::vector<Change> typing(const SharedArena& arena, int count) {
  // Both ops of every change name this one container index, so it is registered once, in the arena
  // that also holds the text.
  const ContainerIdx text =
      arena.register_container(ContainerID::new_root(InternalString("text"), ContainerType::Text));
  std::vector<Change> changes;
  // Next free op counter of the peer. A change uses six: five for the characters of "word " and
  // one for the delete.
  Counter counter = 0;
  for (int i = 0; i < count; ++i) {
    Change c;
    c.id = ID(42, counter);
    c.lamport = static_cast<Lamport>(counter);
    c.timestamp = 1700000000 + i;
    // Each change depends on the last op of the one before, which makes a single chain: the second
    // starts at counter 6 and depends on 5. The first has no dependency.
    if (counter > 0) c.deps = Frontiers(ID(42, counter - 1));
    const ArenaText t = arena.alloc_str_with_slice("word ");
    // A change adds five characters and removes one, so the text grows by four and i * 4 is its
    // current end.
    c.push_op(Op(TextInsert{t.slice, t.unicode_start, 5, static_cast<uint32_t>(i * 4)}, counter, text));
    // Removes the space just typed. For i = 1 the insert takes counters 6 to 10 at positions 4 to
    // 8; the delete is op 11 and names position 8 and the character's ID, counter 10.
    c.push_op(
        Op(ListDelete{DeleteSpanWithId{ID(42, counter + 4), DeleteSpan{i * 4 + 4, -1}}}, counter + 5, text));
    // Must equal the counters used by the two ops above, or the IDs of neighbouring changes would
    // overlap or leave gaps.
    counter += 6;
    changes.push_back(std::move(c));
  }
  return changes;
}

void BM_EncodeBlock(benchmark::State& state) {
  SharedArena arena;
  // Built outside the timed loop. The ops hold slices of this arena, so the encoder has to be
  // given the same one.
  const std::vector<Change> changes = typing(arena, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encode_change_block(changes, arena));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeBlock)->Arg(16)->Arg(256);

void BM_DecodeBlock(benchmark::State& state) {
  SharedArena arena;
  const Bytes bytes = encode_change_block(typing(arena, static_cast<int>(state.range(0))), arena);
  for (auto _ : state) {
    // A new arena for each round, so nothing decoded earlier is there to be reused or to pile up.
    // Creating and destroying it is part of the time.
    SharedArena fresh;
    // The block decoder takes the decoded header as an argument, so this step comes first and is
    // timed with it.
    auto header = decode_block_header(bytes);
    benchmark::DoNotOptimize(decode_change_block(bytes, **header, fresh));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeBlock)->Arg(16)->Arg(256);

void BM_DecodeHeaderOnly(benchmark::State& state) {
  SharedArena arena;
  const Bytes bytes = encode_change_block(typing(arena, static_cast<int>(state.range(0))), arena);
  for (auto _ : state) benchmark::DoNotOptimize(decode_block_header(bytes));
  // Counts the changes in the block although only its header is read, so the rate can be set
  // beside that of BM_DecodeBlock.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeHeaderOnly)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
