/*
 * Keeps the graph of change nodes and answers questions about ops, lamports and versions from it.
 * Lookups go through get, which searches the index under mu_, pulls older blocks from the source
 * when the id lies below the peer's unparsed end, and last tries the open transaction's node.
 * Versions are built from those of a node's dependencies and kept on the node, which works because
 * nodes are cut so that a dependency is the last op of its node. Local ops advance vv_ and
 * frontiers_ at once and grow the pending node; handle_new_change later files the committed change
 * in the index.
 */
#include "engine/dag/app_dag.h"

#include <algorithm>
#include <queue>
#include <string>
#include <unordered_set>

#include "engine/base/error.h"
#include "engine/dag/version_ops.h"

namespace yerl {

namespace {

std::string id_text(ID id) { return std::to_string(id.counter) + "@" + std::to_string(id.peer); }

struct NodeKeyHash {
  size_t operator()(const ID& id) const noexcept { return std::hash<ID>{}(id); }
};

}  // namespace

std::shared_ptr<AppDagNode>* AppDag::find_locked(ID id) const {
  // Nodes never leave the index and never overlap: a remembered place that holds the id is the one.
  for (const NodeIndex::Pos& hit : recent_) {
    if (nodes_.valid(hit) && nodes_.slot(hit)->contains(id)) return &nodes_.slot(hit);
  }
  // Walks go node by node, forward through a peer's run or back along its dependencies: the
  // neighbour of a node just found is a step away, the search two binary searches.
  for (const NodeIndex::Pos& hit : recent_) {
    if (!nodes_.valid(hit) || nodes_.key(hit).peer != id.peer) continue;
    NodeIndex::Pos near = hit;
    // An id at or past the node's end steps forward, a lower one back: beside a node over counters
    // 10 to 14, id 15 tries the next node and id 9 the previous one.
    const bool stepped = id.counter >= nodes_.slot(hit)->ctr_end() ? nodes_.next(near) : nodes_.prev(near);
    if (stepped && nodes_.slot(near)->contains(id)) {
      recent_[next_recent_] = near;
      next_recent_ = (next_recent_ + 1) % recent_.size();
      return &nodes_.slot(near);
    }
  }
  NodeIndex::Pos at;
  // The floor is the last node starting at or before id. It may still end before id or belong to
  // another peer, hence the second test.
  if (!nodes_.floor(id, at) || !nodes_.slot(at)->contains(id)) return nullptr;
  recent_[next_recent_] = at;
  next_recent_ = (next_recent_ + 1) % recent_.size();
  return &nodes_.slot(at);
}

// Copy on write: a node that someone else also holds is replaced in its slot by a copy, so a
// pointer handed out by get keeps the length and flags it was read with. Writes must go through
// the returned reference, as an older pointer may name the former node.
std::shared_ptr<AppDagNode>& AppDag::unique_node(std::shared_ptr<AppDagNode>& slot) const {
  if (slot.use_count() > 1) slot = std::make_shared<AppDagNode>(*slot);
  return slot;
}

// True when the index alone can answer, which does not mean that the node exists. With an unparsed
// end of 30 for a peer, counter 30 is looked up at once and counter 29 needs a load first.
bool AppDag::loaded_locked(ID id) const {
  const bool trimmed = id.counter >= 0 && is_shallow() && id.counter < shallow_since_vv_.get(id.peer);
  return !source_ || trimmed || id.counter >= unparsed_vv_.get(id.peer);
}

DagNodePtr AppDag::get(ID id) const {
  // Merges ask for loaded nodes over and over: one lock answers them.
  bool loaded = false;
  {
    std::lock_guard lock(mu_);
    if (loaded_locked(id)) {
      loaded = true;
      if (auto* slot = find_locked(id)) return *slot;
    }
  }
  if (!loaded) {
    // mu_ is free here because the loading path takes it itself; the index is searched again under
    // a new lock afterwards.
    ensure_node_loaded(id);
    std::lock_guard lock(mu_);
    if (auto* slot = find_locked(id)) return *slot;
  }
  // Ops of the open transaction are in no index node until handle_new_change files them. An id
  // before the pending node was already missed in the index, so it is unknown.
  if (pending_txn_node_ && pending_txn_node_->peer == id.peer) {
    if (id.counter < pending_txn_node_->cnt) return nullptr;
    YERL_ASSERT(id.counter < pending_txn_node_->ctr_end());
    return pending_txn_node_;
  }
  return nullptr;
}

void AppDag::ensure_node_loaded(ID id) const {
  // No store holds an op before a peer's first; such an id from outside is simply unknown.
  if (id.counter < 0) return;
  if (is_shallow() && id.counter < shallow_since_vv_.get(id.peer)) return;
  if (!source_) return;
  // Each round loads the block that holds the newest op still unparsed, and load_nodes lowers the
  // end to that block's start. The loaded part of a peer thus stays one unbroken run. With an end
  // of 100 and blocks starting at 60 and 20, a lookup of counter 30 probes 99, then 59, and stops
  // at an end of 20.
  for (;;) {
    Counter end;
    {
      std::lock_guard lock(mu_);
      end = unparsed_vv_.get(id.peer);
    }
    if (id.counter >= end) return;
    const ID probe(id.peer, end - 1);
    auto nodes = source_->get_dag_nodes_that_contains(probe);
    if (!nodes || nodes->empty()) {
      YERL_INTERNAL_ERROR("unparsed vv don't match with change store. Id:" + id_text(probe) +
                          " is not in change store");
    }
    load_nodes(std::move(*nodes), id.peer);
  }
}

// Expects one block's nodes in ascending order, reaching at least the peer's unparsed end. Each is
// cut after every op that an already loaded node depends on, then filed.
void AppDag::load_nodes(std::vector<std::shared_ptr<AppDagNode>> nodes, PeerID peer) const {
  std::lock_guard lock(mu_);
  YERL_ASSERT(!nodes.empty());
  YERL_ASSERT(unparsed_vv_.contains_peer(peer));
  const Counter end = unparsed_vv_.get(peer);
  YERL_ASSERT(end <= nodes.back()->ctr_end());

  std::vector<ID> outside;
  for (auto& node : nodes) {
    if (node->cnt >= end) break;
    // The index already answers for counters from end on, so only the part below is taken: a node
    // over 20 to 29 with an end of 25 keeps its first 5 ops.
    if (node->ctr_end() > end) node = node->slice(0, static_cast<uint32_t>(end - node->cnt));
    node->deps.for_each([&](ID d) {
      if (d.peer != peer) outside.push_back(d);
    });
    auto first = unhandled_dep_points_.lower_bound(ID(peer, node->cnt));
    auto last = unhandled_dep_points_.lower_bound(ID(peer, node->ctr_end()));
    if (first == last) {
      nodes_.put(node->id_start(), node);
      continue;
    }
    uint32_t prev = 0;
    for (auto it = first; it != last; ++it) {
      // The cut falls just after the awaited op. A node over 10 to 19 with points at 12 and 16
      // gets cuts 3 and 7, and so becomes 10 to 12, 13 to 16 and 17 to 19.
      const uint32_t cut = static_cast<uint32_t>(it->counter - node->cnt + 1);
      auto piece = node->slice(prev, cut);
      piece->has_successor = true;
      nodes_.put(piece->id_start(), piece);
      prev = cut;
    }
    if (prev < node->len) {
      auto rest = node->slice(prev, node->len);
      nodes_.put(rest->id_start(), rest);
    }
    unhandled_dep_points_.erase(first, last);
  }
  const Counter first_cnt = nodes.front()->cnt;
  // A block that starts at counter 0 leaves nothing of this peer in the store, so the peer is
  // dropped from the unparsed versions by rebuilding them without it.
  if (first_cnt == 0) {
    VersionVector next;
    for (const auto& [p, c] : unparsed_vv_) {
      if (p != peer) next.insert(p, c);
    }
    unparsed_vv_ = std::move(next);
  } else {
    unparsed_vv_.insert(peer, first_cnt);
  }
  for (ID d : outside) mark_dependency_locked(d);
}

// Makes d the last op of its node. When that node is not loaded yet, d is remembered and
// load_nodes makes the cut later.
void AppDag::mark_dependency_locked(ID d) const {
  auto* slot = find_locked(d);
  if (!slot) {
    unhandled_dep_points_.insert(d);
    return;
  }
  auto& node = *slot;
  if (d.counter == node->ctr_last()) {
    // The mark stops handle_new_change from growing the node past d.
    unique_node(node)->has_successor = true;
    return;
  }
  // A node over 10 to 19 with d at 14 is split by slice(5, 10): the right part holds 15 to 19 and
  // the length left behind falls from 10 to 5.
  auto right = node->slice(static_cast<uint32_t>(d.counter - node->cnt + 1), node->len);
  unique_node(node)->len -= right->len;
  // The key is read before right is moved away. The put comes last because it can invalidate slot
  // and node, which point into the index.
  const ID key = right->id_start();
  nodes_.put(key, std::move(right));
}

std::optional<Lamport> AppDag::get_lamport(ID id) const {
  // Read in place under the lock: a share of the node would cost two atomic counts.
  {
    std::lock_guard lock(mu_);
    if (loaded_locked(id)) {
      if (const auto* slot = find_locked(id))
        return (*slot)->lamport + static_cast<Lamport>(id.counter - (*slot)->cnt);
    }
  }
  // Reached when the node has to be loaded, belongs to the open transaction or is unknown.
  auto node = get(id);
  if (!node) return std::nullopt;
  YERL_ASSERT(id.counter >= node->cnt);
  if (id.counter >= node->ctr_end()) return std::nullopt;
  // Lamports rise in step with counters inside a node: one starting at counter 10 with lamport 40
  // gives op 13 lamport 43.
  return node->lamport + static_cast<Lamport>(id.counter - node->cnt);
}

std::optional<Lamport> AppDag::get_change_lamport_from_deps(const Frontiers& deps) const {
  Lamport out = 0;
  bool known = true;
  // The visitor cannot end the iteration, so after an unknown dependency the remaining calls do
  // nothing. Dependencies with lamports 4 and 9 give 10.
  deps.for_each([&](ID id) {
    auto l = known ? get_lamport(id) : std::nullopt;
    if (!l) known = false;
    if (known) out = std::max(out, *l + 1);
  });
  if (!known) return std::nullopt;
  return out;
}

Lamport AppDag::frontiers_to_next_lamport(const Frontiers& deps) const {
  auto l = get_change_lamport_from_deps(deps);
  if (!l) YERL_INTERNAL_ERROR("frontiers should be in the dag");
  return *l;
}

// Never lowers lamport: 12 with dependencies at 7 and 20 becomes 21. Raises made before an unknown
// dependency was met stay in place.
bool AppDag::update_change_lamport(const Frontiers& deps, Lamport& lamport) const {
  bool unknown = false;
  deps.for_each([&](ID id) {
    auto l = unknown ? std::nullopt : get_lamport(id);
    if (!l) unknown = true;
    if (!unknown) lamport = std::max(lamport, *l + 1);
  });
  return unknown;
}

namespace {

using VvEntries = std::vector<ImVersionVector::Entry>;

// Raises `into` to each of `from`'s counters of 1 or more, both sorted by peer: in place when
// `from` names no peer `into` lacks, else by one merged copy.
void merge_into(VvEntries& into, const VvEntries& from) {
  size_t i = 0;
  bool in_place = true;
  for (const auto& [peer, counter] : from) {
    if (counter < 1) continue;
    while (i < into.size() && into[i].first < peer) ++i;
    if (i == into.size() || into[i].first != peer) {
      in_place = false;
      break;
    }
    if (into[i].second < counter) into[i].second = counter;
  }
  if (in_place) return;
  VvEntries merged;
  // The extra slot lets set_vv_from_deps insert the dependency's own peer without another
  // allocation.
  merged.reserve(into.size() + from.size() + 1);
  // Starting over is harmless, since the raises already made are maxima and repeating them changes
  // nothing. Into {1:5, 3:2}, merging {1:7, 2:4} first raises peer 1, stops at peer 2, and then
  // builds {1:7, 2:4, 3:2}.
  i = 0;
  for (const auto& [peer, counter] : from) {
    if (counter < 1) continue;
    while (i < into.size() && into[i].first < peer) merged.push_back(into[i++]);
    if (i < into.size() && into[i].first == peer) {
      merged.emplace_back(peer, std::max(into[i].second, counter));
      ++i;
    } else {
      merged.emplace_back(peer, counter);
    }
  }
  merged.insert(merged.end(), into.begin() + static_cast<std::ptrdiff_t>(i), into.end());
  into = std::move(merged);
}

}  // namespace

// The version before t is the union of its dependencies' versions, each extended to the end of the
// dependency's own node. Entries stay sorted by peer all along, as merge_into and from_sorted
// need.
bool AppDag::set_vv_from_deps(const DagNodePtr& t, std::vector<DagNodePtr>* waiting_on) const {
  // The first kept change has no dependency nodes to ask, so the recorded start is its version. In
  // a complete graph both fields are empty, which also gives a node without dependencies its empty
  // version.
  if (t->deps == shallow_root_deps_) {
    t->set_vv_once(std::make_shared<const ImVersionVector>(shallow_since_vv_));
    return true;
  }
  VvEntries entries;
  bool waiting = false;
  bool first = true;
  t->deps.for_each([&](ID d) {
    auto m = get(d);
    if (!m) {
      if (!(d.counter >= 0 && d.counter < shallow_since_vv_.get(d.peer)))
        YERL_INTERNAL_ERROR("deps should be in the dag");
      // A trimmed dependency has no node, so the whole shallow start counts as its history.
      if (!waiting) merge_into(entries, shallow_since_vv_.entries());
      // Keeps the next dependency from assigning over the entries just merged.
      first = false;
      return;
    }
    std::shared_ptr<const ImVersionVector> v = m->vv();
    if (!v) {
      waiting = true;
      if (waiting_on) waiting_on->push_back(std::move(m));
      return;
    }
    // The result can no longer be set, but the iteration goes on so that waiting_on collects each
    // dependency still without a version.
    if (waiting) return;
    if (first) {
      entries.reserve(v->size() + 1);
      entries.assign(v->entries().begin(), v->entries().end());
      first = false;
    } else {
      merge_into(entries, v->entries());
    }
    // A dependency may already be reached through another; it never takes a counter back.
    const Counter end = m->ctr_end();
    auto it = std::lower_bound(entries.begin(), entries.end(), m->peer,
                               [](const ImVersionVector::Entry& e, PeerID p) { return e.first < p; });
    if (it == entries.end() || it->first != m->peer) {
      entries.insert(it, {m->peer, end});
    } else if (it->second < end) {
      it->second = end;
    }
  });
  if (waiting) return false;
  t->set_vv_once(std::make_shared<const ImVersionVector>(ImVersionVector::from_sorted(std::move(entries))));
  return true;
}

std::shared_ptr<const ImVersionVector> AppDag::ensure_vv_for(const DagNodePtr& node) const {
  if (auto v = node->vv()) return v;
  // Nodes mostly come after their deps, whose versions are then known: no walk needed.
  if (set_vv_from_deps(node, nullptr)) return node->vv();
  // An explicit stack replaces recursion, whose depth would follow the length of the history. A
  // node stays until its dependencies have versions; one pushed twice is popped the second time
  // because its version is set.
  std::vector<DagNodePtr> stack{node};
  while (!stack.empty()) {
    const DagNodePtr& t = stack.back();
    // The call gets its own copy of the pointer: t refers into stack, and a push during the call
    // may move the elements.
    if (t->vv() || set_vv_from_deps(DagNodePtr(t), &stack)) {
      // set_vv_from_deps pushes only when it fails, so the back is still t.
      stack.pop_back();
    }
  }
  return node->vv();
}

std::optional<ImVersionVector> AppDag::get_vv(ID id) const {
  auto node = get(id);
  if (!node) return std::nullopt;
  // The version is copied because the one on the node is shared and describes the point before its
  // first op. Ops later in the node differ from it only in their own peer, where counter 7 gives
  // an end of 8.
  ImVersionVector out = *ensure_vv_for(node);
  out.insert(id.peer, id.counter + 1);
  return out;
}

std::optional<VersionVector> AppDag::frontiers_to_vv(const Frontiers& f) const {
  if (f == shallow_root_deps_) return shallow_since_vv_.to_vv();
  VersionVector out;
  bool known = true;
  f.for_each([&](ID id) {
    auto m = known ? get(id) : nullptr;
    if (!m) {
      known = false;
      return;
    }
    ImVersionVector::extend_into_vv(out, *ensure_vv_for(m));
    // Ends are exclusive, so counter 4 becomes 5; at INT32_MAX the increment would overflow, so
    // the end stays there.
    const Counter e = id.counter == INT32_MAX ? INT32_MAX : id.counter + 1;
    if (e > 0) vv_raise(out, id.peer, e);
  });
  if (!known) return std::nullopt;
  return out;
}

// Takes the last op of each peer, so an end of 5 gives counter 4, and lets shrink_frontiers drop
// those that another one reaches.
Frontiers AppDag::vv_to_frontiers(const VersionVector& vv) const {
  if (vv.empty()) return Frontiers();
  Frontiers candidates;
  for (const auto& [peer, c] : vv) {
    if (c <= 0) continue;
    // The last op of such a peer is trimmed and has no node to look up.
    if (is_shallow() && shallow_since_vv_.get(peer) > 0 && c <= shallow_since_vv_.get(peer)) continue;
    candidates.push(ID(peer, c - 1));
  }
  // No peer goes past the shallow start, so the start itself is the answer; a complete graph has
  // it empty.
  if (candidates.empty()) return shallow_since_frontiers_;
  auto shrunk = shrink_frontiers(candidates);
  if (!shrunk.ok())
    YERL_INTERNAL_ERROR("frontiers of a version vector should be in the dag: " + id_text(shrunk.error()));
  return std::move(shrunk).value();
}

vova::Result<Frontiers, ID> AppDag::shrink_frontiers(const Frontiers& last_ids) const {
  if (last_ids.size() < 2) return last_ids;
  struct Cand {
    ID id;
    Lamport lamport;
  };
  std::vector<Cand> cands;
  for (ID id : last_ids.ids()) {
    auto l = get_lamport(id);
    if (!l) return vova::err(id);
    cands.push_back({id, *l});
  }
  // An op is reached only from ops with greater lamports, so going through the candidates from the
  // back means testing each against the kept ones alone. Whatever a dropped candidate reaches, the
  // kept one that reached it reaches too.
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Cand& a, const Cand& b) { return a.lamport < b.lamport; });

  auto node_less = [](const DagNodePtr& a, const DagNodePtr& b) {
    if (a->lamport_last() != b->lamport_last()) return a->lamport_last() < b->lamport_last();
    return a->peer < b->peer;
  };
  // Walks back from one ID through dependencies, always taking the node with the greatest last
  // lamport. Once that node ends below c's lamport, no node left in the heap nor anything behind
  // it can hold c.
  auto reaches = [&](ID from, const Cand& c) {
    std::priority_queue<DagNodePtr, std::vector<DagNodePtr>, decltype(node_less)> heap(node_less);
    std::unordered_set<ID, NodeKeyHash> visited;
    auto start = get(from);
    YERL_ASSERT(start != nullptr);
    heap.push(start);
    visited.insert(start->id_start());
    while (!heap.empty()) {
      auto n = heap.top();
      heap.pop();
      if (n->contains(c.id)) return true;
      if (n->lamport_last() < c.lamport) return false;
      n->deps.for_each([&](ID d) {
        auto m = get(d);
        // A null node is a trimmed dependency, where the path ends. The visited set keeps a node
        // reached by several paths from being expanded again.
        if (m && visited.insert(m->id_start()).second) heap.push(m);
      });
    }
    return false;
  };

  std::vector<ID> kept;
  if (!is_shallow()) {
    // With the whole history loaded, what an ID reaches is its version.
    std::vector<ImVersionVector> kept_vv;
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
      const bool reached = std::any_of(kept_vv.begin(), kept_vv.end(), [&](const ImVersionVector& v) {
        return it->id.counter < v.get(it->id.peer);
      });
      if (reached) continue;
      auto vv = get_vv(it->id);
      if (!vv) return vova::err(it->id);
      kept.push_back(it->id);
      kept_vv.push_back(std::move(*vv));
    }
    return Frontiers::from(kept);
  }
  for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
    bool reached = false;
    // Tries the kept IDs with the lowest lamports first, the ones nearest to the candidate.
    for (auto k = kept.rbegin(); k != kept.rend() && !reached; ++k) reached = reaches(*k, *it);
    if (!reached) kept.push_back(it->id);
  }
  return Frontiers::from(kept);
}

