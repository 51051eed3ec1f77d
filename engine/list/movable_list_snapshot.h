// The stored form of a movable list state. Value part: the visible values in order (as a list's).
// State part: the peer table, then a record of four fields: items (a leading sentinel row, then
// one row per visible element: the number of dead positions after it and whether its element id
// and its last set id can be taken from the position), position ids of every item, element ids
// and last set ids of the rows whose flags say they differ.
#pragma once

#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/codec/varint.h"
#include "engine/list/movable_list_state.h"

namespace yerl {

// Appends the value part, then the state part.
void encode_movable_list_snapshot(const MovableListState& state, Bytes& out);
// Builds the state from the values (decode_list_value) and the state part.
vova::Result<MovableListState, YerlError> decode_movable_list_snapshot(ContainerIdx idx,
                                                                       const std::vector<YerlValue>& values,
                                                                       ByteSpan state_part);

}  // namespace yerl
