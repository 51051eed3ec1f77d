/*
 * Exercises the store that keeps each peer's changes in blocks, from inserting through lookup to
 * export and import. Tests fill a store with small changes whose counters, lamports and timestamps
 * follow a simple formula, so each lookup has a known answer. Most then encode the store, load the
 * bytes into a second one and ask the same questions there. Timestamps and messages decide whether
 * a new change folds into the one before, which is why the fills give each change a later
 * timestamp when changes must stay separate.
 */
#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "engine/codec/version_codec.h"
#include "engine/oplog/change_store.h"
#include "engine/tests/oplog_support.h"

namespace yerl {
namespace change_store_test {

using namespace oplogtest;

// A's id is the smaller one, and the test of spans that reach back relies on A's blocks sorting
// before B's.
constexpr PeerID kPeerA = 7, kPeerB = 9;

struct Fixture {
  // Declared before the store because the store is constructed with it: members are built in this
  // order and destroyed in reverse.
  SharedArena arena;
  ChangeStore store{arena, nullptr};

  // `count` changes of `n` ops each; distinct timestamps keep them apart.
  void fill(PeerID peer, int count, uint32_t n, Lamport lamport_start = 0) {
    for (int i = 0; i < count; ++i) {
      // Change i covers counters [i * n, i * n + n) and lamports shifted by lamport_start, and i
      // also serves as its timestamp. With n = 3, change 500 starts at counter 1500.
      const Counter c = static_cast<Counter>(i * n);
      store.insert_change(map_change(arena, peer, c, n, after(peer, c), lamport_start + c, i), true, false);
    }
  }
};

const Change& change_of(const std::pair<std::shared_ptr<const ChangesBlock>, size_t>& found) {
  // A lookup answers with a block and an index into it, not with a change. The block is shared, so
  // the change stays readable as long as the caller keeps the pair.
  return found.first->changes()[found.second];
}

TEST(ChangeStore, BlocksStayNearTheSizeLimitAndAreFoundById) {
  Fixture f;
  f.fill(kPeerA, 3000, 1);
  EXPECT_GT(f.store.blocks_in_memory(), 3u);
  EXPECT_LT(f.store.blocks_in_memory(), 10u);  // about 4096 / 7 changes each
  // 585 is near the first block's edge by the estimate above, 4096 / 7, and 2999 is the last op.
  // The next counter, 3000, must already find nothing.
  for (Counter c : {0, 1, 585, 1999, 2999}) {
    auto found = f.store.get_change(ID(kPeerA, c));
    ASSERT_TRUE(found.has_value()) << c;
    EXPECT_EQ(change_of(*found).id, ID(kPeerA, c));
  }
  EXPECT_FALSE(f.store.get_change(ID(kPeerA, 3000)).has_value());
  EXPECT_FALSE(f.store.get_change(ID(kPeerB, 0)).has_value());
}

TEST(ChangeStore, MergesContinuingChangesUnlessMessagesDiffer) {
  Fixture f;
  f.store.insert_change(map_change(f.arena, kPeerA, 0, 2, Frontiers(), 0, 5), true, false);
  f.store.insert_change(map_change(f.arena, kPeerA, 2, 3, after(kPeerA, 2), 2, 5), true, false);  // same time
  f.store.insert_change(map_change(f.arena, kPeerA, 5, 1, after(kPeerA, 5), 5, 5, "note"), true, false);
  // The clock alone would let this one fold, since it is earlier than the one before. It stays
  // separate because the change before it carries a message and this one has none.
  f.store.insert_change(map_change(f.arena, kPeerA, 6, 1, after(kPeerA, 6), 6, 4), true,
                        false);  // earlier clock
  auto first = f.store.get_change(ID(kPeerA, 4));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(change_of(*first).id, ID(kPeerA, 0));
  // The changes of 2 and 3 ops became one that begins at counter 0, so looking up counter 4
  // answers with the change starting at 0.
  EXPECT_EQ(change_of(*first).atom_len(), 5u);
  EXPECT_EQ(change_of(*f.store.get_change(ID(kPeerA, 5))).atom_len(), 1u);
  EXPECT_EQ(change_of(*f.store.get_change(ID(kPeerA, 6))).id, ID(kPeerA, 6));
}

TEST(ChangeStore, AViewHeldAcrossInsertsKeepsWhatItShowed) {
  Fixture f;
  f.store.insert_change(map_change(f.arena, kPeerA, 0, 2, Frontiers(), 0, 5), true, false);
  auto held = f.store.get_change(ID(kPeerA, 0));
  ASSERT_TRUE(held.has_value());
  // The first folds into the held change, the second is a change of its own.
  f.store.insert_change(map_change(f.arena, kPeerA, 2, 3, after(kPeerA, 2), 2, 5), true, false);
  f.store.insert_change(map_change(f.arena, kPeerA, 5, 1, after(kPeerA, 5), 5, 9), true, false);
  // The held block still shows one change of two ops although the store has since extended that
  // change and added another. Inserting must therefore not alter a block that a reader still
  // holds.
  EXPECT_EQ(held->first->changes().size(), 1u);
  EXPECT_EQ(change_of(*held).atom_len(), 2u);
  EXPECT_EQ(change_of(*held).ops.size(), 2u);

  auto now = f.store.get_change(ID(kPeerA, 0));
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->first->changes().size(), 2u);
  // A new lookup sees the result: 2 + 3 ops folded at timestamp 5, and the change at timestamp 9
  // standing alone as the second in the block.
  EXPECT_EQ(change_of(*now).atom_len(), 5u);
  EXPECT_EQ(change_of(*f.store.get_change(ID(kPeerA, 5))).timestamp, 9);
}

TEST(ChangeStore, SplitsAChangeAboveTheLimit) {
  Fixture f;
  const ContainerIdx list = f.arena.register_container(ContainerID::new_root("l", ContainerType::List));
  Change c;
  c.id = ID(kPeerA, 0);
  c.deps = Frontiers(ID(kPeerB, 3));
  c.timestamp = 11;
  c.ops.emplace_back(InnerContent(ListInsert{SliceRange{0, 2000}, 0}), 0, list);
  // The estimate here is 4 * 2000 + 4. The head that is split off holds 1023 ops, for which the
  // same sum gives 4 * 1023 + 4 = 4096.
  EXPECT_EQ(estimate_change_size(c), 8004u);
  f.store.insert_change(std::move(c), true, false);

  const Change& head = change_of(*f.store.get_change(ID(kPeerA, 0)));
  EXPECT_EQ(head.atom_len(), 1023u);
  // Only the head keeps the original dependency. The tail depends on the head's last op, 1022, and
  // its counter and lamport continue from the head, so the pieces still form one chain.
  EXPECT_EQ(head.deps, Frontiers(ID(kPeerB, 3)));
  const Change& tail = change_of(*f.store.get_change(ID(kPeerA, 1500)));
  EXPECT_EQ(tail.id, ID(kPeerA, 1023));
  // The rest of the split: 2000 - 1023.
  EXPECT_EQ(tail.atom_len(), 977u);
  EXPECT_EQ(tail.lamport, 1023u);
  EXPECT_EQ(tail.deps, Frontiers(ID(kPeerA, 1022)));
  EXPECT_EQ(tail.timestamp, 11);
}

TEST(ChangeStore, InterleavedPeersEachContinueTheirOwnBlock) {
  // Each insert switches peer, and A's run crosses into new blocks: every change must land after
  // its own peer's last one, and the store must save and load as it holds them.
  Fixture f;
  for (int i = 0; i < 1200; ++i) {
    const Counter c = static_cast<Counter>(i * 2);
    f.store.insert_change(map_change(f.arena, kPeerA, c, 2, after(kPeerA, c), c, i), true, false);
    // B gets a change on every third round, 1200 / 3 = 400 in all, so its counters end at 399
    // while A's end at 2399.
    if (i % 3 == 0) {
      const Counter b = static_cast<Counter>(i / 3);
      f.store.insert_change(map_change(f.arena, kPeerB, b, 1, after(kPeerB, b), b, i), true, false);
    }
  }
  EXPECT_GT(f.store.blocks_in_memory(), 3u);
  for (Counter c : {0, 1, 1001, 2398, 2399}) {
    auto found = f.store.get_change(ID(kPeerA, c));
    ASSERT_TRUE(found.has_value()) << c;
    // A's changes hold two ops each, so c - c % 2 is the start of the one holding c, and c / 2 is
    // the round that made it: counter 1001 lies in the change starting at 1000, with timestamp
    // 500.
    EXPECT_EQ(change_of(*found).id, ID(kPeerA, c - c % 2));
    EXPECT_EQ(change_of(*found).timestamp, c / 2);
  }
  for (Counter b : {0, 200, 399}) {
    auto found = f.store.get_change(ID(kPeerB, b));
    ASSERT_TRUE(found.has_value()) << b;
    EXPECT_EQ(change_of(*found).id, ID(kPeerB, b));
  }
  EXPECT_FALSE(f.store.get_change(ID(kPeerB, 400)).has_value());

  std::vector<Change> held;
  // Copies the changes out so that the loaded store can be compared with them as a whole,
  // including the order in which they are visited.
  f.store.visit_all_changes([&](const Change& c) { held.push_back(c); });
  VersionVector vv;
  vv.insert(kPeerA, 2400);
  vv.insert(kPeerB, 400);
  auto bytes = f.store.encode_all(vv, Frontiers::from({ID(kPeerA, 2399), ID(kPeerB, 399)}));
  ASSERT_TRUE(bytes.ok());
  Fixture loaded;
  ASSERT_TRUE(loaded.store.import_all(*bytes).ok());
  std::vector<Change> back;
  loaded.store.visit_all_changes([&](const Change& c) { back.push_back(c); });
  EXPECT_EQ(back, held);
}

TEST(ChangeStore, TakingAChangeAnswersTheStampOfTheChangeNowHoldingIt) {
  // A change folded into the one before keeps that one's stamp: that is what a lookup of its last
  // op gives, and what the next local transaction takes as its floor.
  struct Case {
    const char* name;
    // Timestamp of the second change; the first one, already stored, has 9.
    int64_t stamp;
    const char* msg;
    uint32_t ops;
    // What both take_change and a later lookup must answer: 9 if the change was folded into the
    // first, otherwise its own stamp.
    int64_t want;
  };
  const Case cases[] = {
      {"an earlier clock folds in", 4, nullptr, 2, 9},
      {"the same clock folds in", 9, nullptr, 2, 9},
      {"a later clock stands alone", 12, nullptr, 2, 12},
      {"another message stands alone", 4, "note", 2, 4},
      {"a change above the block limit is split", 4, nullptr, 2000, 4},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Covers counters 0 to 2 at timestamp 9, so the change under test starts at counter 3.
    f.store.insert_change(map_change(f.arena, kPeerA, 0, 3, Frontiers(), 0, 9), true, true);
    Change next = map_change(f.arena, kPeerA, 3, c.ops, after(kPeerA, 3), 3, c.stamp, c.msg);
    EXPECT_EQ(f.store.take_change(next, true, true), c.want) << c.name;
    // The second change covers 3 to 3 + ops - 1, so its last op is 2 + ops: counter 4 for two ops,
    // 2002 for two thousand. In the split case this op lies in the last piece.
    auto last = f.store.get_change_timestamp(ID(kPeerA, static_cast<Counter>(2 + c.ops)));
    ASSERT_TRUE(last.has_value()) << c.name;
    EXPECT_EQ(*last, c.want) << c.name;
  }
}

TEST(ChangeStore, LamportLookups) {
  Fixture f;
  // Changes of 2 ops at lamports 0, 10, 20, ...: gaps between them.
  for (int i = 0; i < 1200; ++i) {
    const Counter c = 2 * i;
    f.store.insert_change(map_change(f.arena, kPeerA, c, 2, after(kPeerA, c), 10 * i, i), true, false);
  }
  struct Case {
    Lamport lamport;
    std::optional<Counter> want;  // first counter of the change found
  };
  // Lamport 5 falls in the gap after the ops at 0 and 1, so the change at counter 0 answers. 11995
  // is past the start of the last change, 10 * 1199 = 11990, whose counter is 2 * 1199 = 2398, and
  // so is anything higher.
  const Case cases[] = {{0, 0}, {1, 0}, {5, 0}, {10, 2}, {11995, 2398}, {20000, 2398}};
  // Takes the store as a parameter so that the same questions go to the store that was filled and
  // to one loaded from its export.
  auto check = [&](const ChangeStore& store) {
    for (const auto& c : cases) {
      auto found = store.get_change_by_lamport_lte(kPeerA, c.lamport);
      ASSERT_EQ(found.has_value(), c.want.has_value()) << c.lamport;
      EXPECT_EQ(change_of(*found).id.counter, *c.want) << c.lamport;
    }
    EXPECT_FALSE(store.get_change_by_lamport_lte(kPeerB, 5).has_value());
  };
  check(f.store);

  auto bytes = f.store.encode_all({{kPeerA, 2400}}, Frontiers(ID(kPeerA, 2399)));
  ASSERT_TRUE(bytes.ok());
  ChangeStore loaded(f.arena, nullptr);
  ASSERT_TRUE(loaded.import_all(*bytes).ok());
  check(loaded);
}

// Lookups between inserts: every change, including the first of a block opened after the last
// lookup, is found at once.
TEST(ChangeStore, LamportLookupsFollowNewBlocks) {
  Fixture f;
  for (int i = 0; i < 1200; ++i) {
    const Counter c = 2 * i;
    f.store.insert_change(map_change(f.arena, kPeerA, c, 2, after(kPeerA, c), 10 * i, i), true, false);
    // Each change covers lamports 10 * i and 10 * i + 1, so this asks for its second op right
    // after the insert. An answer left over from an earlier lookup would give the change before
    // it.
    auto found = f.store.get_change_by_lamport_lte(kPeerA, 10 * i + 1);
    ASSERT_TRUE(found.has_value()) << i;
    ASSERT_EQ(change_of(*found).id.counter, c) << i;
  }
  EXPECT_GT(f.store.blocks_in_memory(), 1u);
}

TEST(ChangeStore, SavesAndLoadsThroughTheKeyValueStore) {
  Fixture f;
  f.fill(kPeerA, 1000, 3);
  // Lamports start at 5000 here, apart from the counters, so the node checked below shows that the
  // lamport was saved and not derived from the counter.
  f.fill(kPeerB, 10, 1, 5000);
  const VersionVector vv{{kPeerA, 3000}, {kPeerB, 10}};
  const Frontiers fr = Frontiers::from({ID(kPeerA, 2999), ID(kPeerB, 9)});
  auto bytes = f.store.encode_all(vv, fr);
  ASSERT_TRUE(bytes.ok());

  ChangeStore loaded(f.arena, nullptr);
  auto versions = loaded.import_all(*bytes);
  ASSERT_TRUE(versions.ok()) << versions.error().to_string();
  EXPECT_EQ(versions->vv, vv);
  EXPECT_EQ(versions->frontiers, fr);
  EXPECT_FALSE(versions->shallow.has_value());
  EXPECT_LE(loaded.blocks_in_memory(), 2u);  // only the blocks of the frontiers

  EXPECT_EQ(change_of(*loaded.get_change(ID(kPeerA, 1501))).id, ID(kPeerA, 1500));
  // The span starts and ends inside changes. Every change it touches is reported whole, so the
  // first one begins at 3, before the requested 4.
  auto ranges = loaded.iter_changes(IdSpan(kPeerA, 4, 10));
  size_t n = 0;
  for (const auto& r : ranges) n += r.end - r.begin;
  EXPECT_EQ(n, 3u);  // 3..6, 6..9, 9..12
  EXPECT_EQ(ranges.front().block->changes()[ranges.front().begin].id, ID(kPeerA, 3));
  EXPECT_TRUE(loaded.iter_changes(IdSpan(kPeerB, 0, 0)).empty());
  // Asked for with an op in the middle of the run, the node still covers all ten ops of B, from
  // the first lamport on.
  auto nodes = loaded.get_dag_nodes_that_contains(ID(kPeerB, 3));
  ASSERT_TRUE(nodes.has_value());
  ASSERT_EQ(nodes->size(), 1u);  // consecutive changes join into one node
  EXPECT_EQ((*nodes)[0]->len, 10u);
  EXPECT_EQ((*nodes)[0]->lamport, 5000u);

  // A change appended to a loaded block is written back under its old key.
  loaded.insert_change(map_change(f.arena, kPeerB, 10, 1, after(kPeerB, 10), 5010, 99), true, false);
  auto again =
      loaded.encode_all({{kPeerA, 3000}, {kPeerB, 11}}, Frontiers::from({ID(kPeerA, 2999), ID(kPeerB, 10)}));
  ASSERT_TRUE(again.ok());
  ChangeStore third(f.arena, nullptr);
  ASSERT_TRUE(third.import_all(*again).ok());
  EXPECT_EQ(change_of(*third.get_change(ID(kPeerB, 10))).id, ID(kPeerB, 10));
  size_t count = 0;
  third.visit_all_changes([&](const Change&) { ++count; });
  // 1000 changes of A, 10 of B and the appended one. A block written twice, under an old and a new
  // key, would raise the count.
  EXPECT_EQ(count, 1011u);
}

// The start of the sorted table the key-value store folds into; the same while nothing is written.
const uint8_t* folded(ChangeStore& store) {
  // The lock is held through the export. The address is returned for comparison only, and null
  // stands for a failed export.
  auto guard = store.kv()->lock();
  auto bytes = (*guard)->export_all();
  return bytes.ok() ? bytes->data() : nullptr;
}

// A release writes each block once it is finished, and not a peer's last block, which stays
// decoded for the changes appended to it: releasing again after them writes nothing, and an export
// still holds every change.
TEST(ChangeStore, ReleasesWriteFinishedBlocksOnce) {
  Fixture f;
  f.fill(kPeerA, 3000, 1);
  ASSERT_GT(f.store.blocks_in_memory(), 3u);
  f.store.release_parsed();
  // The block left is A's last one; the finished blocks were written out and dropped from memory.
  EXPECT_EQ(f.store.blocks_in_memory(), 1u);
  const uint8_t* table = folded(f.store);
  ASSERT_NE(table, nullptr);
  f.store.release_parsed();
  EXPECT_EQ(folded(f.store), table);

  f.store.insert_change(map_change(f.arena, kPeerA, 3000, 1, after(kPeerA, 3000), 3000, 3000), true, false);
  ASSERT_EQ(f.store.blocks_in_memory(), 1u);  // appended to the last block
  f.store.release_parsed();
  EXPECT_EQ(folded(f.store), table);
  EXPECT_EQ(change_of(*f.store.get_change(ID(kPeerA, 3000))).id, ID(kPeerA, 3000));
  // Counter 10 lies in a block that was released, so this lookup has to bring it back from the
  // key-value store, while 3000 is answered from the block still in memory.
  EXPECT_EQ(change_of(*f.store.get_change(ID(kPeerA, 10))).id, ID(kPeerA, 10));

  auto bytes = f.store.encode_all({{kPeerA, 3001}}, Frontiers::from({ID(kPeerA, 3000)}));
  ASSERT_TRUE(bytes.ok());
  ChangeStore loaded(f.arena, nullptr);
  ASSERT_TRUE(loaded.import_all(*bytes).ok());
  size_t count = 0;
  loaded.visit_all_changes([&](const Change&) { ++count; });
  // 3000 filled plus one appended, so the block that the releases passed over is written by the
  // export.
  EXPECT_EQ(count, 3001u);
}

// A trimmed history keeps a peer's changes only from some counter on: a span reaching back before
// that still finds the kept changes it overlaps.
TEST(ChangeStore, SpansStartingBeforeThePeersFirstKeptChange) {
  Fixture f;
  for (int i = 0; i < 600; ++i) {  // peer B from counter 100, over several blocks
    const Counter c = 100 + i;
    f.store.insert_change(map_change(f.arena, kPeerB, c, 1, after(kPeerB, c), c, i), true, false);
  }
  ASSERT_GT(f.store.blocks_in_memory(), 1u);
  struct Case {
    Counter start, end;
    size_t want;
  };
  // B holds counters 100 to 699, one op per change, so the wanted number is the overlap in
  // counters: 50..300 gives 300 - 100 = 200 and 650..800 gives 700 - 650 = 50. The first span ends
  // before B begins and finds nothing.
  const Case cases[] = {{0, 10, 0}, {0, 101, 1}, {50, 300, 200}, {0, 1000, 600}, {650, 800, 50}};
  auto check = [&](const char* which) {
    for (const Case& c : cases) {
      size_t n = 0;
      for (const auto& r : f.store.iter_changes(IdSpan(kPeerB, c.start, c.end))) n += r.end - r.begin;
      EXPECT_EQ(n, c.want) << which << " " << c.start << ".." << c.end;
    }
  };
  check("one peer");
  // With A present, searching backwards from a counter before B's first block can land on a block
  // of A. The answers for B must stay the same.
  f.fill(kPeerA, 10, 1);  // a peer whose blocks sort before B's
  check("after another peer");
}

TEST(ChangeStore, EmptyStoreRoundTrip) {
  Fixture f;
  auto bytes = f.store.encode_all({}, Frontiers());
  ASSERT_TRUE(bytes.ok());
  ChangeStore loaded(f.arena, nullptr);
  auto versions = loaded.import_all(*bytes);
  ASSERT_TRUE(versions.ok());
  EXPECT_TRUE(versions->vv.empty());
  EXPECT_TRUE(versions->frontiers.empty());
}

TEST(ChangeStore, LoadFailures) {
  Fixture f;
  f.fill(kPeerA, 3, 1);
  auto good = f.store.encode_all({{kPeerA, 3}}, Frontiers(ID(kPeerA, 2)));
  ASSERT_TRUE(good.ok());

  {  // a frontier no block holds
    // The store holds counters 0 to 2, but the frontier names 7. Encoding does not check this
    // here; loading does, when it looks for the block that holds the frontier.
    Fixture g;
    g.fill(kPeerA, 3, 1);
    auto bytes = g.store.encode_all({{kPeerA, 3}}, Frontiers(ID(kPeerA, 7)));
    ChangeStore loaded(f.arena, nullptr);
    auto r = loaded.import_all(*bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<YerlError::DecodeDataCorruptionError>());
  }
  {  // an export without version entries
    // The table itself is well formed, so reading it succeeds and the failure is reported as
    // corrupt data, unlike the unreadable bytes in the last case, which give a plain decode error.
    MemKvStore kv;
    kv.set(ID(kPeerA, 0).to_bytes(), SharedBytes(Bytes{1, 2, 3}));
    auto bytes = kv.export_all();
    ASSERT_TRUE(bytes.ok());
    ChangeStore loaded(f.arena, nullptr);
    auto r = loaded.import_all(*bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<YerlError::DecodeDataCorruptionError>());
  }
  {  // bytes that are no table at all
    ChangeStore loaded(f.arena, nullptr);
    auto r = loaded.import_all(SharedBytes(Bytes{9, 9, 9, 9, 9, 9}));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<YerlError::DecodeError>());
  }
}

