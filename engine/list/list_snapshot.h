// The stored form of a list state: the value part (count, then each value) and the state part
// (peer table, then a record whose first field is the id table: peer index, counter and lamport
// minus counter of the op that inserted each element, in list order).
#pragma once

#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/codec/varint.h"
#include "engine/list/list_state.h"

namespace yerl {

// Appends the value part, then the state part.
void encode_list_snapshot(const ListState& state, Bytes& out);
// Reads the value part; "Decode list value failed" on failure. Movable lists share it.
vova::Result<std::vector<YerlValue>, YerlError> decode_list_value(ByteReader& in);
// Builds the state from the decoded values and the state part.
vova::Result<ListState, YerlError> decode_list_snapshot(ContainerIdx idx,
                                                        const std::vector<YerlValue>& values,
                                                        ByteSpan state_part);

}  // namespace yerl