bool AppDag::is_before_shallow_root(const Frontiers& f) const {
  if (!is_shallow()) return false;
  if (f.empty()) return true;
  const auto ids = f.ids();
  for (ID id : ids) {
    if (id.counter >= 0 && id.counter < shallow_since_vv_.get(id.peer)) return true;
  }
  for (ID id : ids) {
    // Frontiers that name only one of two start IDs lack the ops of the other, so they count as
    // before the start.
    if (shallow_since_frontiers_.contains(id)) return !(f == shallow_since_frontiers_);
  }
  return false;
}

bool AppDag::deps_before_shallow_root(const Frontiers& deps) const {
  if (!is_shallow()) return false;
  if (deps.empty()) return true;
  if (deps == shallow_root_deps_) return true;
  if (auto vv = frontiers_to_vv(deps)) {
    const VvOrder o = vv_partial_cmp(*vv, shallow_since_vv_.to_vv());
    // Either order means that the version lacks some trimmed op. Against a start of {1:10}, {1:12,
    // 2:3} is greater and passes, while {2:3} is incomparable and does not.
    return o == VvOrder::Less || o == VvOrder::Incomparable;
  }
  // Some dependency is unknown to the graph, so no version can be built and the IDs alone decide.
  const auto ids = deps.ids();
  for (ID id : ids) {
    if (shallow_since_frontiers_.contains(id)) return false;
  }
  for (ID id : ids) {
    if (id.counter >= 0 && id.counter < shallow_since_vv_.get(id.peer)) return true;
  }
  return false;
}

