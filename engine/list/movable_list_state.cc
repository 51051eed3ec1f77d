#include "engine/list/movable_list_state.h"

#include <algorithm>
#include <memory_resource>
#include <unordered_map>
#include <utility>

#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {

namespace {

struct IndexFinder {
  bool by_user;
  uint64_t node_len(const MovableListCache& c) const {
    return static_cast<uint64_t>(by_user ? c.user_len : c.include_dead_len);
  }
  void skip(const MovableListCache&) {}
  std::pair<uint64_t, bool> leaf(const MovableListItem& e, uint64_t left) const {
    const bool found = left == 0 && (!by_user || e.pointed_by.has_value());
    return {found ? 0 : 1, found};
  }
};

IdLp elem_of(IdFull id) {
  (void)id.idlp().compact();  // a lamport of 4294967295 cannot name an element
  return id.idlp();
}

// Placements come in list order and their elements in no order of memory: the diff's entry of
// the element placed `kPlacedAhead` on is loaded, and its slot in the state half as far on, once
// the entry has arrived.
constexpr size_t kPlacedAhead = 16;
template <typename Elements>
void prefetch_placed(const MovableListInnerDelta& diff, const Elements& elements, size_t i) {
  const auto& placements = diff.placements;
  // Both ends of the entry: it spans two or three cache lines, and its change lies past the first.
  if (i + kPlacedAhead < placements.size() && placements[i + kPlacedAhead].element < diff.elements.size()) {
    const auto* entry = &diff.elements.entry(placements[i + kPlacedAhead].element);
    __builtin_prefetch(entry);
    __builtin_prefetch(reinterpret_cast<const char*>(entry + 1) - 1);
  }
  if (i + kPlacedAhead / 2 < placements.size() &&
      placements[i + kPlacedAhead / 2].element < diff.elements.size())
    elements.prefetch(diff.elements.entry(placements[i + kPlacedAhead / 2].element).first);
  // A function that only prefetches is taken for one without effects, and GCC drops the call
  // when it is not inlined first: this keeps it.
  asm volatile("");
}

}  // namespace

std::optional<LeafIndex> MovableListState::leaf_at(size_t index, bool by_user_index) const {
  if (index >= (by_user_index ? len() : op_len())) return std::nullopt;
  IndexFinder finder{by_user_index};
  auto q = list_.query(index, finder);
  if (!q || !q->found) return std::nullopt;
  return q->cursor.leaf;
}

const MovableListElement* MovableListState::element(IdLp id) const { return elements_.find(id); }

const MovableListElement* MovableListState::get(size_t index, bool by_user_index) const {
  if (index >= len()) return nullptr;
  std::optional<LeafIndex> leaf = leaf_at(index, by_user_index);
  if (!leaf) return nullptr;
  const MovableListItem* it = list_.get_elem(*leaf);
  if (!it || !it->pointed_by) return nullptr;
  return element(*it->pointed_by);
}

size_t MovableListState::user_index_of_leaf(LeafIndex leaf) const {
  return static_cast<size_t>(list_.index_of_leaf(leaf).user_len);
}

size_t MovableListState::user_to_op_index(size_t user_index) const {
  if (user_index == len()) return op_len();
  std::optional<LeafIndex> leaf = leaf_at(user_index, true);
  if (!leaf) internal_error("assertion failed: user index below the length");
  const size_t op = static_cast<size_t>(list_.index_of_leaf(*leaf).include_dead_len);
  if (op < user_index) internal_error("assertion failed: op_index >= user_index");
  return op;
}

size_t MovableListState::op_index_to_user_index(size_t op_index) const {
  if (op_index == op_len()) return len();
  if (op_index > op_len()) internal_error("assertion failed: op index within the list");
  return user_index_of_leaf(*leaf_at(op_index, false));
}

std::vector<YerlValue> MovableListState::collect_values(size_t start, size_t end) const {
  std::vector<YerlValue> out;
  if (end <= start) return out;
  out.reserve(end - start);
  for (size_t i = start; i < end; ++i) {
    const MovableListElement* e = get(i, true);
    if (!e) internal_error("assertion failed: a visible position has its element");
    out.push_back(e->value);
  }
  return out;
}

