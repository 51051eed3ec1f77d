// The document's side of undo: splitting steps into pieces, applying diff batches through the
// handlers, the failures of undo_internal, and moving saved cursors.
#include "engine/undo/undo_apply.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/handler/map_handler.h"
#include "engine/tests/undo_support.h"
#include "engine/undo/cursor_transform.h"

namespace yerl {
namespace undo_apply_test {

ContainerID text_id(const char* name = "t") { return ContainerID::new_root(name, ContainerType::Text); }

// Builds a text diff from letter and length pairs, pushed in the order given: 'r' retains n, 'i'
// inserts n copies of 'x', 'd' deletes n. So {{'r', 2}, {'i', 3}} is retain 2, then insert "xxx".
// Another letter would add no step.
Diff text_diff(std::vector<std::pair<char, uint64_t>> ops) {
  EventTextDelta delta;
  for (auto [op, n] : ops) {
    if (op == 'r') delta.push_retain(n, {});
    if (op == 'i') delta.push_insert(StringSlice(std::string(n, 'x')), {});
    if (op == 'd') delta.push_delete(n);
  }
  return Diff(delta);
}

// The id goes into both the container list and the diff map, so the batch names one container and
// carries one diff for it.
DiffBatch batch_of(const ContainerID& id, Diff diff) {
  DiffBatch batch;
  batch.containers.push_back(id);
  batch.diffs.emplace(id, std::move(diff));
  return batch;
}

TEST(UndoPieces, SplitAtChangeBoundaries) {
  const PeerID p = 3;
  // Changes [0,4) with no deps and [4,10) after (9, 1).
  auto node_of = [&](ID id) {
    if (id.counter < 4) return UndoNode{0, 4, Frontiers()};
    return UndoNode{4, 10, Frontiers(ID(9, 1))};
  };
  // The span [2,7) crosses the boundary at 4, so it comes back as [2,4) and [4,7), lowest counters
  // first.
  auto pieces = split_span(IdSpan(p, 2, 7), node_of);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].span, IdSpan(p, 2, 4));
  EXPECT_EQ(pieces[0].deps, Frontiers(ID(p, 1)));  // starts inside its change
  EXPECT_EQ(pieces[1].span, IdSpan(p, 4, 7));
  // Counter 4 is the first op of its change, so the piece takes the change's own deps. The piece
  // at 2 instead depends on the op just before it, counter 1.
  EXPECT_EQ(pieces[1].deps, Frontiers(ID(9, 1)));
  // A span that ends exactly on a boundary yields no empty piece after it.
  EXPECT_EQ(split_span(IdSpan(p, 0, 4), node_of).size(), 1u);

  // The document's own changes (the op log may join consecutive local commits into one change).
  YerlDoc doc;
  doc.start_auto_commit();
  MapHandler map = MapHandler::root(doc, "m");
  ASSERT_TRUE(map.insert("a", YerlValue::i64(1)));
  ASSERT_TRUE(map.insert("b", YerlValue::i64(1)));
  doc.commit();
  ASSERT_TRUE(map.insert("c", YerlValue::i64(1)));
  doc.commit();
  const PeerID me = doc.peer_id();
  // The number of pieces is left open here, since it depends on how the log stored the commits.
  // What must hold is that they start at 1, end at 3 and follow each other without gap or overlap.
  auto real = pieces_of(doc, IdSpan(me, 1, 3));
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.front().span.counter.start, 1);
  EXPECT_EQ(real.front().deps, Frontiers(ID(me, 0)));
  EXPECT_EQ(real.back().span.counter.end, 3);
  for (size_t i = 1; i < real.size(); ++i)
    EXPECT_EQ(real[i].span.counter.start, real[i - 1].span.counter.end);
  // Counter 0 is the peer's first op in an otherwise empty history, so nothing precedes it and the
  // deps are empty.
  EXPECT_EQ(pieces_of(doc, IdSpan(me, 0, 2)).front().deps, Frontiers());
}

TEST(UndoCursor, IndexShiftsThroughPendingDiffs) {
  struct Case {
    std::vector<std::pair<char, uint64_t>> diff;
    uint64_t index;
    uint64_t expected;
  };
  // Each index is a cursor position before the diff. Deleting 4 from 3 removes positions 3 to 6: a
  // cursor at 5 falls back to 3, while one at 9 loses the full 4 and lands on 5. Text inserted at
  // the cursor itself does not push it.
  const std::vector<Case> cases = {
      {{{'r', 2}, {'i', 3}}, 5, 8},                      // insert before the cursor
      {{{'r', 5}, {'i', 3}}, 5, 5},                      // insert exactly at it
      {{{'r', 3}, {'d', 4}}, 5, 3},                      // delete across it
      {{{'r', 3}, {'d', 4}}, 9, 5}, {{{'d', 2}}, 5, 3},  // delete ending before it
      {{{'r', 6}, {'d', 2}}, 5, 5},                      // delete after it
      {{{'i', 2}, {'d', 1}}, 0, 0},                      // a replace at the cursor
  };
  for (const Case& c : cases)
    EXPECT_EQ(shift_index_through(text_diff(c.diff), c.index), c.expected) << c.index;
  // A diff that is not text has no positions to shift, so the index comes back unchanged.
  EXPECT_EQ(shift_index_through(Diff(ResolvedMapDelta{}), 5), 5u);
}

