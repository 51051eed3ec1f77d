// Export and import through the document object: snapshots in and out, the blob of each local
// commit, the frontiers check, and imports that must leave the document as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/updates.h"
#include "engine/handler/map_handler.h"
#include "engine/kv/kv_wrapper.h"
#include "engine/state/container_wrapper.h"

namespace yerl {
namespace doc_export_import_test {

YerlDoc sample(PeerID peer) {
  YerlDoc doc;
  EXPECT_TRUE(doc.set_peer_id(peer).ok());
  doc.start_auto_commit();
  MapHandler sheet = MapHandler::root(doc, "sheet");
  EXPECT_TRUE(sheet.insert("title", YerlValue::string("Moodboard")));
  MapHandler node = MapHandler::new_detached();
  EXPECT_TRUE(node.insert("x", YerlValue::i64(4)));
  EXPECT_TRUE(sheet.insert_container("node", node.to_handler()));
  doc.commit();
  EXPECT_TRUE(sheet.insert("title", YerlValue::string("Board")));
  return doc;  // the last edit is still in the open transaction
}

YerlValue value_of(const YerlDoc& doc, const char* root) {
  return *doc.get_container_value(ContainerID::new_root(root, ContainerType::Map));
}

TEST(DocExportImport, SnapshotCommitsFirstAndLoadsIntoAnEmptyDocument) {
  YerlDoc doc = sample(1);
  auto blob = doc.export_with_mode(ExportMode::snapshot());
  ASSERT_TRUE(blob.ok()) << blob.error().to_string();
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);  // committed, and a fresh transaction is open
  EXPECT_EQ(doc.oplog_vv(), (VersionVector{{1, 4}}));

  YerlDoc copy;
  copy.start_auto_commit();
  std::vector<EventTriggerKind> triggers;
  Subscription sub = copy.subscribe_root([&](const DiffEvent& e) { triggers.push_back(e.batch->by); });
  auto report = copy.import(*blob);
  ASSERT_TRUE(report.ok()) << report.error().to_string();
  EXPECT_EQ(report->success, (PeerRanges{{1, {0, 4}}}));
  EXPECT_EQ(value_of(copy, "sheet").as_map()->size(), 2u);
  EXPECT_EQ(value_of(copy, "sheet").as_map()->entries().at("title"), YerlValue::string("Board"));
  EXPECT_EQ(copy.oplog_frontiers(), doc.oplog_frontiers());
  EXPECT_EQ(copy.state_frontiers(), doc.oplog_frontiers());
  EXPECT_EQ(triggers, (std::vector<EventTriggerKind>{kTriggerImport}));

  // The loaded document edits on, and a second snapshot of it loads again.
  ASSERT_TRUE(MapHandler::root(copy, "sheet").insert("more", YerlValue::boolean(true)));
  auto again = copy.export_with_mode(ExportMode::snapshot());
  ASSERT_TRUE(again.ok());
  YerlDoc third;
  ASSERT_TRUE(third.import(*again).ok());
  EXPECT_EQ(value_of(third, "sheet"), value_of(copy, "sheet"));