YerlValue MovableListState::get_value() const {
  std::vector<YerlValue> out;
  out.reserve(len());
  auto walk = [&](auto& self, Index node) -> void {
    const auto& children = list_.get_node(node)->children;
    for (size_t i = 0; i < children.size(); ++i) {
      const auto child = children[i];
      if (child.cache.user_len <= 0) continue;
      if (!child.arena.is_leaf()) {
        self(self, child.arena.index);
        continue;
      }
      const MovableListItem* item = list_.get_elem(child.arena.index);
      const MovableListElement* e = item && item->pointed_by ? element(*item->pointed_by) : nullptr;
      if (!e) internal_error("no entry found for key");
      out.push_back(e->value);
    }
  };
  if (!list_.empty()) walk(walk, list_.root());
  return YerlValue::list(std::move(out));
}

std::optional<size_t> MovableListState::get_child_index(const ContainerID& child) const {
  auto c = child_container_elem_.find(child);
  if (c == child_container_elem_.end()) return std::nullopt;
  const MovableListElement* e = element(c->second);
  if (!e) return std::nullopt;
  const ContainerID* held = e->value.as_container();
  if (!held || !(*held == child)) return std::nullopt;
  const LeafIndex* leaf = item_leaf_.find(e->pos);
  if (!leaf) return std::nullopt;
  const MovableListItem* item = list_.get_elem(*leaf);
  if (!item || item->pointed_by != c->second)
    internal_error("assertion failed: the child's position points to it");
  return user_index_of_leaf(*leaf);
}

MovableListState::OpRangeWalk MovableListState::iter_op_range(size_t start, size_t end) const {
  IndexFinder finder{false};
  auto first = list_.query(start, finder);
  auto last = list_.query(end, finder);
  // A start past the slots lands on the last one, after it: there is nothing to walk.
  if (!first || !last || !first->found || start >= end) return OpRangeWalk(list_);
  return OpRangeWalk(list_, first->cursor.leaf, last->cursor);
}

LeafIndex MovableListState::insert_list_item(size_t op_index, IdFull id, std::optional<LeafIndex> after) {
  LeafIndex leaf;
  if (after) {
    leaf = list_.insert_by_path(Cursor{*after, 1}, MovableListItem{std::nullopt, id}).cursor.leaf;
  } else if (list_.empty() || op_index >= op_len()) {
    leaf = list_.push(MovableListItem{std::nullopt, id}).leaf;
  } else {
    IndexFinder finder{false};
    auto q = list_.query(op_index, finder);
    leaf = list_.insert_by_path(q->cursor, MovableListItem{std::nullopt, id}).cursor.leaf;
  }
  item_leaf_.insert_or_assign(id.idlp(), leaf);
  return leaf;
}

std::optional<YerlValue> MovableListState::set_elem_value(IdLp elem, YerlValue value, IdLp value_id) {
  if (const ContainerID* c = value.as_container()) child_container_elem_.insert_or_assign(*c, elem);
  MovableListElement* it = elements_.find(elem);
  if (!it) {
    elements_.try_emplace(elem, MovableListElement{std::move(value), value_id, IdLp::none()});
    return std::nullopt;
  }
  if (const ContainerID* old = it->value.as_container(); old && !(it->value == value)) {
    child_container_elem_.erase(*old);
  }
  YerlValue prev = std::exchange(it->value, std::move(value));
  it->value_id = value_id;
  return prev;
}

MovableListState::PosChange MovableListState::set_elem_pos(IdLp elem, IdLp pos, bool remove_old,
                                                           std::optional<LeafIndex> at) {
  PosChange out;
  std::optional<IdLp> old;
  MovableListElement* it = elements_.find(elem);
  if (!it) {
    elements_.try_emplace(elem, MovableListElement{YerlValue(), IdLp::none(), pos});
  } else {
    if (it->pos == pos) return out;
    old = it->pos;
    it->pos = pos;
  }
  if (const LeafIndex* found = at ? &*at : item_leaf_.find(pos)) {
    const LeafIndex leaf = *found;
    MovableListItem* item = list_.get_elem_mut(leaf);
    out.was_unpointed = !item->pointed_by;
    item->pointed_by = elem;
    list_.update_cache_to_root(ArenaIndex::leaf(leaf));
    out.new_leaf = leaf;
  }
  if (old && !old->is_none()) {
    const LeafIndex* found = item_leaf_.find(*old);
    if (remove_old) {
      if (!found) internal_error("assertion failed: the old position is in the list");
      std::optional<MovableListItem> removed = list_.remove_leaf(*found);
      item_leaf_.erase(*old);
      if (!removed || !(removed->id.idlp() == *old))
        internal_error("assertion failed: removed the old position");
    } else if (found) {
      const LeafIndex leaf = *found;
      list_.get_elem_mut(leaf)->pointed_by.reset();
      list_.update_cache_to_root(ArenaIndex::leaf(leaf));
      out.old_leaf = leaf;
    }
  }
  return out;
}

