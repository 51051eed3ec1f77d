// The updates body: change blocks, each behind its LEB128 byte length, in ascending order of the
// ID of their first change, up to the end of the body. Writers pick changes from an op log;
// readers turn a body back into changes ready for the op log's import.
#pragma once

#include <span>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/change/change.h"
#include "engine/codec/varint.h"
#include "engine/oplog/oplog.h"

namespace yerl {

class SharedArena;
class YerlError;
struct ParsedBlob;

// Appends `changes` as block records. They must be sorted by (peer, counter) without overlaps;
// runs of one peer's consecutive changes share a block up to the store's block size.
void write_change_blocks(std::span<const Change> changes, const SharedArena& arena, Bytes& out);

// The body of an Updates export: every change the log holds beyond `from`, from each peer's
// first kept counter on, changes crossing `from` cut at it.
void encode_updates(const OpLog& oplog, const VersionVector& from, Bytes& out);
// The body of an UpdatesInRange export: the ops inside the spans (a span whose end is below its
// start is read backwards), each op once even when spans overlap.
void encode_updates_in_range(const OpLog& oplog, std::span<const IdSpan> spans, Bytes& out);

// Decodes an updates body into the changes `oplog` lacks, sorted by lamport. Containers the
// blocks name are registered in the log's arena; the caller rolls the arena back on failure.
vova::Result<std::vector<Change>, YerlError> decode_updates(const OpLog& oplog, ByteSpan body);
// The changes of a blob's body by its mode: updates, or the op-log section of a snapshot.
vova::Result<std::vector<Change>, YerlError> decode_oplog(const OpLog& oplog, const ParsedBlob& blob);

// What an import of changes did to the op log.
struct OplogImport {
  ImportStatus status;
  bool before_shallow_root = false;  // changes depending on trimmed history were dropped
};
// Decodes the blob's changes and files them in the log: ready ones applied, the others kept
// waiting. A decode failure leaves the log and its arena as they were.
vova::Result<OplogImport, YerlError> import_oplog_blob(OpLog& oplog, const ParsedBlob& blob);

}  // namespace yerl
