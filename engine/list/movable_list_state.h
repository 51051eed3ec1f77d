// MovableListState: the state of one movable list container. Positions (slots in list order, each
// made by an insert or a move) are kept apart from elements (one per inserted value, carrying the
// value and the position it sits at). A position no element points to is dead: it still counts for
// op indexes, which ops use, but not for user indexes, which events and handlers use. One B-tree
// counts both per subtree, so either index is found in logarithmic time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/ds/btree.h"
#include "engine/event/diff.h"
#include "engine/list/id_lp_table.h"
#include "engine/state/diff_mode.h"

namespace yerl {

struct Op;
class SharedArena;

struct MovableListItem {
  std::optional<IdLp> pointed_by;  // the element sitting here; none for a dead position
  IdFull id;                       // the insert or move atom that made the position
};

struct MovableListCache {
  int32_t include_dead_len = 0;
  int32_t user_len = 0;
  friend bool operator==(const MovableListCache&, const MovableListCache&) = default;
};

struct MovableListTreeTrait {
  using Elem = MovableListItem;
  using Cache = MovableListCache;
  using CacheDiff = MovableListCache;
  static uint64_t rle_len(const Elem&) { return 1; }
  static Cache elem_cache(const Elem& e) { return Cache{1, e.pointed_by ? 1 : 0}; }
  static void add_cache(Cache& into, const Cache& c) {
    into.include_dead_len += c.include_dead_len;
    into.user_len += c.user_len;
  }
  static CacheDiff cache_diff(const Cache& old, const Cache& now) {
    return CacheDiff{now.include_dead_len - old.include_dead_len, now.user_len - old.user_len};
  }
  static void apply_diff(Cache& c, const CacheDiff& d) { add_cache(c, d); }
  static bool can_merge(const Elem&, const Elem&) { return false; }
  static void merge_right(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static void merge_left(Elem&, Elem&&) { internal_error("internal error: entered unreachable code"); }
  static bool try_insert(Elem&, uint64_t, Elem&) { return false; }
  static Elem split(Elem&, uint64_t) { internal_error("internal error: entered unreachable code"); }
};

struct MovableListElement {
  YerlValue value;
  IdLp value_id;  // the op that set the value; none when made from a position alone
  IdLp pos;       // the position it sits at; none when made from a value alone
};

// The op-level diff of a movable list: position changes over op indexes and element changes.
struct MovableListInnerDelta {
  struct ListItem {
    enum class Kind : uint8_t { Retain, Insert, Delete };
    Kind kind = Kind::Retain;
    uint64_t len = 0;         // Retain and Delete
    std::vector<IdFull> ids;  // Insert: the new positions in order
  };
  struct ElementDelta {
    std::optional<IdLp> pos;
    std::optional<IdLp> value_id;
    YerlValue value;
    bool value_updated = false;
  };
  // The element changes by element id. The entries lie in an order of the producer's choosing
  // (a diff puts the elements it places first, in the order of their positions, so that applying
  // it reads them forward) and a table of their ids in id order finds them; `by_id` walks them
  // in id order. Entries added one at a time go after the others.
  class Elements {
   public:
    using Entry = std::pair<IdLp, ElementDelta>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t n) {
      entries_.reserve(n);
      ids_.reserve(n);
    }
    const Entry& entry(size_t i) const { return entries_[i]; }
    // The index of the entry with the k-th smallest id.
    size_t by_id(size_t k) const { return ids_[k].index; }