void MovableListState::push_decoded_item(IdFull id, std::optional<ElementInit> element) {
  MovableListItem item{std::nullopt, id};
  if (element) {
    if (const ContainerID* c = element->value.as_container())
      child_container_elem_.insert_or_assign(*c, element->elem);
    elements_.insert_or_assign(element->elem,
                               MovableListElement{std::move(element->value), element->value_id, id.idlp()});
    item.pointed_by = element->elem;
  }
  item_leaf_.insert_or_assign(id.idlp(), list_.push(std::move(item)).leaf);
}

template <class F>
void MovableListState::drain_op_range(size_t op_index, size_t n, F&& f) {
  if (n == 0) return;
  if (op_index + n > op_len()) internal_error("assertion failed: op index within the list");
  IndexFinder finder{false};
  Cursor start = list_.query(op_index, finder)->cursor;
  std::optional<Cursor> end;
  if (op_index + n < op_len()) end = list_.query(op_index + n, finder)->cursor;
  std::vector<MovableListItem> gone = list_.drain(start, end);
  // The positions come in list order, which is no order of the tables: their slots are asked
  // for some positions ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < gone.size(); ++i) {
    if (i + kAhead < gone.size()) {
      const MovableListItem& next = gone[i + kAhead];
      item_leaf_.prefetch(next.id.idlp());
      if (next.pointed_by) elements_.prefetch(*next.pointed_by);
    }
    item_leaf_.erase(gone[i].id.idlp());
    f(gone[i]);
  }
}

std::vector<ContainerID> MovableListState::apply_local_op(const Op& op, IdFull id, const SharedArena& arena) {
  if (!op.content.is_list()) internal_error("internal error: entered unreachable code");
  const InnerListOp& list = op.content.list();
  std::vector<ContainerID> removed;
  if (list.is<ListInsert>()) {
    const ListInsert& ins = list.get<ListInsert>();
    if (ins.slice.is_unknown()) internal_error("internal error: entered unreachable code");
    std::vector<YerlValue> values = arena.get_values(ins.slice.start, ins.slice.end);
    for (size_t i = 0; i < values.size(); ++i) {
      const IdFull at(id.peer, saturating_add(id.counter, static_cast<int64_t>(i)),
                      id.lamport + static_cast<Lamport>(i));
      const IdLp elem = elem_of(at);
      insert_list_item(ins.pos + i, at);
      set_elem_value(elem, std::move(values[i]), elem);
      set_elem_pos(elem, elem, false);
    }
  } else if (list.is<ListDelete>()) {
    const DeleteSpan& span = list.get<ListDelete>().span.span;
    const int64_t start = span.signed_len > 0 ? span.pos : span.pos + span.signed_len + 1;
    const int64_t end = span.signed_len > 0 ? span.pos + span.signed_len : span.pos + 1;
    drain_op_range(static_cast<size_t>(start), static_cast<size_t>(end - start),
                   [&](const MovableListItem& item) {
                     if (!item.pointed_by) return;
                     const MovableListElement* e = elements_.find(*item.pointed_by);
                     if (!e) internal_error("assertion failed: a pointed position has its element");
                     if (const ContainerID* c = e->value.as_container()) removed.push_back(*c);
                     elements_.erase(*item.pointed_by);
                   });
  } else if (list.is<ListMove>()) {
    const ListMove& mv = list.get<ListMove>();
    insert_list_item(mv.from < mv.to ? size_t{mv.to} + 1 : size_t{mv.to}, id);
    set_elem_pos(mv.elem_id, elem_of(id), true);
  } else if (list.is<ListSet>()) {
    const ListSet& set = list.get<ListSet>();
    std::optional<YerlValue> old = set_elem_value(set.elem_id, set.value, id.idlp());
    if (old) {
      if (const ContainerID* c = old->as_container()) removed.push_back(*c);
    }
  } else {
    internal_error("internal error: entered unreachable code");
  }
  return removed;
}

