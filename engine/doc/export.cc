// YerlDoc's export: commits, writes the body the mode asks for inside the blob header, then
// renews the transaction. Exports that would move the document to another version wait for
// checkout; they fail with an InternalError until then, leaving the document as it was.
#include <algorithm>
#include <limits>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/updates.h"

namespace yerl {

namespace {

using ExportResult = vova::Result<Bytes, YerlEncodeError>;

YerlEncodeError needs_checkout() {
  return YerlEncodeError::InternalError{"exporting another version than the state's needs checkout"};
}

// Every ID must be held by the op log and not lie before its trimmed start.
vova::Result<void, YerlEncodeError> check_export_frontiers(const OpLog& oplog, const Frontiers& f) {
  bool ok = true;
  for (ID id : f.ids()) {
    if (id.counter < 0 || !oplog.vv().contains_peer(id.peer) || oplog.vv().get(id.peer) <= id.counter)
      ok = false;
  }
  if (ok && oplog.dag().is_before_shallow_root(f)) ok = false;
  if (!ok) return vova::err(YerlEncodeError::FrontiersNotFound{"Frontiers(" + debug_string(f) + ")"});
  return {};
}

ExportResult snapshot_blob(const FastSnapshotBody& body) {
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
  const size_t state = body.state_bytes ? body.state_bytes->size() : 1;
  if (body.oplog_bytes.size() > kMax || state > kMax || body.shallow_root_state_bytes.size() > kMax) {
    return vova::err(
        YerlEncodeError::InternalError{format_internal_error_message("snapshot length overflow")});
  }
  return encode_header_and_body(EncodeMode::FastSnapshot, snapshot_blob_len(body),
                                [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                  write_snapshot_body(body, out);
                                  return {};
                                });
}

ExportResult updates_blob(const std::function<void(Bytes&)>& write) {
  return encode_header_and_body(EncodeMode::FastUpdates, kBlobHeaderLen,
                                [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                  write(out);
                                  return {};
                                });
}

// The whole history up to `version` (changes crossing it cut) in a store of its own, with the
// state there, which must be the document's current state.
ExportResult snapshot_at_current(OpLog& oplog, DocState& state, const Frontiers& version) {
  if (state.store().shallow_root_store) {
    return vova::err(YerlEncodeError::from(YerlError::NotImplemented{"fork_at on shallow docs"}));
  }
  if (state.in_txn()) {
    return vova::err(YerlEncodeError::InternalError{
        format_internal_error_message("encode_snapshot_at: state is unexpectedly still in a transaction")});
  }
  std::optional<VersionVector> vv = oplog.dag().frontiers_to_vv(version);
  if (!vv) {
    return vova::err(YerlEncodeError::FrontiersNotFound{"frontiers: Frontiers(" + debug_string(version) +
                                                        ") when export in SnapshotAt mode"});
  }
  std::vector<Change> changes;
  for (const auto& [peer, end] : *vv) {
    for (const auto& entry : oplog.change_store().iter_changes(IdSpan(peer, 0, end))) {
      for (size_t i = entry.begin; i < entry.end; ++i) changes.push_back(entry.block->changes()[i]);
    }
  }
  OpLog upto(oplog.arena());
  // Lamport order is causal order; each change is cut to what `version` includes.
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
  for (Change& c : changes) {
    const Counter end = vv->get(c.id.peer);
    if (c.id.counter >= end) continue;
    if (c.ctr_end() > end) c = c.slice(0, static_cast<uint32_t>(end - c.id.counter));
    upto.insert_new_change(std::move(c), false);
  }
  FastSnapshotBody body;
  auto oplog_bytes = upto.encode_change_store();
  if (!oplog_bytes) return vova::err(YerlEncodeError::from(oplog_bytes.error()));
  body.oplog_bytes = std::move(*oplog_bytes);
  if (auto flushed = state.store().encode_all(); !flushed)
    return vova::err(YerlEncodeError::from(flushed.error()));
  auto state_bytes = state.store().kv().export_all();
  if (!state_bytes) return vova::err(YerlEncodeError::from(state_bytes.error()));
  body.state_bytes = std::move(*state_bytes);
  return snapshot_blob(body);
}

}  // namespace

vova::Result<std::vector<uint8_t>, YerlEncodeError> YerlDoc::export_with_mode(const ExportMode& mode) {
  auto [options, guard] = commit_then_stop();
  ExportResult result = [&]() -> ExportResult {
    auto oplog = inner_->oplog.lock();
    return std::visit(
        [&](const auto& m) -> ExportResult {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, ExportMode::Updates>) {
            return updates_blob([&](Bytes& out) { encode_updates(*oplog, m.from, out); });
          } else if constexpr (std::is_same_v<M, ExportMode::UpdatesInRange>) {
            return updates_blob([&](Bytes& out) { encode_updates_in_range(*oplog, m.spans, out); });
          } else {
            auto state = inner_->state.lock();
            if constexpr (std::is_same_v<M, ExportMode::Snapshot>) {
              if (is_detached() && !state->store().shallow_root_store) return vova::err(needs_checkout());
              VOVA_TRY(body, encode_snapshot(*oplog, *state));
              return snapshot_blob(body);
            } else if constexpr (std::is_same_v<M, ExportMode::SnapshotAt>) {
              VOVA_TRY_VOID(check_export_frontiers(*oplog, m.version));
              if (!(m.version == state->frontiers())) return vova::err(needs_checkout());
              return snapshot_at_current(*oplog, *state, m.version);
            } else if constexpr (std::is_same_v<M, ExportMode::ShallowSnapshot>) {
              VOVA_TRY_VOID(check_export_frontiers(*oplog, m.frontiers));
              // Only a cut at the document's own trimmed start keeps its stored root state.
              const bool own_start = state->store().shallow_root_store &&
                                     m.frontiers == oplog->dag().shallow_since_frontiers() &&
                                     state->frontiers() == oplog->frontiers();
              if (!own_start) return vova::err(needs_checkout());
              VOVA_TRY(body, encode_snapshot_from_shallow_root(*oplog, *state));
              return snapshot_blob(body);
            } else {
              const Frontiers f = m.frontiers.value_or(oplog->frontiers());
              VOVA_TRY_VOID(check_export_frontiers(*oplog, f));
              return vova::err(needs_checkout());
            }
          }
        },
        mode.v);
  }();
  { TxnGuard released = std::move(guard); }
  renew_txn_if_auto_commit(std::move(options));
  return result;
}

}  // namespace yerl
