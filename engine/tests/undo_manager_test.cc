// The undo manager over a real document: recording local commits, excluded origins, remote
// changes between steps, the step limit, merging, groups, callbacks and undo and redo of map
// edits end to end (the history's version diffs come from snapshots).
#include "engine/undo/undo_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/handler/map_handler.h"
#include "engine/tests/undo_support.h"

namespace yerl {
namespace undo_manager_test {

// Drives an undo manager with committed map edits and with hand-built events, then checks its step
// counts and the values left in the map. `UndoFixture` ties together a document, a snapshot
// history and the manager that listens to the one and asks the other for version diffs. `set`
// edits and commits at once, which normally makes one step, while `emit` hands an event straight
// to the observers, so the manager sees an import or checkout although the document itself has not
// changed. Tests also reach into the history to add text changes or make it fail. The history is
// created before the manager, which is built on it.
struct UndoFixture {
  UndoFixture() {
    doc.start_auto_commit();
    history = std::make_shared<SnapshotHistory>(doc);
    // The fixture keeps its own pointer to the history, so tests can change the hooks of the very
    // object the manager uses.
    manager.emplace(doc, history);
  }

  void set(const char* key, int64_t v) {
    ASSERT_TRUE(map().insert(key, YerlValue::i64(v)));
    doc.commit();
  }
  MapHandler map() const { return MapHandler::root(doc, "m"); }
  // A failed lookup and a missing key both give nullopt. A present value has to be an integer,
  // because it is unpacked unchecked; string values are read through `map()` instead.
  std::optional<int64_t> get(const char* key) const {
    auto v = map().get(key);
    if (!v || !*v) return std::nullopt;
    return *(*v)->as_i64();
  }
  void emit(EventTriggerKind by, std::vector<ContainerDiff> diffs) {
    DocDiff event;
    event.by = by;
    // Callers leave the index blank; registering the id in the arena supplies the one that belongs
    // to this document.
    for (ContainerDiff& cd : diffs) cd.idx = doc.arena().register_container(cd.id);
    event.diff = std::move(diffs);
    // Goes directly to the observer, so subscribers react while the map and the version stay as
    // they were.
    doc.inner()->observer.emit_and_drain(std::move(event));
  }

