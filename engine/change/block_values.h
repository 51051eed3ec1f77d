// The value stream of a change block: one payload per op, read by the kind in the op's row. Map
// keys are indexes into the block's key table, resolved on reading.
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

// Signed LEB128 (two's-complement groups of 7 bits), the integer form of the value stream.
void put_sleb128(Bytes& out, int64_t v);
SerialResult<int64_t> read_sleb128(ByteReader& in);

// Reads one nested value (kind byte and content); a container value names the container created
// by `op_id`. Nesting is followed with an explicit stack, so deep input cannot exhaust the stack.
// Nothing on malformed input, a key index out of the table, or a kind byte above 9.
std::optional<YerlValue> read_nested_value(ByteReader& in, const std::vector<InternalString>& keys, ID op_id);

// Reads the payload of an op whose value kind (top bit cleared) is `kind`. Nothing when malformed.
std::optional<OpValue> read_op_value(ByteReader& in, uint8_t kind, const std::vector<InternalString>& keys,
                                     ID op_id);

}  // namespace yerl
