// Importing several blobs at once: every blob is read before any goes in, snapshots go before
// updates, and a batch the state cannot be brought forward over is rolled back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/kept_state.h"
#include "engine/handler/map_handler.h"

namespace yerl {
namespace doc_import_batch_test {

const ContainerID kBatchMap = ContainerID::new_root("m", ContainerType::Map);

YerlDoc peer_doc(PeerID peer) {
  YerlDoc doc;
  EXPECT_TRUE(doc.set_peer_id(peer).ok());
  doc.start_auto_commit();
  return doc;
}

void set(YerlDoc& doc, const std::string& key, int64_t v) {
  ASSERT_TRUE(MapHandler::root(doc, "m").insert(key, YerlValue::i64(v)).ok());
  doc.commit();
}

std::vector<uint8_t> exported(YerlDoc& doc, const ExportMode& mode) {
  auto blob = doc.export_with_mode(mode);
  EXPECT_TRUE(blob.ok()) << blob.error().to_string();
  return blob.ok() ? *blob : std::vector<uint8_t>{};
}

YerlValue map_value(const YerlDoc& doc) {
  auto v = doc.get_container_value(kBatchMap);
  return v ? *v : YerlValue();
}

// `good` with the map's stored state replaced by an entry whose value does not decode: the
// snapshot loads (states are read when first needed) but the map cannot take a change.
std::vector<uint8_t> with_broken_map(const std::vector<uint8_t>& good) {
  auto parsed = parse_header_and_body(good, true);
  EXPECT_TRUE(parsed.ok());
  auto body = split_snapshot_body(parsed->mode, parsed->body);
  EXPECT_TRUE(body.ok());
  KvWrapper state;
  EXPECT_TRUE(state.import_all(*body->state_bytes).ok());
  state.set(kBatchMap.to_bytes(), SharedBytes(Bytes{0, 1, 0, 5}));  // a map of five entries, none there
  body->state_bytes = *state.export_all();
  auto broken = encode_header_and_body(EncodeMode::FastSnapshot, snapshot_blob_len(*body),
                                       [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                         write_snapshot_body(*body, out);
                                         return {};
                                       });
  EXPECT_TRUE(broken.ok());
  return broken.ok() ? *broken : std::vector<uint8_t>{};
}

TEST(DocImportBatch, TheDocumentEndsAsBeforeOrWithEverything) {
  // Peer 1 writes twice, peer 2 once on top of that.
  YerlDoc one = peer_doc(1);
  set(one, "a", 1);
  const std::vector<uint8_t> one_first = exported(one, ExportMode::updates({}));
  const VersionVector after_first = one.oplog_vv();
  set(one, "b", 2);
  const std::vector<uint8_t> one_second = exported(one, ExportMode::updates(after_first));
  const std::vector<uint8_t> one_snapshot = exported(one, ExportMode::snapshot());
  YerlDoc two = peer_doc(2);
  ASSERT_TRUE(two.import(one_snapshot).ok());
  set(two, "c", 3);
  const std::vector<uint8_t> two_updates = exported(two, ExportMode::updates(one.oplog_vv()));
  std::vector<uint8_t> truncated = one_second;
  truncated.resize(truncated.size() - 3);
  // The body still reads; only the checksum tells the blob was changed.
  std::vector<uint8_t> bad_checksum = two_updates;
  bad_checksum[16] ^= 0x01;  // the stored hash sits at the end of the checksum field
  const std::vector<uint8_t> two_snapshot = exported(two, ExportMode::snapshot());

  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> blobs;
    bool ok;
    std::vector<std::vector<uint8_t>> lands;  // what the document then holds besides its own
  };
  const std::vector<Case> cases = {
      {"updates in any order", {two_updates, one_second, one_first}, true, {two_snapshot}},
      {"a snapshot after the updates that rest on it", {two_updates, one_snapshot}, true, {two_snapshot}},
      {"a corrupt blob last", {one_first, two_updates, truncated}, false, {}},
      {"a corrupt blob first", {truncated, one_snapshot}, false, {}},
      {"a blob that is no blob", {one_snapshot, {1, 2, 3}}, false, {}},
      {"a wrong checksum refuses that blob alone",
       {bad_checksum, one_second, one_first},
       false,
       {one_snapshot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc doc = peer_doc(9);
    set(doc, "own", 9);
    auto r = doc.import_batch(c.blobs);
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().to_string());
    EXPECT_FALSE(doc.is_detached());
    EXPECT_EQ(doc.state_frontiers(), doc.oplog_frontiers());
    YerlDoc expect = peer_doc(9);
    set(expect, "own", 9);
    for (const auto& blob : c.lands) ASSERT_TRUE(expect.import(blob).ok());
    EXPECT_EQ(doc.oplog_vv(), expect.oplog_vv());
    EXPECT_EQ(map_value(doc), map_value(expect));
    set(doc, "after", 1);  // the document still takes edits
  }
}

// When the state cannot be brought forward over the batch, the batch is rolled back: the op log
// holds what it held, the document stays attached, and later imports still work.
TEST(DocImportBatch, AFailedReattachRollsTheWholeBatchBack) {
  YerlDoc one = peer_doc(1);
  set(one, "a", 1);
  const std::vector<uint8_t> broken = with_broken_map(exported(one, ExportMode::snapshot()));
  YerlDoc doc = peer_doc(9);
  ASSERT_TRUE(doc.import(broken).ok());
  const VersionVector before = doc.oplog_vv();

  YerlDoc two = peer_doc(2);
  ASSERT_TRUE(two.import(exported(one, ExportMode::snapshot())).ok());
  set(two, "b", 2);
  const std::vector<uint8_t> first = exported(two, ExportMode::updates(one.oplog_vv()));
  const VersionVector mid = two.oplog_vv();
  set(two, "c", 3);
  const std::vector<uint8_t> second = exported(two, ExportMode::updates(mid));

  const std::vector<std::vector<uint8_t>> batch = {second, first};
  auto r = doc.import_batch(batch);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<YerlError::DecodeError>()) << r.error().to_string();
  EXPECT_EQ(doc.oplog_vv(), before);
  EXPECT_EQ(doc.state_frontiers(), doc.oplog_frontiers());
  EXPECT_FALSE(doc.is_detached());
  // The refused changes can come again; they fail the same way and change nothing.
  EXPECT_FALSE(doc.import(first).ok());
  EXPECT_EQ(doc.oplog_vv(), before);
}

TEST(DocImportBatch, BlobSummaries) {
  YerlDoc one = peer_doc(1);
  set(one, "a", 1);
  set(one, "b", 2);
  const Frontiers mid = one.oplog_frontiers();
  YerlDoc two = peer_doc(2);
  ASSERT_TRUE(two.import(exported(one, ExportMode::snapshot())).ok());
  set(two, "c", 3);
  set(two, "d", 4);

  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    ImportBlobMetadata::Kind kind;
    uint32_t changes;
    VersionVector start, end;
    Frontiers start_frontiers;
  };
  // A peer's consecutive commits fold into one change: each peer holds one.
  const std::vector<Case> cases = {
      {"full snapshot", exported(two, ExportMode::snapshot()), ImportBlobMetadata::Kind::FullSnapshot, 2,
       VersionVector{{1, 0}, {2, 0}}, two.oplog_vv(), Frontiers()},
      // A snapshot names its kept history's start and its whole version, not its changes' spans.
      {"trimmed snapshot", exported(two, ExportMode::shallow_snapshot(two.oplog_frontiers())),
       ImportBlobMetadata::Kind::ShallowSnapshot, 1, VersionVector{{1, 2}, {2, 1}}, two.oplog_vv(),
       Frontiers(ID(2, 1))},
      {"updates", exported(two, ExportMode::updates(one.oplog_vv())), ImportBlobMetadata::Kind::Updates, 1,
       VersionVector{{2, 0}}, VersionVector{{2, 2}}, mid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto meta = YerlDoc::decode_import_blob_meta(c.blob, true);
    ASSERT_TRUE(meta.ok()) << meta.error().to_string();
    EXPECT_EQ(meta->kind, c.kind);
    EXPECT_EQ(meta->change_count, c.changes);
    EXPECT_EQ(meta->start_version, c.start);
    EXPECT_EQ(meta->end_version, c.end);
    EXPECT_EQ(meta->start_frontiers, c.start_frontiers);
  }
  std::vector<uint8_t> flipped = exported(two, ExportMode::snapshot());
  flipped.back() ^= 0x01;
  EXPECT_FALSE(YerlDoc::decode_import_blob_meta(flipped, true).ok());

  // Unchecked, as a batch reads them: a snapshot whose sections do not add up is corrupt.
  std::vector<uint8_t> longer = exported(two, ExportMode::snapshot());
  longer.push_back(0);
  std::vector<uint8_t> shorter = exported(two, ExportMode::snapshot());
  shorter.pop_back();
  for (const std::vector<uint8_t>& bad : {longer, shorter}) {
    auto meta = YerlDoc::decode_import_blob_meta(bad, false);
    ASSERT_FALSE(meta.ok());
    EXPECT_TRUE(meta.error().is<YerlError::DecodeDataCorruptionError>()) << meta.error().to_string();
  }
}

// A snapshot's times are those of the changes at its two versions: a trimmed one starts at the
// time of its first kept change.
TEST(DocImportBatch, SnapshotSummaryTimesAreThoseOfItsVersions) {
  auto stamped = [](YerlDoc& doc, const std::string& key, int64_t at) {
    ASSERT_TRUE(MapHandler::root(doc, "m").insert(key, YerlValue::i64(at)).ok());
    CommitOptions options;
    options.timestamp = at;
    doc.commit_internal(std::move(options), true, false);
  };
  YerlDoc one = peer_doc(1);
  stamped(one, "a", 100);
  YerlDoc two = peer_doc(2);
  ASSERT_TRUE(two.import(exported(one, ExportMode::snapshot())).ok());
  stamped(two, "b", 300);
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
    int64_t start, end;
  } cases[] = {
      {"full snapshot", exported(two, ExportMode::snapshot()), 0, 300},
      {"trimmed snapshot", exported(two, ExportMode::shallow_snapshot(Frontiers(ID(2, 0)))), 300, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto meta = YerlDoc::decode_import_blob_meta(c.blob, true);
    ASSERT_TRUE(meta.ok()) << meta.error().to_string();
    EXPECT_EQ(meta->start_timestamp, c.start);
    EXPECT_EQ(meta->end_timestamp, c.end);
  }
}

// An updates blob's times are those of its first and last change as it holds them (by peer, not
// by lamport), and a dependency in a hole between its changes of one peer is not its own.
TEST(DocImportBatch, UpdatesSummaryFollowsWhatTheBlobHolds) {
  auto stamped = [](YerlDoc& doc, const std::string& key, int64_t at) {
    ASSERT_TRUE(MapHandler::root(doc, "m").insert(key, YerlValue::i64(at)).ok());
    CommitOptions options;
    options.timestamp = at;
    doc.commit_internal(std::move(options), true, false);
  };
  YerlDoc two = peer_doc(2);
  stamped(two, "a", 100);
  YerlDoc one = peer_doc(1);
  ASSERT_TRUE(one.import(exported(two, ExportMode::snapshot())).ok());
  stamped(one, "b", 200);  // later by lamport, first in the blob
  auto meta = YerlDoc::decode_import_blob_meta(exported(one, ExportMode::updates(VersionVector())), true);
  ASSERT_TRUE(meta.ok()) << meta.error().to_string();
  EXPECT_EQ(meta->start_timestamp, 200);
  EXPECT_EQ(meta->end_timestamp, 100);

  // Untimed commits fold into one change of counters 0 to 5; the blob leaves 2 and 3 out.
  YerlDoc three = peer_doc(3);
  for (int i = 0; i < 6; ++i) set(three, "k" + std::to_string(i), i);
  const std::vector<uint8_t> holed =
      exported(three, ExportMode::updates_in_range({IdSpan(3, 0, 2), IdSpan(3, 4, 6)}));
  meta = YerlDoc::decode_import_blob_meta(holed, true);
  ASSERT_TRUE(meta.ok()) << meta.error().to_string();
  EXPECT_EQ(meta->change_count, 2u);
  EXPECT_EQ(meta->start_version, (VersionVector{{3, 0}}));
  EXPECT_EQ(meta->end_version, (VersionVector{{3, 6}}));
  EXPECT_EQ(meta->start_frontiers, Frontiers(ID(3, 3)));
}

}  // namespace doc_import_batch_test
}  // namespace yerl