  // A snapshot at the current version carries the same content.
  auto at = copy.export_with_mode(ExportMode::snapshot_at(copy.oplog_frontiers()));
  ASSERT_TRUE(at.ok()) << at.error().to_string();
  YerlDoc fourth;
  ASSERT_TRUE(fourth.import(*at).ok());
  EXPECT_EQ(value_of(fourth, "sheet"), value_of(copy, "sheet"));
}

TEST(DocExportImport, EveryCommitPublishesItsUpdates) {
  YerlDoc doc;
  ASSERT_TRUE(doc.set_peer_id(3).ok());
  doc.start_auto_commit();
  std::vector<std::vector<uint8_t>> blobs;
  Subscription sub = doc.subscribe_local_update([&](const std::vector<uint8_t>& b) {
    blobs.push_back(b);
    return true;
  });
  MapHandler m = MapHandler::root(doc, "m");
  ASSERT_TRUE(m.insert("a", YerlValue::i64(1)));
  doc.commit();
  ASSERT_TRUE(m.insert("b", YerlValue::i64(2)));
  doc.commit();
  ASSERT_EQ(blobs.size(), 2u);
  OpLog log;
  for (const auto& b : blobs) {
    auto parsed = parse_header_and_body(b, true);
    ASSERT_TRUE(parsed.ok());
    ASSERT_TRUE(import_oplog_blob(log, *parsed).ok());
  }
  EXPECT_EQ(log.vv(), doc.oplog_vv());
}

TEST(DocExportImport, FrontiersOfAnExportMustBeHeld) {
  YerlDoc doc = sample(1);
  const std::vector<std::pair<ExportMode, std::string>> cases = {
      {ExportMode::snapshot_at(Frontiers(ID(1, 9))), "Frontiers([9@1])"},
      {ExportMode::shallow_snapshot(Frontiers(ID(7, 0))), "Frontiers([0@7])"},
      {ExportMode::state_only(Frontiers(ID(1, -1))), "Frontiers([-1@1])"}};
  for (const auto& [mode, frontiers] : cases) {
    auto blob = doc.export_with_mode(mode);
    ASSERT_FALSE(blob.ok());
    EXPECT_TRUE(blob.error().is<YerlEncodeError::FrontiersNotFound>()) << blob.error().to_string();
    EXPECT_EQ(blob.error().to_string(), "The frontiers are not found in this doc: " + frontiers);
  }
  EXPECT_TRUE(doc.get_pending_txn_len() == 0);  // the transaction is renewed after a failure
  ASSERT_TRUE(MapHandler::root(doc, "sheet").insert("after", YerlValue::null()));
}

TEST(DocExportImport, FailedImportsLeaveTheDocumentAsItWas) {
  YerlDoc source = sample(1);
  const std::vector<uint8_t> snapshot = *source.export_with_mode(ExportMode::snapshot());
  for (size_t i = 0; i < snapshot.size(); i += 3) {
    std::vector<uint8_t> flipped = snapshot;
    flipped[i] ^= 0x20;
    YerlDoc doc;
    auto r = doc.import(flipped);
    if (i < 4 || i >= 16) {
      ASSERT_FALSE(r.ok()) << "byte " << i;
    }
    if (!r.ok()) {
      EXPECT_TRUE(doc.oplog_vv().empty()) << "byte " << i;
      EXPECT_TRUE(doc.with_state([](DocState& s) { return s.can_import_snapshot(); })) << "byte " << i;
    }
  }
  // A snapshot into a document that holds changes gives the op log its changes only, and the
  // state is brought forward over them.
  YerlDoc busy = sample(2);
  busy.commit();
  auto r = busy.import(snapshot);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(busy.oplog_vv(), (VersionVector{{1, 4}, {2, 4}}));
  EXPECT_EQ(busy.state_frontiers(), busy.oplog_frontiers());
  EXPECT_FALSE(busy.is_detached());
}

// A container state whose header reads but whose body does not is only found when the import's
// event reads every container: the document that listens then refuses the snapshot and is left
// empty, not holding the op log without its state.
TEST(DocExportImport, SnapshotWhoseStateFailsItsEventLeavesTheDocumentEmpty) {
  YerlDoc source = sample(1);
  const std::vector<uint8_t> snapshot = *source.export_with_mode(ExportMode::snapshot());
  auto parsed = parse_header_and_body(snapshot, true);
  ASSERT_TRUE(parsed.ok());
  FastSnapshotBody body = *split_snapshot_body(parsed->mode, parsed->body);
  KvWrapper table;
  ASSERT_TRUE(table.import_all(*body.state_bytes).ok());
  for (const KvPair& entry : table.collect_entries()) {
    auto header = ContainerWrapper::parse_header(entry.second.view());
    if (!header.ok()) continue;  // the frontiers entry
    Bytes cut(entry.second.view().begin(), entry.second.view().begin() + header->len);
    cut.push_back(0x80);  // a varint that never ends
    table.set(entry.first.view(), SharedBytes(std::move(cut)));
  }
  body.state_bytes = *table.export_all();
  const Bytes broken = *encode_header_and_body(EncodeMode::FastSnapshot, snapshot_blob_len(body),
                                               [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                                 write_snapshot_body(body, out);
                                                 return {};
                                               });

  YerlDoc doc;
  int events = 0;
  Subscription sub = doc.subscribe_root([&](const DiffEvent&) { ++events; });
  auto r = doc.import(broken);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(doc.oplog_vv().empty());
  EXPECT_TRUE(doc.with_state([](DocState& s) { return s.can_import_snapshot(); }));
  EXPECT_EQ(events, 0);
  // Still empty enough to take the good snapshot wholesale.
  ASSERT_TRUE(doc.import(snapshot).ok());
  EXPECT_EQ(value_of(doc, "sheet"), value_of(source, "sheet"));
}

// A document that lets go of its decoded history reads it again from its encoded blocks: its
// exports, an old version and the edits after it are those of a twin that kept everything.
// A record's null value, deleted keys (over a value and over a child container) and ids of both
// forms come back from a snapshot as they were, a checkout restores the deleted ones, and a
// snapshot of the imported document is the same bytes.
TEST(DocExportImport, NullsDeletedKeysAndChildrenComeBackFromSnapshots) {
  YerlDoc doc;
  ASSERT_TRUE(doc.set_peer_id(3).ok());
  doc.start_auto_commit();
  const char* name = "a root name longer than inline";
  MapHandler rec = MapHandler::root(doc, name);
  ASSERT_TRUE(rec.insert("null", YerlValue::null()));
  ASSERT_TRUE(rec.insert("gone", YerlValue::i64(1)));
  MapHandler child = MapHandler::new_detached();
  ASSERT_TRUE(child.insert("x", YerlValue::i64(2)));
  ASSERT_TRUE(rec.insert_container("child", child.to_handler()).ok());
  doc.commit();
  const Frontiers before = doc.oplog_frontiers();
  ASSERT_TRUE(rec.del("gone"));
  ASSERT_TRUE(rec.del("child"));
  doc.commit();

  auto blob = doc.export_with_mode(ExportMode::snapshot());
  ASSERT_TRUE(blob.ok());
  YerlDoc copy;
  ASSERT_TRUE(copy.import(*blob).ok());
  const YerlValue got = value_of(copy, name);
  EXPECT_EQ(got, value_of(doc, name));
  ASSERT_EQ(got.as_map()->size(), 1u);
  EXPECT_TRUE(got.as_map()->entries().at("null").is_null());
  auto again = copy.export_with_mode(ExportMode::snapshot());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *blob);

