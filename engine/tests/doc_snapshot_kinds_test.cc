// Whole documents with every container kind through export and import: snapshots of every kind
// that load lazily, snapshots at other versions, updates exchanged in any order and in batches,
// and imports that fail without leaving a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/encoding/fast_snapshot.h"
#include "engine/tests/doc_kinds_support.h"

namespace yerl {
namespace doc_snapshot_kinds_test {

// One root of every kind; each round edits all of them and commits.
struct Kinds : KindHandlers {
  using KindHandlers::KindHandlers;

  void edit(int round) {
    const std::string tag = std::to_string(round);
    ASSERT_TRUE(list.insert(0, YerlValue::string("l" + tag)));
    ASSERT_TRUE(movable.insert(0, YerlValue::i64(round)));
    if (*movable.len() > 1) {
      ASSERT_TRUE(movable.move_element(0, *movable.len() - 1));
    }
    ASSERT_TRUE(text.insert_unicode(0, "word" + tag + " "));
    ASSERT_TRUE(
        text.apply_delta({TextDelta::retain(2, StyleAttributes{{"bold", YerlValue::boolean(true)}})}));
    auto node = tree.create(TreeParentId::root(), 0);
    ASSERT_TRUE(node);
    auto child = tree.create(TreeParentId::of_node(*node), 0);
    ASSERT_TRUE(child);
    ASSERT_TRUE(tree.del(*child));
    ASSERT_TRUE(counter.increment(1.5));
    ASSERT_TRUE(map.insert("k" + tag, YerlValue::i64(round)));
    doc.commit();
  }
};

std::vector<YerlValue> values(const YerlDoc& doc) {
  std::vector<YerlValue> out;
  for (const ContainerID& id : kRoots) {
    auto v = doc.get_container_value(id);
    EXPECT_TRUE(v.ok()) << to_string(id.container_type());
    out.push_back(v.ok() ? *v : YerlValue::null());
  }
  return out;
}

// Compares root by root, naming the root that differs.
void expect_same(const std::vector<YerlValue>& got, const std::vector<YerlValue>& want) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << to_string(kRoots[i].container_type()) << "\n got " << debug_string(got[i])
                               << "\nwant " << debug_string(want[i]);
  }
}

// Whether the container's stored entry is still undecoded.
bool is_lazy_root(YerlDoc& doc, const ContainerID& id) {
  const ContainerIdx idx = doc.arena().register_container(id);
  return doc.with_state([&](DocState& s) {
    auto w = s.store().get_state(idx);
    return w.ok() && *w && !(*w)->is_decoded();
  });
}

TEST(DocSnapshotKinds, EveryKindRoundTripsAndLoadsLazily) {
  YerlDoc doc = make_doc(1);
  Kinds k{doc};
  for (int round = 0; round < 3; ++round) k.edit(round);
  const std::vector<uint8_t> blob = must_export(doc, ExportMode::snapshot());

  YerlDoc copy = make_doc(2);
  ASSERT_TRUE(copy.import(blob).ok());
  for (const ContainerID& id : kRoots) EXPECT_TRUE(is_lazy_root(copy, id)) << to_string(id.container_type());
  EXPECT_EQ(values(copy), values(doc));
  // Lists, texts and maps answer their values from the stored entry; a tree decodes to answer.
  for (const ContainerID& id : kRoots) {
    EXPECT_EQ(is_lazy_root(copy, id), id.container_type() != ContainerType::Tree)
        << to_string(id.container_type());
  }
  EXPECT_EQ(*TextHandler::root(copy, "t").get_delta(), *k.text.get_delta());

  // The loaded document edits on from its stored states, and its own snapshot loads again.
  Kinds again{copy};
  again.edit(7);
  k.edit(7);
  YerlDoc third = make_doc(3);
  ASSERT_TRUE(third.import(must_export(copy, ExportMode::snapshot())).ok());
  EXPECT_EQ(values(third), values(copy));
  EXPECT_EQ(values(third)[4], YerlValue::f64(6.0));
}

const ExportMode kStateOnlyLatest = ExportMode::state_only();

// A document of every kind with a version in the middle of its history and one after a long
// last commit, so that a history trimmed at the middle carries its latest state.
struct History {
  YerlDoc doc = make_doc(1);
  Kinds k{doc};
  Frontiers mid;
  std::vector<YerlValue> at_mid;
  explicit History(bool long_tail) {
    k.edit(0);
    k.edit(1);
    mid = doc.oplog_frontiers();
    at_mid = values(doc);
    k.edit(2);
    if (long_tail) {
      for (int i = 0; i < 300; ++i) EXPECT_TRUE(k.map.insert("n" + std::to_string(i), YerlValue::i64(i)));
      doc.commit();
    }
  }
};

