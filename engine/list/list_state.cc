/*
 * Holds a list's items in the plain vector tiny_ while they are few and in tree_ once an insert
 * finds tiny_ full; whether tree_ is set decides which of the two a method works on. In tree form
 * child_leaf_ maps a child container to the leaf holding it, so inserts and removals must change
 * both together. Local ops and diffs alike come down to insert_many and delete_range, which keep
 * that pairing. validate_diff changes nothing and checks a diff's positions beforehand, since the
 * apply methods return no error.
 */
#include "engine/list/list_state.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/op/shared_arena.h"

namespace yerl {

void ListState::insert(size_t index, YerlValue value, IdFull id) {
  if (index > len()) internal_error("index exceeds length");
  // A full tiny_ moves into the tree before the new item goes in, so an insert never grows it past
  // kTinyLimit.
  if (!tree_ && tiny_.size() >= kTinyLimit) upgrade_to_tree();
  if (!tree_) {
    tiny_.insert(tiny_.begin() + static_cast<std::ptrdiff_t>(index), ListItem{std::move(value), id});
    return;
  }
  // The container id is copied out first: the value is moved into the tree below, and `child`
  // would then point into a moved-from value.
  const ContainerID* child = value.as_container();
  std::optional<ContainerID> child_id = child ? std::optional<ContainerID>(*child) : std::nullopt;
  LeafIndex leaf;
  // No item stands at len() for a query to find, so an append goes through push.
  if (index == len()) {
    leaf = tree_->push(ListItem{std::move(value), id}).leaf;
  } else {
    auto q = tree_->query_by_len(index);
    leaf = tree_->insert_by_path(q->cursor, ListItem{std::move(value), id}).cursor.leaf;
  }
  if (child_id) child_leaf_.insert_or_assign(*child_id, leaf);
}

// Value k gets position, counter and lamport each raised by k: three values inserted at 4 with
// counter 10 and lamport 20 land at 4, 5 and 6 with counters 10 to 12 and lamports 20 to 22. The
// counter saturates instead of overflowing.
void ListState::insert_many(size_t index, std::vector<YerlValue> values, IdFull id) {
  for (size_t k = 0; k < values.size(); ++k) {
    insert(index + k, std::move(values[k]),
           IdFull(id.peer, saturating_add(id.counter, static_cast<int64_t>(k)),
                  id.lamport + static_cast<Lamport>(k)));
  }
}

ListItem ListState::remove(size_t index) {
  if (index >= len()) internal_error("assertion failed: index < len");
  if (!tree_) {
    ListItem out = std::move(tiny_[index]);
    tiny_.erase(tiny_.begin() + static_cast<std::ptrdiff_t>(index));
    return out;
  }
  auto q = tree_->query_by_len(index);
  std::optional<ListItem> out = tree_->remove_leaf(q->cursor.leaf);
  if (!out) internal_error("assertion failed: the list leaf is alive");
  // The map entry goes with the leaf, or get_child_index would start from a leaf that is gone.
  if (const ContainerID* c = out->value.as_container()) child_leaf_.erase(*c);
  return std::move(*out);
}

// Deletes [start, end). Child containers among the deleted items are appended to `removed` unless
// it is null; what it already holds stays.
void ListState::delete_range(size_t start, size_t end, std::vector<ContainerID>* removed) {
  if (start > end) internal_error("assertion failed: start <= end");
  if (end > len()) internal_error("assertion failed: end <= len");
  if (!tree_ || end == start + 1) {
    for (size_t i = start; i < end; ++i) {
      // Each removal shifts the later items left, so the next one to delete is again at start: [2,
      // 5) removes index 2 three times.
      ListItem item = remove(start);
      if (const ContainerID* c = item.value.as_container(); c && removed) removed->push_back(*c);
    }
    return;
  }
  // Must come before the query: an empty range may start at len(), where there is no item.
  if (start == end) return;
  auto from = tree_->query_by_len(start);
  // Left empty when the range reaches the end of the list, as no item follows it to mark the stop.
  std::optional<Cursor> to;
  if (end < len()) to = tree_->query_by_len(end)->cursor;
  for (ListItem& item : tree_->drain(from->cursor, to)) {
    if (const ContainerID* c = item.value.as_container()) {
      child_leaf_.erase(*c);
      if (removed) removed->push_back(*c);
    }
  }
}

// Null when index is out of range. The pointer leads into tiny_ or the tree, so it must not be
// kept across a change to the list.
const ListItem* ListState::get(size_t index) const {
  if (index >= len()) return nullptr;
  if (!tree_) return &tiny_[index];
  auto q = tree_->query_by_len(index);
  return q && q->found ? tree_->get_elem(q->cursor.leaf) : nullptr;
}

// `f` must not insert into or remove from this list: the loops hold iterators into it.
void ListState::for_each(const std::function<void(const ListItem&)>& f) const {
  if (!tree_) {
    for (const ListItem& item : tiny_) f(item);
    return;
  }
  for (const ListItem& item : *tree_) f(item);
}

std::vector<YerlValue> ListState::to_vec() const {
  std::vector<YerlValue> out;
  out.reserve(len());
  for_each([&](const ListItem& item) { out.push_back(item.value); });
  return out;
}

// The small form keeps no map and is scanned. In tree form the map gives only the leaf, and its
// position is worked out on each call, so inserts ahead of a child need no update of its entry.
std::optional<size_t> ListState::get_child_index(const ContainerID& child) const {
  if (!tree_) {
    for (size_t i = 0; i < tiny_.size(); ++i) {
      if (const ContainerID* c = tiny_[i].value.as_container(); c && *c == child) return i;
    }
    return std::nullopt;
  }
  auto it = child_leaf_.find(child);
  if (it == child_leaf_.end() || !tree_->get_elem(it->second)) return std::nullopt;
  return static_cast<size_t>(tree_->index_of_leaf(it->second));
}

void ListState::upgrade_to_tree() {
  auto tree = std::make_unique<BTree<ListItemTrait>>();
  child_leaf_.clear();
  // Pushing in list order keeps every index as it was, and the child map is filled along the way
  // because the small form had none.
  for (ListItem& item : tiny_) {
    const ContainerID* c = item.value.as_container();
    std::optional<ContainerID> child = c ? std::optional<ContainerID>(*c) : std::nullopt;
    LeafIndex leaf = tree->push(std::move(item)).leaf;
    if (child) child_leaf_.insert_or_assign(*child, leaf);
  }
  tiny_.clear();
  tree_ = std::move(tree);
}

std::vector<ContainerID> ListState::apply_local_op(const Op& op, IdFull id, const SharedArena& arena) {
  if (!op.content.is_list()) internal_error("internal error: entered unreachable code");
  const InnerListOp& list = op.content.list();
  std::vector<ContainerID> removed;
  if (list.is<ListInsert>()) {
    const ListInsert& ins = list.get<ListInsert>();
    if (ins.slice.is_unknown()) internal_error("internal error: entered unreachable code");
    insert_many(ins.pos, arena.get_values(ins.slice.start, ins.slice.end), id);
  } else if (list.is<ListDelete>()) {
    const DeleteSpan& span = list.get<ListDelete>().span.span;
    // A negative length counts backwards from pos, with pos itself included: pos 5 and signed_len
    // -3 give [3, 6), while signed_len 3 gives [5, 8).
    int64_t start = span.signed_len >= 1 ? span.pos : span.pos + span.signed_len + 1;
    int64_t end = span.signed_len >= 1 ? span.pos + span.signed_len : span.pos + 1;
    if (span.signed_len == 0) end = start;
    delete_range(static_cast<size_t>(start), static_cast<size_t>(end), &removed);
  } else {
    internal_error("internal error: entered unreachable code");
  }
  return removed;
}

vova::Result<void, YerlError> ListState::validate_diff(const ListRawDiff& diff) const {
  // Both numbers follow the list as the earlier diff items leave it. With 3 items, retain 2,
  // insert 2, delete 1 takes index to 2, then 4, and length to 5, then 4; the delete passes
  // because 4 + 1 <= 5.
  uint64_t length = len(), index = 0;
  for (const ListRawItem& item : diff) {
    switch (item.kind) {
      case ListRawItem::Kind::Retain:
        index += item.len;
        if (index > length) {
          return vova::err(YerlError::Unknown{"list diff retains " + std::to_string(index) +
                                              " items but state only has " + std::to_string(length)});
        }
        break;
      case ListRawItem::Kind::Insert: {
        if (index > length) {
          return vova::err(YerlError::Unknown{"list diff inserts at " + std::to_string(index) +
                                              " but state only has " + std::to_string(length)});
        }
        uint64_t k = 1;
        if (const SliceRange* r = std::get_if<SliceRange>(&item.values)) k = r->atom_len();
        index += k;
        length += k;
        break;
      }
      case ListRawItem::Kind::Delete:
        if (index + item.len > length) {
          return vova::err(YerlError::Unknown{"list diff deletes " + std::to_string(item.len) + " at " +
                                              std::to_string(index) + " but state only has " +
                                              std::to_string(length)});
        }
        length -= item.len;
        break;
    }
  }
  return {};
}

std::vector<YerlValue> ListState::values_of(const ListRawItem& item, const SharedArena& arena) const {
  if (const YerlValue* v = std::get_if<YerlValue>(&item.values)) return {*v};
  const SliceRange& r = std::get<SliceRange>(item.values);
  std::vector<YerlValue> out;
  for (uint32_t i = r.start; i < r.end; ++i) {
    std::optional<YerlValue> v = arena.get_value(i);
    if (!v) internal_error("assertion failed: the arena holds the inserted value");
    out.push_back(std::move(*v));
  }
  return out;
}

void ListState::apply_diff(const ListRawDiff& diff, const SharedArena& arena) {
  size_t index = 0;
  for (const ListRawItem& item : diff) {
    switch (item.kind) {
      case ListRawItem::Kind::Retain:
        index += item.len;
        break;
      case ListRawItem::Kind::Delete:
        // index stays put, since the items after the deleted ones slide down to it.
        delete_range(index, index + item.len, nullptr);
        break;
      case ListRawItem::Kind::Insert: {
        std::vector<YerlValue> values = values_of(item, arena);
        // Counted before the move below, after which the vector's size can't be relied on.
        const size_t n = values.size();
        insert_many(index, std::move(values), item.id);
        index += n;
        break;
      }
    }
  }
}

// Appends the values as inserts of at most 8 each: 20 values go in as 8, 8 and 4. With an arena,
// child containers are registered there on the way; a null arena skips that.
void push_list_values(ListDiff& rope, const std::vector<YerlValue>& values, const SharedArena* arena) {
  ListDeltaValue chunk;
  for (const YerlValue& v : values) {
    if (const ContainerID* c = v.as_container(); c && arena) arena->register_container(*c);
    chunk.push_back(ValueOrHandler::from_value(v));
    if (chunk.size() == 8) {
      rope.push_insert(std::move(chunk), ListDeltaMeta{});
      chunk = ListDeltaValue{};
    }
  }
  if (!chunk.empty()) rope.push_insert(std::move(chunk), ListDeltaMeta{});
}

Diff ListState::apply_diff_and_convert(const ListRawDiff& diff, const SharedArena& arena) {
  ListDiff rope;
  size_t index = 0;
  for (const ListRawItem& item : diff) {
    switch (item.kind) {
      case ListRawItem::Kind::Retain:
        rope.push_retain(item.len, ListDeltaMeta{});
        index += item.len;
        break;
      case ListRawItem::Kind::Delete:
        delete_range(index, index + item.len, nullptr);
        rope.push_delete(item.len);
        break;
      case ListRawItem::Kind::Insert: {
        std::vector<YerlValue> values = values_of(item, arena);
        // Has to precede insert_many, which takes the values away.
        push_list_values(rope, values, &arena);
        const size_t n = values.size();
        insert_many(index, std::move(values), item.id);
        index += n;
        break;
      }
    }
  }
  return Diff(std::move(rope));
}

// Describes the whole list as inserts, as if built from an empty one; no container is registered.
Diff ListState::to_diff() const {
  ListDiff rope;
  push_list_values(rope, to_vec(), nullptr);
  return Diff(std::move(rope));
}

}  // namespace yerl
