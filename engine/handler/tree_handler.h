// TreeHandler: the handle of a movable tree container, a forest of nodes each with a parent, an
// order key among its siblings and a metadata map. Attached, it reads the document's tree state
// and records creates, moves and deletes as tree ops of the open transaction; the state refuses a
// move that would make a node its own ancestor. Detached, it keeps a small tree of its own that
// attaching copies node by node, with fresh ids from the transaction.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/handler/handler.h"
#include "engine/handler/map_handler.h"
#include "engine/tree/node_children.h"
#include "engine/tree/tree_state.h"

namespace yerl {

// What choosing a position does while the tree's order keys are switched off.
enum class WhenPositionsDisabled : uint8_t { GenerateAnyway, Fail, UseDefault };

// The nodes of a detached tree. Ids use peer u64::MAX and a local counter.
struct TreeInner {
  std::unordered_map<TreeID, MapHandler> node_meta;  // a node exists exactly when it has an entry
  std::unordered_map<TreeID, std::optional<TreeID>> parents;
  std::map<std::optional<TreeID>, std::vector<TreeID>> child_lists;  // none: the root level
  Counter next_local_counter = 0;
};

class DetachedTree final : public DetachedContent {
 public:
  ContainerType kind() const override { return ContainerType::Tree; }
  YerlValue get_value() const override;
  // Creates the nodes breadth first, each with a copy of its metadata map.
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) override;
  std::vector<std::shared_ptr<DetachedContent>> detached_children() const override;

 private:
  friend class TreeHandler;
  TreeInner inner_;  // guarded by mu_
};

class TreeHandler {
 public:
  static TreeHandler new_detached();
  explicit TreeHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  static std::optional<TreeHandler> from_handler(const Handler& handler);
  Handler to_handler() const;

  bool is_attached() const { return basic_.has_value(); }
  const BasicHandler* basic() const { return basic_ ? &*basic_ : nullptr; }
  ContainerID id() const { return to_handler().id(); }
  vova::Result<YerlValue, YerlError> get_value() const;

  // Reads. A node the tree does not hold has no parent, index or position.
  std::optional<TreeParentId> get_parent_of(TreeID node) const;
  vova::Result<bool, YerlError> lies_under_deleted(TreeID node) const;
  bool lacks_node(TreeID node) const;
  vova::Result<MapHandler, YerlError> get_meta(TreeID node) const;
  // In sibling order; none when the parent never had a child.
  std::optional<std::vector<TreeID>> children(const TreeParentId& parent) const;
  std::optional<size_t> get_index_by_tree_id(TreeID node) const;
  std::optional<FractionalIndex> get_position_by_tree_id(TreeID node) const;
  // Attached only.
  std::vector<TreeNodeWithChildren> get_all_hierarchy_nodes_under(const TreeParentId& parent) const;
  std::optional<size_t> index_for_position(const TreeParentId& parent, const NodePosition& position) const;
  // The id the next created node gets.
  vova::Result<TreeID, YerlError> next_tree_id() const;
  vova::Result<IdLp, YerlError> next_idlp() const;

  // Creates a node under `parent` at `index` among its children and answers its id. A detached
  // tree adds it to its own nodes; an attached one records it in the auto-commit transaction.
  vova::Result<TreeID, YerlError> create(const TreeParentId& parent, size_t index) const;
  vova::Result<TreeID, YerlError> create_with_txn(Transaction& txn, const TreeParentId& parent, size_t index,
                                                  WhenPositionsDisabled when_disabled) const;
  // Moves an existing node under `parent` at `position`; false when nothing was recorded (already
  // there, or the new parent lies under the deleted root). A move into the node's own subtree
  // fails with CyclicMoveError.
  vova::Result<bool, YerlError> move_for_apply_diff(const TreeParentId& parent,
                                                    const FractionalIndex& position, TreeID target) const;
  // Makes `target` a child of `parent` at `position`, creating it again (with its former children)
  // when it is deleted or unknown; false when nothing was recorded.
  vova::Result<bool, YerlError> recreate_for_apply_diff(const TreeParentId& parent,
                                                        const FractionalIndex& position, TreeID target) const;
  vova::Result<void, YerlError> del(TreeID target) const;

  // Switches the container's order keys on with `jitter` random bytes each, or off. A setting of
  // this replica's state: it is recorded nowhere.
  void set_fractional_index(bool enabled, uint8_t jitter) const;

  // Copies this attached tree's nodes and metadata into the new tree container `id`.
  vova::Result<Handler, YerlError> copy_into(Transaction& txn, const BasicHandler& parent,
                                             const ContainerID& id) const;

  // "TreeHandler Detached", or "TreeHandler " and the container id.
  std::string debug_string() const;

 private:
  explicit TreeHandler(std::shared_ptr<DetachedTree> detached) : detached_(std::move(detached)) {}
  template <class F>
  auto with_tree(F&& f) const;
  vova::Result<bool, YerlError> move_with_txn(Transaction& txn, const TreeParentId& parent,
                                              const FractionalIndex& position, TreeID target) const;
  vova::Result<bool, YerlError> recreate_with_txn(Transaction& txn, const TreeParentId& parent,
                                                  const FractionalIndex& position, TreeID target) const;
  vova::Result<void, YerlError> record(Transaction& txn, TreeOp op, TreeDiffItem item) const;

  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedTree> detached_;
};

// The node whose metadata map `remap` moved elsewhere is named after the map's new id.
TreeID follow_tree_remap(TreeID node, const ContainerRemap& remap);

}  // namespace yerl
