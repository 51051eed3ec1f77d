/*
 * Compares calculated diffs with references worked out another way: values written in the tests,
 * states driven by their own local ops, and states replayed from the empty version. Small logs are
 * built change by change with change_of and the op helpers and then diffed between two version
 * vectors. The largest test lets Peer objects edit and import at random, then checks that they
 * agree and that checkouts land on the replayed states. Two caches used for trees are also driven
 * directly, at their limits and for their cost.
 */
#include "engine/diffcalc/diff_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "engine/tests/diffcalc_support.h"

namespace yerl {
namespace diffcalc_test {

using diffcalctest::missing;
using diffcalctest::Peer;
using diffcalctest::replay;
using diffcalctest::Roots;
using diffcalctest::States;

// Nothing is derived or checked here: ops must count on from `counter`, and the lamport must be
// greater than those of the deps. Gaps are allowed, as when lamport 7 follows 0.
Change change_of(PeerID peer, Counter counter, Lamport lamport, Frontiers deps, std::vector<Op> ops) {
  Change c;
  c.id = ID(peer, counter);
  c.lamport = lamport;
  c.deps = std::move(deps);
  c.ops = std::move(ops);
  return c;
}

// No value stands for deleting the key.
Op map_set(ContainerIdx map, Counter counter, const char* key, std::optional<YerlValue> v) {
  return Op(InnerContent(MapSet{InternalString(key), std::move(v)}), counter, map);
}

// Makes a new calculator for each call, so `retain` affects only how this one diff is made and no
// state carries over to the next. The log must hold the ops of both versions.
std::pair<std::vector<ContainerDiffResult>, DiffMode> diff(
    const OpLog& log, const VersionVector& from, const VersionVector& to,
    DiffCalculator::Retain retain = DiffCalculator::Retain::Once) {
  DiffCalculator calc(retain);
  return calc.calc_diff_internal(log, from, log.dag().vv_to_frontiers(from), to,
                                 log.dag().vv_to_frontiers(to));
}

// The pointer leads into `results`, which must outlive it; null means that the container has no
// entry.
const ContainerDiffResult* result_for(const std::vector<ContainerDiffResult>& results, ContainerIdx idx) {
  for (const ContainerDiffResult& r : results) {
    if (r.idx == idx) return &r;
  }
  return nullptr;
}

TEST(DiffCalculator, EqualVersionsGiveNothing) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "a", YerlValue::i64(1))}), false);
  // A peer listed with counter 0 is the same as a peer not listed.
  const auto [results, mode] = diff(log, {{1, 1}, {2, 0}}, {{1, 1}});
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(mode, DiffMode::Linear);
}