  ASSERT_TRUE(copy.checkout(before).ok());
  const YerlValue old = value_of(copy, name);
  ASSERT_EQ(old.as_map()->size(), 3u);
  EXPECT_EQ(old.as_map()->entries().at("gone"), YerlValue::i64(1));
  EXPECT_EQ(old.as_map()->entries().count("child"), 1u);
}

TEST(DocExportImport, HistoryLetGoOfReadsAsKept) {
  const auto draw = [](YerlDoc& doc, int from, int to) {
    MapHandler nodes = MapHandler::root(doc, "nodes");
    for (int i = from; i < to; ++i) {
      MapHandler node = MapHandler::new_detached();
      EXPECT_TRUE(node.insert("x", YerlValue::i64(i)));
      EXPECT_TRUE(node.insert("points", YerlValue::binary(std::vector<uint8_t>(48, uint8_t(i)))));
      EXPECT_TRUE(nodes.insert_container("n" + std::to_string(i), node.to_handler()));
      doc.commit();
    }
  };
  YerlDoc kept, released;
  for (YerlDoc* doc : {&kept, &released}) {
    ASSERT_TRUE(doc->set_peer_id(7).ok());
    doc->start_auto_commit();
    draw(*doc, 0, 1500);  // blocks of several thousand ops each
  }
  const Frontiers middle = kept.oplog_frontiers();
  const VersionVector middle_vv = kept.oplog_vv();
  released.release_parsed_changes();
  for (YerlDoc* doc : {&kept, &released}) draw(*doc, 1500, 1800);
  released.release_parsed_changes();
  // Nothing new since: the second release has nothing to write.
  released.release_parsed_changes();

  EXPECT_EQ(value_of(released, "nodes"), value_of(kept, "nodes"));
  for (const ExportMode& mode :
       {ExportMode::snapshot(), ExportMode::updates(VersionVector()), ExportMode::updates(middle_vv)}) {
    auto a = kept.export_with_mode(mode);
    auto b = released.export_with_mode(mode);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
  }
  ASSERT_TRUE(kept.checkout(middle).ok());
  ASSERT_TRUE(released.checkout(middle).ok());
  EXPECT_EQ(value_of(released, "nodes"), value_of(kept, "nodes"));
  EXPECT_EQ(value_of(released, "nodes").as_map()->size(), 1500u);
}

}  // namespace doc_export_import_test
}  // namespace yerl