MovableListState::Indices MovableListState::pos_change_to_indices(const PosChange& change) const {
  Indices out;
  out.was_unpointed = change.was_unpointed;
  if (change.was_unpointed) {
    if (!change.new_leaf) internal_error("assertion failed: the new position is in the list");
    const size_t n = user_index_of_leaf(*change.new_leaf);
    if (change.old_leaf) {
      const size_t o = user_index_of_leaf(*change.old_leaf);
      out.insert_at = o < n ? n + 1 : n;
      out.delete_at = o;
    } else {
      out.insert_at = n;
    }
  } else if (change.old_leaf) {
    out.delete_at = user_index_of_leaf(*change.old_leaf);
  }
  return out;
}

namespace {

// The event is built over indices into a table of its values and given its values once done:
// an item of indices is a fifth the size of one of values, and the event takes one step per
// element in no order of position, so items of values spread the steps over several times the
// memory. The index items join and split exactly as items of values would.
class EventBuilder {
 public:
  // `values`: about how many values the event will take; growing the table by doubling faulted
  // in fresh pages for each copy.
  EventBuilder(const SharedArena* arena, size_t values) : arena_(arena) { values_.reserve(values); }

  void insert(size_t at, const YerlValue& v, bool from_move) {
    // Values placed one right after another wait in a run and go in as one item: the rope
    // joins an item only to the one after it, so values placed in list order would each make an
    // item of their own.
    const ListDeltaMeta meta{from_move};
    if (run_.empty() || at != run_at_ + run_.size() || !(run_meta_ == meta) || run_.full()) {
      flush();
      run_at_ = at;
      run_meta_ = meta;
    }
    run_.push_back(value_slot(v));
  }
  void remove(size_t at, size_t n) {
    if (n == 0) return;
    flush();
    compose_at(at, Rope::Item::remove(n));
  }
  void replace_one(size_t at, const YerlValue& v) {
    flush();
    Slots slot;
    slot.push_back(value_slot(v));
    compose_at(at, Rope::Item::replace(std::move(slot), ListDeltaMeta{}, 1));
  }

  ListDiff finish() && {
    flush();
    ListDiff event;
    for (const Rope::Item& item : rope_) {
      ListDiff::Item out;
      out.kind = item.is_retain() ? ListDiff::Item::Kind::Retain : ListDiff::Item::Kind::Replace;
      out.len = item.len;
      for (uint32_t slot : item.value) out.value.push_back(std::move(values_[slot]));
      out.attr = item.attr;
      out.del = item.del;
      event.push_unjoined(std::move(out));
    }
    return event;
  }

 private:
  using Slots = ArrayVec<uint32_t, ListDeltaValue::kCapacity>;
  using Rope = DeltaRope<Slots, ListDeltaMeta>;

  uint32_t value_slot(const YerlValue& v) {
    if (const ContainerID* c = v.as_container(); c && arena_) arena_->register_container(*c);
    values_.push_back(ValueOrHandler::from_value(v));
    return static_cast<uint32_t>(values_.size() - 1);
  }

  void flush() {
    if (run_.empty()) return;
    compose_at(run_at_, Rope::Item::insert(std::move(run_), run_meta_));
    run_ = Slots{};
  }

  // Composes one item at output position `at`, as composing a delta of a retain up to `at` and
  // the item would, without building that delta.
  void compose_at(size_t at, Rope::Item item) {
    const uint64_t len = rope_.len();
    if (at < len) {
      uint64_t index = at;
      rope_.compose_replace(item.value, item.attr, item.del, index);
      return;
    }
    rope_.push_retain(at - len, ListDeltaMeta{});
    rope_.push(std::move(item));
  }

  const SharedArena* arena_;
  Rope rope_;
  std::vector<ValueOrHandler> values_;
  Slots run_;  // values waiting to go in at run_at_
  size_t run_at_ = 0;
  ListDeltaMeta run_meta_;
};

}  // namespace

template <class F>
void MovableListState::insert_positions(const MovableListInnerDelta& diff, F&& placed) {
  size_t k = 0;
  for (const auto& item : diff.list) {
    if (item.kind == MovableListInnerDelta::ListItem::Kind::Retain) {
      k += item.len;
    } else if (item.kind == MovableListInnerDelta::ListItem::Kind::Insert) {
      // Each position of a run goes right after the one before it.
      std::optional<LeafIndex> last;
      for (const IdFull& id : item.ids) {
        last = insert_list_item(k++, id, last);
        placed(*last, id.idlp());
      }
    }
  }
}

