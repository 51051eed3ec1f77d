// The value stream of a change block: one payload per op, read by the kind in the op's row. Map
// keys are indexes into the block's key table, resolved on reading; peers and positions stay
// indexes for op-content decoding.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/codec/varint.h"
#include "engine/op/op_value.h"

namespace yerl {

// Reads the payload of an op whose value kind (top bit cleared) is `kind`. Nothing when malformed.
std::optional<OpValue> read_op_value(ByteReader& in, uint8_t kind, const std::vector<InternalString>& keys,
                                     ID op_id);

}  // namespace yerl