// Every snapshot kind re-imports into an empty document with the values of its version, and the
// exporting document is left at its version, attached or detached as it was.
TEST(DocSnapshotKinds, SnapshotsOfOtherVersionsReimportToEqualValues) {
  struct Case {
    const char* name;
    bool long_tail;
    bool detach_at_mid;  // export from a document checked out at the middle
    bool want_mid;       // the copy holds the middle's values, else the latest
    ExportMode (*mode)(const History&);
  };
  const Case cases[] = {
      {"at the middle", false, false, true, [](const History& h) { return ExportMode::snapshot_at(h.mid); }},
      {"at the latest", false, true, false,
       [](const History& h) { return ExportMode::snapshot_at(h.doc.oplog_frontiers()); }},
      {"whole, detached", false, true, false, [](const History&) { return ExportMode::snapshot(); }},
      {"state only at the middle", false, false, true,
       [](const History& h) { return ExportMode::state_only(h.mid); }},
      {"state only, latest", true, true, false, [](const History&) { return kStateOnlyLatest; }},
      {"trimmed at the middle", false, false, false,
       [](const History& h) { return ExportMode::shallow_snapshot(h.mid); }},
      {"trimmed, long tail", true, true, false,
       [](const History& h) { return ExportMode::shallow_snapshot(h.mid); }},
      {"trimmed at the latest", false, false, false,
       [](const History& h) { return ExportMode::shallow_snapshot(h.doc.oplog_frontiers()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History h(c.long_tail);
    const std::vector<YerlValue> latest = values(h.doc);
    if (c.detach_at_mid) {
      ASSERT_TRUE(h.doc.checkout(h.mid).ok());
    }
    const Frontiers state_before = h.doc.state_frontiers();
    const std::vector<YerlValue> shown = values(h.doc);
    const std::vector<uint8_t> blob = must_export(h.doc, c.mode(h));
    EXPECT_EQ(h.doc.state_frontiers(), state_before);
    EXPECT_EQ(h.doc.is_detached(), c.detach_at_mid);
    EXPECT_EQ(values(h.doc), shown);

    YerlDoc copy = make_doc(9);
    auto r = copy.import(blob);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    expect_same(values(copy), c.want_mid ? h.at_mid : latest);
    EXPECT_EQ(copy.state_frontiers(), copy.oplog_frontiers());
    // The copy takes the source's later changes and its own snapshot loads again.
    if (c.detach_at_mid) {
      ASSERT_TRUE(h.doc.checkout_to_latest().ok());
    }
    h.k.edit(3);
    ASSERT_TRUE(copy.import(must_export(h.doc, ExportMode::updates(copy.oplog_vv()))).ok());
    expect_same(values(copy), values(h.doc));
    YerlDoc again = make_doc(10);
    ASSERT_TRUE(again.import(must_export(copy, ExportMode::snapshot())).ok());
    expect_same(values(again), values(h.doc));
  }
}

// A trimmed document cannot export its history before the cut, nor anything before its start.
TEST(DocSnapshotKinds, TrimmedDocumentsRefuseWhatTheyLack) {
  History h(false);
  YerlDoc trimmed = make_doc(2);
  ASSERT_TRUE(trimmed.import(must_export(h.doc, ExportMode::shallow_snapshot(h.mid))).ok());
  const std::vector<YerlValue> before = values(trimmed);
  auto at = trimmed.export_with_mode(ExportMode::snapshot_at(trimmed.oplog_frontiers()));
  ASSERT_FALSE(at.ok());
  EXPECT_EQ(at.error().to_string(), "Export failed: Not implemented: fork_at on shallow docs");
  auto early = trimmed.export_with_mode(ExportMode::updates(VersionVector{}));
  ASSERT_TRUE(early.ok());
  // What the trimmed document exports waits in another document for the history it lacks.
  YerlDoc other = make_doc(3);
  auto waits = other.import(*early);
  ASSERT_TRUE(waits.ok());
  EXPECT_TRUE(waits->success.empty());
  EXPECT_TRUE(waits->pending.has_value());
  EXPECT_EQ(values(trimmed), before);
  EXPECT_FALSE(trimmed.is_detached());
}

// Changes resting on history a trimmed document cut away are refused, but the changes that came
// with them are imported, and the error says which.
TEST(DocSnapshotKinds, RefusedChangesDoNotHideTheImportedOnes) {
  YerlDoc source = make_doc(1);
  MapHandler map{BasicHandler::new_attached(kRoots[5], source)};
  ASSERT_TRUE(map.insert("early", YerlValue::i64(0)));
  source.commit();
  YerlDoc fork = make_doc(4);  // builds on the history before the cut
  ASSERT_TRUE(fork.import(must_export(source, ExportMode::snapshot())).ok());
  ASSERT_TRUE(map.insert("mid", YerlValue::i64(1)));
  source.commit();
  const Frontiers mid = source.oplog_frontiers();
  const VersionVector mid_vv = source.oplog_vv();
  ASSERT_TRUE(MapHandler(BasicHandler::new_attached(kRoots[5], fork)).insert("fork", YerlValue::i64(2)));
  fork.commit();
  const std::vector<uint8_t> shallow = must_export(source, ExportMode::shallow_snapshot(mid));
  ASSERT_TRUE(map.insert("late", YerlValue::i64(3)));
  source.commit();
  const std::vector<uint8_t> late = must_export(source, ExportMode::updates(mid_vv));
  const std::vector<uint8_t> forked = must_export(fork, ExportMode::updates(source.oplog_vv()));
  YerlDoc both = make_doc(5);
  ASSERT_TRUE(both.import(must_export(source, ExportMode::snapshot())).ok());
  ASSERT_TRUE(both.import(forked).ok());
  const std::vector<uint8_t> mixed = must_export(both, ExportMode::updates(mid_vv));

  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> blobs;
    bool late_applied;
  };
  const Case cases[] = {
      {"one blob with both", {mixed}, true},
      {"a batch", {forked, late}, true},
      {"only refused changes", {forked}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc trimmed = make_doc(2);
    ASSERT_TRUE(trimmed.import(shallow).ok());
    auto r = c.blobs.size() == 1 ? trimmed.import(c.blobs[0]) : trimmed.import_batch(c.blobs);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<YerlError::ImportUpdatesThatDependsOnOutdatedVersion>())
        << r.error().to_string();
    const ImportStatus& imported =
        r.error().get<YerlError::ImportUpdatesThatDependsOnOutdatedVersion>().imported;
    EXPECT_FALSE(imported.success.count(4));
    EXPECT_EQ(imported.success.count(1), c.late_applied ? 1u : 0u);
    if (c.late_applied) {
      EXPECT_EQ(imported.success.at(1), std::pair(mid_vv.get(1), source.oplog_vv().get(1)));
    }
    EXPECT_EQ(trimmed.oplog_vv().get(1), c.late_applied ? source.oplog_vv().get(1) : mid_vv.get(1));
    EXPECT_EQ(trimmed.oplog_vv().get(4), 0);
  }
}

// Two documents editing every kind concurrently: their updates blobs reach third documents in
// every order, one by one or as one batch, with changes waiting for others on the way; all end
// equal. A flipped byte in any blob is refused and changes nothing.
TEST(DocSnapshotKinds, UpdatesInAnyOrderAndInBatchesConverge) {
  YerlDoc a = make_doc(1), b = make_doc(2);
  Kinds ka{a}, kb{b};
  std::vector<std::vector<uint8_t>> blobs;
  VersionVector sent_a, sent_b;
  for (int round = 0; round < 3; ++round) {
    ka.edit(round);
    kb.edit(10 + round);
    blobs.push_back(must_export(a, ExportMode::updates(sent_a)));
    blobs.push_back(must_export(b, ExportMode::updates(sent_b)));
    sent_a = a.oplog_vv();
    sent_b = b.oplog_vv();
    if (round == 1) {  // later rounds build on each other's changes
      ASSERT_TRUE(a.import(blobs[blobs.size() - 1]).ok());
      ASSERT_TRUE(b.import(blobs[blobs.size() - 2]).ok());
      ASSERT_TRUE(a.import(blobs[1]).ok());
      ASSERT_TRUE(b.import(blobs[0]).ok());
    }
  }
  ASSERT_TRUE(a.import(must_export(b, ExportMode::updates(a.oplog_vv()))).ok());
  ASSERT_TRUE(b.import(must_export(a, ExportMode::updates(b.oplog_vv()))).ok());
  const std::vector<YerlValue> want = values(a);
  expect_same(values(b), want);

  std::vector<size_t> order(blobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::reverse(order.begin(), order.end());  // the latest first: everything waits at the start
  for (int shuffle = 0; shuffle < 4; ++shuffle) {
    YerlDoc one = make_doc(3);
    for (size_t i : order) ASSERT_TRUE(one.import(blobs[i]).ok());
    expect_same(values(one), want);
    std::vector<std::vector<uint8_t>> batch;
    for (size_t i : order) batch.push_back(blobs[i]);
    YerlDoc all = make_doc(4);
    auto r = all.import_batch(batch);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_FALSE(r->pending.has_value());
    expect_same(values(all), want);
    std::rotate(order.begin(), order.begin() + 1 + shuffle, order.end());
  }

  // One blob's every byte flipped in turn, into a document that already holds the others.
  YerlDoc holder = make_doc(5);
  for (size_t i = 0; i + 1 < blobs.size(); ++i) ASSERT_TRUE(holder.import(blobs[i]).ok());
  const VersionVector vv = holder.oplog_vv();
  const std::vector<YerlValue> before = values(holder);
  for (size_t at = 0; at < blobs.back().size(); ++at) {
    if (at >= 4 && at < 16) continue;  // unread: the checksum covers bytes 20 on, kept in 16..19
    std::vector<uint8_t> flipped = blobs.back();
    flipped[at] ^= 0x01;
    EXPECT_FALSE(holder.import(flipped).ok()) << "byte " << at;
  }
  EXPECT_EQ(holder.oplog_vv(), vv);
  expect_same(values(holder), before);
}

// The snapshot with the stored entry of `id` replaced: its header kept, an empty value part and a
// state part that cannot be read. The blob's checksum is made to match again.
std::vector<uint8_t> with_unreadable_state(const std::vector<uint8_t>& snapshot, const ContainerID& id) {
  auto blob = parse_header_and_body(snapshot, true);
  auto body = split_snapshot_body(blob->mode, blob->body);
  KvWrapper table;
  EXPECT_TRUE(table.import_all(*body->state_bytes).ok());
  const std::vector<uint8_t> key = id.to_bytes();
  SharedBytes entry = *table.get(key);
  Bytes broken(entry.view().begin(),
               entry.view().begin() + ContainerWrapper::parse_header(entry.view())->len);
  broken.push_back(0);     // no values
  broken.push_back(0x7F);  // a peer table that runs out
  table.set(key, SharedBytes(std::move(broken)));
  body->state_bytes = *table.export_all();
  auto out = encode_header_and_body(EncodeMode::FastSnapshot, 0,
                                    [&](Bytes& b) -> vova::Result<void, YerlEncodeError> {
                                      write_snapshot_body(*body, b);
                                      return {};
                                    });
  return *out;
}

// An import whose changes reach the op log but cannot be applied to the state leaves the document
// exactly as it was: versions, waiting changes and values; the same import fails the same way
// again, and other imports go on.
TEST(DocSnapshotKinds, ImportThatCannotApplyIsRolledBack) {
  YerlDoc source = make_doc(1);
  Kinds k{source};
  k.edit(0);
  const VersionVector base = source.oplog_vv();
  const std::vector<uint8_t> snapshot =
      with_unreadable_state(must_export(source, ExportMode::snapshot()), kRoots[0]);
  k.edit(1);
  const std::vector<uint8_t> updates = must_export(source, ExportMode::updates(base));

  YerlDoc doc = make_doc(2);
  ASSERT_TRUE(doc.import(snapshot).ok());
  // A change of another peer that waits for the source's next change.
  YerlDoc other = make_doc(3);
  ASSERT_TRUE(other.import(must_export(source, ExportMode::updates(VersionVector{}))).ok());
  Kinds{other}.edit(5);
  const std::vector<uint8_t> waiting = must_export(other, ExportMode::updates(source.oplog_vv()));
  auto parked = doc.import(waiting);
  ASSERT_TRUE(parked.ok()) << parked.error().to_string();
  ASSERT_TRUE(parked->pending.has_value());

  const VersionVector vv = doc.oplog_vv();
  const Frontiers frontiers = doc.oplog_frontiers();
  const std::vector<YerlValue> before = values(doc);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto r = doc.import(updates);
    ASSERT_FALSE(r.ok()) << attempt;
    EXPECT_TRUE(r.error().is<YerlError::DecodeError>()) << r.error().to_string();
    EXPECT_EQ(doc.oplog_vv(), vv);
    EXPECT_EQ(doc.oplog_frontiers(), frontiers);
    EXPECT_EQ(doc.state_frontiers(), frontiers);
    EXPECT_EQ(values(doc), before);
  }
  // The rebuilt history serves later edits and exports.
  ASSERT_TRUE(MapHandler(BasicHandler::new_attached(kRoots[5], doc)).insert("after", YerlValue::null()));
  doc.commit();
  YerlDoc copy = make_doc(4);
  ASSERT_TRUE(copy.import(must_export(doc, ExportMode::updates(VersionVector{}))).ok());
  EXPECT_EQ(copy.oplog_vv(), doc.oplog_vv());
}

}  // namespace doc_snapshot_kinds_test
}  // namespace yerl
