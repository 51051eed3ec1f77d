/*
 * Sends op logs between peers as FastUpdates blobs and checks which ops arrive, which wait and
 * what a failed decode leaves behind. The helpers encode either everything after a version or
 * chosen counter spans, and `import` parses the blob and feeds it to a log. An import reports two
 * sets of half-open counter ranges per peer: ops applied, and ops pending because something they
 * depend on is absent. These tests compare logs, not states: an import here goes into the op log
 * and does not touch the state of a MiniDoc.
 */
#include "engine/encoding/updates.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/encoding/export_blob.h"
#include "engine/tests/encoding_support.h"

namespace yerl {
namespace encoding_updates_test {

using namespace encodingtest;

// Encodes the ops that `from` lacks. If there are none the blob is still valid and is just the
// 22-byte header.
Bytes updates_blob(const OpLog& log, const VersionVector& from) {
  return *encode_header_and_body(EncodeMode::FastUpdates, 22,
                                 [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                   encode_updates(log, from, out);
                                   return {};
                                 });
}

Bytes range_blob(const OpLog& log, std::vector<IdSpan> spans) {
  return *encode_header_and_body(EncodeMode::FastUpdates, 22,
                                 [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                   encode_updates_in_range(log, spans, out);
                                   return {};
                                 });
}

// Parses with the checksum on, so this is for intact blobs. A test that feeds damaged bytes has to
// call import_oplog_blob itself.
OplogImport import(OpLog& log, const Bytes& blob) {
  auto done = import_oplog_blob(log, parsed(blob));
  EXPECT_TRUE(done.ok()) << done.error().to_string();
  return *done;
}

// Every op of `log` as (peer, counter, lamport), for comparing histories.
std::vector<std::tuple<PeerID, Counter, Lamport, Frontiers>> history(const OpLog& log) {
  std::vector<std::tuple<PeerID, Counter, Lamport, Frontiers>> out;
  log.change_store().visit_all_changes([&](const Change& c) {
    // Spreads each change into single ops, so that two logs compare equal even if they cut the
    // same history into different changes. The first op carries the change's deps; each later one
    // depends on the op just before it, as counter 5 does on counter 4.
    for (uint32_t i = 0; i < c.atom_len(); ++i) {
      out.emplace_back(c.id.peer, c.id.counter + i, c.lamport + i,
                       i == 0 ? c.deps : Frontiers(ID(c.id.peer, c.id.counter + i - 1)));
    }
  });
  // Sorting by peer and counter removes the store's own visiting order from the comparison.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  return out;
}

TEST(EncodingUpdates, WholeHistoryRoundTripsIntoAnEmptyLog) {
  MiniDoc a(1);
  a.set_many("m", 5);
  a.set("m", "x", YerlValue::string("hello"));
  a.counter("m", "n", 2.5);
  MiniDoc b(2);
  b.set_many("other", 3);
  // Five sets, one more set and the two ops of the counter make 8, so the range is 0..8.
  ASSERT_EQ(import(b.oplog, updates_blob(a.oplog, {})).status.success, (PeerRanges{{1, {0, 8}}}));
  b.set("m", "y", YerlValue::i64(7));  // depends on a's last op

  OpLog fresh;
  // The blob of b also carries the ops of a that b imported, so a fresh log needs nothing else and
  // nothing is left pending.
  const OplogImport from_b = import(fresh, updates_blob(b.oplog, {}));
  EXPECT_FALSE(from_b.status.pending.has_value());
  EXPECT_EQ(fresh.vv(), b.oplog.vv());
  EXPECT_EQ(fresh.frontiers(), b.oplog.frontiers());
  EXPECT_EQ(history(fresh), history(b.oplog));
}

TEST(EncodingUpdates, FromAVersionCutsChangesAtIt) {
  MiniDoc a(1);
  a.set_many("m", 10);  // one change of counters 0..9
  EXPECT_EQ(updates_blob(a.oplog, a.oplog.vv()).size(), 22u);
  // A version ahead of the log (20 against 10 ops) is no error and selects nothing.
  EXPECT_EQ(updates_blob(a.oplog, VersionVector{{1, 20}}).size(), 22u);

  OpLog part;
  ASSERT_TRUE(import(part, range_blob(a.oplog, {IdSpan(1, 0, 4)})).status.success ==
              (PeerRanges{{1, {0, 4}}}));
  // The cut falls inside the single change 0..9. The second half starts at counter 4 and must link
  // to counter 3, which the history comparison checks through the deps.
  const Bytes rest = updates_blob(a.oplog, part.vv());
  OplogImport done = import(part, rest);
  EXPECT_EQ(done.status.success, (PeerRanges{{1, {4, 10}}}));
  EXPECT_EQ(history(part), history(a.oplog));
  // The rest alone is smaller than the whole history.
  EXPECT_LT(rest.size(), updates_blob(a.oplog, {}).size());
}

TEST(EncodingUpdates, RangesSelectOpsOnce) {
  MiniDoc a(1);
  a.set_many("m", 10);
  struct Case {
    const char* name;
    std::vector<IdSpan> spans;
    PeerRanges applied;
  };
  // Spans are clipped to the ops that exist, and overlapping ones are merged: 0..5 with 2..7 sends
  // 0..7. A reversed span has an exclusive lower end, so 2 down to -1 means counters 0, 1 and 2.
  const Case cases[] = {
      {"forward", {IdSpan(1, 0, 3)}, {{1, {0, 3}}}},
      {"reversed reads end+1 to start+1", {IdSpan(1, 2, -1)}, {{1, {0, 3}}}},
      {"below zero starts at zero", {IdSpan(1, -5, 2)}, {{1, {0, 2}}}},
      {"empty", {IdSpan(1, 3, 3)}, {}},
      {"overlapping", {IdSpan(1, 0, 5), IdSpan(1, 2, 7)}, {{1, {0, 7}}}},
      {"one start, the longer last", {IdSpan(1, 0, 3), IdSpan(1, 0, 7)}, {{1, {0, 7}}}},
      {"beyond the log", {IdSpan(1, 0, 50)}, {{1, {0, 10}}}},
      {"unknown peer", {IdSpan(9, 0, 5)}, {}},
  };
  for (const Case& c : cases) {
    OpLog log;
    EXPECT_EQ(import(log, range_blob(a.oplog, c.spans)).status.success, c.applied) << c.name;
  }
  // A span that does not start at the peer's first op waits for what it lacks.
  OpLog log;
  // Reversed from 9 down to 5, this selects counters 6..9. Op 6 depends on op 5, which the empty
  // log lacks, so the whole range waits.
  const OplogImport later = import(log, range_blob(a.oplog, {IdSpan(1, 9, 5)}));
  EXPECT_TRUE(later.status.success.empty());
  EXPECT_EQ(later.status.pending, (PeerRanges{{1, {6, 10}}}));
}

TEST(EncodingUpdates, WaitingChangesAreReleasedByALaterImport) {
  MiniDoc a(1);
  a.set_many("m", 3);
  MiniDoc b(2);
  ASSERT_TRUE(import(b.oplog, updates_blob(a.oplog, {})).status.success.size() == 1);
  b.set_many("m", 2);

  OpLog log;
  // The change of peer 2 starts at its counter 0 but was made on top of a's last op, so it waits
  // although no op of its own peer is absent.
  const OplogImport first = import(log, range_blob(b.oplog, {IdSpan(2, 0, 2)}));
  EXPECT_TRUE(first.status.success.empty());
  EXPECT_EQ(first.status.pending, (PeerRanges{{2, {0, 2}}}));
  const OplogImport second = import(log, updates_blob(a.oplog, {}));
  // One import can report ranges of peers that were not in its blob: the arrival of peer 1
  // releases the waiting change of peer 2.
  EXPECT_EQ(second.status.success, (PeerRanges{{1, {0, 3}}, {2, {0, 2}}}));
  EXPECT_FALSE(second.status.pending.has_value());
  EXPECT_EQ(log.vv(), b.oplog.vv());
}

TEST(EncodingUpdates, BlocksOutOfCausalOrderAreSortedByLamport) {
  MiniDoc a(1);
  a.set_many("m", 2);
  MiniDoc b(2);
  import(b.oplog, updates_blob(a.oplog, {}));
  b.set_many("m", 2);
  // Blocks go out by peer; write b's block first by hand.
  Bytes body;
  for (PeerID first : {PeerID{2}, PeerID{1}}) {
    // Each call appends to `body`, so the block of peer 2 ends up in front. The span end 5 lies
    // past both logs and is clipped. Peer 1 has lamports 0 and 1 and peer 2 has 2 and 3, so
    // sorting swaps them.
    encode_updates_in_range(b.oplog, std::vector<IdSpan>{IdSpan(first, 0, 5)}, body);
  }
  OpLog log;
  auto changes = decode_updates(log, body);
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 2u);
  EXPECT_EQ((*changes)[0].id.peer, 1u);
  EXPECT_EQ((*changes)[1].id.peer, 2u);
}

TEST(EncodingUpdates, BodyFramingErrors) {
  MiniDoc a(1);
  a.set_many("m", 2);
  Bytes block;
  encode_updates(a.oplog, {}, block);
  struct Case {
    const char* name;
    Bytes body;
    const char* text;  // null: accepted
  };
  Bytes truncated = block;
  truncated.pop_back();
  // A block length is a varint of 7 bits per byte. Nine bytes fill 63 bits, so the tenth may add
  // only one: 2 does not fit in 64 bits, while 1 gives 2^64 - 1, a readable length that overflows
  // when added to the position.
  Bytes long_len(9, 0xff);
  long_len.push_back(0x02);
  Bytes huge_len(9, 0xff);
  huge_len.push_back(0x01);
  const Case cases[] = {
      {"empty", {}, nullptr},
      {"whole block", block, nullptr},
      {"high bit on the last byte", {0x80}, "Decode error: (decode_updates: invalid block length)"},
      {"ten bytes ending in 2", long_len, "Decode error: (decode_updates: invalid block length)"},
      {"length past the end", truncated, "Decode error: (decode_updates: truncated block payload)"},
      {"length near 2^64", huge_len, "Decode error: (decode_updates: block length overflow)"},
  };
  for (const Case& c : cases) {
    OpLog log;
    auto changes = decode_updates(log, c.body);
    if (!c.text) {
      EXPECT_TRUE(changes.ok()) << c.name;
    } else {
      ASSERT_FALSE(changes.ok()) << c.name;
      EXPECT_EQ(changes.error().to_string(), c.text) << c.name;
    }
  }
}

TEST(EncodingUpdates, PeersExchangingUpdatesInAnyOrderConverge) {
  std::mt19937 rng(17);
  for (int round = 0; round < 8; ++round) {
    std::vector<std::unique_ptr<MiniDoc>> docs;
    for (PeerID p = 1; p <= 3; ++p) docs.push_back(std::make_unique<MiniDoc>(p));
    std::vector<Bytes> sent;
    for (int step = 0; step < 12; ++step) {
      MiniDoc& d = *docs[rng() % docs.size()];
      // Taken before the step, so the blob sent afterwards holds exactly what the step added,
      // whether local edits or imported ops. Together the blobs therefore cover every op.
      const VersionVector before = d.oplog.vv();
      if (rng() % 3 == 0 && !sent.empty()) {
        import(d.oplog, sent[rng() % sent.size()]);
      } else {
        d.set_many("m", 1 + rng() % 4, step);
      }
      sent.push_back(updates_blob(d.oplog, before));
    }
    // Shuffling delivers changes ahead of their dependencies, and many ops arrive more than once.
    // Once all blobs are in, nothing may still be pending.
    std::shuffle(sent.begin(), sent.end(), rng);
    for (auto& d : docs) {
      for (const Bytes& blob : sent) import(d->oplog, blob);
    }
    for (auto& d : docs) {
      EXPECT_EQ(d->oplog.vv(), docs[0]->oplog.vv()) << "round " << round;
      EXPECT_EQ(d->oplog.frontiers(), docs[0]->oplog.frontiers()) << "round " << round;
      EXPECT_EQ(d->oplog.pending_count(), 0u);
    }
  }
}

TEST(EncodingUpdates, DecodeFailureLeavesTheLogAsItWas) {
  MiniDoc a(1);
  a.set_many("m", 4);
  a.counter("m", "c", 1);
  const Bytes good = updates_blob(a.oplog, {});
  // The target has content of its own, so a rollback that removes too much shows up as well as one
  // that removes too little. Each new target has the same version, which keeps `vv` valid after a
  // replacement.
  auto fresh_target = [] {
    auto t = std::make_unique<MiniDoc>(2);
    t->set_many("t", 2);
    return t;
  };
  auto target = fresh_target();
  const VersionVector vv = target->oplog.vv();
  // Starts after the header, since a flip in the magic or mode bytes would already fail in the
  // parser. The checksum is off so that the damage reaches the decoder.
  for (size_t i = kBlobHeaderLen; i < good.size(); ++i) {
    Bytes flipped = good;
    flipped[i] ^= 0x10;
    auto blob = parse_header_and_body(flipped, false);
    ASSERT_TRUE(blob.ok());
    // Decoding may register containers and text in the arena before it meets the bad byte, so both
    // counts must return to their earlier values.
    const ArenaCheckpoint before = target->arena.checkpoint_for_rollback();
    auto done = import_oplog_blob(target->oplog, *blob);
    if (!done) {
      EXPECT_EQ(target->oplog.vv(), vv) << "byte " << i;
      const ArenaCheckpoint after = target->arena.checkpoint_for_rollback();
      EXPECT_EQ(after.containers, before.containers) << "byte " << i;
      EXPECT_EQ(after.text_bytes, before.text_bytes) << "byte " << i;
    } else {
      // A flip the block codec cannot see (a value, a key byte) imports other ops; start over.
      target = fresh_target();
    }
  }
}

}  // namespace encoding_updates_test
}  // namespace yerl