TEST(DiffCalculator, MapWritesResolveByLamportThenPeer) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  // Peers 3 and 9 write one key at lamport 7; peer 3 also writes "b" once, and deletes "c".
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "c", YerlValue::i64(5))}), false);
  // Lamports count on within the change: "a" is written at 7, "b" at 8 and "c" at 9, so the delete
  // of "c" beats peer 1's write at 0.
  log.insert_new_change(
      change_of(3, 0, 7, Frontiers(ID(1, 0)),
                {map_set(roots.map, 0, "a", YerlValue::i64(3)), map_set(roots.map, 1, "b", YerlValue::i64(1)),
                 map_set(roots.map, 2, "c", std::nullopt)}),
      false);
  // Depends on peer 1 only, which makes it concurrent with peer 3's change. Both write "a" at
  // lamport 7, so the peer number decides and 9 wins.
  log.insert_new_change(
      change_of(9, 0, 7, Frontiers(ID(1, 0)), {map_set(roots.map, 0, "a", YerlValue::i64(9))}), false);

  struct Case {
    const char* name;
    VersionVector from, to;
    std::vector<std::pair<const char*, std::optional<int64_t>>> expect;  // none: absent or deleted
  };
  // `expect` is the whole diff, as its size is compared too. Going back from both writes to peer
  // 3's lists "a" alone, because "b" and "c" have the same last write in both versions.
  const std::vector<Case> cases = {
      {"both writes: the greater peer wins",
       {{1, 1}},
       {{1, 1}, {3, 3}, {9, 1}},
       {{"a", 9}, {"b", 1}, {"c", {}}}},
      {"only peer 3's write", {{1, 1}}, {{1, 1}, {3, 3}}, {{"a", 3}, {"b", 1}, {"c", {}}}},
      {"back from both to peer 3's", {{1, 1}, {3, 3}, {9, 1}}, {{1, 1}, {3, 3}}, {{"a", 3}}},
      {"back to before every write", {{1, 1}, {3, 3}, {9, 1}}, {}, {{"a", {}}, {"b", {}}, {"c", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [results, mode] = diff(log, c.from, c.to);
    const ContainerDiffResult* r = result_for(results, roots.map);
    ASSERT_NE(r, nullptr);
    const MapDiff& d = std::get<MapDiff>(*r->diff);
    EXPECT_EQ(d.size(), c.expect.size());
    for (const auto& [key, value] : c.expect) {
      auto it = d.find(InternalString(key));
      ASSERT_NE(it, d.end()) << key;
      // A key can end up valueless in two ways, by having no write at all at the target or by a
      // write that deletes it; both count as none here.
      const YerlValue* got = it->second && it->second->value ? &*it->second->value : nullptr;
      if (value) {
        ASSERT_NE(got, nullptr) << key;
        EXPECT_EQ(*got, YerlValue::i64(*value)) << key;
      } else {
        EXPECT_EQ(got, nullptr) << key;
      }
    }
  }
}

TEST(DiffCalculator, KeepDrivesCalculatorsInCheckoutModeButAnswersTheReplayMode) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "a", YerlValue::i64(1))}), false);
  log.insert_new_change(
      change_of(1, 1, 1, Frontiers(ID(1, 0)), {map_set(roots.map, 1, "a", YerlValue::i64(2))}), false);
  for (auto retain : {DiffCalculator::Retain::Once, DiffCalculator::Retain::Keep}) {
    // The second change directly follows the first, so this is a plain step forward and the
    // returned mode is not Checkout under either setting.
    const auto [results, mode] = diff(log, {{1, 1}}, {{1, 2}}, retain);
    EXPECT_NE(mode, DiffMode::Checkout);
    const ContainerDiffResult* r = result_for(results, roots.map);
    ASSERT_NE(r, nullptr);
    // The mode in the result belongs to its diff and is what a state has to be given when it
    // applies that diff. Under Keep it differs from the returned mode.
    EXPECT_EQ(r->mode == DiffMode::Checkout, retain == DiffCalculator::Retain::Keep);
    EXPECT_EQ(*std::get<MapDiff>(*r->diff).at(InternalString("a"))->value, YerlValue::i64(2));
  }
}

TEST(DiffCalculator, CancellingCounterChangesAndBroughtInChildren) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  auto inc = [&](Counter c, double d) { return Op(InnerContent(CounterIncrement{d}), c, roots.counter); };
  const ContainerID child = ContainerID::new_normal(ID(1, 0), ContainerType::Map);
  log.insert_new_change(change_of(1, 0, 0, {}, {map_set(roots.map, 0, "k", YerlValue::container(child))}),
                        false);
  log.insert_new_change(change_of(2, 0, 0, {}, {inc(0, 2)}), false);
  log.insert_new_change(change_of(3, 0, 0, {}, {inc(0, 3), inc(1, -1)}), false);

  // From peer 2's +2 to peer 3's +3 - 1: the counter nets to 0 and gives no entry.
  const auto [results, mode] = diff(log, {{2, 1}}, {{1, 1}, {3, 2}});
  EXPECT_EQ(result_for(results, roots.counter), nullptr);
  const ContainerDiffResult* r = result_for(results, arena.register_container(child));
  ASSERT_NE(r, nullptr);
  // The child is reported because the write that holds it arrives; having no ops of its own it has
  // no diff, which is why a reader of results must test `diff` before using it.
  EXPECT_TRUE(r->brought_in);
  EXPECT_FALSE(r->diff.has_value());
  ASSERT_NE(result_for(results, roots.map), nullptr);

  // A filter keeps a container's ops out.
  DiffCalculator calc(DiffCalculator::Retain::Once);
  // Over the whole log the counter would come to 2 + 3 - 1 = 4, so its absence here is due to the
  // filter and not to a zero sum.
  const auto filtered = calc.calc_diff_internal(log, {}, {}, log.vv(), log.frontiers(),
                                                [&](ContainerIdx idx) { return idx != roots.counter; });
  EXPECT_EQ(result_for(filtered.first, roots.counter), nullptr);
}

