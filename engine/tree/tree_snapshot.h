// The stored form of a tree state. It has no value part: the peer table, then a record of four
// fields: node ids (peer index, counter), nodes (parent code, last move peer index, counter and
// lamport minus counter, position index), the position arena, and an unused byte string. A parent
// code is 0 for the root, 1 for the deleted root and row + 2 for a listed node.
#pragma once

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/codec/varint.h"
#include "engine/tree/tree_state.h"

namespace yerl {

// Appends the state part: live nodes, then deleted ones, each after its parent.
void encode_tree_snapshot(const TreeState& state, Bytes& out);
// Builds the state; `peer` is the document's peer, which new tree states are given. Bad input,
// a cycle among the parents included, is a DecodeError "Decode tree state failed: ...".
vova::Result<TreeState, YerlError> decode_tree_snapshot(ContainerIdx idx, PeerID peer, ByteSpan state_part);

}  // namespace yerl
