/*
 * Turns an op log and document state into the three length-prefixed sections of a snapshot body,
 * and loads them back. The sections are the op log, the state table and the root state of a
 * trimmed history. Export fills a FastSnapshotBody that write_snapshot_body serializes; on the way
 * in, split_snapshot_body cuts the bytes apart and import_snapshot_body checks each section before
 * it changes the op log or the state. The state may be left out, in which case the importer's
 * result tells whether it still lags behind the op log.
 */
#include "engine/encoding/fast_snapshot.h"

#include <string>

#include "engine/base/error.h"
#include "engine/codec/version_codec.h"
#include "engine/encoding/export_blob.h"
#include "engine/kv/kv_wrapper.h"
#include "engine/oplog/oplog.h"
#include "engine/state/doc_state.h"

namespace yerl {

namespace {

// Stands alone as a one-byte state section when no state is stored, which keeps "no state"
// distinct from a zero-length section.
constexpr uint8_t kNoState = 'E';

// Low byte first: 261 is written as 05 01 00 00, the order split_snapshot_body reads.
void put_u32(Bytes& out, size_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

YerlEncodeError export_error(const YerlError& e) { return YerlEncodeError::from(e); }

// Imports a table export into a fresh table, as a decode error when the bytes are rejected.
vova::Result<KvWrapper, YerlError> load_table(const SharedBytes& bytes) {
  KvWrapper kv;
  if (auto imported = kv.import_all(bytes); !imported) {
    return vova::err(YerlError::decode_error(std::move(imported).error()));
  }
  return kv;
}

// Every entry of a state table but "fr" must be a container id with a readable entry header.
vova::Result<std::optional<Frontiers>, YerlError> check_state_table(const KvWrapper& kv) {
  // Stays empty when the table has no frontiers entry; callers decide whether that is acceptable.
  std::optional<Frontiers> fr;
  for (const KvPair& entry : kv.collect_entries()) {
    if (is_state_frontiers_key(entry.first.view())) {
      VOVA_TRY(f, decode_frontiers(entry.second.view()));
      fr = std::move(f);
      continue;
    }
    VOVA_TRY(id, ContainerID::try_from_bytes(entry.first.data(), entry.first.size()));
    VOVA_TRY(header, ContainerWrapper::parse_header(entry.second.view()));
    // The kind is recorded twice, in the key and in the value's header, and the two must agree.
    // Only the header of each value is parsed here.
    if (!(header.kind == id.container_type())) {
      return vova::err(YerlError::decode_error("Decode container state failed"));
    }
  }
  return fr;
}

}  // namespace

size_t snapshot_blob_len(const FastSnapshotBody& body) {
  const size_t state = body.state_bytes ? body.state_bytes->size() : 1;
  // The 12 is three 4-byte length prefixes. With 100 op log bytes, no state and no root, the blob
  // takes 22 + 12 + 100 + 1 + 0 = 135 bytes. Keep this in step with write_snapshot_body.
  return kBlobHeaderLen + 12 + body.oplog_bytes.size() + state + body.shallow_root_state_bytes.size();
}

void write_snapshot_body(const FastSnapshotBody& body, Bytes& out) {
  auto section = [&](ByteSpan bytes) {
    put_u32(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  section(body.oplog_bytes.view());
  if (body.state_bytes) {
    section(body.state_bytes->view());
  } else {
    section(ByteSpan(&kNoState, 1));
  }
  section(body.shallow_root_state_bytes.view());
}

vova::Result<FastSnapshotBody, YerlError> split_snapshot_body(EncodeMode mode, ByteSpan body) {
  if (mode == EncodeMode::OutdatedSnapshot)
    return vova::err(YerlError(YerlError::ImportUnsupportedEncodingMode{}));
  if (mode != EncodeMode::FastSnapshot) {
    return vova::err(
        YerlError::decode_error("Invalid snapshot encoding mode: " + std::string(encode_mode_name(mode))));
  }
  // `body` is only a borrowed view, so it is copied once and the sections are cut from the copy.
  const SharedBytes all = SharedBytes::copy_of(body);
  size_t at = 0;
  static constexpr const char* kInvalid[3] = {"decode_snapshot: invalid oplog bytes length",
                                              "decode_snapshot: invalid state bytes length",
                                              "decode_snapshot: invalid shallow root bytes length"};
  SharedBytes sections[3];
  for (int i = 0; i < 3; ++i) {
    // `at` never passes the end, so this subtraction cannot wrap.
    if (all.size() - at < 4)
      return vova::err(YerlError::decode_error("decode_snapshot: unexpected end of snapshot bytes"));
    const uint32_t n = uint32_t{all[at]} | uint32_t{all[at + 1]} << 8 | uint32_t{all[at + 2]} << 16 |
                       uint32_t{all[at + 3]} << 24;
    at += 4;
    // Comparing with the bytes that remain, instead of computing at + n, keeps a huge length from
    // overflowing. With 10 bytes left, a length of 11 is refused and 10 is accepted.
    if (all.size() - at < n) return vova::err(YerlError::decode_error(kInvalid[i]));
    sections[i] = all.slice(at, at + n);
    at += n;
  }
  if (at != all.size())
    return vova::err(YerlError::decode_error("decode_snapshot: trailing bytes after snapshot"));
  FastSnapshotBody out;
  out.oplog_bytes = std::move(sections[0]);
  // Only the exact one-byte marker means "no state"; a zero-length section still sets state_bytes.
  if (!(sections[1].size() == 1 && sections[1][0] == kNoState)) out.state_bytes = std::move(sections[1]);
  out.shallow_root_state_bytes = std::move(sections[2]);
  return out;
}

vova::Result<FastSnapshotBody, YerlEncodeError> encode_snapshot(OpLog& oplog, DocState& state) {
  // A state that keeps a trimmed root needs the third section as well, so the other encoder takes
  // over. Below this line the root section stays empty, which the importer accepts only for an
  // untrimmed history.
  if (state.store().shallow_root_store) return encode_snapshot_from_shallow_root(oplog, state);
  if (state.in_txn()) internal_error("assertion failed: !state.is_in_txn()");
  if (oplog.dag().is_shallow()) internal_error("assertion failed: a trimmed history keeps its root state");
  FastSnapshotBody body;
  auto oplog_bytes = oplog.encode_change_store();
  if (!oplog_bytes) return vova::err(export_error(oplog_bytes.error()));
  body.oplog_bytes = std::move(*oplog_bytes);
  // The store is encoded before its table is exported, and a failure in either step ends the
  // export with no body returned.
  if (auto flushed = state.store().encode_all(); !flushed) return vova::err(export_error(flushed.error()));
  auto state_bytes = state.store().kv().export_all();
  if (!state_bytes) return vova::err(export_error(state_bytes.error()));
  body.state_bytes = std::move(*state_bytes);
  return body;
}

// Exports the history from its trimmed start together with the root state at that start. The
// current state is added only when enough operations follow the start; otherwise the importer
// begins from the root.
vova::Result<FastSnapshotBody, YerlEncodeError> encode_snapshot_from_shallow_root(OpLog& oplog,
                                                                                  DocState& state) {
  const std::optional<KvWrapper>& root = state.store().shallow_root_store;
  if (!root) internal_error("assertion failed: the state keeps its trimmed root");
  if (state.in_txn()) internal_error("assertion failed: !state.is_in_txn()");
  const Frontiers& start = oplog.dag().shallow_since_frontiers();
  const VersionVector start_vv = oplog.dag().shallow_since_vv().to_vv();
  FastSnapshotBody body;
  auto oplog_bytes = oplog.export_change_store_from(start_vv, start);
  if (!oplog_bytes) return vova::err(export_error(oplog_bytes.error()));
  body.oplog_bytes = std::move(*oplog_bytes);
  // Counts operations after the start, widened to 64 bits. If A goes from 10 to 25 and B stays at
  // 7, the sum is 15 + 0 = 15. A peer whose end lies below the start adds zero instead of reducing
  // the total.
  int64_t after = 0;
  for (const auto& [peer, end] : oplog.vv()) after += std::max<int64_t>(0, int64_t{end} - start_vv.get(peer));
  // Strictly greater: at exactly the threshold the state is left out and the body carries the
  // no-state marker.
  if (after > kStoredStateMinOps) {
    if (auto flushed = state.store().encode_all(); !flushed) return vova::err(export_error(flushed.error()));
    auto state_bytes = state.store().kv().export_all();
    if (!state_bytes) return vova::err(export_error(state_bytes.error()));
    body.state_bytes = std::move(*state_bytes);
  }
  // The frontiers entry is added to a separate table, as the state's own root is held by const
  // reference. The importer requires this entry when the body has no state section.
  KvWrapper root_copy = *root;
  root_copy.set(state_frontiers_key(), SharedBytes(encode_frontiers(start)));
  auto root_bytes = root_copy.export_all();
  if (!root_bytes) return vova::err(export_error(root_bytes.error()));
  body.shallow_root_state_bytes = std::move(*root_bytes);
  return body;
}

// Needs an empty op log and an empty state outside a transaction. Returns true when the state ends
// up behind the loaded op log, so the caller has operations left to apply, and false when the two
// are at the same version.
vova::Result<bool, YerlError> import_snapshot_body(OpLog& oplog, DocState& state,
                                                   const FastSnapshotBody& body) {
  if (!oplog.vv().empty() || !oplog.arena().can_import_snapshot()) {
    return vova::err(YerlError::decode_error("decode_snapshot: cannot import snapshot into a non-empty doc"));
  }
  if (state.in_txn()) return vova::err(YerlError::decode_error("State is in txn"));
  if (!state.can_import_snapshot()) {
    return vova::err(YerlError::decode_error("State is not empty, cannot import snapshot directly"));
  }
  if (!state.frontiers().empty()) {
    return vova::err(
        YerlError::decode_error("decode_snapshot: app state frontiers must be empty before import"));
  }
  if (!oplog.frontiers().empty()) {
    return vova::err(YerlError::decode_error("decode_snapshot: oplog frontiers must be empty before import"));
  }

  // Check every section on scratch copies first, so that a failure leaves nothing half loaded.
  bool trimmed = false;
  {
    // Loading into a throwaway op log tests the section and shows whether its history is trimmed,
    // with the real one untouched.
    OpLog scratch;
    VOVA_TRY_VOID(scratch.load_change_store(body.oplog_bytes));
    trimmed = scratch.dag().is_shallow();
  }
  // A trimmed history needs its root state, and a root state is only read by a trimmed history.
  if (trimmed == body.shallow_root_state_bytes.empty()) {
    return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
  }
  std::optional<KvWrapper> state_table;
  if (body.state_bytes) {
    VOVA_TRY(kv, load_table(*body.state_bytes));
    VOVA_TRY_VOID(check_state_table(kv));
    state_table = std::move(kv);
  }
  std::optional<KvWrapper> root_table;
  std::optional<Frontiers> root_fr;
  if (!body.shallow_root_state_bytes.empty()) {
    VOVA_TRY(kv, load_table(body.shallow_root_state_bytes));
    VOVA_TRY(fr, check_state_table(kv));
    // Without a state section the document starts from the root, so its version must be given.
    // With one, a missing entry is tolerated and filled in below.
    if (!body.state_bytes && !fr) {
      return vova::err(YerlError::decode_error("decode_snapshot: shallow root frontiers are missing"));
    }
    root_table = std::move(kv);
    root_fr = std::move(fr);
  }

  // First change to the caller's objects. The same bytes have just loaded into the scratch op log,
  // so a failure here is a broken invariant and not a decode error.
  if (auto loaded = oplog.load_change_store(body.oplog_bytes); !loaded) {
    internal_error("assertion failed: a checked op log section loads");
  }
  if (root_table) {
    const Frontiers& start = oplog.dag().shallow_since_frontiers();
    // The op log decides where the trimmed history starts; a missing or different entry in the
    // root table is overwritten with that version.
    if (!(root_fr && *root_fr == start))
      root_table->set(state_frontiers_key(), SharedBytes(encode_frontiers(start)));
    // The root supplies the base and the state's entries replace those under the same key. A
    // container found only in the root therefore stays present in the merged table.
    KvWrapper merged = *root_table;
    if (state_table) {
      for (KvPair& entry : state_table->collect_entries())
        merged.set(entry.first.view(), std::move(entry.second));
    }
    // Both tables may have brought in a frontiers entry; the version is set through set_frontiers
    // below instead.
    merged.remove(state_frontiers_key());
    auto merged_bytes = merged.export_all();
    if (!merged_bytes) internal_error("assertion failed: a checked state table exports");
    if (auto decoded = state.store().decode(std::move(*merged_bytes)); !decoded) {
      internal_error("assertion failed: a checked state table decodes");
    }
    // Moved only now, because the merged table above was built from it. Keeping the root makes a
    // later encode_snapshot take the trimmed path.
    state.store().shallow_root_store = std::move(*root_table);
    state.set_frontiers(state_table ? oplog.frontiers() : start);
    // With no state section the state sits at the start, so work remains unless the op log ends
    // there too.
    return !state_table && !(start == oplog.frontiers());
  }
  if (state_table) {
    if (auto decoded = state.store().decode(*body.state_bytes); !decoded) {
      internal_error("assertion failed: a checked state table decodes");
    }
    state.set_frontiers(oplog.frontiers());
    return false;
  }
  // Neither table was given, so the state is still empty and lags behind any op log that has
  // content.
  return !oplog.frontiers().empty();
}

}  // namespace yerl