// Positions of list and text ops mean what the containers' own local ops make of them.
TEST(DiffCalculator, SequentialEditsMatchLocalOps) {
  std::mt19937 rng(7);
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  ListState list(roots.list);
  RichtextContainerState text(roots.text);
  for (Counter counter = 0; counter < 300;) {
    const bool on_list = rng() % 2;
    const size_t len = on_list ? list.len() : text.get_value().as_string()->size();
    std::optional<Op> op;
    if (len > 0 && rng() % 3 == 0) {
      const uint32_t pos = uint32_t(rng() % len);
      const int64_t n = 1 + int64_t(rng() % std::min<size_t>(4, len - pos));
      const DeleteSpan span = rng() % 2 ? DeleteSpan{pos, n} : DeleteSpan{pos + n - 1, -n};
      const ID first = on_list ? list.get(pos)->id.id() : ID(1, 0);
      op.emplace(InnerContent(ListDelete{DeleteSpanWithId{first, span}}), counter,
                 on_list ? roots.list : roots.text);
    } else if (on_list) {
      const auto [start, end] = arena.alloc_values({YerlValue::i64(counter), YerlValue::i64(-counter)});
      op.emplace(InnerContent(ListInsert{SliceRange{start, end}, uint32_t(rng() % (len + 1))}), counter,
                 roots.list);
    } else {
      const ArenaText t = arena.alloc_str_with_slice(counter % 2 ? "xyz" : "Ab");
      op.emplace(InnerContent(TextInsert{t.slice, t.unicode_start, t.unicode_end - t.unicode_start,
                                         uint32_t(rng() % (len + 1))}),
                 counter, roots.text);
    }
    if (on_list) {
      // The op is applied to the local state first, because it is moved into the log below. With
      // one peer and no gaps, the lamport equals the counter.
      list.apply_local_op(*op, IdFull(1, counter, Lamport(counter)), arena);
    } else {
      ASSERT_TRUE(text.apply_local_op(*op, 1, Lamport(counter)));
    }
    const Counter next = counter + Counter(op->atom_len());
    log.insert_new_change(change_of(1, counter, Lamport(counter),
                                    counter ? Frontiers(ID(1, counter - 1)) : Frontiers(), {std::move(*op)}),
                          false);
    counter = next;
  }
  // One diff over the entire log must give the same as the many single steps above.
  auto replayed = replay(log, log.vv());
  EXPECT_EQ(replayed->value(roots.list), list.get_value());
  EXPECT_EQ(replayed->value(roots.text), text.get_value());
}

// Style anchors come back where the text's own marks put them, and leave again on checkout.
TEST(DiffCalculator, TextStylesMatchLocalMarks) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  RichtextContainerState local(roots.text);
  const ArenaText t = arena.alloc_str_with_slice("hello");
  std::vector<Op> ops;
  // Counters by atom: "hello" takes 0 to 4, the style start 5, the style end 6 and "XY" 7 and 8.
  ops.emplace_back(InnerContent(TextInsert{t.slice, t.unicode_start, 5, 0}), 0, roots.text);
  ops.emplace_back(InnerContent(StyleStart{1, 4, InternalString("bold"), YerlValue::boolean(true), 0x82}), 5,
                   roots.text);
  ops.emplace_back(InnerContent(StyleEnd{}), 6, roots.text);
  const ArenaText t2 = arena.alloc_str_with_slice("XY");
  ops.emplace_back(InnerContent(TextInsert{t2.slice, t2.unicode_start, 2, 3}), 7, roots.text);
  for (const Op& op : ops) ASSERT_TRUE(local.apply_local_op(op, 1, Lamport(op.counter)));
  log.insert_new_change(change_of(1, 0, 0, {}, ops), false);

  RichtextContainerState replayed(roots.text);
  for (const ContainerDiffResult& r : diff(log, {}, log.vv()).first) {
    if (r.idx == roots.text) replayed.apply_diff(std::get<TextDeltaRope>(*r.diff));
  }
  // Compares the deltas, since the plain string would not show the styles.
  EXPECT_EQ(*replayed.to_diff().as_text(), *local.to_diff().as_text());

  // Back to before the style: the same text without it.
  RichtextContainerState plain(roots.text);
  // Version {1: 5} ends just before the style start at counter 5, so only ops[0] is left; "XY" has
  // to go along with the anchors.
  ASSERT_TRUE(plain.apply_local_op(ops[0], 1, 0));
  for (const ContainerDiffResult& r : diff(log, log.vv(), {{1, 5}}).first) {
    if (r.idx == roots.text) replayed.apply_diff(std::get<TextDeltaRope>(*r.diff));
  }
  EXPECT_EQ(*replayed.to_diff().as_text(), *plain.to_diff().as_text());

  // A style end with no start before it (a broken peer's change) is left out.
  log.insert_new_change(
      change_of(2, 0, 9, Frontiers(ID(1, 8)), {Op(InnerContent(StyleEnd{}), 0, roots.text)}), false);
  const auto after = diff(log, {}, log.vv()).first;
  ASSERT_NE(result_for(after, roots.text), nullptr);
}