int64_t AppDag::op_count() const {
  uint32_t total = 0, shallow = 0;
  for (const auto& [peer, c] : vv_) total += static_cast<uint32_t>(c);
  for (const auto& [peer, c] : shallow_since_vv_.entries()) shallow += static_cast<uint32_t>(c);
  return int64_t{static_cast<int32_t>(total)} - int64_t{static_cast<int32_t>(shallow)};
}

// A local change finds vv_ and frontiers_ already moved by the transaction, so only the node is
// left to file. Any other change must start exactly at the peer's known end and may not come while
// a transaction's node is open.
void AppDag::handle_new_change(const DagChange& change, bool from_local_txn) {
  const PeerID peer = change.id.peer;
  const Counter end = change.ctr_end();
  const ID last = change.id_last();
  if (from_local_txn) {
    YERL_ASSERT(pending_txn_node_ != nullptr);
    if (pending_txn_node_.use_count() == 1) {
      spare_txn_node_ = std::move(pending_txn_node_);
    } else {
      pending_txn_node_.reset();
    }
    YERL_ASSERT(vv_.get(peer) == end);
  } else {
    frontiers_.update_frontiers_on_new_change(last, change.deps);
    YERL_ASSERT(pending_txn_node_ == nullptr);
    YERL_ASSERT(vv_.get(peer) == change.id.counter);
    if (end > 0) vv_raise(vv_, peer, end);
  }

  std::lock_guard lock(mu_);
  const auto single = change.deps.as_single();
  // A sole dependency on the peer's own op means the change may simply lengthen the peer's last
  // node.
  if (single && single->peer == peer) {
    // The node holding the dependency is mostly one just found; when it ends where this change
    // starts it is the peer's last, as the deep search would find.
    auto* slot = find_locked(*single);
    if (!slot || (*slot)->ctr_end() != change.id.counter) {
      NodeIndex::Pos last;
      // No start counter of the peer sorts after INT32_MAX, so the floor is the peer's last node.
      const bool found = nodes_.floor(ID(peer, INT32_MAX), last);
      YERL_ASSERT(found);
      slot = &nodes_.slot(last);
    }
    YERL_ASSERT((*slot)->peer == peer);
    // A peer's stamp may jump where its data says so (a waiting change keeps the larger of its own
    // and its deps'); the node then stays a node of its own rather than growing.
    if (!(*slot)->has_successor && (*slot)->lamport + (*slot)->len == change.lamport) {
      // Growth is refused to a node with a successor, since the op depended on must remain the
      // last of its node.
      const auto& node = *slot;
      if (node->ctr_end() != change.id.counter) YERL_INTERNAL_ERROR("counter is not continuous");
      auto& grown = unique_node(*slot);
      // A node starting at 10 that grows by a change at 15 of length 3 gets length 5 + 3 = 8. The
      // version kept on it describes the point before its first op, so growth does not alter it.
      grown->len = static_cast<uint32_t>(change.id.counter - grown->cnt) + change.len;
      grown->has_successor = false;
      return;
    }
  }
  nodes_.put(change.id,
             std::make_shared<AppDagNode>(peer, change.id.counter, change.lamport, change.len, change.deps));
  // Marks go to other peers' nodes only: the new node starts where this peer's run ended, which is
  // a node boundary already.
  change.deps.for_each([&](ID d) {
    if (d.peer != peer) mark_dependency_locked(d);
  });
}

