// The snapshot body: three sections, each behind a u32 little-endian length: the op log's stored
// form, the state's stored form (the single byte "E" when the body carries none) and the state
// at the start of a trimmed history (empty for a complete one). Both stored forms are key-value
// table exports, so a snapshot is written and read table by table, never change by change.
#pragma once

#include <cstddef>
#include <optional>

#include "common/result.h"
#include "engine/codec/varint.h"
#include "engine/encoding/export_mode.h"
#include "engine/kv/bytes.h"

namespace yerl {

// Below this many ops after a trimmed root the latest state is cheaper to replay than to store.
inline constexpr int64_t kStoredStateMinOps = 256;

class DocState;
class OpLog;
class YerlError;
class YerlEncodeError;

struct FastSnapshotBody {
  SharedBytes oplog_bytes;
  std::optional<SharedBytes> state_bytes;  // none: the importer replays the op log
  SharedBytes shallow_root_state_bytes;    // empty: the history is complete
};

// The blob size of a body: header, three length prefixes and the sections.
size_t snapshot_blob_len(const FastSnapshotBody& body);
// Appends the three sections. The caller has checked that each length fits in 32 bits.
void write_snapshot_body(const FastSnapshotBody& body, Bytes& out);
// Splits a body into its sections (views of one copy of `body`). Errors: the deprecated mode,
// any mode but FastSnapshot, a cut length prefix, a section longer than what remains, trailing
// bytes.
vova::Result<FastSnapshotBody, YerlError> split_snapshot_body(EncodeMode mode, ByteSpan body);

// The snapshot of a document whose history is complete and whose state is at the op log's
// latest version: the op log's table and the flushed state table.
vova::Result<FastSnapshotBody, YerlEncodeError> encode_snapshot(OpLog& oplog, DocState& state);
// The snapshot of a document whose history starts at a trimmed root that its state store still
// holds: the changes from that root, the root's table and, when more than 256 ops follow the
// root, the latest state.
vova::Result<FastSnapshotBody, YerlEncodeError> encode_snapshot_from_shallow_root(OpLog& oplog,
                                                                                  DocState& state);

// Loads a body into an empty op log and state. On failure both are left as they were: every
// section is checked before anything is loaded. Answers true when the state was left behind the
// op log (a body without a state section) and must be brought to the latest version by replay.
vova::Result<bool, YerlError> import_snapshot_body(OpLog& oplog, DocState& state,
                                                   const FastSnapshotBody& body);

}  // namespace yerl