TEST(UndoCursor, FollowsRemapsAndReanchors) {
  YerlDoc doc;
  SnapshotHistory history(doc);
  // The remap is a chain from a to b to c. The pending diff is filed under c, so a cursor saved in
  // a meets it only if the chain is followed to its end.
  ContainerRemap remap{{text_id("a"), text_id("b")}, {text_id("b"), text_id("c")}};
  const DiffBatch pending = batch_of(text_id("c"), text_diff({{'r', 1}, {'i', 2}}));

  CursorWithPos saved{TextCursor{ID(1, 1), text_id("a"), TextCursor::Side::Left, 3}, 3,
                      TextCursor::Side::Left};
  transform_saved_cursor(saved, pending, history, remap);
  // Retain 1, insert 2 puts two characters before index 3, which gives 5.
  EXPECT_EQ(saved.index, 5u);
  EXPECT_EQ(saved.cursor.container, text_id("c"));
  EXPECT_EQ(saved.cursor.id, ID(77, 5));

  // No fresh cursor: only the index moves.
  history.fresh_cursors = false;
  CursorWithPos stays{TextCursor{ID(1, 1), text_id("c"), TextCursor::Side::Left, 3}, 3,
                      TextCursor::Side::Left};
  transform_saved_cursor(stays, pending, history, remap);
  EXPECT_EQ(stays.index, 5u);
  EXPECT_EQ(stays.cursor.id, ID(1, 1));

  // Without an anchor only the container follows the remap, and only when there was one.
  CursorWithPos edge{TextCursor{std::nullopt, text_id("a"), TextCursor::Side::Right, 3}, 3,
                     TextCursor::Side::Right};
  transform_saved_cursor(edge, pending, history, remap);
  EXPECT_EQ(edge.cursor.container, text_id("c"));
  // The pending insert would have moved an anchored cursor from 3 to 5, but this one keeps its
  // index.
  EXPECT_EQ(edge.index, 3u);
  CursorWithPos untouched{TextCursor{std::nullopt, text_id("z"), TextCursor::Side::Right, 3}, 3,
                          TextCursor::Side::Right};
  transform_saved_cursor(untouched, pending, history, remap);
  EXPECT_EQ(untouched.cursor.container, text_id("z"));
}

// Members are initialised in declaration order, so doc must stay declared before history, which is
// built from it. Auto commit starts once both exist. The remap is kept across calls within one
// test.
struct ApplyFixture {
  ApplyFixture() : history(doc) { doc.start_auto_commit(); }
  MapHandler map() const { return MapHandler::root(doc, "m"); }
  YerlDoc doc;
  SnapshotHistory history;
  ContainerRemap remap;
};

TEST(UndoApply, MapDiffsSetDeleteAndRecreateChildren) {
  ApplyFixture f;
  ASSERT_TRUE(f.map().insert("gone", YerlValue::i64(1)));
  f.doc.commit();
  // This id belongs to no container of the document, so applying the diff has to create a new
  // child and record old id to new id in the remap.
  const ContainerID old_child = ContainerID::new_normal(ID(5, 5), ContainerType::Map);
  ResolvedMapDelta delta;
  // An empty value in a map delta stands for deletion of the key.
  delta.updated[InternalString("gone")] = ResolvedMapValue{std::nullopt, IdLp()};
  delta.updated[InternalString("k")] =
      ResolvedMapValue{ValueOrHandler::from_value(YerlValue::i64(2)), IdLp()};
  delta.updated[InternalString("child")] = ResolvedMapValue{ValueOrHandler::handler(old_child), IdLp()};
  ASSERT_TRUE(apply_diff(f.doc, f.history, batch_of(SnapshotHistory::map_id(), Diff(delta)), f.remap, true));
  f.doc.commit();

  auto value = f.map().get_value();
  ASSERT_TRUE(value);
  const YerlMap& m = value->as_map()->entries();
  EXPECT_EQ(m.count("gone"), 0u);
  EXPECT_EQ(m.at("k"), YerlValue::i64(2));
  ASSERT_NE(m.at("child").as_container(), nullptr);
  ASSERT_EQ(f.remap.count(old_child), 1u);
  EXPECT_EQ(f.remap.at(old_child), *m.at("child").as_container());
}