TEST(ChangeStore, ExportFromAVersionLoadsAsATrimmedHistory) {
  Fixture f;
  f.fill(kPeerA, 4, 5);  // changes 0..5, 5..10, 10..15, 15..20
  // Version 7 falls inside the change 5..10, so that change is cut and only 7..10 of it is
  // exported, followed by the later changes whole.
  auto bytes =
      f.store.export_from({{kPeerA, 7}}, Frontiers(ID(kPeerA, 6)), {{kPeerA, 20}}, Frontiers(ID(kPeerA, 19)));
  ASSERT_TRUE(bytes.ok());
  ChangeStore loaded(f.arena, nullptr);
  auto versions = loaded.import_all(*bytes);
  ASSERT_TRUE(versions.ok());
  ASSERT_TRUE(versions->shallow.has_value());
  EXPECT_EQ(versions->shallow->first, (VersionVector{{kPeerA, 7}}));
  EXPECT_EQ(versions->shallow->second, Frontiers(ID(kPeerA, 6)));
  EXPECT_TRUE(loaded.is_shallow());
  const Change& first = change_of(*loaded.get_change(ID(kPeerA, 7)));
  EXPECT_EQ(first.id, ID(kPeerA, 7));
  EXPECT_EQ(first.lamport, 7u);
  // The cut change depends on op 6, the last one before the start version. That op is not in the
  // loaded store; it is named by the shallow frontiers instead.
  EXPECT_EQ(first.deps, Frontiers(ID(kPeerA, 6)));
  EXPECT_FALSE(loaded.get_change(ID(kPeerA, 6)).has_value());

  // An empty start version leaves nothing out, so the loaded store is complete and reports no
  // shallow part.
  auto whole = f.store.export_from({}, Frontiers(), {{kPeerA, 20}}, Frontiers(ID(kPeerA, 19)));
  ChangeStore complete(f.arena, nullptr);
  auto v2 = complete.import_all(*whole);
  ASSERT_TRUE(v2.ok());
  EXPECT_FALSE(v2->shallow.has_value());
}

}  // namespace change_store_test
}  // namespace yerl
