// YerlDoc's import: a snapshot into an empty document is loaded wholesale; any other blob gives
// its changes to the op log, and an attached state is brought forward by the diff between the
// op log's old and new versions.
#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/change/block_codec.h"
#include "engine/codec/varint.h"
#include "engine/doc/checkout.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/updates.h"
#include "engine/op/shared_arena.h"
#include "engine/oplog/change_store.h"

namespace yerl {

namespace {

using ImportResult = vova::Result<ImportStatus, YerlError>;

// The first and the last change of an updates body in the order its blocks hold them (the body
// has decoded already); none when it holds no change.
std::optional<std::pair<ID, ID>> blob_order_ends(ByteSpan body) {
  std::optional<std::pair<ID, ID>> out;
  ByteReader in(body);
  while (!in.at_end()) {
    auto len = in.uvarint();
    if (!len || *len > in.remaining()) return out;
    auto header = decode_block_header(*in.take(static_cast<size_t>(*len)));
    if (!header.ok() || (*header)->change_count == 0 || (*header)->counters.size() < (*header)->change_count)
      return out;
    const ChangesBlockHeader& h = **header;
    const ID last(h.peer, h.counters[h.change_count - 1]);
    if (!out) out.emplace(ID(h.peer, h.counters[0]), last);
    out->second = last;
  }
  return out;
}

ImportStatus snapshot_status(const OpLog& oplog) {
  ImportStatus status;
  for (const auto& [peer, end] : oplog.vv()) {
    if (end > 0) status.success.emplace(peer, std::pair<Counter, Counter>(0, end));
  }
  return status;
}

// Records the whole loaded content as one import event when the state records events; only
// then are the containers decoded.
vova::Result<void, YerlError> record_loaded(DocState& state, const InternalString& origin) {
  if (!state.recording()) return {};
  VOVA_TRY_VOID(state.pre_txn(origin, kTriggerImport));
  ContainerStore& store = state.store();
  VOVA_TRY_VOID(store.load_wrapper());
  std::vector<InternalContainerDiff> diffs;
  for (size_t i = 0; i < store.slot_count(); ++i) {
    ContainerWrapper* w = store.slot(i);
    if (!w) continue;
    const ContainerIdx idx = ContainerStore::slot_idx(i, *w);
    VOVA_TRY(decoded, store.get_decoded_state(idx));
    if (!decoded) continue;
    Diff diff = decoded->to_diff(state.arena().get_container_id(idx));
    diffs.push_back(InternalContainerDiff{idx, false, DiffMode::Import, DiffVariant(std::move(diff))});
  }
  state.record_diff(InternalDocDiff{origin, kTriggerImport, std::move(diffs), state.frontiers()});
  return {};
}

// Stored states that cannot be read fail the import before the state changes: every container
// the diff touches is decoded first.
vova::Result<void, YerlError> apply_or_change_nothing(DocState& state, InternalDocDiff diff, DiffMode mode) {
  for (const InternalContainerDiff& cd : diff.diff) VOVA_TRY_VOID(state.store().get_decoded_state(cd.idx));
  return state.apply_diff(std::move(diff), mode);
}

// Moves the state from `from` to the op log's latest version with the document's kept calculator.
vova::Result<void, YerlError> bring_forward(OpLog& oplog, DocState& state, DiffCalculator& calc,
                                            const VersionVector& from_vv, const Frontiers& from,
                                            const InternalString& origin) {
  VOVA_TRY_VOID(calc.use_shallow_root(oplog, state.store().shallow_root_store));
  auto [results, mode] = calc.calc_diff_internal(oplog, from_vv, from, oplog.vv(), oplog.frontiers());
  return apply_or_change_nothing(
      state,
      InternalDocDiff{origin, kTriggerImport, to_internal_diffs(std::move(results)), oplog.frontiers()},
      mode);
}

// Whether the op log moved from `old_vv` to `new_vv` by the fresh histories `fresh` alone.
bool only_fresh_changed(const VersionVector& old_vv, const VersionVector& new_vv,
                        const VersionVector& fresh) {
  for (const auto& [peer, end] : fresh) {
    if (new_vv.get(peer) != end) return false;
  }
  for (const auto& [peer, end] : new_vv) {
    if (end != std::max(old_vv.get(peer), fresh.get(peer))) return false;
  }
  return true;
}

// New root maps nobody else wrote have no older state to diff against: their whole history is
// the diff, however far the rest of the document has come.
vova::Result<void, YerlError> bring_in_fresh(OpLog& oplog, DocState& state, DiffCalculator& calc,
                                             const VersionVector& fresh, const InternalString& origin) {
  auto computed =
      calc.calc_diff_internal(oplog, VersionVector(), Frontiers(), fresh, oplog.dag().vv_to_frontiers(fresh));
  return apply_or_change_nothing(
      state,
      InternalDocDiff{origin, kTriggerImport, to_internal_diffs(std::move(computed.first)),
                      oplog.frontiers()},
      DiffMode::Import);
}

// Changes resting on trimmed history were refused; the error still tells what was imported.
ImportResult outdated(ImportStatus imported) {
  return vova::err(YerlError::ImportUpdatesThatDependsOnOutdatedVersion{std::move(imported)});
}

}  // namespace

ImportResult YerlDoc::import(std::span<const uint8_t> bytes) {
  auto [options, guard] = commit_then_stop();
  ImportResult result = import_with(bytes, "");
  { TxnGuard released = std::move(guard); }
  renew_txn_if_auto_commit(std::move(options));
  return result;
}

ImportResult YerlDoc::import_with(std::span<const uint8_t> bytes, std::string_view origin_text) {
  VOVA_TRY(blob, parse_header_and_body(bytes, true));
  const InternalString origin(origin_text);
  ImportResult result = [&]() -> ImportResult {
    auto oplog = inner_->oplog.lock();
    if (blob.mode == EncodeMode::OutdatedRle && inner_->state.lock()->in_txn()) {
      return vova::err(YerlError::ImportWhenInTxn{});
    }
    if (blob.mode == EncodeMode::FastSnapshot) {
      auto state = inner_->state.lock();
      const bool reset = !is_detached() && oplog->vv().empty() && oplog->arena().can_import_snapshot() &&
                         state->can_import_snapshot();
      if (reset) {
        VOVA_TRY(body, split_snapshot_body(blob.mode, blob.body));
        const ArenaCheckpoint empty = oplog->arena().checkpoint_for_rollback();
        VOVA_TRY(behind, import_snapshot_body(*oplog, *state, body));
        // Once the body is loaded, any failure leaves the document as empty as it was.
        auto roll_back = [&](YerlError e) -> ImportResult {
          inner_->diff_calculator.lock()->clear();
          oplog->reset_to_empty(empty);
          oplog->arena().set_parent_resolver(nullptr);
          state->reset();
          return vova::err(std::move(e));
        };
        // Reading every container for the event may find a state the header check let through.
        if (auto recorded = record_loaded(*state, origin); !recorded)
          return roll_back(std::move(recorded).error());
        // A body without the latest state leaves it at the start of the history it carries; the
        // ops after that start are replayed.
        if (behind) {
          std::optional<VersionVector> from = oplog->dag().frontiers_to_vv(state->frontiers());
          auto forward = [&]() -> vova::Result<void, YerlError> {
            if (!from) return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
            auto calc = inner_->diff_calculator.lock();
            return bring_forward(*oplog, *state, *calc, *from, state->frontiers(), origin);
          }();
          if (!forward) return roll_back(std::move(forward).error());
        }
        return snapshot_status(*oplog);
      }
    }

    const ArenaCheckpoint mark = oplog->arena().checkpoint_for_rollback();
    auto decoded = decode_oplog(*oplog, blob);
    if (!decoded) {
      oplog->arena().rollback(mark);
      return vova::err(std::move(decoded).error());
    }
    std::vector<Change> changes = std::move(*decoded);
    const ImportPreflight flags = oplog->preflight_import_changes(changes);
    const bool detached = is_detached();
    if (flags.before_shallow && (detached || !flags.has_ready)) {
      oplog->arena().rollback(mark);
      return outdated(ImportStatus{});
    }
    if (!detached && flags.has_ready) {
      const VersionVector old_vv = oplog->vv();
      const Frontiers old_frontiers = oplog->frontiers();
      std::optional<FreshRootMaps> fresh = oplog->isolated_scalar_root_batch(changes);
      if (fresh) {
        auto state = inner_->state.lock();
        const bool known =
            std::any_of(fresh->names.begin(), fresh->names.end(), [&](const InternalString& name) {
              return state->store().contains_id(ContainerID::new_root(name, ContainerType::Map));
            });
        if (known) fresh.reset();
      }
      ImportCheckpoint undo = oplog->begin_import(mark);
      auto [status, before_shallow] = oplog->apply_decoded_changes(std::move(changes));
      if (oplog->vv() != old_vv) {
        auto state = inner_->state.lock();
        auto calc = inner_->diff_calculator.lock();
        auto applied = fresh && only_fresh_changed(old_vv, oplog->vv(), fresh->vv)
                           ? bring_in_fresh(*oplog, *state, *calc, fresh->vv, origin)
                           : bring_forward(*oplog, *state, *calc, old_vv, old_frontiers, origin);
        if (!applied) {
          // The calculators were fed the imported ops the op log now drops: they must not keep them.
          calc->clear();
          oplog->rollback_import(std::move(undo));
          return vova::err(std::move(applied).error());
        }
      }
      if (before_shallow) return outdated(std::move(status));
      return status;
    }
    // Only waiting changes (or, detached, any changes): the state stays where it is, but the
    // roots the waiting changes name exist from now on.
    std::vector<ContainerID> roots;
    if (!detached) roots = oplog->pending_root_containers(changes);
    auto [status, before_shallow] = oplog->apply_decoded_changes(std::move(changes));
    if (before_shallow) return outdated(std::move(status));
    if (!roots.empty()) {
      auto state = inner_->state.lock();
      for (const ContainerID& id : roots) VOVA_TRY_VOID(state->store().ensure_container(id));
    }
    return status;
  }();
  emit_events();
  return result;
}

vova::Result<ImportBlobMetadata, YerlError> YerlDoc::decode_import_blob_meta(std::span<const uint8_t> bytes,
                                                                             bool check_checksum) {
  VOVA_TRY(blob, parse_header_and_body(bytes, check_checksum));
  ImportBlobMetadata meta;
  // A snapshot whose three sections do not add up is corrupt, whichever of them would read.
  std::optional<FastSnapshotBody> snapshot;
  if (blob.mode == EncodeMode::FastSnapshot) {
    auto body = split_snapshot_body(blob.mode, blob.body);
    if (!body.ok()) return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
    snapshot = std::move(body).value();
  }
  // The changes are read into a document of their own, so nothing of this one changes.
  YerlDoc scratch;
  std::vector<Change> changes;
  {
    auto oplog = scratch.inner_->oplog.lock();
    VOVA_TRY(decoded, decode_oplog(*oplog, blob));
    changes = std::move(decoded);
  }
  meta.change_count = static_cast<uint32_t>(std::min<size_t>(changes.size(), UINT32_MAX));
  if (snapshot) {
    const FastSnapshotBody& body = *snapshot;
    meta.kind = body.shallow_root_state_bytes.empty() ? ImportBlobMetadata::Kind::FullSnapshot
                                                      : ImportBlobMetadata::Kind::ShallowSnapshot;
    // A snapshot names its own versions: where its kept history starts and where it ends.
    ChangeStore store(SharedArena(), nullptr);
    VOVA_TRY(loaded, store.import_all(body.oplog_bytes));
    if (loaded.shallow) {
      meta.start_version = loaded.shallow->first;
      meta.start_frontiers = loaded.shallow->second;
    }
    meta.end_version = loaded.vv;
    auto latest_timestamp = [&](const Frontiers& at) {
      int64_t out = 0;
      for (const ID& id : at.ids()) {
        if (auto t = store.get_change_timestamp(id)) out = std::max(out, *t);
      }
      return out;
    };
    meta.start_timestamp = latest_timestamp(meta.start_frontiers);
    meta.end_timestamp = latest_timestamp(loaded.frontiers);
    return meta;
  }
  // A blob may leave holes in a peer's counters: a dependency inside one is not the blob's own.
  std::map<PeerID, std::vector<std::pair<Counter, Counter>>> held_spans;
  for (const Change& c : changes) {
    const PeerID peer = c.id.peer;
    if (!meta.start_version.contains_peer(peer) || c.id.counter < meta.start_version.get(peer)) {
      meta.start_version.insert(peer, c.id.counter);
    }
    if (c.ctr_end() > meta.end_version.get(peer)) meta.end_version.insert(peer, c.ctr_end());
    held_spans[peer].emplace_back(c.id.counter, c.ctr_end());
  }
  for (auto& [peer, spans] : held_spans) std::sort(spans.begin(), spans.end());
  auto held = [&](const ID& id) {
    auto found = held_spans.find(id.peer);
    if (found == held_spans.end()) return false;
    const auto& spans = found->second;
    auto after = std::upper_bound(spans.begin(), spans.end(), std::pair(id.counter, INT32_MAX));
    return after != spans.begin() && id.counter < std::prev(after)->second;
  };
  std::map<PeerID, Counter> outside;
  for (const Change& c : changes) {
    for (const ID& dep : c.deps.ids()) {
      if (held(dep)) continue;
      auto [it, fresh] = outside.emplace(dep.peer, dep.counter);
      if (!fresh) it->second = std::max(it->second, dep.counter);
    }
  }
  for (const auto& [peer, counter] : outside) meta.start_frontiers.push(ID(peer, counter));
  // The decoder hands the changes over in lamport order; the times are those of the first and the
  // last change as the blob holds them.
  if (std::optional<std::pair<ID, ID>> ends = blob_order_ends(blob.body)) {
    auto timestamp_of = [&](const ID& id) {
      auto found = std::find_if(changes.begin(), changes.end(), [&](const Change& c) { return c.id == id; });
      return found == changes.end() ? int64_t{0} : found->timestamp;
    };
    meta.start_timestamp = timestamp_of(ends->first);
    meta.end_timestamp = timestamp_of(ends->second);
  }
  return meta;
}

ImportResult YerlDoc::import_batch(std::span<const std::vector<uint8_t>> blobs) {
  if (blobs.empty()) return ImportStatus{};
  if (blobs.size() == 1) return import(blobs[0]);
  // Every blob is read before anything is imported: one that does not read refuses the batch. A
  // wrong checksum alone is left to the blob's own import, which refuses just that blob.
  struct Entry {
    ImportBlobMetadata meta;
    size_t index;
  };
  std::vector<Entry> order;
  order.reserve(blobs.size());
  for (size_t i = 0; i < blobs.size(); ++i) {
    VOVA_TRY(meta, decode_import_blob_meta(blobs[i], false));
    order.push_back(Entry{std::move(meta), i});
  }
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (a.meta.kind != b.meta.kind) return a.meta.kind < b.meta.kind;
    return a.meta.change_count > b.meta.change_count;
  });

  auto [options, guard] = commit_then_stop();
  const bool was_attached = !is_detached();
  inner_->detached.store(true);
  std::optional<ImportCheckpoint> checkpoint;
  if (was_attached) {
    auto oplog = inner_->oplog.lock();
    checkpoint = oplog->begin_import(oplog->arena().checkpoint_for_rollback());
  }
  PeerRanges applied;
  std::optional<YerlError> failure;
  auto merge_applied = [&](const PeerRanges& success) {
    for (const auto& [peer, range] : success) {
      auto [it, fresh] = applied.emplace(peer, range);
      if (!fresh) it->second.second = std::max(it->second.second, range.second);
    }
  };
  for (const Entry& entry : order) {
    ImportResult one = import_with(blobs[entry.index], "");
    if (!one) {
      failure = std::move(one).error();
      if (failure->is<YerlError::ImportUpdatesThatDependsOnOutdatedVersion>()) {
        merge_applied(failure->get<YerlError::ImportUpdatesThatDependsOnOutdatedVersion>().imported.success);
      }
      continue;
    }
    merge_applied(one->success);
  }
  PeerRanges pending;
  {
    auto oplog = inner_->oplog.lock();
    oplog->pending().for_each([&](const Change& c) {
      auto [it, fresh] = pending.emplace(c.id.peer, std::pair(c.id.counter, c.ctr_end()));
      if (!fresh) {
        it->second.first = std::min(it->second.first, c.id.counter);
        it->second.second = std::max(it->second.second, c.ctr_end());
      }
    });
  }
  vova::Result<void, YerlError> reattached = {};
  if (was_attached) {
    reattached = checkout_to_latest_with(InternalString("checkout"), kTriggerCheckout);
    if (!reattached) {
      std::fprintf(stderr, "warning: import_batch cannot reattach, rolling the batch back: %s\n",
                   reattached.error().to_string().c_str());
      inner_->oplog.lock()->rollback_import(std::move(*checkpoint));
      // The calculators were fed ops the op log no longer holds.
      inner_->diff_calculator.lock()->clear();
      inner_->detached.store(false);
    }
  }
  { TxnGuard released = std::move(guard); }
  renew_txn_if_auto_commit(std::move(options));
  if (!reattached) return vova::err(std::move(reattached).error());
  ImportStatus status{std::move(applied), std::nullopt};
  if (!pending.empty()) status.pending = std::move(pending);
  if (failure && failure->is<YerlError::ImportUpdatesThatDependsOnOutdatedVersion>())
    return outdated(std::move(status));
  if (failure) return vova::err(std::move(*failure));
  return status;
}

}  // namespace yerl