// Concurrent text inserts through the whole import path: whatever order the changes arrive in,
// runs with the same neighbours sit in peer order.
TEST(DiffCalculator, ConcurrentTextInsertsInterleaveInEveryImportOrder) {
  SharedArena arena;
  Roots roots(arena);
  auto text_change = [&](PeerID peer, Counter counter, Lamport lamport, Frontiers deps, uint32_t pos,
                         const char* s) {
    const ArenaText t = arena.alloc_str_with_slice(s);
    return change_of(
        peer, counter, lamport, std::move(deps),
        {Op(InnerContent(TextInsert{t.slice, t.unicode_start, t.unicode_end - t.unicode_start, pos}), counter,
            roots.text)});
  };
  const Change base = text_change(1, 0, 0, {}, 0, "xy");
  // The two characters of the base take counters and lamports 0 and 1, so the changes that follow
  // depend on op 1 of peer 1 and have lamport 2.
  const Frontiers after_base(ID(1, 1));
  struct Case {
    const char* name;
    std::vector<Change> changes;
    const char* expect;
  };
  // In the tied cases the changes are not listed in peer order, yet the text is: peers 3, 5 and 7
  // give "aa", "b" and "ccc" between x and y. In the last case the places differ and position
  // alone decides.
  const std::vector<Case> cases = {
      {"two peers in the middle",
       {text_change(9, 0, 2, after_base, 1, "B"), text_change(4, 0, 2, after_base, 1, "A")},
       "xABy"},
      {"two peers at the start",
       {text_change(9, 0, 2, after_base, 0, "B"), text_change(4, 0, 2, after_base, 0, "A")},
       "ABxy"},
      {"two peers at the end",
       {text_change(9, 0, 2, after_base, 2, "B"), text_change(4, 0, 2, after_base, 2, "A")},
       "xyAB"},
      {"three peers in the middle",
       {text_change(7, 0, 2, after_base, 1, "ccc"), text_change(3, 0, 2, after_base, 1, "aa"),
        text_change(5, 0, 2, after_base, 1, "b")},
       "xaabcccy"},
      {"three peers at three places",
       {text_change(7, 0, 2, after_base, 2, "C"), text_change(3, 0, 2, after_base, 0, "A"),
        text_change(5, 0, 2, after_base, 1, "B")},
       "AxByC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // next_permutation visits every order only when it starts from the ascending one: two orders
    // for two changes, six for three.
    std::vector<size_t> order(c.changes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      // A new peer for each order, with an ID that none of the changes uses. Importing one change
      // at a time makes each pass through its own diff calculation.
      Peer p(100, arena, roots);
      p.import({base});
      for (size_t i : order) p.import({c.changes[i]});
      EXPECT_EQ(p.states().value(roots.text).as_string()->str(), c.expect);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// Movable-list moves, sets and deletes mean what the state's own local ops make of them.
TEST(DiffCalculator, SequentialMovableListEditsMatchLocalOps) {
  std::mt19937 rng(11);
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  MovableListState local(roots.movable);
  // One Keep calculator serves all steps, so what it retains must stay right from op to op, while
  // the replay at the end starts from nothing.
  DiffCalculator keep(DiffCalculator::Retain::Keep);
  States states(arena);
  for (Counter counter = 0; counter < 200;) {
    const size_t len = local.len(), op_len = local.op_len();
    // 0 deletes, 1 sets, 2 moves and the rest insert. An empty list, or a move with op_len 1,
    // leaves `op` unset and ends in the insert below.
    const uint32_t roll = rng() % 5;
    std::optional<Op> op;
    if (len > 0 && roll <= 2) {
      const size_t user = rng() % len;
      const size_t at = local.user_to_op_index(user);
      const IdLp elem = *local.item(*local.leaf_at(user, true))->pointed_by;
      if (roll == 0) {
        op.emplace(InnerContent(ListDelete{DeleteSpanWithId{ID(1, 0), DeleteSpan{int64_t(at), 1}}}), counter,
                   roots.movable);
      } else if (roll == 1) {
        op.emplace(InnerContent(ListSet{elem, YerlValue::i64(counter)}), counter, roots.movable);
      } else if (op_len > 1) {
        op.emplace(InnerContent(ListMove{uint32_t(at), elem, uint32_t(rng() % op_len)}), counter,
                   roots.movable);
      }
    }
    if (!op) {
      const auto [start, end] = arena.alloc_values({YerlValue::i64(counter), YerlValue::i64(-counter)});
      op.emplace(InnerContent(ListInsert{SliceRange{start, end}, uint32_t(rng() % (op_len + 1))}), counter,
                 roots.movable);
    }
    local.apply_local_op(*op, IdFull(1, counter, Lamport(counter)), arena);
    const Counter next = counter + Counter(op->atom_len());
    const VersionVector old_vv = log.vv();
    const Frontiers old_f = log.frontiers();
    log.insert_new_change(change_of(1, counter, Lamport(counter),
                                    counter ? Frontiers(ID(1, counter - 1)) : Frontiers(), {std::move(*op)}),
                          false);
    states.apply(keep.calc_diff_internal(log, old_vv, old_f, log.vv(), log.frontiers()).first);
    ASSERT_EQ(debug_string(states.value(roots.movable)), debug_string(local.get_value())) << counter;
    counter = next;
  }
  EXPECT_EQ(debug_string(replay(log, log.vv())->value(roots.movable)), debug_string(local.get_value()));
}

// Two peers edit one element of [1, 2, 3] concurrently; both import orders reach the replayed list.
TEST(DiffCalculator, ConcurrentMovableListEditsConverge) {
  SharedArena arena;
  Roots roots(arena);
  const auto [s, e] = arena.alloc_values({YerlValue::i64(1), YerlValue::i64(2), YerlValue::i64(3)});
  const ContainerIdx v = roots.movable;
  auto op = [&](InnerContent c) { return Op(std::move(c), 0, v); };
  // Elements are named by the peer and place of their insert: value 1 is (1, 0) and value 3 is (1,
  // 2).
  const IdLp first(1, 0);
  // `a` is peer 2's op and `b` is peer 3's, both at lamport 3, so when two moves clash peer 3's
  // wins.
  struct Case {
    const char* name;
    Op a, b;
    const char* expect;
  };
  // In "move and delete" peer 3 removes index 0, but peer 2's move has given element 1 a new place
  // at the end, so it survives. In "move and insert" the added value is the arena value at s,
  // again a 1, placed between 1 and 2, while the first 1 leaves for the end.
  const std::vector<Case> cases = {
      {"two moves: the greater peer wins", op(ListMove{0, first, 2}), op(ListMove{0, first, 1}), "[2, 1, 3]"},
      {"move and set", op(ListMove{0, first, 2}), op(ListSet{first, YerlValue::i64(9)}), "[2, 3, 9]"},
      {"move and delete", op(ListMove{0, first, 2}),
       op(ListDelete{DeleteSpanWithId{ID(1, 0), DeleteSpan{0, 1}}}), "[2, 3, 1]"},
      {"move and insert", op(ListMove{0, first, 2}), op(ListInsert{SliceRange{s, s + 1}, 1}), "[1, 2, 3, 1]"},
      {"moves of two elements", op(ListMove{0, first, 2}), op(ListMove{2, IdLp(1, 2), 0}), "[3, 2, 1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool a_first : {true, false}) {
      Peer p1(2, arena, roots), p2(3, arena, roots);
      // Inserting three values uses counters 0 to 2; the edits therefore depend on op 2 of peer 1
      // and have lamport 3.
      const Change base = change_of(1, 0, 0, {}, {Op(InnerContent(ListInsert{SliceRange{s, e}, 0}), 0, v)});
      const Change c1 = change_of(2, 0, 3, Frontiers(ID(1, 2)), {c.a});
      const Change c2 = change_of(3, 0, 3, Frontiers(ID(1, 2)), {c.b});
      // p1 meets `a` before `b` and p2 the other way round; a_first only changes which of them
      // gets its second edit first.
      p1.import({base, c1});
      p2.import({base});
      p2.import({c2});
      if (a_first) {
        p2.import({c1});
        p1.import({c2});
      } else {
        p1.import({c2});
        p2.import({c1});
      }
      EXPECT_EQ(debug_string(p1.states().value(v)), c.expect);
      EXPECT_EQ(debug_string(p2.states().value(v)), c.expect);
      EXPECT_EQ(debug_string(replay(p1.log(), p1.log().vv())->value(v)), c.expect);
    }
  }
}

// No parent means the root for a create or move. A delete gets no position.
Op tree_op(ContainerIdx tree, Counter counter, TreeOp::Kind kind, TreeID target, std::optional<TreeID> parent,
           uint8_t pos = 0x80) {
  TreeOp op;
  op.kind = kind;
  op.target = target;
  op.parent = parent;
  if (kind != TreeOp::Kind::Delete) op.position = {pos};
  return Op(InnerContent(op), counter, tree);
}

TEST(DiffCalculator, TreeMovesSettleCyclesAndRevivalsBringSubtreesBack) {
  SharedArena arena;
  Roots roots(arena);
  OpLog log(arena);
  const TreeID a(1, 0), b(1, 1), c(1, 2);
  log.insert_new_change(change_of(1, 0, 0, {},
                                  {tree_op(roots.tree, 0, TreeOp::Kind::Create, a, std::nullopt, 0x40),
                                   tree_op(roots.tree, 1, TreeOp::Kind::Create, b, std::nullopt, 0x60),
                                   tree_op(roots.tree, 2, TreeOp::Kind::Create, c, a)}),
                        false);
  // Concurrently peer 2 moves a under b and peer 3 moves b under a; peer 3's op comes last and
  // would close a cycle, so it has no effect.
  log.insert_new_change(
      change_of(2, 0, 3, Frontiers(ID(1, 2)), {tree_op(roots.tree, 0, TreeOp::Kind::Move, a, b)}), false);
  log.insert_new_change(
      change_of(3, 0, 3, Frontiers(ID(1, 2)), {tree_op(roots.tree, 0, TreeOp::Kind::Move, b, a)}), false);
  // Then a is deleted with c under it.
  Frontiers both;
  both.push(ID(2, 0));
  both.push(ID(3, 0));
  log.insert_new_change(
      change_of(1, 3, 4, both, {tree_op(roots.tree, 3, TreeOp::Kind::Delete, a, std::nullopt)}), false);

  auto parent_of = [&](States& s, TreeID n) { return s.tree(roots.tree).node(n)->parent; };
  // Peer 1's first three ops and both moves, without the delete at counter 3.
  const VersionVector merged{{1, 3}, {2, 1}, {3, 1}};
  for (const VersionVector& branch : {VersionVector{{1, 3}, {2, 1}}, VersionVector{{1, 3}, {3, 1}}}) {
    auto s = replay(log, branch);
    // Each branch knows one move. From peer 3's, where b hangs under a, the diff has to put b back
    // under the root as well as a under b, because peer 2's op now comes first and rules peer 3's
    // out.
    s->apply(diff(log, branch, merged).first);
    EXPECT_EQ(parent_of(*s, a), TreeParentId::of_node(b));
    EXPECT_EQ(parent_of(*s, b), TreeParentId::root());
    EXPECT_EQ(parent_of(*s, c), TreeParentId::of_node(a));
  }

  // Checking out before the delete brings a back with c under it, parents first.
  const auto [results, mode] = diff(log, log.vv(), merged);
  const TreeDelta& d = std::get<TreeDelta>(*result_for(results, roots.tree)->diff);
  ASSERT_GE(d.diff.size(), 2u);
  // Taking back the delete appears as a creation, for c too although no op on c itself is undone.
  // c comes second, as its parent must be there first.
  EXPECT_EQ(d.diff[0].target, a);
  EXPECT_EQ(d.diff[0].action, TreeDeltaItem::Action::Create);
  EXPECT_EQ(d.diff[1].target, c);
  EXPECT_EQ(d.diff[1].action, TreeDeltaItem::Action::Create);
  // And before the creations every node is gone again.
  auto s = replay(log, log.vv());
  EXPECT_TRUE(s->tree(roots.tree).is_node_deleted(a));
  s->apply(diff(log, log.vv(), {}).first);
  // A replay to the empty version applies no diffs, so this compares with a new tree.
  EXPECT_EQ(s->value(roots.tree), replay(log, {})->value(roots.tree));
}

// The move cache's version follows what it holds: a peer's last possible counter keeps its end
// there instead of wrapping, and taking back a peer's first op forgets the peer.
TEST(DiffCalculator, TreeMoveCacheVersionAtTheCounterLimits) {
  constexpr Counter kLast = std::numeric_limits<Counter>::max();
  auto create =
      std::make_shared<const TreeOp>(TreeOp{TreeOp::Kind::Create, TreeID(7, 0), std::nullopt, {0x80}});
  TreeCacheForDiff cache;
  // The key is lamport and then peer. The version holds a peer's end, one past its last op: for
  // counter 0 below it is 1. Past kLast there is no such number, so the end stays at kLast.
  EXPECT_TRUE(cache.apply({1, 7}, TreeHistoryOp{create, kLast}));
  EXPECT_EQ(cache.version().get(7), kLast);
  EXPECT_EQ(cache.node_state(TreeID(7, 0)).parent, TreeParentId::root());
  // After taking the op back the end is that op's own counter, again kLast, so only the node's
  // parent shows that it is gone.
  EXPECT_TRUE(cache.retreat({1, 7}, TreeHistoryOp{create, kLast}));
  EXPECT_EQ(cache.version().get(7), kLast);
  EXPECT_EQ(cache.node_state(TreeID(7, 0)).parent, TreeParentId::unexist());

  EXPECT_TRUE(cache.apply({0, 9}, TreeHistoryOp{create, 0}));
  EXPECT_EQ(cache.version().get(9), 1);
  EXPECT_TRUE(cache.retreat({0, 9}, TreeHistoryOp{create, 0}));
  EXPECT_FALSE(cache.version().contains_peer(9));
}

// The tree diff's record of which nodes hang under which parent: a creation is added without a
// search, a wrongly recorded old parent is made good by a search of every set, a move to where
// the node is changes nothing, and an undone creation keeps the node under Unexist.
TEST(DiffCalculator, TreeParentToChildrenCacheMovesNodesBetweenSets) {
  using Children = TreeParentToChildrenCache::Children;
  const TreeID a(1, 0), b(2, 5), c(1, 3);
  const TreeParentId under_a = TreeParentId::of_node(a);
  TreeParentToChildrenCache cache;
  // A parent that was not recorded gives null, while one whose children have all left gives an
  // empty set, as under_a does further down; callers have to handle both.
  EXPECT_EQ(cache.children(TreeParentId::root()), nullptr);
  cache.move_node(a, TreeParentId::unexist(), TreeParentId::root());
  cache.move_node(b, TreeParentId::unexist(), TreeParentId::root());
  cache.move_node(c, TreeParentId::unexist(), under_a);
  EXPECT_EQ(*cache.children(TreeParentId::root()), (Children{a, b}));

  cache.move_node(b, under_a, TreeParentId::deleted());  // b hangs under the root, not under a
  EXPECT_EQ(*cache.children(TreeParentId::root()), (Children{a}));
  EXPECT_EQ(*cache.children(under_a), (Children{c}));
  EXPECT_EQ(*cache.children(TreeParentId::deleted()), (Children{b}));

  cache.move_node(c, under_a, under_a);
  EXPECT_EQ(*cache.children(under_a), (Children{c}));

  cache.move_node(c, under_a, TreeParentId::unexist());
  // Creating a node does not take it out of the Unexist set, so c ends up both there and under the
  // root. That set therefore does not tell which nodes are absent.
  cache.move_node(c, TreeParentId::unexist(), TreeParentId::root());
  EXPECT_TRUE(cache.children(under_a)->empty());
  EXPECT_EQ(*cache.children(TreeParentId::unexist()), (Children{c}));
  EXPECT_EQ(*cache.children(TreeParentId::root()), (Children{a, c}));

  // A node found in no set at all aborts the process with this message instead of being added; the
  // death test runs the call in a child process, so `cache` is unchanged here.
  EXPECT_DEATH(cache.move_node(TreeID(9, 9), TreeParentId::root(), under_a),
               "target 9@9 should be present in TreeParentToChildrenCache before moving from Root to Node");
}

// A chain of nodes each created under the one before, as a peer may send it: the move cache
// answers the cycle and deletion questions of creating it, deleting its top and undoing and
// redoing all of it (as checkouts do) in parent steps linear in its length.
TEST(DiffCalculator, TreeMoveCacheWalksADeepChainInLinearSteps) {
  constexpr Counter kDepth = 20000;
  using Item = std::pair<TreeCacheForDiff::Key, TreeHistoryOp>;
  auto op = [](Counter counter, TreeOp::Kind kind, TreeID target, std::optional<TreeID> parent) {
    return Item{{static_cast<Lamport>(counter), 7},
                TreeHistoryOp{std::make_shared<const TreeOp>(TreeOp{kind, target, parent, {0x80}}), counter}};
  };
  const TreeID top(7, 0);
  const TreeID deepest(7, kDepth - 1);
  std::vector<Item> ops;
  // Node 0 hangs under the root and node i under node i - 1, so the deepest has 19999 ancestors.
  for (Counter i = 0; i < kDepth; ++i) {
    ops.push_back(
        op(i, TreeOp::Kind::Create, TreeID(7, i), i ? std::optional(TreeID(7, i - 1)) : std::nullopt));
  }
  ops.push_back(op(kDepth, TreeOp::Kind::Delete, top, std::nullopt));
  // Kept out of `ops`, since neither applying nor undoing it is expected to succeed.
  const Item cycle = op(kDepth + 1, TreeOp::Kind::Move, top, deepest);

  TreeCacheForDiff cache;
  // What moving the cache asks about each op, around applying or undoing it.
  auto ask = [&](const Item& item) {
    const TreeOp& o = *item.second.op;
    (void)cache.is_under_deleted(o.kind == TreeOp::Kind::Delete ? TreeParentId::deleted()
                                                                : tree_parent_from_op(o.parent));
    (void)cache.is_under_deleted(cache.node_state(o.target).parent);
  };
  // The second round repeats it all on the same cache, which shows whether undoing left anything
  // outdated behind.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i + 1 < ops.size(); ++i) {
      ask(ops[i]);
      ASSERT_TRUE(cache.apply(ops[i].first, ops[i].second));
    }
    EXPECT_FALSE(cache.is_under_deleted(TreeParentId::of_node(deepest)));
    EXPECT_TRUE(cache.is_ancestor_of(top, TreeParentId::of_node(deepest)));
    EXPECT_FALSE(cache.is_ancestor_of(deepest, TreeParentId::of_node(top)));
    ask(ops.back());
    ASSERT_TRUE(cache.apply(ops.back().first, ops.back().second));
    EXPECT_TRUE(cache.is_under_deleted(TreeParentId::of_node(deepest)));
    // The top may not go under its own descendant.
    EXPECT_FALSE(cache.apply(cycle.first, cycle.second));
    // Undoing an op that had no effect has none either: it returns false and the delete stays in
    // force.
    EXPECT_FALSE(cache.retreat(cycle.first, cycle.second));
    EXPECT_TRUE(cache.is_under_deleted(TreeParentId::of_node(deepest)));
    // Undone from the newest back, so that each node is a leaf when its creation goes.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      ask(*it);
      ASSERT_TRUE(cache.retreat(it->first, it->second));
      ask(*it);
      // Once the delete is undone the deepest node must count as alive again at once, so a
      // remembered answer may not outlive the top's move.
      if (it == ops.rbegin()) EXPECT_FALSE(cache.is_under_deleted(TreeParentId::of_node(deepest)));
    }
    EXPECT_EQ(cache.node_state(deepest).parent, TreeParentId::unexist());
  }
  // The bound is 40 x 20000 = 800,000 steps at the end of both rounds. Walking to the root for
  // each question would take about 200 million for one pass over the chain (20000 x 20000 / 2).
  EXPECT_LE(cache.parent_steps(), uint64_t{40} * kDepth);
}

// Checks that a state moved to a version by a diff equals the state replayed up to it.
void expect_same(States& got, States& want, const Roots& roots) {
  for (ContainerIdx idx : roots.all()) {
    EXPECT_EQ(debug_string(got.value(idx)), debug_string(want.value(idx))) << idx.raw();
  }
}

TEST(DiffCalculator, RandomPeersConvergeAndCheckoutsMatchReplays) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    SharedArena arena;
    Roots roots(arena);
    std::vector<std::unique_ptr<Peer>> peers;
    for (PeerID id : {11, 22, 33}) peers.push_back(std::make_unique<Peer>(id, arena, roots));

    std::vector<Frontiers> versions;
    for (int step = 0; step < 120; ++step) {
      Peer& p = *peers[rng() % peers.size()];
      if (rng() % 4 == 0) {
        Peer& from = *peers[rng() % peers.size()];
        if (&from == &p) continue;
        std::vector<Change> changes = missing(from.log(), p.log());
        // Shuffled, so a change can come ahead of those it depends on within the batch.
        std::shuffle(changes.begin(), changes.end(), rng);
        p.import(std::move(changes));
      } else {
        p.edit(rng);
      }
      versions.push_back(p.log().frontiers());
      // An ASSERT inside Peer or States ends only its own function, so the test has to stop
      // itself.
      if (HasFatalFailure()) return;
    }
    // Everyone takes in everything, each in its own order.
    for (auto& p : peers) {
      // p takes from each q directly, so one pass is enough: every change is in the log of its
      // author.
      for (auto& q : peers) {
        if (p == q) continue;
        std::vector<Change> changes = missing(q->log(), p->log());
        std::shuffle(changes.begin(), changes.end(), rng);
        p->import(std::move(changes));
      }
    }
    OpLog& log = peers[0]->log();
    auto fresh = replay(log, log.vv());
    for (auto& p : peers) {
      ASSERT_EQ(p->log().vv(), log.vv());
      expect_same(p->states(), *fresh, roots);
    }

    // Checking out earlier and concurrent versions and back gives the replayed states.
    auto moving = replay(log, log.vv());
    DiffCalculator keep(DiffCalculator::Retain::Keep);
    VersionVector at = log.vv();
    Frontiers at_f = log.frontiers();
    for (int i = 0; i < 12; ++i) {
      // The last of the twelve rounds returns to the latest version.
      const Frontiers target_f = i == 11 ? log.frontiers() : versions[rng() % versions.size()];
      // `versions` came from all three peers, but each resolves in this log, as peers[0] has
      // imported everything by now.
      const VersionVector target = *log.dag().frontiers_to_vv(target_f);
      moving->apply(keep.calc_diff_internal(log, at, at_f, target, target_f).first);
      auto want = replay(log, target);
      expect_same(*moving, *want, roots);
      // The next diff must start from the version `moving` has just reached.
      at = target;
      at_f = target_f;
    }
  }
}

}  // namespace diffcalc_test
}  // namespace yerl