  YerlDoc doc;
  std::shared_ptr<SnapshotHistory> history;
  // Optional so that a test can destroy the manager early. As the last member it is also destroyed
  // before the document and history.
  std::optional<UndoManager> manager;
};

ContainerID text_root() { return ContainerID::new_root("t", ContainerType::Text); }

// Builds "keep, insert, delete" in that order: (0, "abc", 0) inserts three characters at the
// start, and (5, "", 1) removes the character after the first five.
Diff edit_diff(uint64_t retain, const char* insert, uint64_t del) {
  EventTextDelta delta;
  delta.push_retain(retain, {});
  if (*insert) delta.push_insert(StringSlice(insert), {});
  delta.push_delete(del);
  return Diff(delta);
}

TEST(UndoManager, UndoesAndRedoesLocalMapEditsInOrder) {
  UndoFixture f;
  EXPECT_EQ(f.manager->undo_count(), 0u);
  // With nothing to undo the call succeeds and yields false; it is not an error.
  auto nothing = f.manager->undo();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  f.set("a", 1);
  f.set("a", 2);
  ASSERT_TRUE(f.map().insert("b", YerlValue::i64(7)));  // uncommitted: undo commits it as a step
  // The pending edit on "b" is not counted until something commits it.
  EXPECT_EQ(f.manager->undo_count(), 2u);

  std::vector<std::string> origins;
  Subscription sub =
      f.doc.subscribe_root([&](const DiffEvent& e) { origins.emplace_back(e.batch->origin.as_str()); });
  ASSERT_TRUE(*f.manager->undo());
  EXPECT_EQ(f.get("b"), std::nullopt);
  EXPECT_EQ(f.get("a"), 2);
  ASSERT_TRUE(*f.manager->undo());
  EXPECT_EQ(f.get("a"), 1);
  ASSERT_TRUE(*f.manager->undo());
  EXPECT_EQ(f.get("a"), std::nullopt);
  EXPECT_FALSE(*f.manager->undo());
  // The empty origin belongs to the pending edit on "b", which the first undo commits before
  // making its own change. The last call, which found no step, adds no event.
  EXPECT_EQ(origins, (std::vector<std::string>{"", "undo", "undo", "undo"}));

  const uint64_t recorded = f.manager->recorded_steps();
  ASSERT_TRUE(*f.manager->redo());
  EXPECT_EQ(f.get("a"), 1);
  EXPECT_EQ(f.manager->recorded_steps(), recorded);  // redo is not a recorded step
  ASSERT_TRUE(*f.manager->undo());                   // undo, redo, undo again across the stacks
  EXPECT_EQ(f.get("a"), std::nullopt);
  ASSERT_TRUE(*f.manager->redo());
  // Redo has now restored a=1 and a=2, while the step on "b" still waits on the redo stack. That
  // leaves something for the next new step to clear.
  ASSERT_TRUE(*f.manager->redo());
  EXPECT_EQ(f.get("a"), 2);

  f.set("c", 3);  // a new step empties the redo stack
  EXPECT_FALSE(*f.manager->redo());
  EXPECT_EQ(f.get("b"), std::nullopt);
}

TEST(UndoManager, ExcludedOriginsAreRemoteChangesAndNotSteps) {
  UndoFixture f;
  f.manager->add_exclude_origin_prefix("background");
  f.set("a", 1);
  const uint64_t before = f.manager->recorded_steps();
  // The exclusion compares prefixes, so the exact word and a longer origin that starts with it
  // both match.
  for (const char* origin : {"background", "background-sync"}) {
    ASSERT_TRUE(f.map().insert("bg", YerlValue::string(origin)));
    f.doc.set_next_commit_origin(origin);
    f.doc.commit();
  }
  EXPECT_EQ(f.manager->undo_count(), 1u);
  EXPECT_EQ(f.manager->recorded_steps(), before);

  ASSERT_TRUE(f.map().insert("c", YerlValue::i64(1)));
  f.doc.set_next_commit_origin("backgroun");  // shorter than the prefix: a step
  f.doc.commit();
  EXPECT_EQ(f.manager->undo_count(), 2u);

  ASSERT_TRUE(*f.manager->undo());
  ASSERT_TRUE(*f.manager->undo());
  // Two undos take back "c" and "a", stepping over the excluded commits made between them.
  EXPECT_EQ(f.get("a"), std::nullopt);
  auto bg = f.map().get("bg");
  ASSERT_TRUE(bg && *bg);
  EXPECT_EQ(**bg, YerlValue::string("background-sync"));  // the background change stays
}

TEST(UndoManager, StepLimitDropsOldestWhileTheRecordedCountKeepsGrowing) {
  UndoFixture f;
  f.manager->set_max_undo_steps(100);
  // Writes 0 to 100, which is 101 steps against a limit of 100.
  for (int i = 0; i < 101; ++i) f.set("k", i);
  EXPECT_EQ(f.manager->undo_count(), 100u);
  EXPECT_EQ(f.manager->recorded_steps(), 101u);
  int undone = 0;
  while (*f.manager->undo()) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(f.get("k"), 0);  // the first step was dropped
}

TEST(UndoManager, MergeIntervalJoinsContiguousStepsAndZeroMergesOnlyWhenTheClockGoesBack) {
  struct Case {
    int64_t interval;
    int64_t second_at;  // milliseconds after the first step
    bool merged;
  };
  // Steps merge when the time between them is less than the interval: 999 < 1000 merges, 1000 does
  // not. With interval 0 the same test gives 0 < 0, no merge, but -1 < 0 does merge.
  for (const Case& c : {Case{0, 0, false}, Case{0, 5, false}, Case{0, -1, true}, Case{1'000'000, 0, true},
                        Case{1'000, 999, true}, Case{1'000, 1'000, false}}) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval << ", second step at " << c.second_at);
    UndoFixture f;
    int64_t now = 1'700'000'000'000;
    // The clock reads `now` by reference, so changing the variable moves the manager's time
    // without waiting.
    f.manager->set_clock([&now] { return now; });
    f.manager->set_merge_interval(c.interval);
    f.set("a", 1);
    now += c.second_at;
    f.set("a", 2);
    const uint64_t steps = c.merged ? 1 : 2;
    EXPECT_EQ(f.manager->undo_count(), steps);
    EXPECT_EQ(f.manager->recorded_steps(), steps);
    ASSERT_TRUE(*f.manager->undo());
    // A merged step covers both writes, so one undo removes the key. Separate steps leave the
    // first value, 1.
    EXPECT_EQ(f.get("a"), c.merged ? std::nullopt : std::optional<int64_t>(1));
  }
}

TEST(UndoManager, GroupsMergeStepsUntilTheyEndOrAnImportTouchesThem) {
  UndoFixture f;
  f.set("x", 0);
  ASSERT_TRUE(f.manager->group_start());
  // Groups do not nest: a second start is refused and the first group stays open.
  auto again = f.manager->group_start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "There is already an active undo group, call `group_end` first");
  f.set("a", 1);
  f.set("b", 2);
  ASSERT_TRUE(f.manager->group_end());
  auto end_again = f.manager->group_end();
  ASSERT_FALSE(end_again);
  EXPECT_EQ(end_again.error().to_string(), "There is no active undo group, call `group_start` first");
  // One step for "x" and one for the whole group.
  EXPECT_EQ(f.manager->undo_count(), 2u);
  ASSERT_TRUE(*f.manager->undo());
  EXPECT_EQ(f.get("a"), std::nullopt);
  EXPECT_EQ(f.get("b"), std::nullopt);
  EXPECT_EQ(f.get("x"), 0);

  // An import that touches a container of the group ends it: the next step stands alone.
  ASSERT_TRUE(f.manager->group_start());
  f.set("c", 1);
  // The map change is empty. Naming the container that the group has edited is enough to end the
  // group.
  f.emit(kTriggerImport,
         {ContainerDiff{SnapshotHistory::map_id(), ContainerIdx(), {}, Diff(ResolvedMapDelta{})}});
  f.set("d", 1);
  EXPECT_FALSE(f.manager->group_end());  // already ended by the import
  // "x", "c" and "d" each stand as a step; the earlier group has already been undone.
  EXPECT_EQ(f.manager->undo_count(), 3u);
}

TEST(UndoManager, UndoRebasesOverRemoteChangesOfItsOwnRowOnly) {
  UndoFixture f;
  // Each step also inserted one character into a text at 5 (first) and 2 (second).
  f.history->extra = [](const Frontiers& from, const Frontiers& to, DiffBatch& batch) {
    const std::string a = debug_string(from), b = debug_string(to);
    // Comparing `rfind` at position 0 with 0 tests for a prefix, so the peer id after the "@" does
    // not matter. An empty target is the state before the first step, and going from counter 1 to
    // 0 takes back the second.
    if (b == "Frontiers([])" || (a.rfind("Frontiers([1@", 0) == 0 && b.rfind("Frontiers([0@", 0) == 0)) {
      const uint64_t at = b == "Frontiers([])" ? 5 : 2;
      batch.containers.push_back(text_root());
      batch.diffs.emplace(text_root(), edit_diff(at, "", 1));
    }
  };
  f.set("a", 1);
  // Arrives after the first step and before the second, so it may shift the first step's undo but
  // not the second's.
  f.emit(kTriggerImport, {ContainerDiff{text_root(), ContainerIdx(), {}, edit_diff(0, "abc", 0)}});
  f.set("b", 1);

  ASSERT_TRUE(*f.manager->undo());
  ASSERT_EQ(f.history->text_applied.size(), 1u);
  // The second step was made with the imported text already in place, so its position 2 is used
  // unchanged.
  EXPECT_EQ(f.history->text_applied[0].second,
            (std::vector<TextDelta>{TextDelta::retain(2), TextDelta::remove(1)}));
  ASSERT_TRUE(*f.manager->undo());
  ASSERT_EQ(f.history->text_applied.size(), 2u);
  // The first step predates the import of three characters at 0, so its position 5 becomes 8.
  EXPECT_EQ(f.history->text_applied[1].second,
            (std::vector<TextDelta>{TextDelta::retain(8), TextDelta::remove(1)}));
}

TEST(UndoManager, ImportsCreatingTreeNodesDropTheirRemaps) {
  UndoFixture f;
  const TreeID created(5, 1), moved(5, 2);
  {
    // The inner block releases the lock before the event is emitted, because the manager removes
    // entries from this same map while it handles the event.
    auto remap = f.manager->container_remap()->lock();
    for (TreeID node : {created, moved}) {
      // Both nodes start with a mapping from their metadata map to that of a node of another peer.
      remap->emplace(ContainerID::new_normal(node.id(), ContainerType::Map),
                     ContainerID::new_normal(ID(6, node.counter), ContainerType::Map));
    }
  }
  TreeDiff tree;
  tree.diff.push_back(TreeDiffItem{created, TreeCreate{TreeParentId::root(), 0, nullptr}});
  tree.diff.push_back(
      TreeDiffItem{moved, TreeMove{TreeParentId::root(), 0, nullptr, TreeParentId::root(), 1}});
  f.emit(kTriggerImport,
         {ContainerDiff{ContainerID::new_root("tree", ContainerType::Tree), ContainerIdx(), {}, Diff(tree)}});
  auto remap = f.manager->container_remap()->lock();
  // A node that an import creates is present under its own id again, so the old redirection has to
  // go. A move creates nothing and leaves its mapping alone.
  EXPECT_EQ(remap->count(ContainerID::new_normal(created.id(), ContainerType::Map)), 0u);
  EXPECT_EQ(remap->count(ContainerID::new_normal(moved.id(), ContainerType::Map)), 1u);
}

TEST(UndoManager, CheckoutAndPeerChangeForgetTheHistory) {
  UndoFixture f;
  f.set("a", 1);
  f.emit(kTriggerCheckout, {});
  EXPECT_EQ(f.manager->undo_count(), 0u);
  f.set("a", 2);  // only sets where the next step starts
  EXPECT_EQ(f.manager->undo_count(), 0u);
  // The edit before this one set the starting point, so this is the first one that can be recorded
  // as a step.
  f.set("a", 3);
  EXPECT_EQ(f.manager->undo_count(), 1u);

  ASSERT_TRUE(f.doc.set_peer_id(42));
  EXPECT_EQ(f.manager->undo_count(), 0u);
  f.set("a", 4);
  // Unlike after a checkout, the first edit after a peer change counts as a step at once.
  EXPECT_EQ(f.manager->undo_count(), 1u);
  ASSERT_TRUE(*f.manager->undo());
  // The step starts from the state at the peer change, so undo stops at 3 and does not reach
  // further back.
  EXPECT_EQ(f.get("a"), 3);
}

TEST(UndoManager, SuspendedManagerRecordsNothingAndKeepsItsHistory) {
  UndoFixture f;
  f.set("a", 1);
  f.manager->set_suspended(true);
  f.set("a", 2);
  f.emit(kTriggerCheckout, {});
  // Neither the second write nor the checkout is noticed: the count did not grow, and the history
  // was not cleared.
  EXPECT_EQ(f.manager->undo_count(), 1u);
  // Undo yields false while suspended and leaves the step in place for later.
  EXPECT_FALSE(*f.manager->undo());
  f.manager->set_suspended(false);
  ASSERT_TRUE(*f.manager->undo());
  // The inverse of the first step removes the key, so the value 2 written during the suspension
  // goes with it.
  EXPECT_EQ(f.get("a"), std::nullopt);
}

TEST(UndoManager, FailedUndoPutsTheStepBack) {
  UndoFixture f;
  f.set("a", 1);
  f.set("a", 2);
  // The flag is set directly, which makes edits refused without moving the document to another
  // version.
  f.doc.inner()->detached.store(true);
  auto failed = f.manager->undo();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Edit is not allowed when the doc is in the detached mode.");
  // A step taken off the stack for an undo that fails has to be returned, or the user would lose
  // it.
  EXPECT_EQ(f.manager->undo_count(), 2u);
  f.doc.inner()->detached.store(false);
  ASSERT_TRUE(*f.manager->undo());
  EXPECT_EQ(f.get("a"), 1);
}

TEST(UndoManager, FailingUndoLeavesEventsRecordedAndTheStepBack) {
  for (bool checkout_fails : {false, true}) {
    SCOPED_TRACE(checkout_fails ? "checkout back fails" : "a version diff fails");
    UndoFixture f;
    f.set("a", 1);
    // One run fails while the version diffs are computed, the other while returning to the current
    // version, after the diffs.
    f.history->fail_diffs = !checkout_fails;
    f.history->fail_checkout = checkout_fails;
    auto failed = f.manager->undo();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<YerlError::FrontiersNotFound>()) << failed.error().to_string();
    // Diffs are computed with recording off, so the error path has to turn it on again. Otherwise
    // the manager would receive no events for later commits.
    EXPECT_TRUE(f.doc.with_state([](DocState& s) { return s.recording(); }));
    f.history->fail_diffs = f.history->fail_checkout = false;

    // The manager still hears commits, and the failed step is still there to undo.
    f.set("b", 2);
    // The step put back and the new one on "b".
    EXPECT_EQ(f.manager->undo_count(), 2u);
    ASSERT_TRUE(*f.manager->undo());
    ASSERT_TRUE(*f.manager->undo());
    EXPECT_EQ(f.get("a"), std::nullopt);
  }
}

TEST(UndoManager, StepsThatChangeNothingAreSkipped) {
  UndoFixture f;
  f.set("a", 1);
  ASSERT_TRUE(f.map().insert("a", YerlValue::i64(1)));  // deep-equal: records nothing
  ASSERT_TRUE(f.map().insert_always("b", YerlValue::i64(5)));
  f.doc.commit();
  // The second step's inverse is made empty, as when its containers went away remotely.
  f.history->extra = [](const Frontiers&, const Frontiers& to, DiffBatch& batch) {
    // The version after the first step is the target when the second step is undone, so that step
    // alone gets an empty inverse.
    if (debug_string(to).rfind("Frontiers([0@", 0) == 0) batch.clear();
  };
  // A single call uses up both items: the empty one changes nothing, so the undo goes on to the
  // next step, which removes "a".
  ASSERT_TRUE(*f.manager->undo());
  EXPECT_EQ(f.get("a"), std::nullopt);
  // Stays because the inverse that would have removed it was emptied.
  EXPECT_EQ(f.get("b"), 5);
  EXPECT_EQ(f.manager->undo_count(), 0u);
}

TEST(UndoManager, CallbacksCarryMetaAndMovedCursors) {
  UndoFixture f;
  // The event pointers are kept just to compare them with null; they are not followed after the
  // callback has returned.
  std::vector<std::pair<UndoOrRedo, const DocDiff*>> pushes;
  f.manager->set_on_push([&](UndoOrRedo kind, CounterSpan, const DocDiff* event) {
    pushes.emplace_back(kind, event);
    StackItemMeta meta;
    meta.payload = YerlValue::string(kind == UndoOrRedo::Undo ? "u" : "r");
    // A made-up cursor at position 5 of a text that the document does not really hold. The manager
    // moves it by the text changes in the events alone.
    TextCursor cursor{ID(9, 0), text_root(), TextCursor::Side::Middle, 5};
    meta.saved_cursors.push_back(CursorWithPos{cursor, 5, TextCursor::Side::Middle});
    return meta;
  });
  std::vector<StackItemMeta> pops;
  f.manager->set_on_pop([&](UndoOrRedo, CounterSpan, const StackItemMeta& meta) { pops.push_back(meta); });

  f.set("a", 1);
  // Inserts three characters at 2, in front of the saved position, after the step and its cursor
  // were stored.
  f.emit(kTriggerImport, {ContainerDiff{text_root(), ContainerIdx(), {}, edit_diff(2, "abc", 0)}});
  ASSERT_TRUE(*f.manager->undo());
  // One push for the recorded step and one for the redo item that the undo creates.
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].first, UndoOrRedo::Undo);
  EXPECT_NE(pushes[0].second, nullptr);
  EXPECT_EQ(pushes[1].first, UndoOrRedo::Redo);
  ASSERT_EQ(pops.size(), 1u);
  EXPECT_EQ(pops[0].payload, YerlValue::string("u"));
  ASSERT_EQ(pops[0].saved_cursors.size(), 1u);
  // 5 plus the three characters inserted before it.
  EXPECT_EQ(pops[0].saved_cursors[0].index, 8u);
  // The cursor is taken anew at the moved position, so its id changes along with the index.
  EXPECT_EQ(pops[0].saved_cursors[0].cursor.id, ID(77, 8));
}

TEST(UndoManager, DroppingTheManagerEndsItsSubscriptions) {
  UndoFixture f;
  // The commit and the checkout event below come after the manager is destroyed. A subscription
  // that outlived it would call into a dead object, so reaching the end is the whole check.
  f.manager.reset();
  f.set("a", 1);
  f.emit(kTriggerCheckout, {});
  SUCCEED();
}

}  // namespace undo_manager_test
}  // namespace yerl
