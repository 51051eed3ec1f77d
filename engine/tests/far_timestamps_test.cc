// Timestamps are written per block as deltas of deltas, which must fit in 64 bits. Changes whose
// times lie further apart than that, committed here or received, must never make a later encode
// of their block stop the process: they are kept in blocks of their own, or refused on import.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/change/block_codec.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/handler/map_handler.h"
#include "engine/kv/mem_store.h"

namespace yerl {
namespace far_timestamps_test {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Peer 1's document: each commit sets one key and takes the next of the given timestamps and a
// message of its own, so that no change folds into the one before it.
class Source {
 public:
  explicit Source(std::vector<int64_t> times) : times_(std::move(times)) {
    EXPECT_TRUE(doc.set_peer_id(1).ok());
    doc.start_auto_commit();
    sub_ = doc.subscribe_pre_commit([this](const PreCommitPayload& p) {
      p.modifier->set_timestamp(times_.at(next_));
      p.modifier->set_message("change " + std::to_string(next_));
      return true;
    });
  }

  // Commits the next change and answers the updates blob that holds just that change.
  std::vector<uint8_t> commit() {
    const VersionVector before = doc.oplog_vv();
    EXPECT_TRUE(
        MapHandler::root(doc, "m").insert("k" + std::to_string(next_), YerlValue::i64(int64_t(next_))));
    doc.commit();
    ++next_;
    return exported(doc, ExportMode::updates(before));
  }

  static std::vector<uint8_t> exported(YerlDoc& d, const ExportMode& mode) {
    auto blob = d.export_with_mode(mode);
    EXPECT_TRUE(blob.ok()) << blob.error().to_string();
    return blob.ok() ? *blob : std::vector<uint8_t>{};
  }

  YerlDoc doc;