    const_iterator find(IdLp e) const {
      auto it = lower(e);
      return it != ids_.end() && it->id() == e ? entries_.begin() + it->index : entries_.end();
    }
    iterator find(IdLp e) {
      auto it = lower(e);
      return it != ids_.end() && it->id() == e ? entries_.begin() + it->index : entries_.end();
    }
    // Adds `e` unless present; ids given in rising order are appended without a search.
    std::pair<iterator, bool> emplace(IdLp e, ElementDelta d) {
      std::vector<Id>::const_iterator at = ids_.end();
      if (!ids_.empty() && !(ids_.back().id() < e)) {
        at = lower(e);
        if (at != ids_.end() && at->id() == e) return {entries_.begin() + at->index, false};
      }
      ids_.insert(at, Id{e.peer, e.lamport, static_cast<uint32_t>(entries_.size())});
      entries_.emplace_back(e, std::move(d));
      return {std::prev(entries_.end()), true};
    }
    ElementDelta& operator[](IdLp e) { return emplace(e, ElementDelta{}).first->second; }

    // An id and the index of its entry, in the size of an IdLp.
    struct Id {
      PeerID peer;
      Lamport lamport;
      uint32_t index;
      IdLp id() const { return IdLp(peer, lamport); }
    };
    // Takes `entries` in any order with `ids`, the id and index of each entry, once, in id
    // order: a producer that lays the entries out as their reader wants them.
    void assign(std::vector<Entry> entries, std::vector<Id> ids) {
      entries_ = std::move(entries);
      ids_ = std::move(ids);
    }

   private:
    std::vector<Id>::const_iterator lower(IdLp e) const {
      return std::lower_bound(ids_.begin(), ids_.end(), e, [](const Id& x, IdLp k) { return x.id() < k; });
    }
    std::vector<Entry> entries_;
    std::vector<Id> ids_;  // in id order
  };
  // Which element goes to which inserted position: the index of an entry of `elements` and the
  // place of a position among all the positions `list` inserts, in list order. A hint that may be
  // left out or be wrong: an element's change comes out the same in any order, but taking them
  // in list order walks the state and the event forward instead of at random.
  struct Placement {
    uint32_t element = 0;
    uint32_t position = 0;
  };
  std::vector<ListItem> list;
  Elements elements;
  std::vector<Placement> placements;
};

class MovableListState {
 public:
  explicit MovableListState(ContainerIdx idx) : idx_(idx) {}

  ContainerIdx idx() const { return idx_; }
  // Visible elements, and every position dead or alive.
  size_t len() const { return static_cast<size_t>(list_.root_cache().user_len); }
  size_t op_len() const { return static_cast<size_t>(list_.root_cache().include_dead_len); }
  bool is_state_empty() const { return list_.root_cache().include_dead_len == 0 && elements_.empty(); }

  // The position at a user index (visible) or op index; none past the end.
  std::optional<LeafIndex> leaf_at(size_t index, bool by_user_index) const;
  const MovableListItem* item(LeafIndex leaf) const { return list_.get_elem(leaf); }
  // The element at a user index (or op index); none past the end or on a dead position.
  const MovableListElement* get(size_t index, bool by_user_index) const;
  const MovableListElement* element(IdLp id) const;
  // The op index of the user index; op_len() for len().
  size_t user_to_op_index(size_t user_index) const;
  size_t op_index_to_user_index(size_t op_index) const;
  std::vector<YerlValue> collect_values(size_t start, size_t end) const;
  // The visible values in order, entering only subtrees that hold a visible position.
  YerlValue get_value() const;
  std::optional<size_t> get_child_index(const ContainerID& child) const;

  // The positions at op indexes start..end (end excluded), dead ones included, in list order.
  // An end past the list stops at its last position; a start at or past the end yields nothing.
  class OpRangeWalk {
   public:
    explicit OpRangeWalk(const BTree<MovableListTreeTrait>& tree) : tree_(&tree) {}
    OpRangeWalk(const BTree<MovableListTreeTrait>& tree, LeafIndex first, Cursor end)
        : tree_(&tree), leaf_(first), end_(end) {}
    // The next position, or null once the range is walked.
    const MovableListItem* next() {
      if (!leaf_ || (*leaf_ == end_.leaf && end_.offset == 0)) {
        leaf_.reset();
        return nullptr;
      }
      const MovableListItem* item = tree_->get_elem(*leaf_);
      leaf_ = *leaf_ == end_.leaf ? std::nullopt : tree_->next_leaf(*leaf_);
      return item;
    }

