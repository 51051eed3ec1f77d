/*
 * Indexes the map, tree and movable-list ops of the log by container and (lamport, peer) stamp,
 * and answers what a key or element held at a given version. catch_up passes the changes not yet
 * covered to record, which files their ops; the lookups walk a key's or element's ops from the
 * newest stamp down and stop at the first one the version includes. With no such op they fall back
 * on the root states. set_root comes before the first catch_up, because its seeded tree ops
 * overwrite entries with the same stamp.
 */
#include "engine/diffcalc/history_cache.h"

#include <algorithm>

#include "engine/dag/version_ops.h"
#include "engine/list/movable_list_state.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"
#include "engine/tree/tree_state.h"

namespace yerl {

void HistoryCache::set_root(std::shared_ptr<const ShallowRoot> root) {
  root_ = std::move(root);
  if (!root_) return;
  // Each node at the root becomes one op placing it where it is, stamped with its last move, so
  // that the tree diff replays the ops after the root on top of it. The ops of the log recorded
  // later replace one with the same stamp.
  for (const auto& [idx, state] : root_->states()) {
    const TreeState* tree = state.as_tree();
    // Only trees are turned into ops here; map and movable-list states stay in root_ and are read
    // at lookup time.
    if (!tree) continue;
    TreeOpGroup& group = trees_[idx];
    // Nodes under the deleted parent are seeded too, so the group also knows the nodes that were
    // already deleted at the root.
    for (const TreeParentId& under : {TreeParentId::root(), TreeParentId::deleted()}) {
      for (const TreeNode& listed : tree->bfs_nodes_under(under)) {
        const TreeStateNode* node = tree->node(listed.id);
        if (!node) continue;
        auto op = std::make_shared<TreeOp>();
        op->target = listed.id;
        // A node without a position has no place among siblings to restore, so it is seeded as a
        // delete.
        if (node->position) {
          op->kind = TreeOp::Kind::Create;
          op->parent = tree_parent_to_op(node->parent);
          op->position = node->position->bytes();
        } else {
          op->kind = TreeOp::Kind::Delete;
        }
        group.insert_or_assign({node->last_move_op.lamport, node->last_move_op.peer},
                               TreeHistoryOp{std::move(op), node->last_move_op.counter});
      }
    }
  }
}

// Null covers four cases alike: no root, no state for the container, a state of another kind, and
// an element the list lacks.
const MovableListElement* HistoryCache::root_element(ContainerIdx idx, IdLp elem) const {
  if (!root_) return nullptr;
  const ContainerState* state = root_->state(idx);
  const MovableListState* list = state ? state->as_movable_list() : nullptr;
  return list ? list->element(elem) : nullptr;
}

void HistoryCache::record(const Change& change) {
  for (const Op& op : change.ops) {
    if (op.container.get_type() == ContainerType::Tree && op.content.is_tree()) {
      // Lamports run in step with counters inside a change: one starting at counter 10 and lamport
      // 50 gives its op at counter 13 the lamport 53.
      const Lamport lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
      // Assignment rather than try_emplace lets the op from the log take the place of a seeded one
      // under the same stamp.
      trees_[op.container][{lamport, change.id.peer}] =
          TreeHistoryOp{std::get<std::shared_ptr<const TreeOp>>(op.content.variant()), op.counter};
      continue;
    }
    if (op.container.get_type() == ContainerType::MovableList && op.content.is_list()) {
      const Lamport lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
      const InnerListOp& list = op.content.list();
      if (list.is<ListMove>()) {
        // Moves and sets are filed apart because an element's place and its value are decided
        // independently, each by its own newest op.
        elements_[op.container]
            .try_emplace(list.get<ListMove>().elem_id, ElementHistory{})
            .first->moves.try_emplace({lamport, change.id.peer}, op.counter);
      } else if (list.is<ListSet>()) {
        elements_[op.container]
            .try_emplace(list.get<ListSet>().elem_id, ElementHistory{})
            .first->sets.try_emplace({lamport, change.id.peer},
                                     ElementSet{op.counter, list.get<ListSet>().value});
      }
      continue;
    }
    if (op.container.get_type() != ContainerType::Map || !op.content.is_map()) continue;
    // The size is read before the insertion, so a new key gets the next free number and a known
    // key keeps its own. The register is shared by all maps, which is why the entry key also holds
    // the container.
    const auto [it, fresh] = keys_.try_emplace(op.content.map().key, static_cast<uint32_t>(keys_.size()));
    const Lamport lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
    // The first record of an equal write stays.
    entries_.try_emplace(Key{op.container.raw(), it->second, lamport, change.id.peer}, op.counter);
  }
}

void HistoryCache::catch_up(const OpLog& oplog) {
  if (covered_ == oplog.vv()) return;
  // A trimmed history keeps nothing below its start, and the change store finds nothing for a
  // span that begins there.
  const ImVersionVector& kept_from = oplog.dag().shallow_since_vv();
  for (IdSpan span : vv_sub_spans(oplog.vv(), covered_)) {
    // With history kept from counter 30, a span of 0 to 50 shrinks to 30 to 50; one that ends at
    // or before 30 becomes empty and is skipped below.
    span.counter.start = std::max(span.counter.start, kept_from.get(span.peer));
    if (span.counter.start >= span.counter.end) continue;
    for (const BlockRange& range : oplog.change_store().iter_changes(span)) {
      for (size_t i = range.begin; i < range.end; ++i) {
        const Change& c = range.block->changes()[i];
        if (c.ctr_end() <= span.counter.start) continue;
        if (c.id.counter >= span.counter.start) {
          record(c);
        } else {
          // The change straddles the start, so only its tail is recorded: for a change at counters
          // 20 to 30 and a start of 25, the slice runs from offset 5 to 10.
          record(c.slice(static_cast<uint32_t>(span.counter.start - c.id.counter), c.atom_len()));
        }
      }
    }
  }
  // Moved forward only after every span is recorded, since the early return above trusts it.
  covered_ = oplog.vv();
}

const TreeOpGroup* HistoryCache::tree_ops(ContainerIdx idx) const {
  auto it = trees_.find(idx);
  return it == trees_.end() ? nullptr : &it->second;
}

namespace {

Counter element_op_counter(Counter c) { return c; }
Counter element_op_counter(const ElementSet& s) { return s.counter; }

// The newest op of `ops` that `version` includes: its stamp and entry.
template <class Ops>
std::optional<std::pair<IdLp, const typename Ops::mapped_type*>> last_included(const Ops& ops,
                                                                               const VersionVector& version) {
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    // Inclusion is tested by counter, as versions count ops per peer, while the walk goes by
    // lamport with the peer breaking ties.
    if (version.includes_id(ID(it->first.second, element_op_counter(it->second))))
      return std::pair{IdLp(it->first.second, it->first.first), &it->second};
  }
  return std::nullopt;
}

}  // namespace

