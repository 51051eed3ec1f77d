/*
 * Carries a document's state through local edits and answers whether a container can still be
 * reached from a root. start_txn, apply_local_op and commit_txn work on one store and version, and
 * commit_txn hands its diffs to the recording code while recording is on. Reachability is found by
 * following arena parent links upward and checking in each parent's decoded state that it still
 * holds the child. is_deleted remembers its answers in two caches, so code that may cut or restore
 * a link has to outdate them.
 */
#include "engine/state/doc_state.h"

#include <algorithm>
#include <functional>

#include "engine/op/op.h"
#include "engine/state/mergeable.h"

namespace yerl {

// Members are initialised in declaration order, so arena_ and hidden_roots_ are ready when store_
// is built from them. A null hidden_roots is replaced by a new object shared with the store.
DocState::DocState(SharedArena arena, std::shared_ptr<HiddenEmptyRoots> hidden_roots)
    : arena_(std::move(arena)),
      hidden_roots_(hidden_roots ? std::move(hidden_roots) : std::make_shared<HiddenEmptyRoots>()),
      store_(arena_, hidden_roots_) {}

void DocState::set_recording(bool on) {
  // Only the switch from off to on sets the start; a repeated call must not move it past changes
  // still waiting in the batch.
  if (on && !recording_) diff_start_version_ = frontiers_;
  recording_ = on;
}

vova::Result<std::optional<uint64_t>, YerlError> DocState::get_text_len(ContainerIdx idx, PosType unit) {
  if (unit != PosType::Entity) return store_.text_len(idx, unit == PosType::Event ? PosType::Unicode : unit);
  VOVA_TRY(state, store_.get_or_create_mut(idx));
  const RichtextContainerState* text = state->as_text();
  if (!text) return std::optional<uint64_t>();
  return std::optional<uint64_t>(text->state().len(PosType::Entity));
}

vova::Result<void, YerlError> DocState::start_txn(InternalString origin) {
  if (in_txn_) return vova::err(YerlError::DuplicatedTransactionError{});
  // A pending batch of another origin or trigger becomes an event here, before this transaction
  // changes anything. If that fails, no transaction is opened.
  VOVA_TRY_VOID(pre_txn(origin, kTriggerLocal));
  in_txn_ = true;
  return {};
}

vova::Result<void, YerlError> DocState::commit_txn(InternalDocDiff diff) {
  frontiers_ = diff.new_version;
  if (recording_) record_diff(std::move(diff));
  in_txn_ = false;
  return {};
}

std::optional<ContainerIdx> DocState::parent_of(ContainerIdx idx) const {
  auto parent = arena_.get_parent(idx);
  return parent.ok() ? *parent : std::nullopt;
}

vova::Result<void, YerlError> DocState::apply_local_op(const Op& op, PeerID peer, Lamport lamport) {
  std::vector<ContainerID> created;
  auto adopt = [&](const ContainerID& child) { created.push_back(child); };
  if (op.content.is_tree()) {
    // Every tree node carries a metadata map named after the node.
    adopt(ContainerID::new_normal(op.content.tree().target.id(), ContainerType::Map));
  } else if (op.content.may_create_children()) {
    op.content.visit_created_children(arena_, std::ref(adopt));  // a reference: no allocation per op
  }
  // Checked before the loops below register and link the children, so a refused op gives no child
  // a parent or a wrapper.
  if (!created.empty() && arena_.child_too_deep(op.container))
    return vova::err(YerlError::ArgErr{"The container is nested too deeply"});
  for (const ContainerID& child : created) arena_.set_parent(arena_.register_container(child), op.container);
  for (const ContainerID& child : created) VOVA_TRY_VOID(store_.ensure_container(child));
  VOVA_TRY(state, store_.get_or_create_mut(op.container));
  if (RichtextContainerState* text = state->as_text()) {
    // Text ops delete no children: no list of them to build.
    return text->apply_local_op(op, peer, lamport);
  }
  VOVA_TRY(deleted, state->apply_local_op(op, peer, lamport, arena_));
  // A deleted child is found dead by is_deleted when next touched. A moved tree node may have
  // gone under a deleted one, or come back from under it, as a deleted node created again does.
  const bool tree_move = op.content.is_tree() && op.content.tree().kind != TreeOp::Kind::Create;
  if (!deleted.empty() || tree_move) forget_alive();
  // A create or move can make a dead container reachable again, and is_deleted trusts this cache
  // before it walks. A delete revives nothing, so it keeps the cache.
  if (op.content.is_tree() && op.content.tree().kind != TreeOp::Kind::Delete &&
      !dead_containers_cache_.empty())
    dead_containers_cache_.clear();
  return {};
}

bool DocState::does_container_exist(const ContainerID& id) {
  const bool mergeable = mergeable::is_mergeable(id);
  if (id.is_root() && !mergeable) return true;
  if (id.is_normal()) {
    if (auto idx = arena_.id_to_idx(id); idx && arena_.get_depth(*idx) != 0) return true;
    return store_.contains_id(id);
  }
  if (store_.contains_id(id)) return true;
  // A mergeable id absent from the store still counts when living parents hold it; a failed walk
  // counts as no. For such ids is_container_alive does not call back here, so the two cannot
  // recurse endlessly.
  auto alive = is_container_alive(id);
  return alive.ok() && *alive;
}

vova::Result<bool, YerlError> DocState::is_container_alive(const ContainerID& id) {
  const bool mergeable = mergeable::is_mergeable(id);
  if (id.is_root() && !mergeable) return true;
  std::optional<ContainerIdx> idx = arena_.id_to_idx(id);
  if (!idx) {
    if (!mergeable && !does_container_exist(id)) return false;
    idx = arena_.register_container(id);
  }
  ContainerIdx current = *idx;
  while (true) {
    std::optional<ContainerID> cid = arena_.get_container_id(current);
    if (!cid) internal_error("assertion failed: container index is registered");
    std::optional<ContainerIdx> parent = parent_of(current);
    if (!parent) return cid->is_root() && !mergeable::is_mergeable(*cid);
    VOVA_TRY(index, get_child_index(*parent, *cid));
    if (!index) return false;
    current = *parent;
  }
}

bool DocState::can_import_snapshot() const {
  if (in_txn_ || !arena_.can_import_snapshot() || store_.shallow_root_store || !store_.kv().is_empty()) {
    return false;
  }
  ContainerStore& store = const_cast<ContainerStore&>(store_);
  for (size_t i = 0; i < store.slot_count(); ++i) {
    const ContainerWrapper* w = store.slot(i);
    if (!w) continue;
    const ContainerState* state = w->decoded_state();
    // A wrapper that is not decoded counts as content, since its state cannot be judged empty
    // without decoding it.
    if (!state || !state->is_state_empty()) return false;
  }
  return true;
}

void DocState::reset() {
  frontiers_ = Frontiers();
  // The arena is kept, so container indexes outlive the old store and what was cached by index has
  // to be dropped below.
  store_ = ContainerStore(arena_, hidden_roots_);
  in_txn_ = false;
  dead_containers_cache_.clear();
  forget_alive();
  reachable_cache_.reset();
  pending_batch_.clear();
  events_.clear();
  if (recording_) {
    diff_start_version_ = frontiers_;
  } else {
    diff_start_version_.reset();
  }
}

vova::Result<std::optional<PathIndex>, YerlError> DocState::get_child_index(ContainerIdx parent,
                                                                            const ContainerID& child) {
  VOVA_TRY(state, store_.get_decoded_state(parent));
  if (!state) return std::optional<PathIndex>();
  return state->get_child_index(child);
}

// Walks up until a broken link, a root or a container already found alive. For text T in list L in
// root R, the first call follows two links and marks T, L and R alive; a later call for T2 in L
// follows one link and stops at L. Raising alive_generation_ outdates all these marks at once.
vova::Result<bool, YerlError> DocState::is_deleted(ContainerIdx idx) {
  if (dead_containers_cache_.count(idx)) return true;
  // The walk's path is kept between calls so that asking about a live child allocates nothing.
  std::vector<ContainerIdx>& path = deleted_path_;
  path.assign(1, idx);
  bool mergeable = false;
  bool dead = false;
  ContainerIdx current = idx;
  while (true) {
    if (auto alive = found_alive_.find(current);
        alive != found_alive_.end() && alive->second == alive_generation_) {
      // Alive with everything above it: the same answer as walking on to the root.
      path.pop_back();
      break;
    }
    std::optional<ContainerID> id = arena_.get_container_id(current);
    if (!id) internal_error("assertion failed: container index is registered");
    const bool is_mergeable = mergeable::is_mergeable(*id);
    mergeable = mergeable || is_mergeable;
    std::optional<ContainerIdx> parent = parent_of(current);
    if (!parent) {
      dead = id->is_normal() || is_mergeable;
      break;
    }
    VOVA_TRY(index, get_child_index(*parent, *id));
    if (!index) {
      // Everything on the path hangs below this broken link and is dead with it. The parent is not
      // on the path, as nothing is known of it yet.
      dead = true;
      break;
    }
    path.push_back(*parent);
    ++deleted_steps_;
    current = *parent;
  }
  // With a mergeable container on the path, a dead answer is not remembered and the next call
  // walks again.
  if (dead && !mergeable) {
    for (ContainerIdx i : path) dead_containers_cache_.insert_or_assign(i, true);
  } else if (!dead) {
    for (ContainerIdx i : path) {
      dead_containers_cache_.erase(i);
      found_alive_.insert_or_assign(i, alive_generation_);
    }
  }
  return dead;
}

}  // namespace yerl