   private:
    const BTree<MovableListTreeTrait>* tree_;
    std::optional<LeafIndex> leaf_;
    Cursor end_;  // offset 0: stop before this leaf; 1: stop after it
  };
  OpRangeWalk iter_op_range(size_t start, size_t end) const;

  // One local Insert, Delete, Move or Set; answers the child containers it removed.
  std::vector<ContainerID> apply_local_op(const Op& op, IdFull id, const SharedArena& arena);
  // Applies a diff; in Import mode a set or move wins only with a greater (lamport, peer).
  Diff apply_diff_and_convert(const MovableListInnerDelta& diff, DiffMode mode, const SharedArena* arena);
  Diff to_diff() const;

  // Building blocks, also used to read stored states back.
  // Places a new position at `op_index`; `after`, when given, is the leaf at op_index - 1 and
  // spares the lookup. Returns the new leaf.
  LeafIndex insert_list_item(size_t op_index, IdFull id, std::optional<LeafIndex> after = std::nullopt);
  std::optional<YerlValue> set_elem_value(IdLp elem, YerlValue value, IdLp value_id);
  struct PosChange {
    std::optional<LeafIndex> new_leaf;
    std::optional<LeafIndex> old_leaf;
    bool was_unpointed = false;
  };
  // `at`, when given, is the leaf of `pos` and spares the lookup.
  PosChange set_elem_pos(IdLp elem, IdLp pos, bool remove_old, std::optional<LeafIndex> at = std::nullopt);
  struct ElementInit {
    IdLp elem;
    YerlValue value;
    IdLp value_id;
  };
  void push_decoded_item(IdFull id, std::optional<ElementInit> element);

 private:
  struct Indices {
    std::optional<size_t> insert_at;
    std::optional<size_t> delete_at;
    bool was_unpointed = false;
  };
  Indices pos_change_to_indices(const PosChange& change) const;
  size_t user_index_of_leaf(LeafIndex leaf) const;
  // Takes the positions op_index..op_index+n out; calls f with each removed position.
  template <class F>
  void drain_op_range(size_t op_index, size_t n, F&& f);
  // Puts the positions a diff inserts into the list and hands each new leaf and its id to
  // `placed`, in list order: one at a time, or by building the tree anew in one pass when the
  // new positions outnumber the old ones, as a checkout that fills the list in does. A tree
  // grown one scattered leaf at a time splits nodes all over and spreads neighbours over memory.
  template <class F>
  void insert_positions(const MovableListInnerDelta& diff, F&& placed);
  template <class F>
  void rebuild_with_inserts(const MovableListInnerDelta& diff, size_t inserted, F&& placed);
  // Makes the tree of `items` and their slots; `each` is given every position's place in the
  // list, leaf and id.
  template <class F>
  void build_tree(std::vector<MovableListItem> items, F&& each);
  // Whether a diff goes into an empty list with nothing to delete and its placements in list
  // order, as an import into a new document does: its placed elements can be laid out with their
  // positions and the tree built once.
  bool fills_empty_list(const MovableListInnerDelta& diff) const;
  // Lays out the diff's positions with the elements placed on them, marks those elements in
  // `applied`, and hands each placed element's value and user index to `shown`, in list order.
  template <class F>
  void place_into_empty_list(const MovableListInnerDelta& diff, std::pmr::vector<bool>& applied, F&& shown);

  BTree<MovableListTreeTrait> list_;
  IdLpTable<LeafIndex> item_leaf_;
  IdLpTable<MovableListElement> elements_;
  std::unordered_map<ContainerID, IdLp> child_container_elem_;
  ContainerIdx idx_;
};

}  // namespace yerl