template <class F>
void MovableListState::rebuild_with_inserts(const MovableListInnerDelta& diff, size_t inserted, F&& placed) {
  // The old positions and the new ones merged in list order; a bit per position tells the new.
  std::vector<MovableListItem> items;
  std::vector<bool> fresh;
  items.reserve(op_len() + inserted);
  fresh.reserve(op_len() + inserted);
  auto old = list_.begin();
  for (const auto& item : diff.list) {
    if (item.kind == MovableListInnerDelta::ListItem::Kind::Retain) {
      for (uint64_t n = 0; n < item.len && old != list_.end(); ++n, ++old) {
        items.push_back(*old);
        fresh.push_back(false);
      }
    } else if (item.kind == MovableListInnerDelta::ListItem::Kind::Insert) {
      for (const IdFull& id : item.ids) {
        items.push_back(MovableListItem{std::nullopt, id});
        fresh.push_back(true);
      }
    }
  }
  for (; old != list_.end(); ++old) {
    items.push_back(*old);
    fresh.push_back(false);
  }
  build_tree(std::move(items), [&](size_t i, LeafIndex leaf, IdLp id) {
    if (fresh[i]) placed(leaf, id);
  });
}

template <class F>
void MovableListState::build_tree(std::vector<MovableListItem> items, F&& each) {
  item_leaf_.reserve(items.size());
  list_ = BTree<MovableListTreeTrait>::from_elems(std::move(items));
  // Every position's slot, in list order, which is no order of the table: a second walk some
  // positions ahead asks for the slots before they are written.
  constexpr size_t kAhead = 8;
  auto ahead = list_.begin();
  for (size_t n = 0; n < kAhead && ahead != list_.end(); ++n, ++ahead) item_leaf_.prefetch(ahead->id.idlp());
  size_t i = 0;
  for (auto it = list_.begin(); it != list_.end(); ++it, ++i) {
    if (ahead != list_.end()) {
      item_leaf_.prefetch(ahead->id.idlp());
      ++ahead;
    }
    item_leaf_.insert_or_assign(it->id.idlp(), it.leaf());
    each(i, it.leaf(), it->id.idlp());
  }
}

bool MovableListState::fills_empty_list(const MovableListInnerDelta& diff) const {
  if (op_len() != 0 || !elements_.empty()) return false;
  for (const auto& item : diff.list) {
    if (item.kind == MovableListInnerDelta::ListItem::Kind::Delete && item.len > 0) return false;
  }
  for (size_t i = 1; i < diff.placements.size(); ++i) {
    if (diff.placements[i].position <= diff.placements[i - 1].position) return false;
  }
  return true;
}

template <class F>
void MovableListState::place_into_empty_list(const MovableListInnerDelta& diff,
                                             std::pmr::vector<bool>& applied, F&& shown) {
  std::vector<MovableListItem> items;
  size_t inserted = 0;
  for (const auto& item : diff.list) {
    if (item.kind == MovableListInnerDelta::ListItem::Kind::Insert) inserted += item.ids.size();
  }
  items.reserve(inserted);
  for (const auto& item : diff.list) {
    if (item.kind != MovableListInnerDelta::ListItem::Kind::Insert) continue;
    for (const IdFull& id : item.ids) items.push_back(MovableListItem{std::nullopt, id});
  }
  elements_.reserve(diff.elements.size());
  // Every element is new and every position free: an element placed lands right after the one
  // placed before it, as the placements come in list order.
  const auto& placements = diff.placements;
  size_t at = 0;
  for (size_t i = 0; i < placements.size(); ++i) {
    prefetch_placed(diff, elements_, i);
    const MovableListInnerDelta::Placement& p = placements[i];
    if (p.element >= diff.elements.size() || p.position >= items.size() || applied[p.element]) continue;
    const auto& [e, d] = diff.elements.entry(p.element);
    MovableListItem& pos = items[p.position];
    if (!d.pos || !(pos.id.idlp() == *d.pos)) continue;
    if (!d.value_id) internal_error("assertion failed: a new element has a position and a value");
    applied[p.element] = true;
    if (const ContainerID* c = d.value.as_container()) child_container_elem_.insert_or_assign(*c, e);
    elements_.try_emplace(e, MovableListElement{d.value, *d.value_id, *d.pos});
    pos.pointed_by = e;
    shown(d.value, at++);
  }
  build_tree(std::move(items), [](size_t, LeafIndex, IdLp) {});
}

