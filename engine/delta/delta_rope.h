// DeltaRope: a sequence change held as a rope of Retain and Replace items in the generic B-tree,
// each child slot caching the summed data lengths (positions in the result) and item lengths.
// Neighbouring items join whenever they may, so a delta holds as few items as its content allows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/delta/delta_item.h"
#include "engine/ds/btree.h"

namespace yerl {

template <class V, class Attr>
class DeltaIter;

template <class V, class Attr>
class DeltaRope {
 public:
  using Item = DeltaItem<V, Attr>;
  using Trait = DeltaTreeTrait<V, Attr>;
  using Tree = BTree<Trait>;
  using Value = DeltaValue<V>;

  DeltaRope() = default;

  // A rope made by pushing each item in order.
  static DeltaRope from_items(std::vector<Item> items) {
    DeltaRope rope;
    for (Item& item : items) rope.push(std::move(item));
    return rope;
  }

  // Appends an item as it is, never joined to the last one: for items taken in order from
  // another rope, already joined as far as they go.
  void push_unjoined(Item item) { tree_.push_unmerged(std::move(item)); }

  // Appends an item, joining it into the last one when they may join; never drops it (text
  // deltas drop items that cover nothing and take retains through push_retain).
  void push(Item item) {
    if constexpr (requires { Value::kPushDropsEmpty; }) {
      if (item.is_retain()) {
        push_retain(item.len, std::move(item.attr));
        return;
      }
      if (item.covers_nothing()) return;
      if (!empty() && !Trait::can_merge(last_item(), item)) drop_empty_last();
    }
    tree_.push(std::move(item));
  }
  // Appends a retain of `len`; 0 changes nothing.
  void push_retain(std::uint64_t len, Attr attr);
  // Appends an insert; an empty value changes nothing. Joins a last Replace with equal attributes
  // whose value can take it, even one that deletes.
  void push_insert(V value, Attr attr);
  // Appends a delete; 0 changes nothing. Any last Replace takes it.
  void push_delete(std::uint64_t len);

  // Removes trailing retains that carry no attributes: they change nothing.
  void chop() {
    while (!empty() && last_item().is_retain() && last_item().attr.empty())
      tree_.remove_leaf(*tree_.last_leaf());
  }

  bool empty() const { return tree_.empty(); }
  // The extent of the resulting sequence that the delta covers.
  std::uint64_t len() const { return tree_.root_cache().data_len; }
  const Len& totals() const { return tree_.root_cache(); }
  std::vector<Item> items() const { return std::vector<Item>(tree_.begin(), tree_.end()); }
  const Tree& tree() const { return tree_; }
  auto begin() const { return tree_.begin(); }
  auto end() const { return tree_.end(); }

  // Composes `other`, which applies after this delta, into this one: applying the result equals
  // applying this delta and then `other`. `other` is read only.
  void compose(const DeltaRope& other);

  // Deletes `del` positions from output position `index` and inserts `value` (carrying `attr`)
  // there; `index` advances by the value's length. A position past the end first extends the
  // delta with a retain; deletes past the end travel with the inserted item.
  void compose_replace(const V& value, const Attr& attr, std::uint64_t del, std::uint64_t& index);

  DeltaIter<V, Attr> iter() const;

  friend bool operator==(const DeltaRope& a, const DeltaRope& b) { return a.items() == b.items(); }

 private:
  // Finds an output position: boundaries resolve to the later item, items without data are
  // passed over, and the rope's length resolves to the end of the last item's data.
  std::optional<QueryResult> find(std::uint64_t pos) const {
    struct DataFinder {
      std::uint64_t node_len(const Len& c) const { return c.data_len; }
      void skip(const Len&) {}
      std::pair<std::uint64_t, bool> leaf(const Item& e, std::uint64_t left) const {
        return {left, left < e.data_len()};
      }
    } finder;
    return tree_.query(pos, finder);
  }
  Item& last_item() { return *tree_.get_elem_mut(*tree_.last_leaf()); }
  void touch_last() { tree_.update_cache_to_root(ArenaIndex::leaf(*tree_.last_leaf())); }
  void drop_empty_last() {
    if (last_item().covers_nothing()) tree_.remove_leaf(*tree_.last_leaf());
  }
  void insert_at(std::uint64_t index, Item item);
  std::uint64_t delete_across(Cursor start, Cursor end, std::uint64_t del);
  void replace_in_item(LeafIndex leaf, std::uint64_t s0, std::uint64_t e0, const V& value, const Attr& attr,
                       std::uint64_t del);
  static typename Tree::Extra splice(Item& e, std::uint64_t s, std::uint64_t t, Item m);
  void compose_attr(std::uint64_t from, std::uint64_t to, const Attr& attr);

