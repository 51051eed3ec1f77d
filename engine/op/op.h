// Ops: what changes keep. An op covers a run of atoms (one per inserted value or character, per
// deleted element, one for every other kind) with consecutive counters from `counter`. Ops can be
// cut to an atom range and neighbouring ops of one change join into one run.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/codec/varint.h"
#include "engine/ds/bytes_slice.h"
#include "engine/op/op_value.h"

namespace yerl {

class SharedArena;

// A list insertion's values: an index range of the shared arena's value table. A start of
// kUnknownStart marks values that are not known, only their number (end - start).
struct SliceRange {
  static constexpr uint32_t kUnknownStart = 0x7FFFFFFF;
  uint32_t start = 0;
  uint32_t end = 0;

  bool is_unknown() const { return start == kUnknownStart; }
  uint32_t atom_len() const { return end < start ? 0 : end - start; }
  friend bool operator==(const SliceRange&, const SliceRange&) = default;
};

// A run of deletions. Forwards (signed_len > 0) deletes signed_len elements at pos, each leaving
// the next at pos; leftwards deletes at pos, pos - 1, ... A length of ±1 has no direction of its
// own; a length of 0 counts as leftwards and longer.
struct DeleteSpan {
  int64_t pos = 0;
  int64_t signed_len = 0;

  uint64_t atom_len() const { return signed_len < 0 ? uint64_t(-signed_len) : uint64_t(signed_len); }
  bool is_single() const { return signed_len == 1 || signed_len == -1; }
  bool is_forward() const { return signed_len > 0; }
  // Where the run continues: pos for forwards spans, pos + signed_len for leftward ones.
  int64_t next_pos() const { return signed_len > 0 ? pos : pos + signed_len; }
  // Where a single deletion that this run continues would have been.
  int64_t prev_pos() const { return signed_len > 0 ? pos : pos + 1; }

  // Whether `other`, deleted right after this run, continues it (positions only).
  bool can_merge(const DeleteSpan& other) const;
  // Requires the positions to continue each other; broken ones are an internal error.
  void merge(const DeleteSpan& other);
  friend bool operator==(const DeleteSpan&, const DeleteSpan&) = default;
};

// A deletion with the id of the deleted element at the lowest position; ids rise with positions.
struct DeleteSpanWithId {
  ID id_start;
  DeleteSpan span;

  bool can_merge(const DeleteSpanWithId& other) const;
  // Requires can_merge(other).
  void merge(const DeleteSpanWithId& other);
  // Atoms from..to of the run.
  DeleteSpanWithId slice(uint64_t from, uint64_t to) const;
  friend bool operator==(const DeleteSpanWithId&, const DeleteSpanWithId&) = default;
};

// Rich-text style flag byte: bit 1 expand before, bit 2 expand after, bit 7 always set.
using TextStyleInfo = uint8_t;

// The op contents of list, movable list and text containers.
struct ListInsert {
  SliceRange slice;
  uint32_t pos = 0;
  friend bool operator==(const ListInsert&, const ListInsert&) = default;
};
struct TextInsert {
  BytesSlice slice;  // UTF-8 bytes in the arena's text store
  uint32_t unicode_start = 0;
  uint32_t unicode_len = 0;
  uint32_t pos = 0;
  friend bool operator==(const TextInsert& a, const TextInsert& b) {
    return a.unicode_start == b.unicode_start && a.unicode_len == b.unicode_len && a.pos == b.pos &&
           a.slice.bytes() == b.slice.bytes();
  }
};
struct ListDelete {
  DeleteSpanWithId span;
  friend bool operator==(const ListDelete&, const ListDelete&) = default;
};
struct ListMove {
  uint32_t from = 0;
  IdLp elem_id;
  uint32_t to = 0;
  friend bool operator==(const ListMove&, const ListMove&) = default;
};
struct ListSet {
  IdLp elem_id;
  YerlValue value;
  friend bool operator==(const ListSet&, const ListSet&) = default;
};
struct StyleStart {
  uint32_t start = 0;
  uint32_t end = 0;
  InternalString key;
  YerlValue value;
  TextStyleInfo info = 0;
  friend bool operator==(const StyleStart&, const StyleStart&) = default;
};
struct StyleEnd {
  friend bool operator==(const StyleEnd&, const StyleEnd&) = default;
};

class InnerListOp {
 public:
  using Variant = std::variant<ListInsert, TextInsert, ListDelete, ListMove, ListSet, StyleStart, StyleEnd>;
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  InnerListOp(V v) : v_(std::move(v)) {}  // NOLINT: each kind converts.

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V& get() const {
    return std::get<V>(v_);
  }
  template <class V>
  V& get() {
    return std::get<V>(v_);
  }
  const Variant& variant() const { return v_; }
  Variant& variant_mut() { return v_; }

  uint32_t atom_len() const;
  // Atoms from..to; Move, Set and the style kinds only whole.
  InnerListOp slice(uint32_t from, uint32_t to) const;
  // Whether `other`, following this op in the same change, continues it.
  bool can_merge(const InnerListOp& other) const;
  // Requires can_merge(other).
  void merge(const InnerListOp& other);

  friend bool operator==(const InnerListOp&, const InnerListOp&) = default;