void HistoryCache::prefetch_element(ContainerIdx idx, IdLp elem) const {
  if (auto c = elements_.find(idx); c != elements_.end()) c->second.prefetch(elem);
  // Without an effect of its own, GCC took the call for one without effects and dropped it.
  asm volatile("");
}

std::optional<HistoryCache::ElementAt> HistoryCache::element_at(const OpLog& oplog, ContainerIdx idx,
                                                                IdLp elem, const VersionVector& version,
                                                                InsertLookup* last) const {
  // The change holding the insert serves both the version check and the inserted value. A
  // peer's changes hold disjoint lamport ranges, so the last one found answers when it covers
  // the element.
  const Change* change = nullptr;
  if (last && last->block) {
    const Change& c = last->block->changes()[last->index];
    // The kept change is used only if it is the same peer's and its lamport range, end excluded,
    // holds the element; otherwise the store is searched.
    if (c.id.peer == elem.peer && c.lamport <= elem.lamport && elem.lamport < c.lamport_end()) change = &c;
  }
  if (!change) {
    auto holder = oplog.change_store().get_change_by_lamport_lte(elem.peer, elem.lamport);
    change = holder ? &holder->first->changes()[holder->second] : nullptr;
    // The search returns the last change starting at or before the lamport, which may end before
    // it; the element then has no insert in the log.
    if (change && elem.lamport >= change->lamport_end()) change = nullptr;
    if (change && last) *last = InsertLookup{std::move(holder->first), holder->second};
  }
  std::optional<ID> insert;
  // The offset in lamports equals the offset in counters: with a change at counter 100 and lamport
  // 240, an element of lamport 243 was inserted at counter 103.
  if (change)
    insert = ID(elem.peer, change->id.counter + static_cast<Counter>(elem.lamport - change->lamport));
  const MovableListElement* at_root = insert ? nullptr : root_element(idx, elem);
  // A root element needs no version check; an insert found in the log must be included, or the
  // element does not exist yet at this version.
  if (!at_root && (!insert || !version.includes_id(*insert))) return std::nullopt;

  const ElementHistory* history = nullptr;
  if (auto c = elements_.find(idx); c != elements_.end()) history = c->second.find(elem);
  ElementAt out;
  const auto moved = history ? last_included(history->moves, version) : std::nullopt;
  // The last included move wins, then the place the root recorded, then the insert itself, whose
  // stamp is the element's id.
  out.pos = moved ? moved->first : at_root ? at_root->pos : elem;

  if (const auto set = history ? last_included(history->sets, version) : std::nullopt) {
    out.value = set->second->value;
    out.value_id = set->first;
    return out;
  }
  if (at_root) {
    out.value = at_root->value;
    // A root element with no value stamp of its own is stamped with its insert.
    out.value_id = at_root->value_id.is_none() ? elem : at_root->value_id;
    return out;
  }
  // Past this point there is no root element, so insert and change are both set. The op holding
  // the insert is the last one starting at or before its counter: with ops at 10, 14 and 20,
  // counter 16 belongs to the one at 14.
  auto op = std::upper_bound(change->ops.begin(), change->ops.end(), insert->counter,
                             [](Counter ctr, const Op& o) { return ctr < o.counter; });
  if (op == change->ops.begin()) return std::nullopt;
  const Op& ins = *std::prev(op);
  if (!ins.content.is_list() || !ins.content.list().is<ListInsert>()) return std::nullopt;
  const SliceRange slice = ins.content.list().get<ListInsert>().slice;
  // One insert op can cover a run of elements, so the value lies as far into the slice as the
  // counter lies into the op.
  auto value = oplog.arena().get_value(slice.start + static_cast<uint32_t>(insert->counter - ins.counter));
  if (!value) return std::nullopt;
  out.value = std::move(*value);
  out.value_id = elem;
  return out;
}