void AppDag::push_local_op(ID first, Lamport lamport, uint32_t len, const Frontiers& deps) {
  // Runs for every local op: the dependencies are read in place, never copied but into a new node.
  const Counter end = static_cast<Counter>(std::min<int64_t>(int64_t{first.counter} + len, INT32_MAX));
  const ID last(first.peer, end - 1);
  const auto single = deps.as_single();
  if (pending_txn_node_) {
    const bool continues = pending_txn_node_->peer == first.peer &&
                           pending_txn_node_->ctr_end() == first.counter && single &&
                           single->peer == first.peer;
    if (!continues) YERL_INTERNAL_ERROR("assertion failed: the pending node continues with this op");
    // Lookups may hold the node; they keep the length they saw.
    unique_node(pending_txn_node_)->len += len;
  } else if (spare_txn_node_) {
    // The spare had no other holder when it was set aside, so overwriting it is not seen through
    // an earlier lookup.
    pending_txn_node_ = std::move(spare_txn_node_);
    *pending_txn_node_ = AppDagNode(first.peer, first.counter, lamport, len, deps);
  } else {
    pending_txn_node_ = std::make_shared<AppDagNode>(first.peer, first.counter, lamport, len, deps);
  }
  // Every op after a transaction's first builds on exactly the op before it.
  const auto current = frontiers_.as_single();
  if (single && current && *single == *current) {
    frontiers_.set_single(last);
  } else {
    frontiers_.update_frontiers_on_new_change(last, deps);
  }
  vv_raise(vv_, first.peer, end);
}