TEST(UndoApply, ReportsMissingContainersAndWrongKinds) {
  ApplyFixture f;
  // The diff for this container is empty, yet its unknown id alone is enough to fail the batch.
  const ContainerID missing = ContainerID::new_normal(ID(8, 1), ContainerType::Map);
  DiffBatch batch = batch_of(missing, Diff(ResolvedMapDelta{}));
  auto r = apply_diff(f.doc, f.history, batch, f.remap, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<YerlError::ContainersNotFound>());

  auto wrong =
      apply_diff(f.doc, f.history, batch_of(SnapshotHistory::map_id(), text_diff({{'i', 1}})), f.remap, true);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "Decode error: (Invalid diff type for map container)");

  // Text goes through the text handler.
  ASSERT_TRUE(
      apply_diff(f.doc, f.history, batch_of(text_id(), text_diff({{'r', 1}, {'d', 2}})), f.remap, true));
  ASSERT_EQ(f.history.text_applied.size(), 1u);
  EXPECT_EQ(f.history.text_applied[0].second,
            (std::vector<TextDelta>{TextDelta::retain(1), TextDelta::remove(2)}));
}

TEST(UndoApply, SkipsUnreachableChildrenUnlessRemapped) {
  ApplyFixture f;
  auto child = f.map().insert_container("c", MapHandler::new_detached().to_handler());
  ASSERT_TRUE(child);
  f.doc.commit();
  const ContainerID child_id = child->id();
  // The child keeps its id but is no longer reachable from the root map.
  ASSERT_TRUE(f.map().del("c"));
  f.doc.commit();

  ResolvedMapDelta delta;
  delta.updated[InternalString("x")] =
      ResolvedMapValue{ValueOrHandler::from_value(YerlValue::i64(1)), IdLp()};
  ASSERT_TRUE(apply_diff(f.doc, f.history, batch_of(child_id, Diff(delta)), f.remap, true));
  // Success with nothing pending shows that the diff was skipped, not written.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);
  // Without skipping the handler is reached, and it refuses edits of a deleted container.
  auto applied = apply_diff(f.doc, f.history, batch_of(child_id, Diff(delta)), f.remap, false);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().is<YerlError::ContainerDeleted>()) << applied.error().to_string();
}

TEST(UndoInternal, RejectsSpansOutsideTheLogAndDetachedDocuments) {
  ApplyFixture f;
  ASSERT_TRUE(f.map().insert("a", YerlValue::i64(1)));
  const PeerID peer = f.doc.peer_id();
  // Only counter 0 exists, still in the open transaction, so [0,2) reaches one op too far and the
  // error names counter 1.
  auto beyond = undo_internal(f.doc, f.history, IdSpan(peer, 0, 2), f.remap, std::nullopt, nullptr);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().to_string(),
            "The given ID (1@" + std::to_string(peer) + ") is not contained by the doc");
  ASSERT_TRUE(f.map().insert("b", YerlValue::i64(1)));  // a transaction is open again
  // One pending op, not two: the refused call had already committed "a" before a new transaction
  // was opened.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 1u);

  f.doc.inner()->detached.store(true);
  // The span [0,1) is in the log by now, so the detached flag alone causes this refusal.
  auto detached = undo_internal(f.doc, f.history, IdSpan(peer, 0, 1), f.remap, std::nullopt, nullptr);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().to_string(), "Edit is not allowed when the doc is in the detached mode.");
  f.doc.inner()->detached.store(false);
}

TEST(UndoInternal, EarlierPiecesRestoreTheOlderValue) {
  ApplyFixture f;
  for (int64_t v : {1, 2}) {
    ASSERT_TRUE(f.map().insert("a", YerlValue::i64(v)));
    f.doc.commit();
  }
  const PeerID me = f.doc.peer_id();
  // As when another peer's change sits between the two ops.
  f.history.split = [me](const IdSpan&) {
    return std::vector<UndoPiece>{{IdSpan(me, 0, 1), Frontiers()}, {IdSpan(me, 1, 2), Frontiers(ID(me, 0))}};
  };
  { ASSERT_TRUE(undo_internal(f.doc, f.history, IdSpan(me, 0, 2), f.remap, DiffBatch(), nullptr)); }
  // Undoing the second op alone would bring back 1; undoing the first as well leaves the key
  // absent.
  EXPECT_EQ(*f.map().get("a"), std::nullopt);
}

TEST(UndoInternal, CarriesTheOriginOfAnEmptyTransaction) {
  ApplyFixture f;
  ASSERT_TRUE(f.map().insert("a", YerlValue::i64(1)));
  f.doc.commit();
  // Set on a transaction without ops, this origin must survive until the commit that undo makes.
  f.doc.set_next_commit_origin("carried");
  std::vector<std::string> origins;
  // Subscribed after the insert was committed, so the undo's event is the one expected in the
  // list.
  Subscription sub =
      f.doc.subscribe_root([&](const DiffEvent& e) { origins.emplace_back(e.batch->origin.as_str()); });
  {
    auto commit =
        undo_internal(f.doc, f.history, IdSpan(f.doc.peer_id(), 0, 1), f.remap, std::nullopt, nullptr);
    ASSERT_TRUE(commit);
  }
  EXPECT_EQ(origins, (std::vector<std::string>{"carried"}));
  EXPECT_EQ(*f.map().get("a"), std::nullopt);
}

}  // namespace undo_apply_test
}  // namespace yerl
