// Turns one decoded op row of a change block (its container, `prop` and payload) into op content.
// Strings and list values go into the shared arena; the content keeps only their ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/op/op.h"
#include "engine/op/op_value.h"

namespace yerl {

class SharedArena;
class YerlError;

// The tables of a block that op rows refer to by index.
struct BlockRegisters {
  const std::vector<PeerID>& peers;
  const std::vector<InternalString>& keys;
  const std::vector<std::vector<uint8_t>>& positions;
};

// One row of the block's deletion starts: the first deleted element's id and the signed length.
struct EncodedDeleteStartId {
  uint64_t peer_idx = 0;
  int32_t counter = 0;
  int64_t len = 0;
};

// Hands out the deletion starts in order.
class DeleteStartCursor {
 public:
  explicit DeleteStartCursor(const std::vector<EncodedDeleteStartId>& rows) : rows_(rows) {}
  const EncodedDeleteStartId* next() { return next_ < rows_.size() ? &rows_[next_++] : nullptr; }

 private:
  const std::vector<EncodedDeleteStartId>& rows_;
  size_t next_ = 0;
};

// The content of the op `op_id` in container `cid`. Any kind the container does not take, an
// index out of its table and running out of deletion starts give DecodeDataCorruptionError.
vova::Result<InnerContent, YerlError> decode_op_content(const ContainerID& cid, OpValue value, int32_t prop,
                                                        ID op_id, const BlockRegisters& registers,
                                                        DeleteStartCursor& deletes, const SharedArena& arena);

}  // namespace yerl
