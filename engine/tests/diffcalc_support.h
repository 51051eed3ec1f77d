// Peers for the diff calculation tests: each keeps an op log and the states of five root
// containers (list, text, map, counter, tree), makes random changes at its latest version and
// imports the changes of others, moving its states only by applying calculated diffs. All peers
// share one arena, so values and text that ops refer to read the same everywhere.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/diffcalc/diff_calculator.h"
#include "engine/list/list_state.h"
#include "engine/list/movable_list_state.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"
#include "engine/state/counter_state.h"
#include "engine/state/map_state.h"
#include "engine/text/richtext_container.h"
#include "engine/tree/tree_state.h"

namespace diffcalctest {

using namespace yerl;

// Peers that share an arena and a Roots mean the same container by the same index. An index
// belongs to the arena it was registered in.
struct Roots {
  ContainerIdx list, text, map, counter, tree, movable;
  explicit Roots(const SharedArena& a)
      : list(a.register_container(ContainerID::new_root("l", ContainerType::List))),
        text(a.register_container(ContainerID::new_root("t", ContainerType::Text))),
        map(a.register_container(ContainerID::new_root("m", ContainerType::Map))),
        counter(a.register_container(ContainerID::new_root("c", ContainerType::Counter))),
        tree(a.register_container(ContainerID::new_root("r", ContainerType::Tree))),
        movable(a.register_container(ContainerID::new_root("v", ContainerType::MovableList))) {}
  std::vector<ContainerIdx> all() const { return {list, text, map, counter, tree, movable}; }
};

// Container states moved only by diffs.
class States {
 public:
  explicit States(SharedArena arena) : arena_(std::move(arena)) {}

  // The alternative held by the diff selects the state type, and std::get throws if the state made
  // for that index is of another kind. A failed ASSERT returns from this function only, so callers
  // carry on.
  void apply(const std::vector<ContainerDiffResult>& results) {
    for (const ContainerDiffResult& r : results) {
      // A result may name a container without carrying a diff, as when it is only brought in;
      // there is nothing to move then.
      if (!r.diff) continue;
      State& s = state(r.idx);
      if (auto* d = std::get_if<ListRawDiff>(&*r.diff)) {
        ListState& l = std::get<ListState>(s);
        ASSERT_TRUE(l.validate_diff(*d));
        l.apply_diff(*d, arena_);
      } else if (auto* t = std::get_if<TextDeltaRope>(&*r.diff)) {
        std::get<RichtextContainerState>(s).apply_diff(*t);
      } else if (auto* m = std::get_if<MapDiff>(&*r.diff)) {
        std::get<MapState>(s).apply_diff_and_convert(*m, arena_.get_container_id(r.idx), r.mode);
      } else if (auto* tr = std::get_if<TreeDelta>(&*r.diff)) {
        ASSERT_TRUE(std::get<TreeState>(s).apply_diff(*tr, r.mode));
      } else if (auto* ml = std::get_if<MovableListInnerDelta>(&*r.diff)) {
        std::get<MovableListState>(s).apply_diff_and_convert(*ml, r.mode, &arena_);
      } else if (auto* c = std::get_if<double>(&*r.diff)) {
        // A counter diff is a difference to add, not the new total, so applying one twice would
        // count it twice.
        std::get<CounterState>(s).add(*c);
      }
    }
  }

  // Not const, because asking for a container that no diff has touched creates its empty state
  // first.
  YerlValue value(ContainerIdx idx) {
    return std::visit([](auto& s) { return get(s); }, state(idx));
  }
  size_t list_len(ContainerIdx idx) { return std::get<ListState>(state(idx)).len(); }
  const ListState& list(ContainerIdx idx) { return std::get<ListState>(state(idx)); }
  TreeState& tree(ContainerIdx idx) { return std::get<TreeState>(state(idx)); }
  MovableListState& movable(ContainerIdx idx) { return std::get<MovableListState>(state(idx)); }

