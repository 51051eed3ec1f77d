/*
 * Splits a change block into its counters and byte sections, puts them back together, and reads
 * and writes the container table held in one such section. Decoding goes in two steps: the
 * envelope yields borrowed slices, and decode_container_table turns a slice into rows. A row holds
 * only indexes until to_container_id resolves it against the peer and name tables.
 */
#include "engine/codec/block_parts.h"

#include <algorithm>

#include "engine/base/error.h"

namespace yerl {

SerialResult<EncodedBlock> EncodedBlock::decode(ByteSpan input) {
  ByteReader in(input);
  EncodedBlock b;
  // Position alone identifies a field, so the two lists here and the two in encode must keep the
  // same order.
  for (uint32_t* field : {&b.counter_start, &b.counter_len, &b.lamport_start, &b.lamport_len, &b.n_changes}) {
    VOVA_TRY(v, in.uvarint32());
    *field = v;
  }
  for (ByteSpan* section :
       {&b.header, &b.change_meta, &b.cids, &b.keys, &b.positions, &b.ops, &b.delete_id_starts, &b.values}) {
    VOVA_TRY(bytes, in.byte_string());
    *section = bytes;
  }
  return b;
}

void EncodedBlock::encode(Bytes& out) const {
  for (uint32_t v : {counter_start, counter_len, lamport_start, lamport_len, n_changes}) put_uvarint(out, v);
  for (ByteSpan section : {header, change_meta, cids, keys, positions, ops, delete_id_starts, values}) {
    put_byte_string(out, section);
  }
}

vova::Result<ContainerID, YerlError> EncodedContainer::to_container_id(
    std::span<const PeerID> peers, std::span<const InternalString> names) const {
  // A container id's stored form keeps seven bits of its kind.
  if (kind & 0x80) return vova::err(YerlError::DecodeDataCorruptionError{});
  const ContainerType type = container_type_from_wire(kind);
  if (is_root) {
    // With three names, 0 to 2 are valid, and 3 or -1 is corruption.
    if (counter_or_name < 0 || static_cast<size_t>(counter_or_name) >= names.size()) {
      return vova::err(YerlError::DecodeDataCorruptionError{});
    }
    return ContainerID::new_root(names[static_cast<size_t>(counter_or_name)], type);
  }
  // Compared at its full 64 bits, so the cast to size_t below cannot cut a large index down to a
  // valid one.
  if (peer_idx >= peers.size()) return vova::err(YerlError::DecodeDataCorruptionError{});
  return ContainerID::new_normal(ID(peers[static_cast<size_t>(peer_idx)], counter_or_name), type);
}

namespace {

// Turns a reader's error into text, so that read_container_table can return it and its own message
// through one error type.
template <class T>
vova::Result<T, std::string> text_error(SerialResult<T> r) {
  if (!r.ok()) return vova::err(to_string(r.error()));
  return std::move(r).value();
}

vova::Result<std::vector<EncodedContainer>, std::string> read_container_table(ByteReader& in) {
  VOVA_TRY(count, text_error(in.uvarint()));
  std::vector<EncodedContainer> rows;
  // The count is input, so it may reserve at most 65536 rows ahead; more rows still fit as the
  // vector grows.
  rows.reserve(static_cast<size_t>(std::min<uint64_t>(count, 65536)));
  for (uint64_t i = 0; i < count; ++i) {
    VOVA_TRY(fields, text_error(in.uvarint()));
    if (fields < 4) return vova::err(std::string("a container row needs 4 fields"));
    EncodedContainer row;
    VOVA_TRY(is_root, text_error(in.boolean()));
    VOVA_TRY(kind, text_error(in.byte()));
    VOVA_TRY(peer_idx, text_error(in.uvarint()));
    VOVA_TRY(counter, text_error(in.svarint32()));
    row.is_root = is_root;
    row.kind = kind;
    row.peer_idx = peer_idx;
    row.counter_or_name = counter;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

vova::Result<std::vector<EncodedContainer>, YerlError> decode_container_table(ByteSpan bytes) {
  ByteReader in(bytes);
  auto rows = read_container_table(in);
  if (!rows.ok()) {
    // Wrapped as a columnar decode error because to_yerl_error would turn a plain serialize error
    // into Unknown.
    return vova::err(to_yerl_error(ColumnarError::columnar_decode("container table: " + rows.error())));
  }
  return std::move(rows).value();
}

void encode_container_table(const std::vector<EncodedContainer>& rows, Bytes& out) {
  put_uvarint(out, rows.size());
  for (const EncodedContainer& row : rows) {
    put_uvarint(out, 4);
    put_bool(out, row.is_root);
    out.push_back(row.kind);
    put_uvarint(out, row.peer_idx);
    put_svarint32(out, row.counter_or_name);
  }
}

}  // namespace yerl
