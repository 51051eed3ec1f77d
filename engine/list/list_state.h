// ListState: the state of one list container: its values in order, each with the id of the insert
// that made it. Up to four items live in a plain vector; a fifth moves them into a B-tree counted
// by items, and deletions that leave fewer than five move them back. Child containers held in the
// list are indexed so that their position is found without a scan of the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/ds/btree.h"
#include "engine/event/diff.h"
#include "engine/op/op.h"

namespace yerl {

struct Op;
class SharedArena;

struct ListItem {
  YerlValue value;
  IdFull id;  // the insert op atom that made the item
};

struct ListItemTrait {
  using Elem = ListItem;
  using Cache = int64_t;
  using CacheDiff = int64_t;
  static uint64_t rle_len(const Elem&) { return 1; }
  static Cache elem_cache(const Elem&) { return 1; }
  static void add_cache(Cache& into, const Cache& c) { into += c; }
  static CacheDiff cache_diff(const Cache& old, const Cache& now) { return now - old; }
  static void apply_diff(Cache& c, const CacheDiff& d) { c += d; }
  static uint64_t cache_len(const Cache& c) { return static_cast<uint64_t>(c); }
  static bool can_merge(const Elem&, const Elem&) { return false; }
  static void merge_right(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static void merge_left(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static bool try_insert(Elem&, uint64_t, Elem&) { return false; }
  static Elem split(Elem&, uint64_t) { internal_error("internal error: entered unreachable code"); }
};

// One step of the op-level list diff that checkouts and imports apply.
struct ListRawItem {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  uint64_t len = 0;                            // Retain and Delete
  std::variant<SliceRange, YerlValue> values;  // Insert: a range of the arena's values, or one value
  IdFull id;                                   // Insert: the first value's id; the k-th gets +k

  static ListRawItem retain(uint64_t n) { return {Kind::Retain, n, SliceRange{}, {}}; }
  static ListRawItem remove(uint64_t n) { return {Kind::Delete, n, SliceRange{}, {}}; }
  static ListRawItem insert(SliceRange r, IdFull id) { return {Kind::Insert, 0, r, id}; }
  static ListRawItem insert(YerlValue v, IdFull id) { return {Kind::Insert, 0, std::move(v), id}; }
};
using ListRawDiff = std::vector<ListRawItem>;

class ListState {
 public:
  static constexpr size_t kTinyLimit = 4;

  explicit ListState(ContainerIdx idx) : idx_(idx) {}
  ListState(ListState&&) noexcept = default;
  ListState& operator=(ListState&&) noexcept = default;

  ContainerIdx idx() const { return idx_; }
  size_t len() const { return tree_ ? static_cast<size_t>(tree_->root_cache()) : tiny_.size(); }
  // Past kTinyLimit items the list moves to the tree form and stays there, however far it
  // shrinks: a list that shrinks and grows around the limit would otherwise rebuild each time.
  bool is_tree() const { return tree_ != nullptr; }
  bool is_state_empty() const { return len() == 0; }

  // Requires index <= len().
  void insert(size_t index, YerlValue value, IdFull id);
  // Value k goes to index + k with the id moved on by k.
  void insert_many(size_t index, std::vector<YerlValue> values, IdFull id);
  // Requires index < len().
  ListItem remove(size_t index);
  // Removes start..end (start <= end <= len()), appending the ids of removed child containers.
  void delete_range(size_t start, size_t end, std::vector<ContainerID>* removed);

  const ListItem* get(size_t index) const;
  void for_each(const std::function<void(const ListItem&)>& f) const;
  std::vector<YerlValue> to_vec() const;
  // Where the item holding `child` sits; none when the list holds no such child.
  std::optional<size_t> get_child_index(const ContainerID& child) const;

  // An insert or delete of a local transaction; answers the child containers a delete removed.
  std::vector<ContainerID> apply_local_op(const Op& op, IdFull id, const SharedArena& arena);
  // Whether the diff fits the current length; an Unknown error naming the first misfit.
  vova::Result<void, YerlError> validate_diff(const ListRawDiff& diff) const;
  void apply_diff(const ListRawDiff& diff, const SharedArena& arena);
  Diff apply_diff_and_convert(const ListRawDiff& diff, const SharedArena& arena);
  // The whole list as inserts of at most eight values.
  Diff to_diff() const;
  YerlValue get_value() const { return YerlValue::list(to_vec()); }

 private:
  void upgrade_to_tree();
  std::vector<YerlValue> values_of(const ListRawItem& item, const SharedArena& arena) const;

  std::vector<ListItem> tiny_;  // while tree_ is empty
  std::unique_ptr<BTree<ListItemTrait>> tree_;
  std::unordered_map<ContainerID, LeafIndex> child_leaf_;  // tree form only
  ContainerIdx idx_;
};

// Splits values into insert items of at most eight (from_move false) appended to `rope`.
void push_list_values(ListDiff& rope, const std::vector<YerlValue>& values, const SharedArena* arena);

}  // namespace yerl
