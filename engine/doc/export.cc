// YerlDoc's export: commits, writes the body the mode asks for inside the blob header, then
// renews the transaction. Snapshots of another version than the state's move the state there
// without events and back, leaving the document at its version and attached or detached as before.
#include <algorithm>
#include <limits>

#include "engine/codec/version_codec.h"
#include "engine/dag/version_ops.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/kept_state.h"
#include "engine/encoding/updates.h"

namespace yerl {

namespace {

using ExportResult = vova::Result<Bytes, YerlEncodeError>;

// Every ID must be held by the op log and not lie before its trimmed start.
vova::Result<void, YerlEncodeError> check_export_frontiers(const OpLog& oplog, const Frontiers& f) {
  bool ok = true;
  for (ID id : f.ids()) {
    if (id.counter < 0 || !oplog.vv().contains_peer(id.peer) || oplog.vv().get(id.peer) <= id.counter)
      ok = false;
  }
  if (ok && oplog.dag().is_before_shallow_root(f)) ok = false;
  if (!ok) return vova::err(YerlEncodeError::FrontiersNotFound{debug_string(f)});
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
    return vova::err(YerlEncodeError::FrontiersNotFound{"frontiers: " + debug_string(version) +
                                                        " when export in SnapshotAt mode"});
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

YerlEncodeError unreachable(std::string_view what, const Frontiers& f) {
  return YerlEncodeError::FrontiersNotFound{std::string(what) + ": unreachable frontiers " + debug_string(f)};
}

// Where a trimmed history for `requested` starts: a single op, moved past a style start so that the
// style's two anchors stay together; or none, keeping the whole history, when the requested
// version has several heads.
std::optional<ID> shallow_start(const OpLog& oplog, const Frontiers& requested) {
  std::optional<ID> start = requested.as_single();
  if (!start) return std::nullopt;
  if (auto op = oplog.get_op_that_includes(*start)) {
    const auto& [block, change, index] = *op;
    const Op& o = block->changes()[change].ops[index];
    if (o.content.is_list() && o.content.list().is<StyleStart>() && start->counter < INT32_MAX)
      ++start->counter;
  }
  // A document whose history is already trimmed cannot start earlier than it does.
  const ImVersionVector& since = oplog.dag().shallow_since_vv();
  if (!since.empty()) {
    std::optional<VersionVector> vv = oplog.dag().frontiers_to_vv(Frontiers(*start));
    if (!vv || !vv_le(since.to_vv(), *vv)) return oplog.dag().shallow_since_frontiers().as_single();
  }
  return start;
}

// The stored form of a history trimmed at `start`: the start version holds the ops before it, so
// that the op at `start` is the first one kept.
vova::Result<SharedBytes, YerlEncodeError> changes_from(OpLog& oplog, std::optional<ID> start,
                                                        const VersionVector& to_vv, const Frontiers& to,
                                                        std::string_view what) {
  VersionVector start_vv;
  Frontiers start_frontiers;
  if (start) {
    start_frontiers = Frontiers(*start);
    std::optional<VersionVector> vv = oplog.dag().frontiers_to_vv(start_frontiers);
    if (!vv) return vova::err(unreachable(what, start_frontiers));
    start_vv = std::move(*vv);
    start_vv.insert(start->peer, start->counter);
  }
  auto bytes = oplog.change_store().export_from(start_vv, start_frontiers, to_vv, to);
  if (!bytes) return vova::err(YerlEncodeError::from(bytes.error()));
  return std::move(*bytes);
}

// The keys a state table keeps: those of the containers alive in `alive_in`, and those of the
// stored normal containers created before `made_by`, the table's version. A document loaded from
// a trimmed history moves back over the ops after its start from the stored states, so the
// containers deleted since must keep theirs; entries of containers made later are dropped.
// Containers of a kind this engine cannot encode stop the export.
vova::Result<KeySet, YerlEncodeError> kept_keys(DocState& alive_in, const KvWrapper& table,
                                                const VersionVector& made_by) {
  KeySet keys;
  auto alive = alive_in.reachable_containers();
  if (!alive) return vova::err(YerlEncodeError::from(alive.error()));
  for (ContainerIdx idx : **alive) {
    std::optional<ContainerID> id = alive_in.arena().get_container_id(idx);
    if (!id) continue;
    if (id->container_type().is_unknown()) return vova::err(YerlEncodeError::UnknownContainer{});
    keys.insert(SharedBytes(id->to_bytes()));
  }
  for (const SharedBytes& key : table.collect_keys()) {
    if (is_state_frontiers_key(key.view())) continue;
    auto id = ContainerID::try_from_bytes(key.view().data(), key.view().size());
    if (!id) return vova::err(YerlEncodeError::InternalError{id.error().to_string()});
    if (id->is_root()) continue;
    if (id->counter() < 0 || id->counter() >= made_by.get(id->peer())) continue;
    if (id->container_type().is_unknown()) return vova::err(YerlEncodeError::UnknownContainer{});
    keys.insert(key);
  }
  return keys;
}

// A copy of `table` holding only what `kept_keys` keeps.
vova::Result<KvWrapper, YerlEncodeError> kept_copy(DocState& alive_in, const KvWrapper& table,
                                                   const VersionVector& made_by) {
  KvWrapper copy = table;
  VOVA_TRY(keys, kept_keys(alive_in, copy, made_by));
  copy.retain_keys(keys);
  return copy;
}

// The state's table as it stands, every container flushed into it, in a copy of its own.
vova::Result<KvWrapper, YerlEncodeError> state_table(DocState& state, const VersionVector& made_by) {
  if (auto flushed = state.store().encode_all(); !flushed)
    return vova::err(YerlEncodeError::from(flushed.error()));
  return kept_copy(state, state.store().kv(), made_by);
}

vova::Result<SharedBytes, YerlEncodeError> exported(const KvWrapper& table) {
  auto bytes = table.export_all();
  if (!bytes) return vova::err(YerlEncodeError::from(bytes.error()));
  return std::move(*bytes);
}

// Writes the two tables of a trimmed history into the body: styles that lost an anchor lose their
// values, and the start is recorded under "fr" in the table of the state there.
vova::Result<void, YerlEncodeError> write_tables(const KvWrapper& root,
                                                 const std::optional<KvWrapper>& latest,
                                                 const Frontiers& start, FastSnapshotBody& body) {
  VOVA_TRY_VOID(redact_dead_style_values(root, latest ? &*latest : nullptr));
  root.set(state_frontiers_key(), SharedBytes(encode_frontiers(start)));
  VOVA_TRY(root_bytes, exported(root));
  body.shallow_root_state_bytes = std::move(root_bytes);
  if (latest) {
    VOVA_TRY(latest_bytes, exported(*latest));
    body.state_bytes = std::move(latest_bytes);
  }
  return {};
}

// Rebuilding the state at the start by replaying the history before it into a fresh document
// leaves the exporting document alone; it is worth it only while that history is small next to
// what follows the start.
constexpr int64_t kReplayMinOpsAfter = 65536;
constexpr int64_t kReplayMaxOpsBefore = 1000000;
constexpr int64_t kReplayMaxRatio = 16;
constexpr uint64_t kReplayBudget = 32u * 1024 * 1024;
// Counted for every change besides its ops.
constexpr uint64_t kChangeSize = 64;

// Whether the changes before `start_vv` fit the replay budget.
bool history_fits_replay(const OpLog& oplog, const VersionVector& start_vv) {
  uint64_t total = 0;
  auto add = [&](uint64_t n) {
    total += n;
    return total <= kReplayBudget;
  };
  const SharedArena& arena = oplog.arena();
  for (const auto& [peer, end] : start_vv) {
    if (end <= 0) continue;
    for (const auto& entry : oplog.change_store().iter_changes(IdSpan(peer, 0, end))) {
      for (size_t i = entry.begin; i < entry.end; ++i) {
        const Change& change = entry.block->changes()[i];
        const uint64_t message = change.commit_msg ? change.commit_msg->size() : 0;
        if (!add(kChangeSize + 12 * change.deps.size() + message)) return false;
        for (const Op& op : change.ops) {
          const uint64_t left = kReplayBudget - total;
          uint64_t value = 0;
          if (op.content.is_map()) {
            if (op.content.map().value) value = estimate_value_size(*op.content.map().value, left);
          } else if (op.content.is_list()) {
            const InnerListOp& list = op.content.list();
            if (list.is<TextInsert>()) {
              value = 16 + list.get<TextInsert>().slice.bytes().size();
            } else if (list.is<ListInsert>() && !list.get<ListInsert>().slice.is_unknown()) {
              const SliceRange& r = list.get<ListInsert>().slice;
              value = estimate_value_size(YerlValue::list(arena.get_values(r.start, r.end)), left);
            } else if (list.is<ListSet>()) {
              value = estimate_value_size(list.get<ListSet>().value, left);
            } else if (list.is<StyleStart>()) {
              value = estimate_value_size(list.get<StyleStart>().value, left);
            }
          }
          if (!add(16 + value)) return false;
        }
      }
    }
  }
  return true;
}

// The changes before `start_vv` as an updates blob, for a fresh document to import.
vova::Result<Bytes, YerlEncodeError> history_before(const OpLog& oplog, const VersionVector& start_vv) {
  std::vector<IdSpan> spans;
  for (const auto& [peer, end] : start_vv) {
    if (end > 0) spans.emplace_back(peer, 0, end);
  }
  return updates_blob([&](Bytes& out) { encode_updates_in_range(oplog, spans, out); });
}

// A body written while the state was elsewhere: failing to move it back wins over the body.
ExportResult restored_blob(vova::Result<void, YerlEncodeError> restored,
                           vova::Result<void, YerlEncodeError> written, const FastSnapshotBody& body) {
  if (!restored) return vova::err(std::move(restored).error());
  if (!written) return vova::err(std::move(written).error());
  return snapshot_blob(body);
}

}  // namespace

vova::Result<void, YerlEncodeError> YerlDoc::checkout_for_export(const Frontiers& target) {
  if (state_frontiers() == target) return {};
  if (auto moved = _checkout_without_emitting(target, false); !moved) {
    return vova::err(YerlEncodeError::from(moved.error()));
  }
  return {};
}

vova::Result<void, YerlEncodeError> YerlDoc::restore_after_export(const Frontiers& version, bool detached) {
  auto back = checkout_for_export(version);
  inner_->detached.store(detached);
  drop_pending_events();
  return back;
}

vova::Result<std::vector<uint8_t>, YerlEncodeError> YerlDoc::export_snapshot_at(const Frontiers& version) {
  const Frontiers back = state_frontiers();
  const bool detached = is_detached();
  ExportResult result = [&]() -> ExportResult {
    if (auto shrunk = inner_->oplog.lock()->dag().shrink_frontiers(version); !shrunk) {
      return vova::err(YerlEncodeError::from(YerlError::FrontiersNotFound{shrunk.error()}));
    } else {
      VOVA_TRY_VOID(checkout_for_export(*shrunk));
      auto oplog = inner_->oplog.lock();
      auto state = inner_->state.lock();
      return snapshot_at_current(*oplog, *state, *shrunk);
    }
  }();
  auto restored = restore_after_export(back, detached);
  if (result && !restored) return vova::err(std::move(restored).error());
  return result;
}

vova::Result<std::vector<uint8_t>, YerlEncodeError> YerlDoc::export_state_only(const Frontiers& version) {
  std::optional<ID> start;
  VersionVector start_vv, version_vv;
  FastSnapshotBody body;
  {
    auto oplog = inner_->oplog.lock();
    start = shallow_start(*oplog, version);
    std::optional<VersionVector> vv = oplog->dag().frontiers_to_vv(version);
    if (!vv) return vova::err(unreachable("export_state_only_snapshot", version));
    version_vv = *vv;
    VOVA_TRY(bytes, changes_from(*oplog, start, *vv, version, "export_state_only_snapshot"));
    body.oplog_bytes = std::move(bytes);
    if (start) start_vv = *oplog->dag().frontiers_to_vv(Frontiers(*start));
  }
  const Frontiers back = state_frontiers();
  const bool detached = is_detached();
  auto written = [&]() -> vova::Result<void, YerlEncodeError> {
    std::optional<KvWrapper> root;
    if (start) {
      VOVA_TRY_VOID(checkout_for_export(Frontiers(*start)));
      VOVA_TRY(table, state_table(*inner_->state.lock(), start_vv));
      root = std::move(table);
    }
    VOVA_TRY_VOID(checkout_for_export(version));
    VOVA_TRY(table, state_table(*inner_->state.lock(), version_vv));
    std::optional<KvWrapper> latest(std::move(table));
    if (root) return write_tables(*root, latest, Frontiers(*start), body);
    VOVA_TRY(bytes, exported(*latest));
    body.state_bytes = std::move(bytes);
    return {};
  }();
  return restored_blob(restore_after_export(back, detached), std::move(written), body);
}

vova::Result<std::vector<uint8_t>, YerlEncodeError> YerlDoc::export_shallow(const Frontiers& requested) {
  std::optional<ID> start;
  VersionVector start_vv;
  FastSnapshotBody body;
  bool reuse_root = false;
  std::optional<Bytes> replay;  // the history before the start, when replaying it is cheap
  Frontiers latest;
  VersionVector latest_vv;
  int64_t after = 0;
  {
    auto oplog = inner_->oplog.lock();
    start = shallow_start(*oplog, requested);
    latest = oplog->frontiers();
    latest_vv = oplog->vv();
    VOVA_TRY(bytes, changes_from(*oplog, start, latest_vv, latest, "export_shallow_snapshot"));
    body.oplog_bytes = std::move(bytes);
    if (start) start_vv = *oplog->dag().frontiers_to_vv(Frontiers(*start));
    int64_t before = 0;
    for (const auto& [peer, end] : oplog->vv())
      after += std::max<int64_t>(0, int64_t{end} - start_vv.get(peer));
    for (const auto& [peer, end] : start_vv) before += std::max<Counter>(end, 0);
    const bool at_latest = inner_->state.lock()->frontiers() == latest;
    reuse_root = start && Frontiers(*start) == oplog->dag().shallow_since_frontiers();
    if (start && at_latest && !oplog->dag().is_shallow() && after >= kReplayMinOpsAfter &&
        before <= kReplayMaxOpsBefore && before <= kReplayMaxRatio * after &&
        history_fits_replay(*oplog, start_vv)) {
      VOVA_TRY(blob, history_before(*oplog, start_vv));
      replay = std::move(blob);
    }
  }
  const Frontiers back = state_frontiers();
  const bool detached = is_detached();
  auto written = [&]() -> vova::Result<void, YerlEncodeError> {
    std::optional<KvWrapper> root;
    if (replay) {
      YerlDoc early;
      if (auto imported = early.import(*replay); !imported) {
        return vova::err(YerlEncodeError::from(imported.error()));
      }
      VOVA_TRY(table, state_table(*early.inner_->state.lock(), start_vv));
      root = std::move(table);
    }
    // The latest state is stored only when replaying the ops after the start would cost more.
    std::optional<KvWrapper> stored;
    if (after > kStoredStateMinOps || !start) {
      VOVA_TRY_VOID(checkout_for_export(latest));
      VOVA_TRY(table, state_table(*inner_->state.lock(), latest_vv));
      stored = std::move(table);
    }
    if (!start) {
      VOVA_TRY(bytes, exported(*stored));
      body.state_bytes = std::move(bytes);
      return {};
    }
    if (!root && reuse_root) {
      auto state = inner_->state.lock();
      if (state->store().shallow_root_store) {
        VOVA_TRY(table, kept_copy(*state, *state->store().shallow_root_store, start_vv));
        root = std::move(table);
      }
    }
    if (!root) {
      VOVA_TRY_VOID(checkout_for_export(Frontiers(*start)));
      VOVA_TRY(table, state_table(*inner_->state.lock(), start_vv));
      root = std::move(table);
    }
    return write_tables(*root, stored, Frontiers(*start), body);
  }();
  return restored_blob(restore_after_export(back, detached), std::move(written), body);
}

vova::Result<std::vector<uint8_t>, YerlEncodeError> YerlDoc::export_with_mode(const ExportMode& mode) {
  auto [options, guard] = commit_then_stop();
  ExportResult result = std::visit(
      [&](const auto& m) -> ExportResult {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ExportMode::Updates>) {
          auto oplog = inner_->oplog.lock();
          return updates_blob([&](Bytes& out) { encode_updates(*oplog, m.from, out); });
        } else if constexpr (std::is_same_v<M, ExportMode::UpdatesInRange>) {
          auto oplog = inner_->oplog.lock();
          return updates_blob([&](Bytes& out) { encode_updates_in_range(*oplog, m.spans, out); });
        } else if constexpr (std::is_same_v<M, ExportMode::Snapshot>) {
          std::optional<Frontiers> own_start;
          {
            auto oplog = inner_->oplog.lock();
            auto state = inner_->state.lock();
            if (state->store().shallow_root_store) {
              own_start = oplog->dag().shallow_since_frontiers();
            } else if (!is_detached()) {
              VOVA_TRY(body, encode_snapshot(*oplog, *state));
              return snapshot_blob(body);
            }
          }
          // A trimmed history starts where it was cut; a detached state is another version than
          // the op log's latest.
          if (own_start) return export_shallow(*own_start);
          return export_snapshot_at(oplog_frontiers());
        } else {
          const Frontiers f = [&] {
            if constexpr (std::is_same_v<M, ExportMode::SnapshotAt>) {
              return m.version;
            } else if constexpr (std::is_same_v<M, ExportMode::ShallowSnapshot>) {
              return m.frontiers;
            } else {
              return m.frontiers.value_or(oplog_frontiers());
            }
          }();
          VOVA_TRY_VOID(check_export_frontiers(*inner_->oplog.lock(), f));
          if constexpr (std::is_same_v<M, ExportMode::SnapshotAt>) {
            return export_snapshot_at(f);
          } else if constexpr (std::is_same_v<M, ExportMode::ShallowSnapshot>) {
            return export_shallow(f);
          } else {
            return export_state_only(f);
          }
        }
      },
      mode.v);
  { TxnGuard released = std::move(guard); }
  renew_txn_if_auto_commit(std::move(options));
  return result;
}

}  // namespace yerl
