#include "engine/list/list_snapshot.h"

#include <string>

#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"

namespace yerl {

namespace {

constexpr std::string_view kListContext = "Decode list state failed";

YerlError id_table_error(const ColumnarError& e) {
  return YerlError::decode_error("Decode list state failed: invalid id table: " + e.to_string());
}

}  // namespace

void encode_list_snapshot(const ListState& state, Bytes& out) {
  put_uvarint(out, state.len());
  PeerRegister peers;
  std::vector<uint64_t> peer_idx;
  std::vector<int32_t> counters, lamport_offsets;
  state.for_each([&](const ListItem& item) {
    encode_value(item.value, out);
    peer_idx.push_back(peers.register_value(item.id.peer));
    counters.push_back(item.id.counter);
    lamport_offsets.push_back(static_cast<int32_t>(item.id.lamport - static_cast<uint32_t>(item.id.counter)));
  });
  encode_peer_table(peers.items(), out);
  put_uvarint(out, 1);  // fields of the record
  put_uvarint(out, 3);  // columns of the id table
  DeltaRleColumn::serialize(out, peer_idx);
  DeltaRleColumn::serialize(out, counters);
  DeltaRleColumn::serialize(out, lamport_offsets);
}

vova::Result<std::vector<YerlValue>, YerlError> decode_list_value(ByteReader& in) {
  auto fail = [] { return vova::err(YerlError::decode_error("Decode list value failed")); };
  auto count = in.uvarint();
  if (!count) return fail();
  // Each value takes at least one byte, so a count beyond the input is bad data.
  if (*count > in.remaining()) return fail();
  std::vector<YerlValue> values;
  values.reserve(static_cast<size_t>(*count));
  for (uint64_t i = 0; i < *count; ++i) {
    auto v = decode_value(in);
    if (!v) return fail();
    values.push_back(std::move(*v));
  }
  return values;
}

vova::Result<ListState, YerlError> decode_list_snapshot(ContainerIdx idx,
                                                        const std::vector<YerlValue>& values,
                                                        ByteSpan state_part) {
  ByteReader in(state_part);
  VOVA_TRY(peers, decode_peer_table(in, kListContext));
  auto fields = read_struct_header(in, 1);
  if (!fields) return vova::err(id_table_error(fields.error()));
  auto columns = read_batch_columns(in, 3);
  if (!columns) return vova::err(id_table_error(columns.error()));
  // One id per value: a column longer by more than one row is refused before it is expanded (one
  // row more still reads, and is then refused as a length mismatch). A column that does not
  // decode is reported as every record's column is.
  const size_t rows = values.size() + 1;
  auto peer_idx = decode_delta_rle<uint64_t>((*columns)[0], rows);
  if (!peer_idx) return vova::err(id_table_error(column_deserialize_error(peer_idx.error())));
  auto counters = decode_delta_rle<int32_t>((*columns)[1], rows);
  if (!counters) return vova::err(id_table_error(column_deserialize_error(counters.error())));
  auto offsets = decode_delta_rle<int32_t>((*columns)[2], rows);
  if (!offsets) return vova::err(id_table_error(column_deserialize_error(offsets.error())));
  const size_t n = std::min({peer_idx->size(), counters->size(), offsets->size()});
  if (n != values.size())
    return vova::err(YerlError::decode_error("Decode list state failed: id/value length mismatch"));
  ListState state(idx);
  for (size_t i = 0; i < n; ++i) {
    if ((*peer_idx)[i] >= peers.size()) {
      return vova::err(YerlError::decode_error("Decode list state failed: peer index out of range"));
    }
    VOVA_TRY(lamport, lamport_from_counter((*counters)[i], (*offsets)[i], kListContext));
    state.insert(i, values[i], IdFull(peers[(*peer_idx)[i]], (*counters)[i], static_cast<Lamport>(lamport)));
  }
  return state;
}

}  // namespace yerl
