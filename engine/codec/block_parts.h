// Pieces of the change-block form that do not depend on changes: the envelope of five counters
// and eight byte sections, and the container table with its conversion to container ids.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/codec/columnar.h"
#include "engine/codec/varint.h"

namespace yerl {

class YerlError;

// A block's envelope. The sections borrow from the input, so the record must not outlive it.
struct EncodedBlock {
  uint32_t counter_start = 0;
  uint32_t counter_len = 0;
  uint32_t lamport_start = 0;
  uint32_t lamport_len = 0;
  uint32_t n_changes = 0;
  ByteSpan header;
  ByteSpan change_meta;
  ByteSpan cids;
  ByteSpan keys;
  ByteSpan positions;
  ByteSpan ops;
  ByteSpan delete_id_starts;
  ByteSpan values;

  // Reads the thirteen fields in order; bytes after the last section are ignored.
  static SerialResult<EncodedBlock> decode(ByteSpan input);
  static SerialResult<EncodedBlock> decode(Bytes&&) = delete;  // would borrow a temporary
  // Appends the thirteen fields.
  void encode(Bytes& out) const;
};

// A row of a block's container table.
struct EncodedContainer {
  bool is_root = false;
  uint8_t kind = 0;             // wire code
  uint64_t peer_idx = 0;        // normal containers: index into the peer table
  int32_t counter_or_name = 0;  // normal: the counter; root: index into the name table

  // The row's id; an index beyond its table is DecodeDataCorruptionError.
  vova::Result<ContainerID, YerlError> to_container_id(std::span<const PeerID> peers,
                                                       std::span<const InternalString> names) const;
};

// Reads the container table: a count, then per row a field count (at least 4), the root flag,
// the kind byte, the peer index and the zigzag counter or name index. Failures are returned as
// the engine's columnar decode error.
vova::Result<std::vector<EncodedContainer>, YerlError> decode_container_table(ByteSpan bytes);
void encode_container_table(const std::vector<EncodedContainer>& rows, Bytes& out);

}  // namespace yerl
