/*
 * Takes a MiniDoc through a whole snapshot and back: encode_snapshot and write_snapshot_body make
 * the body, the blob header goes around it, and load undoes the steps in reverse order. The tests
 * fix the layout of the three body sections, check that containers stay undecoded until read, and
 * check that a refused import leaves the target document as it was. The import result is a flag:
 * false when the state came along, true when it must still be rebuilt from the log.
 */
#include "engine/encoding/fast_snapshot.h"

#include <gtest/gtest.h>

#include "engine/encoding/export_blob.h"
#include "engine/encoding/updates.h"
#include "engine/tests/encoding_support.h"

namespace yerl {
namespace encoding_fast_snapshot_test {

using namespace encodingtest;

Bytes snapshot_blob(MiniDoc& doc) {
  auto body = encode_snapshot(doc.oplog, doc.state);
  EXPECT_TRUE(body.ok());
  auto blob = encode_header_and_body(EncodeMode::FastSnapshot, snapshot_blob_len(*body),
                                     [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                       write_snapshot_body(*body, out);
                                       return {};
                                     });
  // snapshot_blob_len counts the 22 header bytes as well as the body, so it must equal the size of
  // the finished blob.
  EXPECT_EQ(blob->size(), snapshot_blob_len(*body));
  return std::move(*blob);
}

// Stops at the first step that fails, so a bad header or a badly framed body is reported before
// the document is touched. With `check` false a damaged body gets as far as the importer.
vova::Result<bool, YerlError> load(MiniDoc& doc, ByteSpan blob, bool check = true) {
  VOVA_TRY(p, parse_header_and_body(blob, check));
  VOVA_TRY(body, split_snapshot_body(p.mode, p.body));
  return import_snapshot_body(doc.oplog, doc.state, body);
}

// Makes 11 ops for the document's peer: counters 0..5 from set_many, 6 and 7 for setting and
// deleting "gone", 8 and 9 for the counter and its increment, 10 for the second map.
void fill(MiniDoc& doc) {
  doc.set_many("m", 6);
  doc.set("m", "gone", YerlValue::i64(1));
  doc.set("m", "gone", std::nullopt);
  doc.counter("m", "clicks", 1.5);
  doc.set("second", "s", YerlValue::string("text"));
}

TEST(EncodingFastSnapshot, BodyLayout) {
  Bytes out;
  write_snapshot_body(FastSnapshotBody{}, out);
  // Three sections, each with a 4-byte length, low byte first: an empty op log, a state of one
  // byte 0x45, and an empty shallow root. That single byte marks a missing state, which is why the
  // split gives no state_bytes.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0x45, 0, 0, 0, 0}));
  auto split = split_snapshot_body(EncodeMode::FastSnapshot, out);
  ASSERT_TRUE(split.ok());
  EXPECT_FALSE(split->state_bytes.has_value());

  struct Case {
    const char* name;
    EncodeMode mode;
    Bytes body;
    const char* text;
  };
  Bytes trailing = out;
  trailing.push_back(0);
  // Each framing case breaks one section and keeps those before it valid, so the error names the
  // right one. "state length", for example, promises 2 bytes and has 1. The last two cases use a
  // well-formed body, so the mode alone is refused.
  const Case cases[] = {
      {"trailing", EncodeMode::FastSnapshot, trailing,
       "Decode error: (decode_snapshot: trailing bytes after snapshot)"},
      {"cut prefix",
       EncodeMode::FastSnapshot,
       {0, 0, 0, 0, 1, 0},
       "Decode error: (decode_snapshot: unexpected end of snapshot bytes)"},
      {"oplog length",
       EncodeMode::FastSnapshot,
       {1, 0, 0, 0},
       "Decode error: (decode_snapshot: invalid oplog bytes length)"},
      {"state length",
       EncodeMode::FastSnapshot,
       {0, 0, 0, 0, 2, 0, 0, 0, 0x45},
       "Decode error: (decode_snapshot: invalid state bytes length)"},
      {"root length",
       EncodeMode::FastSnapshot,
       {0, 0, 0, 0, 1, 0, 0, 0, 0x45, 1, 0, 0, 0},
       "Decode error: (decode_snapshot: invalid shallow root bytes length)"},
      {"updates mode", EncodeMode::FastUpdates, out,
       "Decode error: (Invalid snapshot encoding mode: FastUpdates)"},
      {"outdated", EncodeMode::OutdatedSnapshot, out, "Import failed: Deprecated encoding mode"},
  };
  for (const Case& c : cases) {
    auto r = split_snapshot_body(c.mode, c.body);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().to_string(), c.text) << c.name;
  }
}

TEST(EncodingFastSnapshot, RoundTripLoadsLazily) {
  MiniDoc doc(1);
  fill(doc);
  const Bytes blob = snapshot_blob(doc);

  MiniDoc copy(2);
  auto loaded = load(copy, blob);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_FALSE(*loaded);  // the state came with the snapshot
  EXPECT_EQ(copy.oplog.vv(), doc.oplog.vv());
  EXPECT_EQ(copy.oplog.frontiers(), doc.oplog.frontiers());
  EXPECT_EQ(copy.state.frontiers(), doc.oplog.frontiers());
  // Nothing is decoded until read.
  EXPECT_EQ(copy.state.store().slot_count(), 0u);
  EXPECT_EQ(copy.value("m"), doc.value("m"));
  EXPECT_EQ(copy.value("second"), doc.value("second"));
  // The counter was created by the op with counter 8, which gives the container its ID. Its index
  // has to come from the arena of the copy, not from that of the original.
  const ContainerID counter = ContainerID::new_normal(ID(1, 8), ContainerType::Counter);
  EXPECT_EQ(*copy.state.get_value(copy.arena.register_container(counter)), YerlValue::f64(1.5));

  // Loaded documents go on editing, and their updates reach the original.
  copy.set("m", "after", YerlValue::boolean(true));
  auto blob2 = encode_header_and_body(EncodeMode::FastUpdates, 22,
                                      [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                        encode_updates(copy.oplog, doc.oplog.vv(), out);
                                        return {};
                                      });
  auto imported = import_oplog_blob(doc.oplog, parsed(*blob2));
  ASSERT_TRUE(imported.ok());
  // Encoding from the original's version leaves just the one new op of peer 2, the half-open range
  // 0..1.
  EXPECT_EQ(imported->status.success, (PeerRanges{{2, {0, 1}}}));

  // Re-exporting an untouched loaded document gives the same snapshot.
  MiniDoc again(3);
  ASSERT_TRUE(load(again, blob).ok());
  MiniDoc third(4);
  // `again` was loaded but never read, so this export works from containers that are still
  // undecoded.
  ASSERT_TRUE(load(third, snapshot_blob(again)).ok());
  EXPECT_EQ(third.value("m"), doc.value("m"));
  // The original log has taken in an op of peer 2 by now, but the blob was made earlier, so the
  // third document knows peer 1 alone.
  EXPECT_EQ(third.oplog.vv(), (VersionVector{{1, doc.oplog.vv().get(1)}}));
}

TEST(EncodingFastSnapshot, SnapshotOpLogImportsAsUpdatesIntoAnyLog) {
  MiniDoc doc(1);
  fill(doc);
  const Bytes blob = snapshot_blob(doc);
  MiniDoc other(2);
  other.set_many("x", 2);
  // Only the log is handed over here, so the target may already hold ops of its own, unlike in a
  // snapshot import.
  auto done = import_oplog_blob(other.oplog, parsed(blob));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->status.success, (PeerRanges{{1, {0, doc.oplog.vv().get(1)}}}));
}