 private:
  using State =
      std::variant<ListState, RichtextContainerState, MapState, TreeState, CounterState, MovableListState>;
  static YerlValue get(const ListState& s) { return s.get_value(); }
  static YerlValue get(const RichtextContainerState& s) { return s.get_value(); }
  static YerlValue get(const MapState& s) { return s.get_value(); }
  static YerlValue get(const TreeState& s) { return s.get_value(); }
  static YerlValue get(const CounterState& s) { return YerlValue::f64(s.value()); }
  static YerlValue get(const MovableListState& s) { return s.get_value(); }

  // Creates the state on first use, by the type the index reports; a type not listed becomes a
  // map. The returned reference stays valid through later insertions, since unordered_map does not
  // move its elements when it rehashes.
  State& state(ContainerIdx idx) {
    auto it = states_.find(idx);
    if (it != states_.end()) return it->second;
    const ContainerType type = idx.get_type();
    if (type == ContainerType::List) return states_.emplace(idx, ListState(idx)).first->second;
    if (type == ContainerType::Text) return states_.emplace(idx, RichtextContainerState(idx)).first->second;
    if (type == ContainerType::Tree) return states_.emplace(idx, TreeState(idx, 0)).first->second;
    if (type == ContainerType::Counter) return states_.emplace(idx, CounterState(idx)).first->second;
    if (type == ContainerType::MovableList) return states_.emplace(idx, MovableListState(idx)).first->second;
    return states_.emplace(idx, MapState(idx)).first->second;
  }

  SharedArena arena_;
  std::unordered_map<ContainerIdx, State> states_;
};

// The states of a version computed from scratch.
inline std::unique_ptr<States> replay(const OpLog& log, const VersionVector& vv) {
  auto s = std::make_unique<States>(log.arena());
  // This calculator is given no shared HistoryCache, unlike those of Peer, so the result can serve
  // as a reference for theirs.
  DiffCalculator calc(DiffCalculator::Retain::Once);
  s->apply(
      calc.calc_diff_internal(log, VersionVector(), Frontiers(), vv, log.dag().vv_to_frontiers(vv)).first);
  return s;
}

// One simulated participant. Outside edit() and import(), states_ stands at log_'s latest version,
// because both methods record the version before they touch the log and then apply the diff from
// there to the new one. make_op() relies on this for its positions.
class Peer {
 public:
  Peer(PeerID id, const SharedArena& arena, const Roots& roots)
      : id_(id),
        roots_(roots),
        log_(arena),
        states_(arena),
        history_(std::make_shared<HistoryCache>()),
        local_(DiffCalculator::Retain::Keep, history_) {}

  OpLog& log() { return log_; }
  States& states() { return states_; }

  // One change of one or two ops on distinct containers, made at the latest version.
  Change edit(std::mt19937& rng) {
    Change c;
    // The version vector holds the end of the peer's counters, which is the next free one: after
    // ops 0 to 4 it is 5.
    c.id = ID(id_, log_.vv().get(id_));
    c.deps = log_.frontiers();
    c.lamport = log_.dag().frontiers_to_next_lamport(c.deps);
    // The second op goes two kinds further, such as 5 and then 1. The kinds must differ, as
    // make_op() reads states_, which does not yet contain the first op; two ops on one list could
    // use outdated positions.
    const int first = int(rng() % 6);
    const int n = 1 + int(rng() % 2);
    Counter counter = c.id.counter;
    for (int i = 0; i < n; ++i) {
      if (auto op = make_op((first + i * 2) % 6, counter, rng)) {
        // An op takes one counter for each atom: after inserting three values at counter 7 the
        // next op starts at 10.
        counter += static_cast<Counter>(op->atom_len());
        c.ops.push_back(std::move(*op));
      }
    }
    if (c.ops.empty()) c.ops.emplace_back(InnerContent(CounterIncrement{1}), counter, roots_.counter);
    const VersionVector old_vv = log_.vv();
    const Frontiers old_f = log_.frontiers();
    log_.insert_new_change(c, false);
    // Local changes go through the long-lived Keep calculator. It does not see what import() did
    // in between, so it must cope with starting from a version it did not reach itself.
    states_.apply(local_.calc_diff_internal(log_, old_vv, old_f, log_.vv(), log_.frontiers()).first);
    return c;
  }