  Tree tree_;
};

// Walks a rope from its first item, able to take part of an item. The rope must not change
// while the iterator lives.
template <class V, class Attr>
class DeltaIter {
 public:
  using Item = DeltaItem<V, Attr>;

  explicit DeltaIter(const BTree<DeltaTreeTrait<V, Attr>>& tree) : tree_(&tree), cursor_(tree.first_leaf()) {
    if (cursor_) current_ = *tree.get_elem(*cursor_);
  }

  // What is left of the current item; null once the walk is over.
  const Item* current() const { return current_ ? &*current_ : nullptr; }

  // Consumes n positions (item lengths) from the front of what is left. On running out, the error
  // is the number of positions left over. Taking part of a Replace that has a value may only take
  // from that value.
  vova::Result<void, std::uint64_t> consume(std::uint64_t n);

  // Moves to the next whole item.
  void next() {
    cursor_ = cursor_ ? tree_->next_leaf(*cursor_) : std::nullopt;
    current_.reset();
    if (cursor_) current_ = *tree_->get_elem(*cursor_);
  }

 private:
  const BTree<DeltaTreeTrait<V, Attr>>* tree_;
  std::optional<LeafIndex> cursor_;  // the leaf `current_` was copied from
  std::optional<Item> current_;
};

// ---- implementation ----

template <class V, class Attr>
void DeltaRope<V, Attr>::push_retain(std::uint64_t len, Attr attr) {
  if (len == 0) return;
  if (!empty()) {
    Item& last = last_item();
    if (last.is_retain() && last.attr == attr) {
      last.len += len;
      touch_last();
      return;
    }
    drop_empty_last();
  }
  tree_.push(Item::retain(len, std::move(attr)));
}

template <class V, class Attr>
void DeltaRope<V, Attr>::push_insert(V value, Attr attr) {
  if (Value::length(value) == 0) return;
  if (!empty()) {
    Item& last = last_item();
    if (last.is_replace() && last.attr == attr && Value::can_join(last.value, value)) {
      Value::join_right(last.value, std::move(value));
      touch_last();
      return;
    }
    drop_empty_last();
  }
  tree_.push(Item::insert(std::move(value), std::move(attr)));
}

template <class V, class Attr>
void DeltaRope<V, Attr>::push_delete(std::uint64_t len) {
  if (len == 0) return;
  if (!empty()) {
    Item& last = last_item();
    if (last.is_replace()) {
      last.del += len;
      touch_last();
      return;
    }
    drop_empty_last();
  }
  tree_.push(Item::remove(len));
}

template <class V, class Attr>
void DeltaRope<V, Attr>::compose(const DeltaRope& other) {
  if (&other == this) {
    DeltaRope copy = other;
    compose(copy);
    return;
  }
  if (empty()) {
    tree_ = other.tree_;
    return;
  }
  std::uint64_t index = 0;
  bool appending = false;
  for (const Item& next : other) {
    if (appending || index >= len()) {
      if (index > len()) push_retain(index - len(), Attr{});
      if (next.is_retain()) {
        push_retain(next.len, next.attr);
      } else if (!next.covers_nothing()) {
        push(next);
      }
      appending = true;
      continue;
    }
    if (next.is_retain()) {
      if (index + next.len > len()) push_retain(index + next.len - len(), Attr{});
      if (next.len > 0 && !next.attr.empty()) compose_attr(index, index + next.len, next.attr);
      index += next.len;
    } else {
      compose_replace(next.value, next.attr, next.del, index);
    }
  }
}

template <class V, class Attr>
void DeltaRope<V, Attr>::compose_replace(const V& value, const Attr& attr, std::uint64_t del,
                                         std::uint64_t& index) {
  std::uint64_t v = Value::length(value);
  if (index > len()) push_retain(index - len(), Attr{});
  std::uint64_t leftover = 0;
  if (del == 0) {
    if (v == 0) return;
  } else if (index == len()) {
    leftover = del;  // nothing of this delta's output to delete
  } else {
    std::uint64_t end = std::min(index + del, len());
    QueryResult from = *find(index);
    QueryResult to = *find(end);
    if (from.cursor.leaf == to.cursor.leaf) {
      replace_in_item(from.cursor.leaf, from.cursor.offset, to.cursor.offset, value, attr, del);
      index += v;
      return;
    }
    leftover = delete_across(from.cursor, to.cursor, del);
  }
  if (v > 0) {
    insert_at(index, Item::replace(value, attr, leftover));
  } else if (leftover > 0) {
    insert_at(index, Item::remove(leftover));  // a pure delete carries no attributes
  }
  index += v;
}

template <class V, class Attr>
void DeltaRope<V, Attr>::insert_at(std::uint64_t index, Item item) {
  if (empty()) {
    push(std::move(item));
    return;
  }
  tree_.insert_by_path(find(index)->cursor, std::move(item));
}

// Deletes the output between two cursors in different items: retained stretches become deletes
// and inserted content disappears. Returns the deletes that reach past this delta's output.
template <class V, class Attr>
std::uint64_t DeltaRope<V, Attr>::delete_across(Cursor start, Cursor end, std::uint64_t del) {
  std::uint64_t left = del;
  tree_.update_range(start, end, [&](Item& item) {
    if (left == 0) return;
    if (item.is_retain()) {
      if (item.len > left) internal_error("assertion failed: *len <= *left_del_len");
      left -= item.len;
      item = Item::remove(item.len);
      return;
    }
    std::uint64_t w = item.value_len();
    if (w > left) internal_error("internal error: entered unreachable code");
    left -= w;
    item.value = Value::empty();
    item.attr = Attr{};
  });
  return left;
}

template <class V, class Attr>
void DeltaRope<V, Attr>::replace_in_item(LeafIndex leaf, std::uint64_t s0, std::uint64_t e0, const V& value,
                                         const Attr& attr, std::uint64_t del) {
  tree_.update_leaf(leaf, [&](Item& e) {
    if (e.is_retain()) return splice(e, s0, e0, Item::replace(value, attr, del));
    std::uint64_t w = e.value_len();
    std::uint64_t s = std::min(s0, w), t = std::min(e0, w);
    // Deletes that e's own inserted content does not absorb reach the source behind it.
    if (del > t - s) e.del += del - (t - s);
    return splice(e, s, t, Item::replace(value, attr, 0));
  });
}

// Replaces the part s..t of e by m, joining the pieces back where they may join. e keeps the
// first piece; the others are handed back to follow it.
template <class V, class Attr>
typename DeltaRope<V, Attr>::Tree::Extra DeltaRope<V, Attr>::splice(Item& e, std::uint64_t s, std::uint64_t t,
                                                                    Item m) {
  typename Tree::Extra out;
  std::uint64_t n = e.rle_len();
  if (s == 0 && t == n) {
    e = std::move(m);
    return out;
  }
  if (s == 0) {
    Item right = Trait::split(e, t);
    e = std::move(m);
    if (Trait::can_merge(e, right)) {
      Trait::merge_right(e, std::move(right));
    } else {
      out.first = std::move(right);
    }
    return out;
  }
  if (t == n) {
    Trait::split(e, s);
    if (Trait::can_merge(e, m)) {
      Trait::merge_right(e, std::move(m));
    } else {
      out.first = std::move(m);
    }
    return out;
  }
  Item right = Trait::split(e, t);
  Trait::split(e, s);
  if (m.covers_nothing()) {
    if (Trait::can_merge(e, right)) {
      Trait::merge_right(e, std::move(right));
    } else {
      out.first = std::move(right);
    }
    return out;
  }
  std::optional<Item> rest(std::move(right));
  if (Trait::can_merge(m, *rest)) {
    Trait::merge_right(m, std::move(*rest));
    rest.reset();
  }
  if (Trait::can_merge(e, m)) {
    Trait::merge_right(e, std::move(m));
    out.first = std::move(rest);
  } else {
    out.first = std::move(m);
    out.second = std::move(rest);
  }
  return out;
}

template <class V, class Attr>
void DeltaRope<V, Attr>::compose_attr(std::uint64_t from, std::uint64_t to, const Attr& attr) {
  Cursor start = find(from)->cursor;
  Cursor end = find(to)->cursor;
  tree_.update_range(start, end, [&](Item& item) { item.attr.compose(attr); });
}

template <class V, class Attr>
DeltaIter<V, Attr> DeltaRope<V, Attr>::iter() const {
  return DeltaIter<V, Attr>(tree_);
}

template <class V, class Attr>
vova::Result<void, std::uint64_t> DeltaIter<V, Attr>::consume(std::uint64_t n) {
  while (n > 0) {
    if (!current_) return vova::err(n);
    if (!cursor_) internal_error("internal error: entered unreachable code");
    Item& item = *current_;
    std::uint64_t whole = item.rle_len();
    if (n < whole) {
      if (item.is_retain()) {
        item.len -= n;
      } else if (item.value_len() == 0) {
        item.del -= n;
      } else if (n == item.value_len()) {
        item.value = DeltaValue<V>::empty();
      } else if (n < item.value_len()) {
        item.value = DeltaValue<V>::split(item.value, n);
      } else {
        internal_error("DeltaIter: cannot take past the end of an inserted value");
      }
      return {};
    }
    n -= whole;
    next();
  }
  return {};
}

}  // namespace yerl