TEST(EncodingFastSnapshot, OnlyAnEmptyDocumentTakesASnapshot) {
  MiniDoc doc(1);
  fill(doc);
  const Bytes blob = snapshot_blob(doc);
  MiniDoc busy(2);
  busy.set("m", "a", YerlValue::i64(1));
  auto r = load(busy, blob);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(),
            "Decode error: (decode_snapshot: cannot import snapshot into a non-empty doc)");
  // The refusal must come before anything is written: the one op of peer 2 is still the whole log.
  EXPECT_EQ(busy.oplog.vv(), (VersionVector{{2, 1}}));
}

TEST(EncodingFastSnapshot, WithoutStateTheLogIsLoadedAndReplayIsAsked) {
  MiniDoc doc(1);
  fill(doc);
  FastSnapshotBody body = *encode_snapshot(doc.oplog, doc.state);
  // Without the state the log still loads in full. The state stays at the empty version, and the
  // returned true tells the caller to replay the log into it.
  body.state_bytes.reset();
  MiniDoc copy(2);
  auto r = import_snapshot_body(copy.oplog, copy.state, body);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(copy.oplog.vv(), doc.oplog.vv());
  EXPECT_TRUE(copy.state.frontiers().empty());
}

// Every changed byte is refused by the checksum; with the check off, a body that does not load
// leaves the document empty and a body that loads gives readable values or errors, never a crash.
TEST(EncodingFastSnapshot, FlippedBytesNeverHalfLoad) {
  MiniDoc doc(1);
  fill(doc);
  const Bytes blob = snapshot_blob(doc);
  for (size_t i = 0; i < blob.size(); ++i) {
    Bytes flipped = blob;
    flipped[i] ^= 0x04;
    MiniDoc target(2);
    // Bytes 4..15 are not compared in this mode. Loading such a blob would succeed and fill
    // `target`, and the emptiness check below would fail.
    if (i < 4 || i >= 16) {
      EXPECT_FALSE(load(target, flipped).ok()) << "byte " << i;
    }
    EXPECT_TRUE(target.oplog.vv().empty());
    // A separate document is needed for each byte, because a flip that loads leaves it filled and
    // no longer able to take a snapshot.
    MiniDoc unchecked(3);
    auto r = load(unchecked, flipped, false);
    if (!r) {
      EXPECT_TRUE(unchecked.oplog.vv().empty()) << "byte " << i;
      EXPECT_TRUE(unchecked.state.can_import_snapshot()) << "byte " << i;
    } else {
      (void)unchecked.state.get_value(unchecked.root_map("m"));
    }
  }
}

}  // namespace encoding_fast_snapshot_test
}  // namespace yerl
