// AppDag: the causal graph of every change the op log knows. Nodes of a loaded document come from
// the change store block by block, newest first per peer, only as lookups reach into history.
//
// The graph is used under the op log's lock; its inner lock exists so that lookups through a
// const reference can load nodes.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/dag/dag_node.h"
#include "engine/dag/node_index.h"
#include "engine/kv/yerl_mutex.h"

namespace yerl {

// Where the graph loads nodes from: the node records of the stored block that holds an ID.
class DagNodeSource {
 public:
  virtual ~DagNodeSource() = default;
  // The nodes of the block holding `id`, ascending, or none when no block holds it.
  virtual std::optional<std::vector<std::shared_ptr<AppDagNode>>> get_dag_nodes_that_contains(
      ID id) const = 0;
};

// What the graph reads of a new change.
struct DagChange {
  ID id;
  Lamport lamport = 0;
  Frontiers deps;
  uint32_t len = 0;  // atoms

  Counter ctr_end() const {
    return static_cast<Counter>(std::min<int64_t>(int64_t{id.counter} + len, INT32_MAX));
  }
  ID id_last() const { return ID(id.peer, ctr_end() - 1); }
};

class AppDag {
 public:
  // `source` may be null for a graph that never loads lazily; it must outlive the graph.
  explicit AppDag(const DagNodeSource* source = nullptr) : source_(source) {}
  AppDag(const AppDag&) = delete;
  AppDag& operator=(const AppDag&) = delete;

  const Frontiers& frontiers() const { return frontiers_; }
  const VersionVector& vv() const { return vv_; }
  const Frontiers& shallow_since_frontiers() const { return shallow_since_frontiers_; }
  const ImVersionVector& shallow_since_vv() const { return shallow_since_vv_; }
  const Frontiers& shallow_root_deps() const { return shallow_root_deps_; }
  bool is_shallow() const { return !shallow_since_vv_.empty(); }

  // The node holding `id` (loading it first), the open transaction's node, or null.
  DagNodePtr get(ID id) const;
  // Lamport of the op `id`.
  std::optional<Lamport> get_lamport(ID id) const;
  // Lamport of a change that depends exactly on `deps`: 0 for none, else the greatest dependency
  // lamport + 1; none when one is unknown.
  std::optional<Lamport> get_change_lamport_from_deps(const Frontiers& deps) const;
  // As above; an unknown dependency is a broken invariant.
  Lamport frontiers_to_next_lamport(const Frontiers& deps) const;
  // Raises `lamport` to follow `deps`; answers true when a dependency is unknown.
  bool update_change_lamport(const Frontiers& deps, Lamport& lamport) const;

  // The version just before the node, computed once and kept on the node.
  std::shared_ptr<const ImVersionVector> ensure_vv_for(const DagNodePtr& node) const;
  // The version ending with `id`.
  std::optional<ImVersionVector> get_vv(ID id) const;
  // The version the frontiers name; none when an ID is unknown.
  std::optional<VersionVector> frontiers_to_vv(const Frontiers& f) const;
  Frontiers vv_to_frontiers(const VersionVector& vv) const;
  // The IDs no other one of them reaches, or the first ID missing from the graph.
  vova::Result<Frontiers, ID> shrink_frontiers(const Frontiers& last_ids) const;

  // Whether the version lies before the start of a trimmed history and cannot be rebuilt.
  bool is_before_shallow_root(const Frontiers& f) const;
  // Whether a change with these dependencies depends on the trimmed part.
  bool deps_before_shallow_root(const Frontiers& deps) const;
  int64_t op_count() const;

  // Records a change: versions, a grown or new node, and the marks on the nodes it depends on.
  // A local change replaces the open transaction's node; the transaction has advanced the versions.
  void handle_new_change(const DagChange& change, bool from_local_txn);

  // Local transactions: one op of the open transaction. The versions move past it and the node of
  // the ops not yet committed grows by it (the first op makes it); an op that does not continue
  // that node is a broken invariant.
  void push_local_op(ID first, Lamport lamport, uint32_t len, const Frontiers& deps);
  // push_local_op for an op after the transaction's first, which builds on the op before it.
  void extend_local_op(ID first, uint32_t len);
  bool has_pending_txn_node() const { return pending_txn_node_ != nullptr; }

  // Starts a loaded document: versions known, every node still in the store.
  void load_versions(const VersionVector& vv, const Frontiers& frontiers);
  void set_shallow(const Frontiers& since_frontiers, const VersionVector& since_vv,
                   const Frontiers& root_deps);

  // Loading: makes sure the node holding `id` is in the map when the store has it.
  void ensure_node_loaded(ID id) const;
  // Puts a run of one peer's nodes from one block into the map.
  void load_nodes(std::vector<std::shared_ptr<AppDagNode>> nodes, PeerID peer) const;

  // For tests and diagnostics: the loaded nodes in key order.
  std::vector<DagNodePtr> loaded_nodes() const;
  VersionVector unparsed_vv() const;
  std::set<ID> unhandled_dep_points() const;

 private:
  // Sets t's version from its deps' when each has one; else leaves it unset, pushes the deps
  // without one onto `waiting_on` (when given) and answers false.
  bool set_vv_from_deps(const DagNodePtr& t, std::vector<DagNodePtr>* waiting_on) const;
  // The slot of the loaded node holding `id`, or null; requires mu_ held. The slot stays valid
  // until the next node is put into the index.
  std::shared_ptr<AppDagNode>* find_locked(ID id) const;
  // Whether the node holding `id`, if any, is in the index rather than only in the store; requires
  // mu_ held.
  bool loaded_locked(ID id) const;
  // Marks (or cuts at) a dependency on another peer's op; requires mu_ held.
  void mark_dependency_locked(ID dep) const;
  std::shared_ptr<AppDagNode>& unique_node(std::shared_ptr<AppDagNode>& slot) const;

  const DagNodeSource* source_;
  Frontiers frontiers_;  // latest version
  VersionVector vv_;
  Frontiers shallow_since_frontiers_;  // first kept version of a trimmed history; empty if complete
  ImVersionVector shallow_since_vv_;
  Frontiers shallow_root_deps_;  // dependencies of the first kept change
  std::shared_ptr<AppDagNode> pending_txn_node_;
  // The last committed transaction's node, when nothing else held it: the next one is built in it
  // instead of a fresh allocation for every commit.
  std::shared_ptr<AppDagNode> spare_txn_node_;

  // Taken for every local op and commit, almost always free: the cheap lock serves.
  mutable mutex_detail::FastLock mu_;          // guards the fields below
  mutable NodeIndex nodes_;                    // keyed by first op
  mutable VersionVector unparsed_vv_;          // per peer, the counter below which nodes are only stored
  mutable std::set<ID> unhandled_dep_points_;  // depended-on ops whose nodes are not loaded yet
  // Where nodes were last found: lookups keep asking for each peer's latest few. Places shift as
  // nodes are put in, so a kept one is only a guess, checked against what it holds.
  mutable std::array<NodeIndex::Pos, 4> recent_{};
  mutable size_t next_recent_ = 0;
};

}  // namespace yerl
