// Diff: what changed in one container, as subscribers and the undo manager see it, with the
// algebra on it: composing two diffs that apply one after the other, and transforming a diff so
// that it applies after a concurrent one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/delta/delta_item.h"
#include "engine/delta/delta_rope.h"
#include "engine/ds/array_vec.h"
#include "engine/event/text_delta.h"
#include "engine/event/value_or_handler.h"

namespace yerl {

using ListDeltaValue = ArrayVec<ValueOrHandler, 8>;
using ListDiff = DeltaRope<ListDeltaValue, ListDeltaMeta>;

struct ResolvedMapValue {
  std::optional<ValueOrHandler> value;  // none: the key was deleted
  IdLp idlp;                            // the write that set it
  friend bool operator==(const ResolvedMapValue&, const ResolvedMapValue&) = default;
};

struct ResolvedMapDelta {
  std::unordered_map<InternalString, ResolvedMapValue> updated;
  friend bool operator==(const ResolvedMapDelta&, const ResolvedMapDelta&) = default;
};

// Where a tree node hangs.
struct TreeParentId {
  enum class Kind : uint8_t { Node, Root, Deleted, Unexist };
  Kind kind = Kind::Root;
  TreeID node;  // Node only

  static TreeParentId of_node(TreeID id) { return TreeParentId{Kind::Node, id}; }
  static TreeParentId root() { return TreeParentId{Kind::Root, {}}; }
  static TreeParentId deleted() { return TreeParentId{Kind::Deleted, {}}; }
  static TreeParentId unexist() { return TreeParentId{Kind::Unexist, {}}; }
  friend bool operator==(const TreeParentId& a, const TreeParentId& b) {
    return a.kind == b.kind && (a.kind != Kind::Node || a.node == b.node);
  }
};

// A node's order key among its siblings, compared byte-wise; shared between copies.
using TreePosition = std::shared_ptr<const std::vector<uint8_t>>;

struct TreeCreate {
  TreeParentId parent;
  uint32_t index = 0;
  TreePosition position;
};
struct TreeMove {
  TreeParentId parent;
  uint32_t index = 0;
  TreePosition position;
  TreeParentId old_parent;
  uint32_t old_index = 0;
};
struct TreeDelete {
  TreeParentId old_parent;
  uint32_t old_index = 0;
};

struct TreeDiffItem {
  TreeID target;
  std::variant<TreeCreate, TreeMove, TreeDelete> action;
};

struct TreeDiff {
  std::vector<TreeDiffItem> diff;

  // Out of line: GCC 12 reports a false maybe-uninitialized when it inlines the vector's move
  // into the variant of Diff.
  TreeDiff();
  TreeDiff(const TreeDiff& other);
  TreeDiff(TreeDiff&& other) noexcept;
  TreeDiff& operator=(const TreeDiff& other);
  TreeDiff& operator=(TreeDiff&& other) noexcept;
  ~TreeDiff();
};

struct UnknownDiff {};

class Diff {
 public:
  // Declaration order; kind() is the position in it.
  enum class Kind : uint8_t { List, Text, Map, Tree, Counter, Unknown };

  Diff() : v_(UnknownDiff{}) {}
  Diff(ListDiff d) : v_(std::move(d)) {}          // NOLINT: each payload converts.
  Diff(EventTextDelta d) : v_(std::move(d)) {}    // NOLINT
  Diff(ResolvedMapDelta d) : v_(std::move(d)) {}  // NOLINT
  Diff(TreeDiff d) : v_(std::move(d)) {}          // NOLINT
  Diff(UnknownDiff d) : v_(d) {}                  // NOLINT
  static Diff counter(double delta) { return Diff(Payload(std::in_place_index<4>, delta)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  // Each getter returns null when the diff is of another kind.
  const ListDiff* as_list() const { return std::get_if<0>(&v_); }
  ListDiff* as_list() { return std::get_if<0>(&v_); }
  const EventTextDelta* as_text() const { return std::get_if<1>(&v_); }
  EventTextDelta* as_text() { return std::get_if<1>(&v_); }
  const ResolvedMapDelta* as_map() const { return std::get_if<2>(&v_); }
  ResolvedMapDelta* as_map() { return std::get_if<2>(&v_); }
  const TreeDiff* as_tree() const { return std::get_if<3>(&v_); }
  TreeDiff* as_tree() { return std::get_if<3>(&v_); }
  const double* as_counter() const { return std::get_if<4>(&v_); }

  // Joins `next`, which applies after this diff, into it. Both must be of one kind other than
  // Unknown; anything else is a broken invariant.
  void compose_ref(const Diff& next);
  // The same join by value: the joined diff, or this diff back unchanged when the two cannot join.
  vova::Result<Diff, Diff> compose(Diff next) &&;
  // Rewrites this diff, made concurrently with `other` on one container, to apply after it.
  // `prefer_self` puts this diff's insert first where both insert at one place, and keeps its map
  // and tree writes where both write.
  void transform(const Diff& other, bool prefer_self);
  // Whether the diff changes nothing.
  bool is_empty() const;

 private:
  using Payload = std::variant<ListDiff, EventTextDelta, ResolvedMapDelta, TreeDiff, double, UnknownDiff>;
  explicit Diff(Payload p) : v_(std::move(p)) {}
  Payload v_;
};

}  // namespace yerl