  // Imports changes in the given order through a one-shot calculator, as imports do.
  void import(std::vector<Change> changes) {
    const VersionVector old_vv = log_.vv();
    const Frontiers old_f = log_.frontiers();
    // On failure this returns before states_ moves; the caller has to look at HasFatalFailure() to
    // stop.
    ASSERT_TRUE(log_.import_changes(std::move(changes)));
    DiffCalculator once(DiffCalculator::Retain::Once, history_);
    states_.apply(once.calc_diff_internal(log_, old_vv, old_f, log_.vv(), log_.frontiers()).first);
  }

 private:
  // Builds a random op of one kind that fits the version states_ stands at; kind 4, the tree, is
  // the default branch. `counter` must be the one the op gets in its change, since new child
  // containers and tree nodes take their ID from it.
  std::optional<Op> make_op(int kind, Counter counter, std::mt19937& rng) {
    const SharedArena& arena = log_.arena();
    switch (kind) {
      case 0: {  // list
        const size_t len = states_.list_len(roots_.list);
        if (len > 0 && rng() % 3 == 0) {
          const uint32_t pos = uint32_t(rng() % len);
          const int64_t n = 1 + int64_t(rng() % std::min<size_t>(3, len - pos));
          const ID first = states_.list(roots_.list).get(pos)->id.id();
          // One stretch, written forwards or backwards: for pos 4 and n 3, {4, 3} and {6, -3} both
          // cover 4 to 6. `first` is the leftmost element's ID in either case.
          const DeleteSpan span = rng() % 2 ? DeleteSpan{pos, n} : DeleteSpan{pos + n - 1, -n};
          return Op(InnerContent(ListDelete{DeleteSpanWithId{first, span}}), counter, roots_.list);
        }
        std::vector<YerlValue> values;
        for (uint32_t i = 0, k = 1 + rng() % 3; i < k; ++i)
          values.push_back(YerlValue::i64(int64_t(rng() % 100)));
        const auto [start, end] = arena.alloc_values(values);
        return Op(InnerContent(ListInsert{SliceRange{start, end}, uint32_t(rng() % (len + 1))}), counter,
                  roots_.list);
      }
      case 1: {  // text
        // Only the letters a to z are inserted, so the byte size equals the number of characters
        // that positions count.
        const size_t len = states_.value(roots_.text).as_string()->size();
        if (len > 0 && rng() % 3 == 0) {
          const uint32_t pos = uint32_t(rng() % len);
          const int64_t n = 1 + int64_t(rng() % std::min<size_t>(3, len - pos));
          const DeleteSpan span = rng() % 2 ? DeleteSpan{pos, n} : DeleteSpan{pos + n - 1, -n};
          return Op(InnerContent(ListDelete{DeleteSpanWithId{ID(id_, 0), span}}), counter, roots_.text);
        }
        std::string s;
        for (uint32_t i = 0, k = 1 + rng() % 3; i < k; ++i) s += char('a' + rng() % 26);
        const ArenaText t = arena.alloc_str_with_slice(s);
        return Op(InnerContent(TextInsert{t.slice, t.unicode_start, t.unicode_end - t.unicode_start,
                                          uint32_t(rng() % (len + 1))}),
                  counter, roots_.text);
      }
      case 2: {  // map
        const std::string key(1, char('a' + rng() % 3));
        std::optional<YerlValue> v;
        if (rng() % 4 == 0) {
          v.reset();
        } else if (rng() % 5 == 0) {
          v = YerlValue::container(ContainerID::new_normal(ID(id_, counter), ContainerType::Map));
        } else {
          v = YerlValue::i64(int64_t(rng() % 10));
        }
        return Op(InnerContent(MapSet{InternalString(key), v}), counter, roots_.map);
      }
      case 3:  // counter
        // Cast to int before subtracting, as an unsigned 0 - 3 would wrap. Whole numbers from -3
        // to 3 add up exactly in a double, so the order of summing cannot make peers differ.
        return Op(InnerContent(CounterIncrement{double(int(rng() % 7) - 3)}), counter, roots_.counter);
      case 5: {  // movable list, by op index (positions whose element moved away count too)
        MovableListState& ml = states_.movable(roots_.movable);
        const size_t len = ml.len(), op_len = ml.op_len();
        // 0 deletes, 1 sets, 2 moves, 3 and 4 insert. A move needs a second position to go to;
        // with op_len 1 it falls through to the insert, as does an empty list.
        const uint32_t roll = rng() % 5;
        if (len > 0 && roll <= 2) {
          const size_t user = rng() % len;
          // The element is chosen among the visible ones, then turned into the op index that ops
          // are written in; the two can differ once an element has moved away.
          const size_t at = ml.user_to_op_index(user);
          const IdLp elem = *ml.item(*ml.leaf_at(user, true))->pointed_by;
          if (roll == 0) {
            const DeleteSpan span = rng() % 2 ? DeleteSpan{int64_t(at), 1} : DeleteSpan{int64_t(at), -1};
            return Op(InnerContent(ListDelete{DeleteSpanWithId{ID(id_, 0), span}}), counter, roots_.movable);
          }
          if (roll == 1) {
            return Op(InnerContent(ListSet{elem, YerlValue::i64(int64_t(rng() % 100))}), counter,
                      roots_.movable);
          }
          if (op_len > 1) {
            return Op(InnerContent(ListMove{uint32_t(at), elem, uint32_t(rng() % op_len)}), counter,
                      roots_.movable);
          }
        }
        std::vector<YerlValue> values;
        for (uint32_t i = 0, k = 1 + rng() % 2; i < k; ++i)
          values.push_back(YerlValue::i64(int64_t(rng() % 100)));
        const auto [start, end] = arena.alloc_values(values);
        return Op(InnerContent(ListInsert{SliceRange{start, end}, uint32_t(rng() % (op_len + 1))}), counter,
                  roots_.movable);
      }
      default: {  // tree
        TreeState& tree = states_.tree(roots_.tree);
        std::vector<TreeID> alive;
        for (TreeID n : tree.nodes()) {
          if (!tree.is_node_deleted(n)) alive.push_back(n);
        }
        // Sorted so that one seed picks the same nodes whatever order nodes() yields.
        std::sort(alive.begin(), alive.end());
        TreeOp op;
        const uint32_t roll = rng() % 4;
        if (alive.empty() || roll == 0) {
          op.kind = TreeOp::Kind::Create;
          op.target = TreeID(id_, counter);
        } else if (roll == 3) {
          op.kind = TreeOp::Kind::Delete;
          op.target = alive[rng() % alive.size()];
          return Op(InnerContent(op), counter, roots_.tree);
        } else {
          op.kind = TreeOp::Kind::Move;
          op.target = alive[rng() % alive.size()];
        }
        if (!alive.empty() && rng() % 2) {
          const TreeID parent = alive[rng() % alive.size()];
          // A parent that is the node itself or its descendant is dropped in favour of the root,
          // so no peer makes a cycle by its own edit. Cycles can still arise when concurrent moves
          // meet.
          if (parent != op.target && !tree.is_ancestor_of(op.target, TreeParentId::of_node(parent)))
            op.parent = parent;
        }
        op.position = {uint8_t(1 + rng() % 200), uint8_t(rng() % 256), 0x80};
        return Op(InnerContent(op), counter, roots_.tree);
      }
    }
  }

  PeerID id_;
  Roots roots_;
  OpLog log_;
  States states_;
  // Declared before local_, because members are initialised in this order and local_ is given the
  // pointer.
  std::shared_ptr<HistoryCache> history_;
  DiffCalculator local_;
};

// Every change `from` holds that `to` lacks.
inline std::vector<Change> missing(OpLog& from, const OpLog& to) {
  std::vector<Change> out;
  from.change_store().visit_all_changes([&](const Change& c) { collect_unknown(to.vv(), c, out); });
  return out;
}

}  // namespace diffcalctest