 private:
  std::vector<int64_t> times_;
  size_t next_ = 0;
  Subscription sub_;
};

std::vector<int64_t> stored_times(const YerlDoc& doc) {
  std::vector<int64_t> out;
  doc.inner()->oplog.lock()->change_store().visit_all_changes(
      [&](const Change& c) { out.push_back(c.timestamp); });
  return out;
}

YerlValue map_value(const YerlDoc& doc) {
  auto v = doc.get_container_value(ContainerID::new_root("m", ContainerType::Map));
  return v ? *v : YerlValue();
}

// A snapshot of `doc`, and its whole history as updates, load into a new document with the same
// changes and value.
void expect_snapshot_round_trips(YerlDoc& doc) {
  for (const ExportMode& mode : {ExportMode::snapshot(), ExportMode::updates({})}) {
    const std::vector<uint8_t> blob = Source::exported(doc, mode);
    YerlDoc copy;
    auto loaded = copy.import(blob);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(copy.oplog_vv(), doc.oplog_vv());
    EXPECT_EQ(stored_times(copy), stored_times(doc));
    EXPECT_EQ(map_value(copy), map_value(doc));
  }
}

enum class Route {
  Committed,            // the changes are the document's own
  UpdatesOneByOne,      // received one blob per change
  SnapshotThenUpdates,  // the first received in a snapshot, so the next joins a block read from bytes
};

TEST(FarTimestamps, ChangesFarApartInTimeExportAndLoadAgain) {
  struct Case {
    const char* name;
    std::vector<int64_t> times;
  };
  const Case cases[] = {
      {"delta beyond 64 bits", {kMin, kMax}},
      {"descending beyond 64 bits", {kMax, kMin}},
      {"delta of deltas beyond 64 bits", {0, int64_t{3} << 61, 0}},
      {"far apart yet encodable together", {kMin, -1, kMax - 1}},
      {"several far jumps", {kMin, kMax, kMin, kMax, 0}},
  };
  for (const Case& c : cases) {
    for (Route route : {Route::Committed, Route::UpdatesOneByOne, Route::SnapshotThenUpdates}) {
      SCOPED_TRACE(std::string(c.name) + ", route " + std::to_string(int(route)));
      Source source(c.times);
      std::vector<std::vector<uint8_t>> blobs;
      std::vector<uint8_t> first_snapshot;
      for (size_t i = 0; i < c.times.size(); ++i) {
        blobs.push_back(source.commit());
        if (i == 0) first_snapshot = Source::exported(source.doc, ExportMode::snapshot());
      }

      YerlDoc target;
      YerlDoc& doc = route == Route::Committed ? source.doc : target;
      if (route != Route::Committed) {
        size_t from = 0;
        if (route == Route::SnapshotThenUpdates) {
          ASSERT_TRUE(target.import(first_snapshot).ok());
          from = 1;
        }
        for (size_t i = from; i < blobs.size(); ++i) {
          auto imported = target.import(blobs[i]);
          ASSERT_TRUE(imported.ok()) << i << ": " << imported.error().to_string();
        }
      }
      EXPECT_EQ(stored_times(doc), c.times);
      EXPECT_EQ(map_value(doc), map_value(source.doc));
      expect_snapshot_round_trips(doc);
    }
  }
}

// `block`, whose two changes both have timestamp 0, with its timestamps column replaced by one that
// reads as kMin then kMax: bytes a reader can decode but that no encoder writes.
Bytes with_far_timestamps(ByteSpan block) {
  auto envelope = EncodedBlock::decode(block);
  EXPECT_TRUE(envelope.ok());
  const ByteSpan meta = envelope->change_meta;
  const Bytes zeros{0x01, 0x00, 0x01, 0x00};  // the head 0, then one bit for a zero delta of deltas
  EXPECT_TRUE(meta.size() >= zeros.size() && std::equal(zeros.begin(), zeros.end(), meta.begin()));
  Bytes far{0x01};
  far.insert(far.end(), 9, 0xFF), far.push_back(0x01);  // zigzag of kMin
  far.push_back(0x05);                                  // valid bits in the last byte
  far.insert(far.end(), 8, 0xFF), far.push_back(0xF8);  // 11111 and a 64-bit delta of deltas of -1
  far.insert(far.end(), meta.begin() + 4, meta.end());  // message lengths and bytes
  envelope->change_meta = ByteSpan(far);
  Bytes out;
  envelope->encode(out);
  return out;
}

// Two changes of peer 1 with timestamp 0 and distinct messages, so they stay two changes in one
// block, committed in a new document of that peer.
std::unique_ptr<Source> two_changes_at_zero() {
  auto source = std::make_unique<Source>(std::vector<int64_t>{0, 0, 0});
  source->commit();
  source->commit();
  return source;
}

TEST(FarTimestamps, ReceivedBlocksTheEncoderCouldNotWriteAreRefused) {
  auto source = two_changes_at_zero();
  const std::vector<uint8_t> updates = Source::exported(source->doc, ExportMode::updates({}));
  auto parsed = parse_header_and_body(updates, true);
  ASSERT_TRUE(parsed.ok());
  ByteReader in(parsed->body);
  const uint64_t len = *in.uvarint();
  const Bytes block = with_far_timestamps(*in.take(static_cast<size_t>(len)));
  ASSERT_TRUE(in.at_end());  // the two changes went out as one block
  auto forged = encode_header_and_body(EncodeMode::FastUpdates, 0, [&](Bytes& out) {
    put_uvarint(out, block.size());
    out.insert(out.end(), block.begin(), block.end());
    return vova::Result<void, YerlEncodeError>();
  });
  ASSERT_TRUE(forged.ok());

  // A document with a change of its own: the refused import leaves it as it was.
  Source other({5});
  ASSERT_TRUE(other.doc.set_peer_id(2).ok());
  other.commit();
  const VersionVector vv = other.doc.oplog_vv();
  const YerlValue value = map_value(other.doc);
  auto imported = other.doc.import(*forged);
  ASSERT_FALSE(imported.ok());
  EXPECT_TRUE(imported.error().is<YerlError::DecodeDataCorruptionError>()) << imported.error().to_string();
  EXPECT_EQ(other.doc.oplog_vv(), vv);
  EXPECT_EQ(map_value(other.doc), value);
  expect_snapshot_round_trips(other.doc);
}

TEST(FarTimestamps, AChangeAfterAStoredBlockThatDoesNotDecodeOpensABlockOfItsOwn) {
  // Peer 2's change follows peer 1's two, so a snapshot's frontier is peer 2's and loading it
  // leaves peer 1's block undecoded until a change is appended to it.
  auto source = two_changes_at_zero();
  YerlDoc second;
  ASSERT_TRUE(second.set_peer_id(2).ok());
  second.start_auto_commit();
  ASSERT_TRUE(second.import(Source::exported(source->doc, ExportMode::updates({}))).ok());
  ASSERT_TRUE(MapHandler::root(second, "m").insert("second", YerlValue::i64(2)));
  second.commit();
  const std::vector<uint8_t> snapshot = Source::exported(second, ExportMode::snapshot());

  auto parsed = parse_header_and_body(snapshot, true);
  ASSERT_TRUE(parsed.ok());
  auto body = split_snapshot_body(parsed->mode, parsed->body);
  ASSERT_TRUE(body.ok());
  MemKvStore table(4096, CompressionType::LZ4, false);
  ASSERT_TRUE(table.import_all(body->oplog_bytes).ok());
  const Bytes key = ID(1, 0).to_bytes();
  const std::optional<SharedBytes> stored = table.get(key);
  ASSERT_TRUE(stored.has_value());
  table.set(key, SharedBytes(with_far_timestamps(stored->view())));
  auto oplog_bytes = table.export_all();
  ASSERT_TRUE(oplog_bytes.ok());
  body->oplog_bytes = *oplog_bytes;
  auto forged = encode_header_and_body(EncodeMode::FastSnapshot, 0, [&](Bytes& out) {
    write_snapshot_body(*body, out);
    return vova::Result<void, YerlEncodeError>();
  });
  ASSERT_TRUE(forged.ok());

  YerlDoc target;
  ASSERT_TRUE(target.import(*forged).ok());
  const std::vector<uint8_t> third = source->commit();  // peer 1's next change
  auto imported = target.import(third);
  if (imported.ok()) {
    EXPECT_EQ(target.oplog_vv().get(1), 3);
    const std::vector<uint8_t> again = Source::exported(target, ExportMode::snapshot());
    YerlDoc copy;
    ASSERT_TRUE(copy.import(again).ok());
    EXPECT_EQ(copy.oplog_vv(), target.oplog_vv());
  } else {
    EXPECT_EQ(target.oplog_vv(), second.oplog_vv());
  }
}

}  // namespace far_timestamps_test
}  // namespace yerl
