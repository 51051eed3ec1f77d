#include "engine/diffcalc/movable_list_diff_calculator.h"

#include <algorithm>
#include <cstdint>

#include "engine/dag/version_ops.h"
#include "engine/diffcalc/list_diff_calculator.h"
#include "engine/diffcalc/replay.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"

namespace yerl {

namespace {

// Sorts (element, place) pairs by element, then place. The lamports of the elements one diff
// touches mostly fill a range not much wider than their count, so they are sorted by counting
// in two passes over the array; a comparison sort of tens of thousands cost more than resolving
// the elements it put in order.
void sort_touched_elements(std::vector<std::pair<IdLp, uint32_t>>& v) {
  if (v.size() < 64) {
    std::sort(v.begin(), v.end());
    return;
  }
  Lamport lo = v[0].first.lamport, hi = lo;
  for (const auto& [e, place] : v) {
    lo = std::min(lo, e.lamport);
    hi = std::max(hi, e.lamport);
  }
  const uint64_t range = uint64_t{hi} - lo + 1;
  if (range > 4 * uint64_t{v.size()} + 1024) {
    std::sort(v.begin(), v.end());
    return;
  }
  std::vector<uint32_t> start(range + 1, 0);
  for (const auto& [e, place] : v) ++start[e.lamport - lo + 1];
  for (size_t i = 1; i <= range; ++i) start[i] += start[i - 1];
  std::vector<std::pair<IdLp, uint32_t>> out(v.size());
  for (const auto& x : v) out[start[x.first.lamport - lo]++] = x;
  // Equal lamports: the same element again, or concurrent ones of other peers; few at a time.
  for (size_t i = 0; i < out.size();) {
    size_t j = i + 1;
    while (j < out.size() && out[j].first.lamport == out[i].first.lamport) ++j;
    if (j - i > 1)
      std::sort(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  v.swap(out);
}

}  // namespace

void MovableListDiffCalculator::apply_op(const Op& op, PeerID peer, Lamport lamport) {
  if (!op.content.is_list()) YERL_INTERNAL_ERROR("a movable-list calculator was fed an op of another kind");
  const InnerListOp& list = op.content.list();
  if (list.is<ListInsert>()) {
    const ListInsert& ins = list.get<ListInsert>();
    for (uint32_t k = 0; k < ins.slice.atom_len(); ++k) touched_.push_back(IdLp(peer, lamport + k));
    ListDiffCalculator::apply_op_to_tracker(tracker_, op, peer, lamport);
  } else if (list.is<ListDelete>()) {
    apply_delete_to_tracker(tracker_, op, peer);
  } else if (list.is<ListMove>()) {
    const ListMove& mv = list.get<ListMove>();
    move_targets_.insert_or_assign(IdLp(peer, lamport), mv.elem_id);
    touched_.push_back(mv.elem_id);
    tracker_.move(IdFull(peer, op.counter, lamport), mv.from, mv.to);
  } else if (list.is<ListSet>()) {
    touched_.push_back(list.get<ListSet>().elem_id);
  } else {
    YERL_INTERNAL_ERROR("a movable-list calculator was fed an op that movable lists do not have");
  }
}

void MovableListDiffCalculator::start_tracking(const OpLog& oplog, const VersionVector& base,
                                               const ShallowRoot* root) {
  touched_.clear();
  if (root && !rooted_) {
    rooted_ = true;
    // Every position at the root, dead ones too: ops count them.
    const ContainerState* state = root->state(idx_);
    if (const MovableListState* list = state ? state->as_movable_list() : nullptr) {
      for (size_t i = 0; i < list->op_len(); ++i) {
        auto leaf = list->leaf_at(i, false);
        const MovableListItem* item = leaf ? list->item(*leaf) : nullptr;
        if (!item) continue;
        tracker_.seed(item->id, TrackerContent{TrackerContent::Kind::Root, uint32_t(root_elements_.size())},
                      1);
        root_elements_.push_back(item->pointed_by);
      }
    }
    tracker_.end_seed(root->vv());
    complete_.merge(root->vv());
  }
  if (!vv_le(base, complete_)) {
    replay_ops_since(idx_, oplog, complete_, base,
                     [&](const Op& op, PeerID peer, Lamport lamport, const VersionVector& v) {
                       tracker_.checkout(v, false);
                       apply_op(op, peer, lamport);
                     });
    complete_.merge(base);
    touched_.clear();
  }
  tracker_.checkout(base, false);
}

void MovableListDiffCalculator::apply_change(const RichOp& op, const VersionVector* before) {
  if (before) tracker_.checkout(*before, false);
  apply_op(op.sliced_op(), op.peer, op.id_full().lamport);
}

MovableListInnerDelta MovableListDiffCalculator::calculate_diff(const OpLog& oplog,
                                                                const HistoryCache& history,
                                                                const DiffCalcVersionInfo& info,
                                                                const ChildCallback& child) {
  complete_.merge(info.from_vv);
  complete_.merge(info.to_vv);
  MovableListInnerDelta out;
  // Every element touched, each once, in id order, with the place of the position the diff
  // inserts for it (none: kNoPlace); repeats keep their first place.
  constexpr uint32_t kNoPlace = UINT32_MAX;
  const std::vector<TrackerDiffItem> items = tracker_.diff(info.from_vv, info.to_vv);
  size_t inserted = 0;
  for (const TrackerDiffItem& item : items) {
    if (item.kind == TrackerDiffItem::Kind::Insert) inserted += item.len;
  }
  std::vector<std::pair<IdLp, uint32_t>> elements;
  elements.reserve(touched_.size() + inserted);
  for (IdLp e : touched_) elements.emplace_back(e, kNoPlace);
  touched_ = std::vector<IdLp>();
  uint32_t place = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const TrackerDiffItem& item = items[i];
    using ListItem = MovableListInnerDelta::ListItem;
    if (item.kind != TrackerDiffItem::Kind::Insert) {
      ListItem li;
      li.kind = item.kind == TrackerDiffItem::Kind::Retain ? ListItem::Kind::Retain : ListItem::Kind::Delete;
      li.len = item.len;
      out.list.push_back(std::move(li));
      continue;
    }
    // Inserts in a row become one item, its ids written in place and sized once for the whole
    // row: a list per tracker item, copied over and freed, scattered the heap.
    if (out.list.empty() || out.list.back().kind != ListItem::Kind::Insert) {
      ListItem li;
      li.kind = ListItem::Kind::Insert;
      size_t row = 0;
      for (size_t j = i; j < items.size() && items[j].kind == item.kind; ++j) row += items[j].len;
      li.ids.reserve(row);
      out.list.push_back(std::move(li));
    }
    std::vector<IdFull>& ids = out.list.back().ids;
    for (uint32_t k = 0; k < item.len; ++k, ++place) {
      const IdFull id(item.id.peer, item.id.counter + static_cast<Counter>(k), item.id.lamport + k);
      ids.push_back(id);
      if (item.content.kind == TrackerContent::Kind::MoveAnchor) {
        if (const IdLp* t = move_targets_.find(id.idlp())) elements.emplace_back(*t, place);
      } else if (item.content.kind == TrackerContent::Kind::Root) {
        if (const auto& e = root_elements_.at(item.content.index + k)) elements.emplace_back(*e, place);
      } else {
        elements.emplace_back(id.idlp(), place);
      }
    }
  }
  sort_touched_elements(elements);
  // The entries are laid out as the state reads them: the elements placed first, in the order of
  // their positions, then the others in id order. They are resolved in id order, which reads the
  // change store forward, and each is written to its slot: the state then reads the whole array
  // forward where it read one entry at random per position.
  std::vector<uint32_t> by_place(place, kNoPlace);  // place -> the element's rank in id order
  size_t distinct = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0 && elements[i - 1].first == elements[i].first) continue;
    if (elements[i].second != kNoPlace) by_place[elements[i].second] = static_cast<uint32_t>(distinct);
    ++distinct;
  }
  std::vector<uint32_t> slot(distinct, kNoPlace);  // rank in id order -> entry
  std::vector<uint32_t> place_of_slot;             // for the placed entries
  for (uint32_t p = 0; p < place; ++p) {
    if (by_place[p] == kNoPlace) continue;
    slot[by_place[p]] = static_cast<uint32_t>(place_of_slot.size());
    place_of_slot.push_back(p);
  }
  by_place = std::vector<uint32_t>();
  const size_t placed = place_of_slot.size();
  for (size_t k = 0, next = placed; k < distinct; ++k) {
    if (slot[k] == kNoPlace) slot[k] = static_cast<uint32_t>(next++);
  }
  std::vector<MovableListInnerDelta::Elements::Entry> entries(distinct);
  // The entries resolved, in id order, each with its id: taken as it is resolved, where reading
  // the ids back off the entries read one entry at random each.
  std::vector<MovableListInnerDelta::Elements::Id> by_id;
  by_id.reserve(distinct);
  std::vector<bool> resolved(distinct, false);
  HistoryCache::InsertLookup last;
  constexpr size_t kAhead = 8, kSlotAhead = 16;
  for (size_t i = 0, k = 0; i < elements.size(); ++i) {
    if (i + kAhead < elements.size()) history.prefetch_element(idx_, elements[i + kAhead].first);
    const IdLp e = elements[i].first;
    if (i > 0 && elements[i - 1].first == e) continue;
    const uint32_t at_slot = slot[k];
    // The slot some elements on: an entry spans two or three cache lines, all of them.
    if (k + kSlotAhead < distinct) {
      const char* ahead = reinterpret_cast<const char*>(&entries[slot[k + kSlotAhead]]);
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(ahead + 64, 1);
      __builtin_prefetch(ahead + sizeof(entries[0]) - 1, 1);
    }
    ++k;
    auto at = history.element_at(oplog, idx_, e, info.to_vv, &last);
    if (!at) continue;
    if (const ContainerID* c = at->value.as_container()) child(*c);
    MovableListInnerDelta::ElementDelta& d = entries[at_slot].second;
    entries[at_slot].first = e;
    d.pos = at->pos;
    d.value_id = at->value_id;
    d.value = std::move(at->value);
    d.value_updated = true;
    by_id.push_back({e.peer, e.lamport, at_slot});
    resolved[at_slot] = true;
  }
  if (by_id.size() == distinct) {
    for (uint32_t s = 0; s < placed; ++s) out.placements.push_back({s, place_of_slot[s]});
  } else {
    // Elements the target lacks leave holes: the entries close up over them.
    std::vector<uint32_t> moved_to(distinct, kNoPlace);
    uint32_t kept = 0;
    for (uint32_t s = 0; s < distinct; ++s) {
      if (!resolved[s]) continue;
      moved_to[s] = kept;
      if (s < placed) out.placements.push_back({kept, place_of_slot[s]});
      if (kept != s) entries[kept] = std::move(entries[s]);
      ++kept;
    }
    entries.resize(kept);
    for (auto& id : by_id) id.index = moved_to[id.index];
  }
  out.elements.assign(std::move(entries), std::move(by_id));
  return out;
}

}  // namespace yerl