Diff MovableListState::apply_diff_and_convert(const MovableListInnerDelta& diff, DiffMode mode,
                                              const SharedArena* arena) {
  EventBuilder event(arena, diff.elements.size());
  // Both maps live only for this call: their nodes are taken in a row from one buffer and dropped
  // with it, instead of a heap block each freed one by one at the end.
  std::pmr::monotonic_buffer_resource scratch;
  // The values of the elements a delete removed that the diff places again: only those are
  // asked for, and a checkout that empties most of the list keeps no copy of every value.
  std::pmr::unordered_map<IdLp, YerlValue> removed_values(&scratch);
  // Element changes completed from what a delete removed (outside checkouts), read in place of
  // the diff's own.
  std::pmr::unordered_map<IdLp, MovableListInnerDelta::ElementDelta> completed(&scratch);
  // Sized once for every element a delete may take: rehashing a map grown one element at a
  // time read all its nodes again at each doubling.
  size_t deleted = 0;
  for (const auto& item : diff.list) {
    if (item.kind == MovableListInnerDelta::ListItem::Kind::Delete) deleted += item.len;
  }
  removed_values.reserve(std::min(deleted, diff.elements.size()));

  // Deletes first, over the old positions: the cursor stays put after each one.
  size_t k = 0;
  for (const auto& item : diff.list) {
    if (item.kind == MovableListInnerDelta::ListItem::Kind::Retain) {
      k += item.len;
    } else if (item.kind == MovableListInnerDelta::ListItem::Kind::Delete) {
      const size_t u0 = op_index_to_user_index(k);
      const size_t u1 = op_index_to_user_index(std::min(k + item.len, op_len()));
      event.remove(u0, u1 - u0);
      size_t pointed = 0;
      drain_op_range(k, item.len, [&](const MovableListItem& pos) {
        if (!pos.pointed_by) return;
        const IdLp e = *pos.pointed_by;
        const MovableListElement* el = elements_.find(e);
        if (!el) internal_error("assertion failed: a pointed position has its element");
        if (auto d = diff.elements.find(e); d != diff.elements.end()) {
          removed_values.insert_or_assign(e, el->value);
          if (mode != DiffMode::Checkout) {
            MovableListInnerDelta::ElementDelta& c = completed.try_emplace(e, d->second).first->second;
            if (!c.value_id) {
              c.value_id = el->value_id;
              c.value = el->value;
              c.value_updated = false;
            }
            if (!c.pos) c.pos = el->pos;
          }
        }
        elements_.erase(e);
        ++pointed;
      });
      if (pointed != u1 - u0) internal_error("assertion failed: deleted positions match the user span");
    }
  }

  // One element's change; `at`, when given, is the leaf of the position it names.
  auto apply_element = [&](IdLp e, const MovableListInnerDelta::ElementDelta& d,
                           std::optional<LeafIndex> at) {
    const MovableListElement* current = elements_.find(e);
    if (!current) {
      if (!d.pos || !d.value_id) internal_error("assertion failed: a new element has a position and a value");
      set_elem_value(e, d.value, *d.value_id);
      const Indices idx = pos_change_to_indices(set_elem_pos(e, *d.pos, false, at));
      if (idx.insert_at) {
        bool from_move = false;
        if (auto r = removed_values.find(e); r != removed_values.end()) {
          from_move = r->second == d.value;
          removed_values.erase(r);
        }
        event.insert(*idx.insert_at, d.value, from_move);
      }
      if (idx.delete_at) event.remove(*idx.delete_at, 1);
      if (!idx.was_unpointed) elements_.erase(e);
      return;
    }
    const MovableListElement& c = *current;
    if (d.value_id && !(d.value == c.value) && (mode != DiffMode::Import || c.value_id < *d.value_id)) {
      removed_values.erase(e);
      const IdLp old_pos = c.pos;
      set_elem_value(e, d.value, *d.value_id);
      if (const LeafIndex* leaf = item_leaf_.find(old_pos)) {
        const size_t u = user_index_of_leaf(*leaf);
        event.replace_one(u, d.value);
      }
    }
    const MovableListElement* now = elements_.find(e);
    if (!now) internal_error("assertion failed: the changed element exists");
    const IdLp now_pos = now->pos;
    if (d.pos && !(*d.pos == now_pos) && (mode != DiffMode::Import || now_pos < *d.pos)) {
      const Indices idx = pos_change_to_indices(set_elem_pos(e, *d.pos, false, at));
      if (idx.insert_at) {
        const MovableListElement* el = elements_.find(e);
        if (!el) internal_error("assertion failed: the moved element exists");
        bool from_move = false;
        if (auto r = removed_values.find(e); r != removed_values.end()) {
          from_move = r->second == el->value;
          removed_values.erase(r);
        }
        from_move = from_move || (!d.value_updated && idx.delete_at.has_value());
        event.insert(*idx.insert_at, el->value, from_move);
      }
      if (idx.delete_at) event.remove(*idx.delete_at, 1);
      if (!idx.was_unpointed) elements_.erase(e);
    }
  };
  auto delta_of =
      [&](const MovableListInnerDelta::Elements::Entry& entry) -> const MovableListInnerDelta::ElementDelta& {
    if (completed.empty()) return entry.second;
    const auto done = completed.find(entry.first);
    return done != completed.end() ? done->second : entry.second;
  };
  std::pmr::vector<bool> applied(diff.elements.size(), false, &scratch);
  constexpr size_t kAhead = 16;
  const auto& placements = diff.placements;
  // The elements placed on new positions first, in the order of their positions: each finds
  // its leaf next to the one before and lands in the event just after the one before. Then the
  // others, in id order.
  if (fills_empty_list(diff)) {
    place_into_empty_list(diff, applied, [&](const YerlValue& v, size_t at) { event.insert(at, v, false); });
  } else {
    // The new positions' leaves and ids, in list order, for the placements.
    size_t inserted = 0;
    for (const auto& item : diff.list) {
      if (item.kind == MovableListInnerDelta::ListItem::Kind::Insert) inserted += item.ids.size();
    }
    std::pmr::vector<std::pair<LeafIndex, IdLp>> new_leaves(&scratch);
    new_leaves.reserve(inserted);
    auto placed = [&](LeafIndex leaf, IdLp id) { new_leaves.emplace_back(leaf, id); };
    if (inserted > 2 * op_len()) {
      rebuild_with_inserts(diff, inserted, placed);
    } else {
      insert_positions(diff, placed);
    }

    for (size_t i = 0; i < placements.size(); ++i) {
      prefetch_placed(diff, elements_, i);
      const MovableListInnerDelta::Placement& p = placements[i];
      if (p.element >= diff.elements.size() || p.position >= new_leaves.size() || applied[p.element])
        continue;
      const auto& entry = diff.elements.entry(p.element);
      const MovableListInnerDelta::ElementDelta& d = delta_of(entry);
      if (!d.pos || !(new_leaves[p.position].second == *d.pos)) continue;
      applied[p.element] = true;
      apply_element(entry.first, d, new_leaves[p.position].first);
    }
  }
  for (size_t k = 0; k < diff.elements.size(); ++k) {
    if (k + kAhead < diff.elements.size() && !applied[diff.elements.by_id(k + kAhead)])
      elements_.prefetch(diff.elements.entry(diff.elements.by_id(k + kAhead)).first);
    const size_t i = diff.elements.by_id(k);
    if (applied[i]) continue;
    const auto& entry = diff.elements.entry(i);
    apply_element(entry.first, delta_of(entry), std::nullopt);
  }

  for (const auto& [e, _] : removed_values) elements_.erase(e);
  return Diff(std::move(event).finish());
}

Diff MovableListState::to_diff() const {
  ListDiff rope;
  ListDeltaValue chunk;
  for (const YerlValue& v : collect_values(0, len())) {
    chunk.push_back(ValueOrHandler::from_value(v));
    if (chunk.size() == 8) {
      rope.push_insert(std::move(chunk), ListDeltaMeta{});
      chunk = ListDeltaValue{};
    }
  }
  if (!chunk.empty()) rope.push_insert(std::move(chunk), ListDeltaMeta{});
  return Diff(std::move(rope));
}

}  // namespace yerl