void AppDag::extend_local_op(ID first, uint32_t len) {
  // The counter must be above 0 because the op before it, at counter - 1, serves as the
  // dependency.
  if (!pending_txn_node_ || pending_txn_node_->peer != first.peer ||
      pending_txn_node_->ctr_end() != first.counter || first.counter <= 0) {
    YERL_INTERNAL_ERROR("assertion failed: the pending node continues with this op");
  }
  const Counter end = static_cast<Counter>(std::min<int64_t>(int64_t{first.counter} + len, INT32_MAX));
  unique_node(pending_txn_node_)->len += len;
  const ID prev(first.peer, first.counter - 1);
  const ID last(first.peer, end - 1);
  if (const ID* current = frontiers_.single(); current && *current == prev) {
    frontiers_.set_single(last);
  } else {
    // A Frontiers value is built only when the latest version is not exactly the previous op.
    frontiers_.update_frontiers_on_new_change(last, Frontiers(prev));
  }
  vv_.raise(first.peer, end);
}

void AppDag::load_versions(const VersionVector& vv, const Frontiers& frontiers) {
  // Has to run before any change is recorded. Copying the versions into unparsed_vv_ sends the
  // first lookup of each peer to the source; counters of 0 or less have nothing to load.
  YERL_ASSERT(vv_.empty());
  {
    std::lock_guard lock(mu_);
    unparsed_vv_ = VersionVector();
    for (const auto& [peer, c] : vv) {
      if (c > 0) unparsed_vv_.insert(peer, c);
    }
  }
  vv_ = vv;
  frontiers_ = frontiers;
}

// The three values describe one cut in the history and must be set together. A non-empty since_vv
// is what makes is_shallow true.
void AppDag::set_shallow(const Frontiers& since_frontiers, const VersionVector& since_vv,
                         const Frontiers& root_deps) {
  shallow_since_frontiers_ = since_frontiers;
  shallow_since_vv_ = ImVersionVector::from_vv(since_vv);
  shallow_root_deps_ = root_deps;
}

// The list is a snapshot whose nodes are shared with the index; a later change to one goes to a
// copy made by unique_node. The open transaction's node is not in it.
std::vector<DagNodePtr> AppDag::loaded_nodes() const {
  std::lock_guard lock(mu_);
  std::vector<DagNodePtr> out;
  nodes_.for_each([&](const DagNodePtr& node) { out.push_back(node); });
  return out;
}

VersionVector AppDag::unparsed_vv() const {
  std::lock_guard lock(mu_);
  return unparsed_vv_;
}

std::set<ID> AppDag::unhandled_dep_points() const {
  std::lock_guard lock(mu_);
  return unhandled_dep_points_;
}

}  // namespace yerl
