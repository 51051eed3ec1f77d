/*
 * Drives an op log through its two ways in: imported batches, which may wait for dependencies or
 * be cut to their unknown part, and local transactions, which record ops first and hand over the
 * change afterwards. After each step the tests compare the version, frontiers, op count and graph
 * nodes, which have to move together. Later tests save and reload a log, including one with
 * trimmed history, and replay changes between two versions. Most expected lamports follow one
 * rule: one more than the highest lamport among the dependencies, then one more per op.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/base/error.h"
#include "engine/oplog/oplog.h"
#include "engine/tests/oplog_support.h"

namespace yerl {
namespace oplog_test {

using namespace oplogtest;

constexpr PeerID A = 1, B = 2, C = 3;

using Ranges = PeerRanges;

// The lamport is passed as 0. Importing works it out from the dependencies, but a change for
// insert_local_change needs it set by the caller.
Change mk(const OpLog& log, PeerID peer, Counter counter, uint32_t n, Frontiers deps, int64_t ts = 0) {
  return map_change(log.arena(), peer, counter, n, std::move(deps), 0, ts);
}

TEST(OpLog, ImportingTwiceKnowsEverything) {
  OpLog log;
  auto batch = [&] {
    return std::vector<Change>{mk(log, A, 0, 3, Frontiers()), mk(log, B, 0, 2, Frontiers(ID(A, 2)))};
  };
  auto first = log.import_changes(batch());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->success, (Ranges{{A, {0, 3}}, {B, {0, 2}}}));
  EXPECT_FALSE(first->pending.has_value());
  // A's last op has lamport 2, so B's ops get 3 and 4.
  EXPECT_EQ(*log.dag().get_lamport(ID(B, 1)), 4u);
  EXPECT_EQ(log.op_count(), 5);

  auto second = log.import_changes(batch());
  ASSERT_TRUE(second.ok());
  // A batch that is fully known still succeeds; it reports no ranges, and the op count it would
  // add is not part of the result.
  EXPECT_TRUE(second->success.empty());
  EXPECT_FALSE(second->pending.has_value());
}

// A local transaction records op by op ahead of its change: versions, the pending graph node and
// the op count move at once, and the commit swaps the pending node for the real one.
TEST(OpLog, LocalOpsRunAheadOfTheirChange) {
  OpLog log;
  ASSERT_TRUE(log.import_changes({mk(log, B, 0, 5, Frontiers())}).ok());
  EXPECT_EQ(log.next_id(A), ID(A, 0));
  EXPECT_EQ(log.next_id(B), ID(B, 5));
  // Read before recording, because recording moves the frontiers. The finished change must depend
  // on this version, not on its own ops.
  const Frontiers start = log.frontiers();
  const Lamport lamport = log.next_lamport(start);
  EXPECT_EQ(lamport, 5u);
  auto cell = log.op_count_cell();

  log.record_local_op(ID(A, 0), lamport, 3, start);  // 3 atoms depending on B's last op
  // A further record must carry on in both counter and lamport and depend on the op just before
  // it. The pending node then grows from 3 to 5 atoms and keeps the dependencies of the first
  // record.
  log.record_local_op(ID(A, 3), lamport + 3, 2, Frontiers(ID(A, 2)));
  EXPECT_EQ(log.vv().get(A), 5);
  EXPECT_EQ(log.frontiers(), Frontiers(ID(A, 4)));
  EXPECT_EQ(cell->load(), 10);
  EXPECT_EQ(log.next_id(A), ID(A, 5));
  DagNodePtr pending = log.dag().get(ID(A, 4));
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->cnt, 0);
  EXPECT_EQ(pending->len, 5u);
  EXPECT_EQ(pending->deps, start);
  // The five pending atoms have lamports 5 to 9, so the next one is 10 even before the commit.
  EXPECT_EQ(log.next_lamport(log.frontiers()), lamport + 5);

  // One change covers both records, counters 0 to 5, with the dependencies and lamport of the
  // first.
  Change change = mk(log, A, 0, 5, start);
  change.lamport = lamport;
  log.insert_local_change(std::move(change));
  EXPECT_FALSE(log.dag().has_pending_txn_node());
  // The atoms were counted when they were recorded, so the commit must leave the count at 5 + 5 =
  // 10.
  EXPECT_EQ(cell->load(), 10);
  ASSERT_TRUE(log.get_change(ID(A, 4)).has_value());

  // Two more transactions continue the peer's run: still one graph node for A.
  for (Counter at : {5, 7}) {
    // Taken before record_local_op, which advances the frontiers this is computed from.
    const Lamport l = log.next_lamport(log.frontiers());
    log.record_local_op(ID(A, at), l, 2, log.frontiers());
    Change next = mk(log, A, at, 2, Frontiers(ID(A, at - 1)));
    next.lamport = l;
    log.insert_local_change(std::move(next));
  }
  int nodes_of_a = 0;
  for (const DagNodePtr& node : log.dag().loaded_nodes()) {
    if (node->peer != A) continue;
    ++nodes_of_a;
    // The three transactions of 5, 2 and 2 atoms end up in one node of 9.
    EXPECT_EQ(node->len, 9u);
  }
  EXPECT_EQ(nodes_of_a, 1);
  EXPECT_EQ(log.op_count(), 14);
}

TEST(OpLog, EachLocalTransactionsNodeShowsOnlyItsOwnOps) {
  // A transaction's graph node may be built in the one the commit before let go of; one still
  // held elsewhere must keep what it showed.
  OpLog log;
  ASSERT_TRUE(log.import_changes({mk(log, B, 0, 2, Frontiers())}).ok());
  DagNodePtr kept;
  Counter at = 0;
  for (uint32_t len : {3u, 1u, 4u, 2u}) {
    const Frontiers deps = at == 0 ? log.frontiers() : Frontiers(ID(A, at - 1));
    // B's two ops hold lamports 0 and 1, so each transaction of A starts at lamport 2 + `at`.
    const Lamport l = log.next_lamport(log.frontiers());
    log.record_local_op(ID(A, at), l, len, deps);
    DagNodePtr open = log.dag().get(ID(A, at + static_cast<Counter>(len) - 1));
    ASSERT_NE(open, nullptr) << at;
    EXPECT_EQ(open->cnt, at);
    EXPECT_EQ(open->len, len);
    EXPECT_EQ(open->lamport, l);
    EXPECT_EQ(open->deps, deps);
    EXPECT_FALSE(open->has_successor);
    // At counter 3 the second transaction, one atom long, is open. Its node stays referenced here
    // while two more transactions run.
    if (at == 3) kept = open;  // held across the later transactions
    // Drops this reference before the commit, so that the log alone decides whether the node can
    // be used again. Holding every node would leave reuse untested.
    open.reset();
    Change change = mk(log, A, at, len, deps);
    change.lamport = l;
    log.insert_local_change(std::move(change));
    at += static_cast<Counter>(len);
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->cnt, 3);
  EXPECT_EQ(kept->len, 1u);
  EXPECT_EQ(kept->deps, Frontiers(ID(A, 2)));
  // The committed atoms, 3 + 1 + 4 + 2, form one node from counter 0 to 10, while `kept` still
  // shows the single atom at 3.
  auto whole = log.dag().get(ID(A, 9));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->cnt, 0);
  EXPECT_EQ(whole->len, 10u);
  EXPECT_EQ(log.next_lamport(log.frontiers()), 12u);
}

TEST(OpLogDeathTest, ALocalOpThatDoesNotContinueThePendingNodeStops) {
  OpLog log;
  log.record_local_op(ID(A, 0), 0, 2, Frontiers());
  // The pending node ends at counter 2, so a record at 5 leaves a gap. The death check runs in a
  // child process, so the pending node is still open here for the next check, where inserting
  // another change must stop as well.
  EXPECT_DEATH(log.record_local_op(ID(A, 5), 2, 1, Frontiers(ID(A, 4))), "pending node");
  EXPECT_DEATH(log.insert_new_change(mk(log, B, 0, 1, Frontiers()), false), "");
}

TEST(OpLog, OverlappingChangeIsInsertedFromItsFirstUnknownCounter) {
  OpLog log;
  ASSERT_TRUE(log.import_changes({mk(log, A, 0, 4, Frontiers())}).ok());
  auto status = log.import_changes({mk(log, A, 0, 7, Frontiers())});
  ASSERT_TRUE(status.ok());
  // Counters 0 to 4 are known, so only 4 to 7 count as imported.
  EXPECT_EQ(status->success, (Ranges{{A, {4, 7}}}));
  auto found = log.get_change(ID(A, 5));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(log.vv(), (VersionVector{{A, 7}}));
  EXPECT_EQ(*log.dag().get_lamport(ID(A, 6)), 6u);
}

TEST(OpLog, ChangesWaitForTheirDependenciesAndAreReleased) {
  OpLog log;
  // A's second change arrives before its first; C waits for B, which waits for A.
  auto s1 = log.import_changes({mk(log, A, 3, 2, Frontiers(ID(A, 2)))});
  // Waiting is not a failure: the import succeeds and lists the range under `pending`.
  ASSERT_TRUE(s1.ok());
  EXPECT_TRUE(s1->success.empty());
  EXPECT_EQ(s1->pending, (Ranges{{A, {3, 5}}}));
  auto s2 = log.import_changes({mk(log, C, 0, 1, Frontiers(ID(B, 0)))});
  EXPECT_EQ(s2->pending, (Ranges{{C, {0, 1}}}));
  auto s3 = log.import_changes({mk(log, B, 0, 1, Frontiers(ID(A, 4)))});
  EXPECT_EQ(s3->pending, (Ranges{{B, {0, 1}}}));
  EXPECT_EQ(log.pending_count(), 3u);
  // Waiting changes are held outside the version, which stays empty until the first ops of A
  // arrive.
  EXPECT_TRUE(log.vv().empty());

  auto s4 = log.import_changes({mk(log, A, 0, 3, Frontiers())});
  ASSERT_TRUE(s4.ok());
  // The missing start of A releases its own second change, then B, then C. The result covers
  // everything that became applicable, not just the batch passed in.
  EXPECT_EQ(s4->success, (Ranges{{A, {0, 5}}, {B, {0, 1}}, {C, {0, 1}}}));
  EXPECT_FALSE(s4->pending.has_value());
  EXPECT_EQ(log.pending_count(), 0u);
  EXPECT_EQ(log.vv(), (VersionVector{{A, 5}, {B, 1}, {C, 1}}));
  // C depends on B and B on A's last op, so C's op alone stands for the whole version. Lamports
  // run 0 to 4 for A, 5 for B and 6 for C.
  EXPECT_EQ(log.frontiers(), Frontiers(ID(C, 0)));
  EXPECT_EQ(*log.dag().get_lamport(ID(C, 0)), 6u);
}

TEST(OpLog, AChangeReleasedIntoAnotherWaitIsFiledAgain) {
  OpLog log;
  ASSERT_TRUE(log.import_changes({mk(log, C, 0, 1, Frontiers::from({ID(A, 1), ID(B, 0)}))}).ok());
  ASSERT_TRUE(log.import_changes({mk(log, A, 0, 2, Frontiers())}).ok());
  // One of C's two dependencies is now met, so the change moves to waiting on the other and must
  // not be applied or lost.
  EXPECT_EQ(log.pending_count(), 1u);  // now waiting for B
  auto s = log.import_changes({mk(log, B, 0, 1, Frontiers())});
  EXPECT_EQ(s->success, (Ranges{{B, {0, 1}}, {C, {0, 1}}}));
}

TEST(OpLog, ReverseOrderBatchEndsComplete) {
  OpLog log;
  std::vector<Change> batch;
  batch.push_back(mk(log, C, 0, 1, Frontiers(ID(B, 1))));
  batch.push_back(mk(log, B, 0, 2, Frontiers(ID(A, 3))));
  batch.push_back(mk(log, A, 2, 2, Frontiers(ID(A, 1))));
  batch.push_back(mk(log, A, 0, 2, Frontiers()));
  // Each change stands before the one it depends on, including the two of A. The outcome is judged
  // after the whole batch, so nothing is left pending.
  auto s = log.import_changes(std::move(batch));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->success, (Ranges{{A, {0, 4}}, {B, {0, 2}}, {C, {0, 1}}}));
  EXPECT_FALSE(s->pending.has_value());
  EXPECT_EQ(log.op_count(), 7);
}

TEST(OpLog, KnownPrefixTrimming) {
  OpLog log;
  const Change c = map_change(log.arena(), A, 10, 5, Frontiers(ID(B, 3)), 40);
  EXPECT_EQ(trim_known_prefix(c, 10)->id, ID(A, 10));
  // Cutting at 12 drops two ops: the lamport becomes 40 + 2 and three ops remain. The dependency
  // on B belonged to the dropped start, so the rest depends on A's op 11 instead.
  auto cut = trim_known_prefix(c, 12);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->id, ID(A, 12));
  EXPECT_EQ(cut->lamport, 42u);
  EXPECT_EQ(cut->deps, Frontiers(ID(A, 11)));
  EXPECT_EQ(cut->atom_len(), 3u);
  // The change ends at 15, exclusive, so knowing 15 ops or more leaves nothing to return.
  EXPECT_FALSE(trim_known_prefix(c, 15).has_value());
  EXPECT_FALSE(trim_known_prefix(c, 20).has_value());

  std::vector<Change> out;
  // Results are appended to `out`. An empty version yields the whole change, even though A's ops
  // before 10 are unknown too; 13 yields the last two ops and 15 adds nothing.
  collect_unknown({}, c, out);
  collect_unknown({{A, 13}}, c, out);
  collect_unknown({{A, 15}}, c, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, ID(A, 10));
  EXPECT_EQ(out[1].id, ID(A, 13));
}

TEST(OpLog, ChangesOnTrimmedHistoryAreRefused) {
  OpLog full;
  ASSERT_TRUE(full.import_changes({mk(full, A, 0, 10, Frontiers())}).ok());
  // The export keeps counters 5 to 10, which is why the loaded log counts 5 ops.
  auto bytes = full.export_change_store_from({{A, 5}}, Frontiers(ID(A, 5)));
  ASSERT_TRUE(bytes.ok());

  OpLog shallow(full.arena());
  ASSERT_TRUE(shallow.load_change_store(*bytes).ok());
  EXPECT_TRUE(shallow.dag().is_shallow());
  EXPECT_EQ(shallow.op_count(), 5);

  std::vector<Change> batch;
  batch.push_back(mk(shallow, B, 0, 1, Frontiers(ID(A, 2))));  // inside the trimmed part
  batch.push_back(mk(shallow, C, 0, 1, Frontiers(ID(A, 9))));
  // The check has to come before the import, which takes the batch over. It reports both facts at
  // once: one change reaches into trimmed history and another can be applied.
  auto pre = shallow.preflight_import_changes(batch);
  EXPECT_TRUE(pre.before_shallow);
  EXPECT_TRUE(pre.has_ready);
  EXPECT_FALSE(pre.touches_list_or_tree);
  auto s = shallow.import_changes(std::move(batch));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(
      s.error().to_string(),
      "Import Failed: The dependencies of the importing updates are not included in the shallow history of "
      "the doc.");
  // The failed import is not undone as a whole: C's change, which rests on kept history, is in the
  // version, and B's refused one is not.
  EXPECT_EQ(shallow.vv(), (VersionVector{{A, 10}, {C, 1}}));
}

TEST(OpLog, SavesAndLoadsWithLazyGraph) {
  OpLog log;
  std::vector<Change> batch;
  // Each change holds one op that follows the previous one, so counter, lamport and timestamp are
  // all `i`. This makes the expected values below easy to read off.
  for (int i = 0; i < 2000; ++i) batch.push_back(mk(log, A, i, 1, after(A, i), i));
  batch.push_back(mk(log, B, 0, 1, Frontiers(ID(A, 700))));
  ASSERT_TRUE(log.import_changes(std::move(batch)).ok());
  auto bytes = log.encode_change_store();
  ASSERT_TRUE(bytes.ok());

  OpLog loaded(log.arena());
  ASSERT_TRUE(loaded.load_change_store(*bytes).ok());
  EXPECT_EQ(loaded.vv(), log.vv());
  EXPECT_EQ(loaded.frontiers(), log.frontiers());
  EXPECT_EQ(loaded.op_count(), 2001);
  // This must come before the lookups below, since they load graph nodes on demand. The version
  // and op count above are available without any.
  EXPECT_TRUE(loaded.dag().loaded_nodes().empty());
  EXPECT_EQ(loaded.dag().get_lamport(ID(B, 0)), 701u);
  EXPECT_EQ(loaded.dag().get_lamport(ID(A, 1999)), 1999u);
  // Depending on A's op 700 includes counters 0 to 700, which is 701 ops.
  EXPECT_EQ(loaded.dag().frontiers_to_vv(Frontiers(ID(B, 0))), (VersionVector{{A, 701}, {B, 1}}));
  EXPECT_EQ(loaded.id_at_lamport(A, 1234), ID(A, 1234));
  // B's only op has lamport 701, and a near miss gives no id.
  EXPECT_FALSE(loaded.id_at_lamport(B, 700).has_value());
  EXPECT_EQ(loaded.get_greatest_timestamp(Frontiers::from({ID(A, 5), ID(A, 1500)})), 1500);
  // With no ids, the upper bound is the largest lamport and the lower bound is 0, so neither
  // limits anything.
  EXPECT_EQ(loaded.max_last_op_lamport_of(Frontiers()), std::numeric_limits<Lamport>::max());
  EXPECT_EQ(loaded.min_change_lamport_of(Frontiers()), 0u);
  EXPECT_EQ(loaded.min_change_lamport_of(Frontiers::from({ID(A, 5), ID(B, 0)})), 5u);

  // New changes continue the loaded history.
  auto s = loaded.import_changes({mk(loaded, A, 2000, 1, Frontiers::from({ID(A, 1999), ID(B, 0)}))});
  ASSERT_TRUE(s.ok());
  // The higher dependency decides: A's 1999 against B's 701 gives 2000.
  EXPECT_EQ(*loaded.dag().get_lamport(ID(A, 2000)), 2000u);
}

TEST(OpLog, TimestampOfVersionIsTheLargestHeldOne) {
  OpLog log;
  ASSERT_TRUE(
      log.import_changes({mk(log, A, 0, 1, Frontiers(), -50), mk(log, B, 0, 1, Frontiers(), -20)}).ok());
  struct Case {
    Frontiers f;
    int64_t want;
  } cases[] = {
      {Frontiers(), 0},
      {Frontiers(ID(A, 0)), -50},
      {Frontiers::from({ID(A, 0), ID(B, 0)}), -20},
      {Frontiers::from({ID(A, 0), ID(C, 0)}), -50},  // C is not held: skipped
      {Frontiers(ID(C, 0)), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(log.get_timestamp_of_version(c.f), c.want) << "case " << i;
    // as_single is read only once the size is known to be 1, and versions naming the unheld C are
    // left out of this second query.
    if (c.f.ids().size() == 1 && c.f.as_single()->peer != C)
      EXPECT_EQ(log.get_greatest_timestamp(c.f), c.want);
  }
}

TEST(OpLog, LastOpLamport) {
  OpLog log;
  const ContainerIdx list = log.arena().register_container(ContainerID::new_root("l", ContainerType::List));
  Change c = map_change(log.arena(), A, 0, 2, Frontiers(), 100);
  // The five values become one op over counters 2 to 7, following the two map sets.
  const auto [start, end] = log.arena().alloc_values(std::vector<YerlValue>(5));
  c.ops.emplace_back(InnerContent(ListInsert{SliceRange{start, end}, 0}), 2, list);
  // Inserted directly, so the lamport of 100 given above stands.
  log.insert_new_change(std::move(c), false);
  // The last op starts at 100 + 2 = 102. The lamport of its first atom is returned, not 106 for
  // its last, whichever id in the change is asked for.
  EXPECT_EQ(log.change_store().last_op_lamport(ID(A, 0)), 102u);
  EXPECT_EQ(log.change_store().last_op_lamport(ID(A, 6)), 102u);
  EXPECT_EQ(log.max_last_op_lamport_of(Frontiers(ID(A, 6))), 102u);
  auto op = log.get_op_that_includes(ID(A, 4));
  ASSERT_TRUE(op.has_value());
  // Counter 4 lies at offset 4 - 2 = 2 within the list insert.
  EXPECT_EQ(std::get<2>(*op), 2u);
}

struct Step {
  Counter change_start, start, end, vv_a;
  friend bool operator==(const Step&, const Step&) = default;
};

std::vector<Step> replay(CausalChangeIter& it) {
  std::vector<Step> out;
  // Runs the iterator to its end, so each one can be replayed once. The version is read before the
  // next step is taken.
  while (auto item = it.next()) {
    out.push_back({item->change().id.counter, item->start, item->end, item->vv->get(A)});
  }
  return out;
}

TEST(OpLog, CausalIterationBetweenVersions) {
  OpLog log;
  // One graph node over two stored changes: 0..4 and 4..10.
  ASSERT_TRUE(
      log.import_changes({mk(log, A, 0, 4, Frontiers(), 1), mk(log, A, 4, 6, Frontiers(ID(A, 3)), 2)}).ok());
  ASSERT_EQ(log.dag().loaded_nodes().size(), 1u);

  auto all = log.iter_causal_between({}, Frontiers(), {{A, 10}}, Frontiers(ID(A, 9)));
  EXPECT_EQ(all.mode, DiffMode::Linear);
  EXPECT_TRUE(all.ancestor_flag);
  // Each step starts at its own change, but its end is that of the whole range: the first reports
  // 10 although its change ends at 4. A caller must also stop at the end of the change.
  EXPECT_EQ(replay(all.iter), (std::vector<Step>{{0, 0, 10, 0}, {4, 4, 10, 4}}));

  auto tail = log.iter_causal_between({{A, 6}}, Frontiers(ID(A, 5)), {{A, 10}}, Frontiers(ID(A, 9)));
  EXPECT_EQ(tail.mode, DiffMode::Linear);
  // Starting at 6 falls inside the second change. The step skips to 6, yet the version it carries
  // is the one at the start of the change, 4.
  EXPECT_EQ(replay(tail.iter), (std::vector<Step>{{4, 6, 10, 4}}));

  auto head = log.iter_causal_between({}, Frontiers(), {{A, 3}}, Frontiers(ID(A, 2)));
  EXPECT_EQ(replay(head.iter), (std::vector<Step>{{0, 0, 3, 0}}));

  auto back = log.iter_causal_between({{A, 10}}, Frontiers(ID(A, 9)), {{A, 3}}, Frontiers(ID(A, 2)));
  EXPECT_EQ(back.mode, DiffMode::Checkout);
  // Going back to an earlier version needs a checkout, and the target itself is the common
  // ancestor.
  EXPECT_EQ(back.ancestor_vv, (VersionVector{{A, 3}}));
}

TEST(OpLog, ConcurrentMapTailTakesTheSourceAsAncestor) {
  OpLog log;
  ASSERT_TRUE(log.import_changes({mk(log, A, 0, 2, Frontiers())}).ok());
  ASSERT_TRUE(log.import_changes({mk(log, A, 2, 2, Frontiers(ID(A, 1)))}).ok());
  ASSERT_TRUE(log.import_changes({mk(log, B, 0, 3, Frontiers(ID(A, 1)))}).ok());
  // From A's tip to everything: B branches off below it, and both sides only touch a map.
  auto between = log.iter_causal_between({{A, 4}}, Frontiers(ID(A, 3)), {{A, 4}, {B, 3}},
                                         Frontiers::from({ID(A, 3), ID(B, 2)}));
  EXPECT_EQ(between.mode, DiffMode::ImportGreaterUpdates);
  ASSERT_TRUE(between.touched_containers.has_value());
  EXPECT_EQ(between.touched_containers->size(), 1u);
  // The branches part after A's second op, but the whole source version is given as the ancestor,
  // so A's own later ops need no replay.
  EXPECT_EQ(between.ancestor_vv, (VersionVector{{A, 4}}));
  size_t steps = 0;
  while (auto item = between.iter.next()) {
    EXPECT_EQ(item->change().id.peer, B);
    // B's change is still shown with the version it was made on, two ops of A, not with the four
    // in the ancestor.
    EXPECT_EQ(item->vv->get(A), 2);
    ++steps;
  }
  EXPECT_EQ(steps, 1u);
}

}  // namespace oplog_test
}  // namespace yerl
