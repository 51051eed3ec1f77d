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

// The index check texts of the container handlers: "Position: {file}:{line}:{column}".
std::string position_text(const char* file, unsigned line, unsigned column);
#define YERL_POSITION_TEXT()                                                                           \
  ::yerl::position_text(::yerl::SourcePos::current().file_name(), ::yerl::SourcePos::current().line(), \
                        ::yerl::SourcePos::current().column())
// A failed handler length check: OutOfBound with pos all ones, the given length and the position.
YerlError handler_length_error(uint64_t len, std::string position);

// The decode errors of stored states, blobs and blocks; each is a DecodeError with the fixed text.
namespace decode_errors {
YerlError peer_table_byte_length_overflow(std::string_view context);
YerlError lamport_overflow(std::string_view context);
YerlError update_block_length_overflow();
YerlError lamport_length(std::string_view reader_error);
YerlError block_invalid_deps();
YerlError block_invalid_lamport();
YerlError richtext_counter_overflow(std::string_view context);
YerlError tree_parent_index_out_of_range();
YerlError tree_fractional_index_out_of_range();
YerlError tree_invalid_node(std::string_view node);
YerlError richtext_missing_style_mark();
YerlError richtext_style_key_index_out_of_range();
YerlError richtext_unmatched_style_end();
YerlError movable_list_invalid_item(std::string_view item);
YerlError movable_list_missing_list_item_id();
YerlError movable_list_invalid_list_item_id(std::string_view id);
YerlError movable_list_missing_element_id();
YerlError movable_list_invalid_element_id(std::string_view id);
YerlError movable_list_missing_last_set_id();
YerlError movable_list_invalid_last_set_id(std::string_view id);
YerlError movable_list_missing_list_value();
YerlError movable_list_missing_invisible_list_item_id();
YerlError movable_list_invalid_invisible_list_item_id(std::string_view id);
YerlError movable_list_invalid_extra_element_id(std::string_view id);
YerlError movable_list_invalid_extra_list_item_id(std::string_view id);
YerlError movable_list_invalid_extra_last_set_id(std::string_view id);
}  // namespace decode_errors

}  // namespace yerl
