// The change-block codec: a run of consecutive changes of one peer as bytes. A block is an envelope
// of five integers and eight sections (header, change metadata, container table, key table,
// position table, op rows, deletion starts, values). The decoder trusts nothing: every failure is
// an error value.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"
#include "engine/change/change.h"
#include "engine/change/once_cell.h"
#include "engine/codec/block_parts.h"
#include "engine/codec/varint.h"

namespace yerl {

class SharedArena;
class YerlError;

// The envelope of a block, failures given as DecodeError "Decode block error " and the reader's text.
vova::Result<EncodedBlock, YerlError> read_block_envelope(ByteSpan bytes);

// What a block's header tells without decoding its ops. Shared; the key and container tables are
// decoded on first need and kept.
struct ChangesBlockHeader {
  PeerID peer = 0;
  Counter counter = 0;  // of the first change
  uint64_t change_count = 0;
  std::vector<PeerID> peers;      // the peer table; entry 0 is the block's peer
  std::vector<Counter> counters;  // start of every change, then the end of the last
  std::vector<Lamport> lamports;  // of every change
  std::vector<Frontiers> deps;    // of every change
  OnceCell<std::vector<InternalString>> keys;
  OnceCell<std::vector<ContainerID>> containers;
};

// Encodes a non-empty run of consecutive changes of one peer whose ops' containers are registered
// in `arena`. Anything else is a broken invariant.
Bytes encode_change_block(std::span<const Change> changes, const SharedArena& arena);
// The same for changes held elsewhere: an export writes the op log's changes in place.
Bytes encode_change_block(std::span<const Change* const> changes, const SharedArena& arena);
// Whether `next` can follow `changes` in one block. Timestamps are written as deltas of deltas,
// which must fit in 64 bits, so changes whose times lie too far apart need blocks of their own.
bool block_can_take(std::span<const Change> changes, const Change& next);
bool block_can_take(std::span<const Change* const> changes, const Change& next);

// The envelope and the header only.
vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> decode_block_header(ByteSpan bytes);
// The header (the given one, or decoded) with its key and container tables filled.
vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> decode_block_tables(
    ByteSpan bytes, std::shared_ptr<const ChangesBlockHeader> header = nullptr);
// The key table and the container table of the block `bytes` whose header is `header`, decoded
// on first need and kept in the header.
vova::Result<std::shared_ptr<const std::vector<InternalString>>, YerlError> block_keys(
    ByteSpan bytes, const ChangesBlockHeader& header);
vova::Result<std::shared_ptr<const std::vector<ContainerID>>, YerlError> block_containers(
    ByteSpan bytes, const ChangesBlockHeader& header);
// The block's key strings: (length, UTF-8 bytes) records to the end of `keys`.
vova::Result<std::vector<InternalString>, YerlError> decode_keys(ByteSpan keys);
// The container table over the block's peer table and key table.
vova::Result<std::vector<ContainerID>, YerlError> decode_containers(ByteSpan cids,
                                                                    const std::vector<PeerID>& peers,
                                                                    const std::vector<InternalString>& keys);
// The position arena: distinct positions in ascending byte order, each stored as the length of the
// prefix it shares with the previous one and its remaining bytes; empty for no positions.
Bytes encode_positions(const std::vector<Bytes>& sorted);
vova::Result<std::vector<Bytes>, YerlError> decode_positions(ByteSpan section);

// Every change of the block with its ops, registering the containers they touch and create and
// storing inserted values and text in `arena`. On failure the arena may hold what was stored
// before it.
vova::Result<std::vector<Change>, YerlError> decode_change_block(ByteSpan bytes,
                                                                 const ChangesBlockHeader& header,
                                                                 const SharedArena& arena);

}  // namespace yerl