 private:
  Variant v_;
};

// A map op: the key set to a value, or deleted when the value is absent.
struct MapSet {
  InternalString key;
  std::optional<YerlValue> value;
  friend bool operator==(const MapSet&, const MapSet&) = default;
};

// A tree op. Create and Move place `target` under `parent` (none: the root level) at the order key
// `position`; Delete moves it under the deleted-nodes root.
struct TreeOp {
  enum class Kind : uint8_t { Create, Move, Delete };
  Kind kind = Kind::Create;
  TreeID target;
  std::optional<TreeID> parent;
  std::vector<uint8_t> position;  // order key bytes, compared byte-wise; empty for Delete
  friend bool operator==(const TreeOp&, const TreeOp&) = default;
};

// The tree id that stands for the deleted-nodes root wherever a parent is carried as a node id.
inline constexpr TreeID kDeletedTreeRoot{kPeerIdMax, 2147483647};

// A counter increment.
struct CounterIncrement {
  double delta = 0;
  friend bool operator==(const CounterIncrement&, const CounterIncrement&) = default;
};
// An op of a kind this engine does not know, kept as it was read so it survives a round trip.
struct UnknownOp {
  int32_t prop = 0;
  OpValue value;
  friend bool operator==(const UnknownOp&, const UnknownOp&) = default;
};

class InnerContent {
 public:
  using Variant =
      std::variant<InnerListOp, MapSet, std::shared_ptr<const TreeOp>, CounterIncrement, UnknownOp>;
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  InnerContent(V v) : v_(std::move(v)) {}  // NOLINT: each kind converts.
  InnerContent(ListInsert v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}  // NOLINT
  InnerContent(TextInsert v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}  // NOLINT
  InnerContent(ListDelete v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}  // NOLINT
  InnerContent(ListMove v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}    // NOLINT
  InnerContent(ListSet v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}     // NOLINT
  InnerContent(StyleStart v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}  // NOLINT
  InnerContent(StyleEnd v) : v_(std::in_place_type<InnerListOp>, std::move(v)) {}    // NOLINT
  InnerContent(TreeOp v) : v_(std::make_shared<const TreeOp>(std::move(v))) {}       // NOLINT

  bool is_list() const { return std::holds_alternative<InnerListOp>(v_); }
  bool is_map() const { return std::holds_alternative<MapSet>(v_); }
  bool is_tree() const { return std::holds_alternative<std::shared_ptr<const TreeOp>>(v_); }
  bool is_counter() const { return std::holds_alternative<CounterIncrement>(v_); }
  bool is_unknown() const { return std::holds_alternative<UnknownOp>(v_); }
  const InnerListOp& list() const { return std::get<InnerListOp>(v_); }
  InnerListOp& list() { return std::get<InnerListOp>(v_); }
  const MapSet& map() const { return std::get<MapSet>(v_); }
  const TreeOp& tree() const { return *std::get<std::shared_ptr<const TreeOp>>(v_); }
  const CounterIncrement& counter() const { return std::get<CounterIncrement>(v_); }
  const UnknownOp& unknown() const { return std::get<UnknownOp>(v_); }
  const Variant& variant() const { return v_; }

  uint32_t atom_len() const;
  // Atoms from..to; map, tree and future content only whole (0..1).
  InnerContent slice(uint32_t from, uint32_t to) const;
  // Only list content of the kinds Insert, InsertText and Delete merges.
  bool can_merge(const InnerContent& other) const;
  void merge(const InnerContent& other);

  // Whether the content can hold container values at all: only map sets, list inserts and list
  // sets can. Text edits, the most frequent, skip visit_created_children by it.
  bool may_create_children() const {
    if (is_map()) return true;
    if (!is_list()) return false;
    const InnerListOp& op = list();
    return op.is<ListInsert>() || op.is<ListSet>();
  }
  // Calls `visit` with every container that this content creates: the container values among the
  // values it inserts or sets, and the metadata map of a node a tree op creates.
  void visit_created_children(const SharedArena& arena,
                              const std::function<void(const ContainerID&)>& visit) const;

  friend bool operator==(const InnerContent& a, const InnerContent& b);

 private:
  Variant v_;
};

struct Op {
  InnerContent content;
  Counter counter = 0;
  ContainerIdx container;

  Op(InnerContent c, Counter ctr, ContainerIdx idx) : content(std::move(c)), counter(ctr), container(idx) {}

  uint32_t atom_len() const { return content.atom_len(); }
  // The counter after the op's last atom (saturating).
  Counter ctr_end() const;
  // Atoms from..to (from < to <= atom_len()); the counter moves by from.
  Op slice(uint32_t from, uint32_t to) const;
  // Bytes the op is taken to need in a change block, for deciding when a block is full.
  uint64_t estimate_storage_size() const;
  // Whether `other`, next in the same change, continues this op: same container, adjacent counters
  // and contents that merge.
  bool is_mergable(const Op& other) const;
  // Requires is_mergable(other).
  void merge(const Op& other);

  friend bool operator==(const Op&, const Op&) = default;
};

// An op seen inside a span of a change: the op, its change's peer and timestamp, the lamport of
// the op's first atom, and the atom offsets start..end of the op that lie inside the span.
struct RichOp {
  Op op;
  PeerID peer = 0;
  Lamport lamport = 0;
  int64_t timestamp = 0;
  uint32_t start = 0;
  uint32_t end = 0;

  // The op cut to start..end.
  Op sliced_op() const;
  // Stamp of the first atom inside the span.
  IdFull id_full() const;
  uint32_t atom_len() const { return end - start; }
};

// Counter arithmetic on ids saturates at the 32-bit limits.
inline Counter saturating_add(Counter a, int64_t b) {
  const int64_t sum = int64_t{a} + b;
  if (sum > std::numeric_limits<Counter>::max()) return std::numeric_limits<Counter>::max();
  if (sum < std::numeric_limits<Counter>::min()) return std::numeric_limits<Counter>::min();
  return static_cast<Counter>(sum);
}

}  // namespace yerl