std::optional<MapValue> HistoryCache::value_at(const OpLog& oplog, ContainerIdx idx,
                                               const InternalString& key,
                                               const VersionVector& version) const {
  // A write before a trimmed history's root is in every version of it.
  auto at_root = [&]() -> std::optional<MapValue> {
    if (!root_) return std::nullopt;
    const ContainerState* state = root_->state(idx);
    const MapState* map = state ? state->as_map() : nullptr;
    const MapValue* entry = map ? map->get_entry(key.as_str()) : nullptr;
    if (!entry) return std::nullopt;
    return *entry;
  };
  auto k = keys_.find(key);
  if (k == keys_.end()) return at_root();
  const uint32_t c = idx.raw();
  // The two bounds enclose every stamp of this key in this container, and stepping back from the
  // upper one visits the newest write first.
  auto lo = entries_.lower_bound(Key{c, k->second, 0, 0});
  auto it = entries_.upper_bound(Key{c, k->second, UINT32_MAX, UINT64_MAX});
  while (it != lo) {
    --it;
    const PeerID peer = std::get<3>(it->first);
    const Counter counter = it->second;
    // With writes at lamports 5, 9 and 12 and a version lacking the last, 12 is passed over and 9
    // answers.
    if (!version.includes_id(ID(peer, counter))) continue;
    auto found = oplog.get_op_that_includes(ID(peer, counter));
    // An entry holds only a counter, so its op has to be in the change store; failing here keeps
    // an older value from being returned as the winner.
    if (!found) YERL_INTERNAL_ERROR("a map write of the history cache is missing from the change store");
    const auto& [block, change, op] = *found;
    const Op& write = block->changes()[change].ops[op];
    if (!write.content.is_map()) YERL_INTERNAL_ERROR("a map write of the history cache is not a map set");
    return MapValue{write.content.map().value, std::get<2>(it->first), peer};
  }
  return at_root();
}

}  // namespace yerl
