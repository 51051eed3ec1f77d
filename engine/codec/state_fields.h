// Small readers shared by the decoders of stored container states and change blocks, and the
// fixed error texts those decoders report. Each reader takes its caller's context label, which
// starts its error message so that a failure names the decoder it happened in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/codec/varint.h"

namespace yerl {

class YerlError;

// A count (unsigned LEB128), then that many 8-byte little-endian peers.
// Errors: "{context}: invalid peer table length", "...: peer table byte length overflow",
// "...: truncated peer table".
vova::Result<std::vector<PeerID>, YerlError> decode_peer_table(ByteReader& in, std::string_view context);
void encode_peer_table(const std::vector<PeerID>& peers, Bytes& out);

// One unsigned LEB128 of the map state; "Decode map state failed: invalid integer" on failure.
vova::Result<uint64_t, YerlError> decode_map_integer(ByteReader& in);

// counter + offset as a lamport; fails for a negative counter, an overflow or a negative sum.
vova::Result<int32_t, YerlError> lamport_from_counter(int32_t counter, int32_t offset,
                                                      std::string_view context);

// Rebuilds prefix-compressed positions: each row's position is the first `common_prefix` bytes
// of the previous position followed by `rest`.
struct PositionArenaRow {
  uint64_t common_prefix = 0;
  ByteSpan rest;
};
vova::Result<std::vector<Bytes>, YerlError> decode_position_arena(const std::vector<PositionArenaRow>& rows);

// The decode errors of stored states, blobs and blocks; each is a DecodeError with the fixed text.
namespace decode_errors {
YerlError peer_table_byte_length_overflow(std::string_view context);
YerlError lamport_overflow(std::string_view context);
YerlError counter_overflow(std::string_view context);
}  // namespace decode_errors

}  // namespace yerl
