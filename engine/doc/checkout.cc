// YerlDoc's checkout: moves the state to another version of the op log by applying the diff
// between the two; the op log never changes.
#include <type_traits>

#include "engine/doc/checkout.h"
#include "engine/doc/yerl_doc.h"

namespace yerl {

namespace {

// An unknown container's difference has nothing a state could apply. Built where it is kept: a
// text's or list's tree allocates a fresh root for every move.
void to_internal_into(DiffVariant& out, RawDiff raw) {
  // The visited value is an rvalue, so each branch may move out of `d`; the raw diff is spent
  // afterwards.
  std::visit(
      [&](auto&& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, double>) {
          out.emplace<InternalDiff>(CounterRawDiff{d});
        } else if constexpr (std::is_same_v<T, UnknownRawDiff>) {
          out.emplace<std::monostate>();
        } else {
          // Naming the alternative by its type constructs the diff in place from the moved value,
          // with no temporary InternalDiff in between.
          out.emplace<InternalDiff>(std::in_place_type<T>, std::move(d));
        }
      },
      std::move(raw));
}

}  // namespace

std::vector<InternalContainerDiff> to_internal_diffs(std::vector<ContainerDiffResult> results) {
  std::vector<InternalContainerDiff> out;
  out.reserve(results.size());
  for (ContainerDiffResult& r : results) {
    InternalContainerDiff& d = out.emplace_back();
    d.idx = r.idx;
    d.bring_back = r.brought_in;
    d.diff_mode = r.mode;
    // A result without a diff still yields an entry, so its bring_back flag reaches the state.
    if (r.diff) to_internal_into(d.diff, std::move(*r.diff));
  }
  return out;
}

// Events of the move stay pending for the caller to emit or drop; restore_after_export drops them.
// The caller must already hold the transaction mutex.
vova::Result<void, YerlError> YerlDoc::_checkout_without_emitting(const Frontiers& frontiers,
                                                                  bool to_shrink_frontiers) {
  return checkout_with(frontiers, to_shrink_frontiers, InternalString("checkout"), kTriggerCheckout);
}

vova::Result<void, YerlError> YerlDoc::checkout_with(const Frontiers& frontiers, bool to_shrink_frontiers,
                                                     const InternalString& origin, EventTriggerKind by) {
  if (!inner_->txn.is_locked()) {
    return vova::err(YerlError::TransactionError{"checkout requires the transaction mutex to be held"});
  }
  // No diff is needed here, but the flag still has to be settled: the document counts as detached
  // only if this version is not the op log's latest.
  if (state_frontiers() == frontiers) {
    inner_->detached.store(frontiers != oplog_frontiers());
    return {};
  }
  // Locks are taken in the order op log, state, diff calculator and held until return, so the
  // versions compared below cannot shift before the diff is applied.
  auto oplog = inner_->oplog.lock();
  if (oplog->dag().is_before_shallow_root(frontiers)) {
    return vova::err(YerlError::SwitchToVersionBeforeShallowRoot{});
  }
  Frontiers target = frontiers;
  if (to_shrink_frontiers) {
    auto shrunk = oplog->dag().shrink_frontiers(frontiers);
    if (!shrunk) return vova::err(YerlError::FrontiersNotFound{shrunk.error()});
    target = std::move(*shrunk);
  }
  auto state = inner_->state.lock();
  // Shrinking may have turned the request into the frontiers the state already has, so equality is
  // tested again.
  if (state->frontiers() == target) return {};
  // Every head must be an op the log holds; the error names the first that is not.
  for (const ID& id : target.ids()) {
    if (id.counter < 0 || !oplog->vv().includes_id(id)) return vova::err(YerlError::FrontiersNotFound{id});
  }
  std::optional<VersionVector> from_vv = oplog->dag().frontiers_to_vv(state->frontiers());
  if (!from_vv) {
    return vova::err(YerlError::NotFoundError{"Cannot find the current state version " +
                                              debug_string(state->frontiers())});
  }
  std::optional<VersionVector> to_vv = oplog->dag().frontiers_to_vv(target);
  if (!to_vv) {
    return vova::err(YerlError::NotFoundError{"Cannot find the specified version " + debug_string(target)});
  }
  auto calc = inner_->diff_calculator.lock();
  VOVA_TRY_VOID(calc->use_shallow_root(*oplog, state->store().shallow_root_store));
  // Set even when the target is the latest version; checkout_to_latest_with clears it once the
  // move has succeeded.
  inner_->detached.store(true);
  auto [results, mode] = calc->calc_diff_internal(*oplog, *from_vv, state->frontiers(), *to_vv, target);
  InternalDocDiff diff{origin, by, to_internal_diffs(std::move(results)), target};
  // A stored state that cannot be read fails the checkout before anything changes.
  for (const InternalContainerDiff& cd : diff.diff) VOVA_TRY_VOID(state->store().get_decoded_state(cd.idx));
  return state->apply_diff(std::move(diff), mode);
}

// The caller holds the transaction mutex. A failed checkout returns at once: no events are emitted
// and no new peer ID is taken. The detached flag is cleared last, since checkout_with may have set
// it.
vova::Result<void, YerlError> YerlDoc::checkout_to_latest_with(const InternalString& origin,
                                                               EventTriggerKind by) {
  VOVA_TRY_VOID(checkout_with(oplog_frontiers(), false, origin, by));
  emit_events();
  if (inner_->config.detached_editing->load()) renew_peer_id();
  inner_->detached.store(false);
  return {};
}

vova::Result<void, YerlError> YerlDoc::checkout(const Frontiers& frontiers) {
  auto [options, guard] = commit_then_stop();
  // The result is kept rather than returned at once, so the guard is released and pending events
  // are emitted on failure too.
  auto result = checkout_with(frontiers, true, InternalString("checkout"), kTriggerCheckout);
  { TxnGuard released = std::move(guard); }
  emit_events();
  return result;
}

vova::Result<void, YerlError> YerlDoc::checkout_to_latest() {
  auto [options, guard] = commit_then_stop();
  auto result = checkout_to_latest_with(InternalString("checkout"), kTriggerCheckout);
  { TxnGuard released = std::move(guard); }
  // The options taken when the transaction was stopped are handed back after the guard is gone,
  // whether or not the checkout succeeded.
  renew_txn_if_auto_commit(std::move(options));
  return result;
}

// Commits the pending transaction and sets the flag; the state stays at its version, and the guard
// is released on return.
vova::Result<void, YerlError> YerlDoc::detach() {
  auto [options, guard] = commit_then_stop();
  inner_->detached.store(true);
  return {};
}

// Clearing the flag alone would not be enough, because the state may be at an older version than
// the op log.
vova::Result<void, YerlError> YerlDoc::attach() { return checkout_to_latest(); }

}  // namespace yerl
