// The change-block reader. Every count, index and sum read from the block is checked before it is
// used, and no count is trusted for a reservation beyond what the input could fill.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/change/block_values.h"
#include "engine/codec/columnar.h"
#include "engine/op/op_content_decode.h"
#include "engine/op/shared_arena.h"

namespace yerl {

namespace {

vova::Err<YerlError> block_error(std::string_view what) {
  return vova::err(YerlError::decode_error("Decode block error" + std::string(what)));
}
vova::Err<YerlError> corrupt() { return vova::err(YerlError(YerlError::DecodeDataCorruptionError{})); }
vova::Err<YerlError> columnar(const ColumnarError& e) { return vova::err(to_yerl_error(e)); }

std::string envelope_text(SerialError e) {
  return e == SerialError::BadVarint
             ? "Found a varint that didn't terminate. Is the usize too big for this platform?"
             : "Hit the end of buffer, expected more data";
}
std::string header_text(SerialError e) {
  return e == SerialError::BadVarint ? "The number being read is larger than can be represented"
                                     : "failed to fill whole buffer";
}

// Op rows a block may hold per byte of input: runs let rows cost almost nothing, but not this little.
constexpr uint64_t kMaxOpsPerByte = 64;

// Exactly n delta-of-delta values from the reader, which moves past their bytes. Only the written
// form is accepted, so that a decoded block can always be encoded again to the same bytes.
ColumnarResult<std::vector<int64_t>> take_delta_of_delta(ByteReader& in, uint64_t n) {
  VOVA_TRY(taken, take_canonical_delta_of_delta(in.rest(), static_cast<size_t>(n)));
  (void)in.take(taken.bytes);
  return std::move(taken.values);
}

ColumnarResult<std::vector<uint32_t>> take_delta_of_delta_u32(ByteReader& in, uint64_t n) {
  VOVA_TRY(values, take_delta_of_delta(in, n));
  std::vector<uint32_t> out;
  out.reserve(values.size());
  for (int64_t v : values) {
    if (v < 0 || v > int64_t{std::numeric_limits<uint32_t>::max()})
      return vova::err(
          ColumnarError::rle_decode(std::to_string(v) + " cannot be safely converted from i128"));
    out.push_back(static_cast<uint32_t>(v));
  }
  return out;
}

template <class T>
ColumnarResult<std::vector<T>> take_rle(ByteReader& in, uint64_t n) {
  RleDecoder<T> decoder(in.rest());
  VOVA_TRY(taken, decoder.decode_n(static_cast<size_t>(n)));
  (void)in.take(in.remaining() - taken.second.size());
  return std::move(taken.first);
}

ColumnarResult<std::vector<bool>> take_bool_rle(ByteReader& in, uint64_t n) {
  BoolRleDecoder decoder(in.rest());
  VOVA_TRY(taken, decoder.take_n_finalize(static_cast<size_t>(n)));
  (void)in.take(in.remaining() - taken.second.size());
  return std::move(taken.first);
}

// Reads the framing of a structure of one record batch and its first `columns` columns.
ColumnarResult<std::vector<ByteSpan>> open_record_batch(ByteSpan section, size_t columns) {
  ByteReader in(section);
  VOVA_TRY_VOID(read_struct_header(in, 1));
  return read_batch_columns(in, columns);
}

bool add_overflows(int32_t a, int64_t b, int32_t& out) {
  const int64_t sum = int64_t{a} + b;
  if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max()) return true;
  out = static_cast<int32_t>(sum);
  return false;
}

// The deletion starts, read row by row as delete ops ask for them.
class DeleteStarts {
 public:
  explicit DeleteStarts(std::vector<ByteSpan> cols) : peer_(cols[0]), counter_(cols[1]), len_(cols[2]) {}

  // The next row, nothing when a column has ended, or the column's failure.
  ColumnarResult<std::optional<EncodedDeleteStartId>> next() {
    VOVA_TRY(peer, peer_.try_next());
    VOVA_TRY(counter, counter_.try_next());
    VOVA_TRY(len, len_.try_next());
    if (!peer || !counter || !len) return std::optional<EncodedDeleteStartId>();
    return std::optional<EncodedDeleteStartId>(EncodedDeleteStartId{*peer, *counter, *len});
  }

 private:
  DeltaRleDecoder<uint64_t> peer_;
  DeltaRleDecoder<int32_t> counter_;
  DeltaRleDecoder<int64_t> len_;
};

}  // namespace

vova::Result<std::vector<std::vector<uint8_t>>, YerlError> decode_positions(ByteSpan section) {
  std::vector<std::vector<uint8_t>> positions;
  if (section.empty()) return positions;
  auto cols = open_record_batch(section, 2);
  if (!cols.ok()) return columnar(cols.error());
  // The byte strings bound the row count; the prefix column is read only that far.
  auto rests = decode_plain<Bytes>((*cols)[1]);
  if (!rests.ok()) return columnar(column_deserialize_error(rests.error()));
  RleDecoder<uint64_t> shared((*cols)[0]);
  positions.reserve(rests->size());
  for (Bytes& rest : *rests) {
    auto next = shared.try_next();
    if (!next.ok()) return columnar(column_deserialize_error(next.error()));
    if (!*next) break;
    const uint64_t k = **next;
    if (positions.empty() && k != 0)
      return vova::err(
          YerlError::decode_error("Decode position arena failed: first common prefix is nonzero"));
    const std::vector<uint8_t>* prev = positions.empty() ? nullptr : &positions.back();
    if (prev != nullptr && k > prev->size())
      return vova::err(YerlError::decode_error("Decode position arena failed: common prefix out of range"));
    if (k > std::numeric_limits<size_t>::max() - rest.size())
      return vova::err(YerlError::decode_error("Decode position arena failed: position length overflow"));
    std::vector<uint8_t> position;
    position.reserve(static_cast<size_t>(k) + rest.size());
    if (prev != nullptr) position.assign(prev->begin(), prev->begin() + static_cast<std::ptrdiff_t>(k));
    position.insert(position.end(), rest.begin(), rest.end());
    positions.push_back(std::move(position));
  }
  return positions;
}

vova::Result<EncodedBlock, YerlError> read_block_envelope(ByteSpan bytes) {
  auto block = EncodedBlock::decode(bytes);
  if (!block.ok()) return block_error(std::string(" ").append(envelope_text(block.error())));
  return *block;
}

namespace {

vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> decode_header(const EncodedBlock& b) {
  const uint64_t n = b.n_changes;
  if (n == 0) return block_error(": empty change block");
  ByteReader in(b.header);

  auto peer_count = in.uvarint();
  if (!peer_count.ok()) return block_error(std::string(" ").append(header_text(peer_count.error())));
  if (*peer_count >= (uint64_t{1} << 61)) return block_error(": peer length overflow");
  if (*peer_count == 0 || in.remaining() < *peer_count * 8) return block_error(": invalid peer table");
  auto header = std::make_shared<ChangesBlockHeader>();
  header->peers.reserve(static_cast<size_t>(*peer_count));
  for (uint64_t i = 0; i < *peer_count; ++i) {
    const ByteSpan raw = *in.take(8);
    uint64_t peer = 0;
    for (int k = 7; k >= 0; --k) peer = (peer << 8) | raw[static_cast<size_t>(k)];
    header->peers.push_back(peer);
  }

  // Every length but the last takes at least a byte, which bounds what n may reserve.
  std::vector<int32_t> lengths;
  lengths.reserve(static_cast<size_t>(std::min<uint64_t>(n, in.remaining() + 1)));
  int32_t sum = 0;
  for (uint64_t i = 0; i + 1 < n; ++i) {
    auto len = in.uvarint();
    if (!len.ok()) return block_error(std::string(" ").append(header_text(len.error())));
    const auto len32 = static_cast<int32_t>(static_cast<uint32_t>(*len));
    if (len32 < 0 || add_overflows(sum, len32, sum)) return block_error(": counter length overflow");
    lengths.push_back(len32);
  }
  const int64_t last_len = int64_t{b.counter_len} - sum;
  if (last_len < 0 || last_len > std::numeric_limits<int32_t>::max())
    return block_error(": invalid counter length");
  lengths.push_back(static_cast<int32_t>(last_len));

  auto self_deps = take_bool_rle(in, n);
  if (!self_deps.ok()) return block_error(": invalid deps");
  auto dep_counts = take_rle<uint64_t>(in, n);
  if (!dep_counts.ok()) return block_error(": invalid deps");
  uint64_t dep_total = 0;
  for (uint64_t c : *dep_counts) dep_total += c;
  // Each dependency after the first takes at least a bit of the counter stream.
  if (dep_total > 8 * uint64_t{in.remaining()} + 1) return block_error(": invalid deps");
  auto dep_peers = take_rle<uint64_t>(in, dep_total);
  if (!dep_peers.ok()) return block_error(": invalid deps");
  auto dep_counters = take_delta_of_delta_u32(in, dep_total);
  if (!dep_counters.ok()) return block_error(": invalid deps");
  auto lamports = take_delta_of_delta_u32(in, n - 1);
  if (!lamports.ok()) return block_error(": invalid lamport");

  header->peer = header->peers[0];
  header->counter = static_cast<Counter>(b.counter_start);
  header->change_count = n;
  header->counters.reserve(lengths.size() + 1);
  header->deps.reserve(lengths.size());
  int32_t start = header->counter;
  size_t dep = 0;
  std::vector<ID> ids;  // one change's, refilled for each
  for (uint64_t i = 0; i < n; ++i) {
    ids.clear();
    if ((*self_deps)[i]) {
      if (start == std::numeric_limits<int32_t>::min()) return block_error(": invalid self dependency");
      ids.emplace_back(header->peer, start - 1);
    }
    for (uint64_t k = 0; k < (*dep_counts)[i]; ++k, ++dep) {
      if (dep >= dep_peers->size()) return block_error(": invalid deps");
      const uint64_t peer_idx = (*dep_peers)[dep];
      if (peer_idx >= header->peers.size()) return block_error(": invalid peer index");
      const Counter counter = static_cast<Counter>((*dep_counters)[dep]);
      // A change follows its own peer's change before it and nothing else of that peer: any other
      // counter of the block's peer is a dependency no writer makes, and the history graph cannot
      // hold it.
      if (header->peers[peer_idx] == header->peer &&
          (start == std::numeric_limits<int32_t>::min() || counter != start - 1))
        return block_error(": invalid deps");
      ids.emplace_back(header->peers[peer_idx], counter);
    }
    header->deps.push_back(Frontiers::from(ids));
    header->counters.push_back(start);
    if (add_overflows(start, lengths[i], start)) return block_error(": counter overflow");
  }
  int32_t end = 0;
  if (add_overflows(header->counter, b.counter_len, end)) return block_error(": counter overflow");
  header->counters.push_back(end);

  header->lamports = std::move(*lamports);
  const uint64_t lamport_end = uint64_t{b.lamport_start} + b.lamport_len;
  if (lamport_end > std::numeric_limits<uint32_t>::max() || lamport_end < uint64_t(lengths.back()))
    return block_error(": invalid lamport");
  header->lamports.push_back(static_cast<Lamport>(lamport_end - uint64_t(lengths.back())));
  // One peer's changes come in causal order; a last change before the first would give the block
  // a lamport span that cannot be written back.
  if (header->lamports.back() < header->lamports.front()) return block_error(": invalid lamport");
  return std::shared_ptr<const ChangesBlockHeader>(std::move(header));
}

}  // namespace

vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> decode_block_header(ByteSpan bytes) {
  VOVA_TRY(block, read_block_envelope(bytes));
  return decode_header(block);
}

vova::Result<std::vector<InternalString>, YerlError> decode_keys(ByteSpan keys) {
  ByteReader in(keys);
  std::vector<InternalString> out;
  while (!in.at_end()) {
    auto key = in.utf8_string();
    if (!key.ok()) return corrupt();
    out.emplace_back(*key);
  }
  return out;
}

vova::Result<std::vector<ContainerID>, YerlError> decode_containers(ByteSpan cids,
                                                                    const std::vector<PeerID>& peers,
                                                                    const std::vector<InternalString>& keys) {
  VOVA_TRY(rows, decode_container_table(cids));
  std::vector<ContainerID> out;
  out.reserve(rows.size());
  for (const EncodedContainer& row : rows) {
    VOVA_TRY(id, row.to_container_id(peers, keys));
    out.push_back(std::move(id));
  }
  return out;
}

namespace {

// The header's key and container tables, decoding each the first time.
vova::Result<std::shared_ptr<const std::vector<InternalString>>, YerlError> keys_of(
    const ChangesBlockHeader& header, const EncodedBlock& b) {
  return header.keys.get_or_try_init([&] { return decode_keys(b.keys); });
}

vova::Result<std::shared_ptr<const std::vector<ContainerID>>, YerlError> containers_of(
    const ChangesBlockHeader& header, const EncodedBlock& b, const std::vector<InternalString>& keys) {
  return header.containers.get_or_try_init([&] { return decode_containers(b.cids, header.peers, keys); });
}

}  // namespace

vova::Result<std::shared_ptr<const std::vector<InternalString>>, YerlError> block_keys(
    ByteSpan bytes, const ChangesBlockHeader& header) {
  VOVA_TRY(block, read_block_envelope(bytes));
  return keys_of(header, block);
}

vova::Result<std::shared_ptr<const std::vector<ContainerID>>, YerlError> block_containers(
    ByteSpan bytes, const ChangesBlockHeader& header) {
  VOVA_TRY(block, read_block_envelope(bytes));
  VOVA_TRY(keys, keys_of(header, block));
  return containers_of(header, block, *keys);
}

vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> decode_block_tables(
    ByteSpan bytes, std::shared_ptr<const ChangesBlockHeader> header) {
  VOVA_TRY(block, read_block_envelope(bytes));
  if (!header) {
    VOVA_TRY(decoded, decode_header(block));
    header = std::move(decoded);
  }
  VOVA_TRY(keys, keys_of(*header, block));
  VOVA_TRY_VOID(containers_of(*header, block, *keys));
  return header;
}

vova::Result<std::vector<Change>, YerlError> decode_change_block(ByteSpan bytes,
                                                                 const ChangesBlockHeader& header,
                                                                 const SharedArena& arena) {
  VOVA_TRY(block, read_block_envelope(bytes));
  const uint64_t n = header.change_count;

  ByteReader meta(block.change_meta);
  auto timestamps = take_delta_of_delta(meta, n);
  if (!timestamps.ok()) return corrupt();
  auto msg_lens = take_rle<uint32_t>(meta, n);
  if (!msg_lens.ok()) return corrupt();
  const ByteSpan msgs = meta.rest();

  VOVA_TRY(positions, decode_positions(block.positions));
  VOVA_TRY(keys, keys_of(header, block));
  VOVA_TRY(containers, containers_of(header, block, *keys));

  auto op_cols = open_record_batch(block.ops, 4);
  if (!op_cols.ok()) return columnar(op_cols.error());
  DeltaRleDecoder<uint32_t> cid_col((*op_cols)[0]);
  DeltaRleDecoder<int32_t> param_col((*op_cols)[1]);
  RleDecoder<uint8_t> kind_col((*op_cols)[2]);
  RleDecoder<uint32_t> len_col((*op_cols)[3]);
  std::optional<DeleteStarts> delete_starts;
  if (!block.delete_id_starts.empty()) {
    auto cols = open_record_batch(block.delete_id_starts, 3);
    if (!cols.ok()) return columnar(cols.error());
    delete_starts.emplace(std::move(*cols));
  }

  std::vector<Change> changes(static_cast<size_t>(n));
  uint64_t msg_offset = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    Change& c = changes[i];
    c.id = ID(header.peer, header.counters[i]);
    c.lamport = header.lamports[i];
    c.deps = header.deps[i];
    c.timestamp = (*timestamps)[i];
    const uint32_t len = (*msg_lens)[i];
    if (len == 0) continue;
    const uint64_t end = msg_offset + len;
    if (end > std::numeric_limits<uint32_t>::max() || end > msgs.size()) return corrupt();
    const ByteSpan text = msgs.subspan(static_cast<size_t>(msg_offset), len);
    if (!is_valid_utf8(text)) {
      std::fputs("error: Invalid UTF8 String\n", stderr);
      return corrupt();
    }
    c.commit_msg = std::make_shared<const std::string>(as_text(text));
    msg_offset = end;
  }

  const BlockRegisters registers{header.peers, *keys, positions};
  ByteReader values(block.values);
  const uint64_t max_ops = kMaxOpsPerByte * (uint64_t{bytes.size()} + 1);
  uint64_t op_count = 0;
  size_t change = 0;
  int32_t counter = header.counter;
  std::vector<EncodedDeleteStartId> start;  // one op's deletion start; refilled for each
  while (true) {
    auto cid_index = cid_col.try_next();
    if (!cid_index.ok()) return columnar(cid_index.error());
    auto param = param_col.try_next();
    if (!param.ok()) return columnar(param.error());
    auto kind_byte = kind_col.try_next();
    if (!kind_byte.ok()) return columnar(kind_byte.error());
    auto atom_len = len_col.try_next();
    if (!atom_len.ok()) return columnar(atom_len.error());
    if (!*cid_index || !*param || !*kind_byte || !*atom_len) break;
    if (++op_count > max_ops) return corrupt();

    const uint8_t kind = **kind_byte & 0x7F;
    const ID op_id(header.peer, counter);
    std::optional<OpValue> value = read_op_value(values, kind, *keys, op_id);
    if (!value) return corrupt();
    if (**cid_index >= containers->size()) return corrupt();
    const ContainerID& cid = (*containers)[**cid_index];

    // Deletions of known containers take the next deletion start.
    start.clear();
    if (value->is<OpValue::DeleteSeq>() && !cid.container_type().is_unknown() && delete_starts) {
      auto row = delete_starts->next();
      if (!row.ok()) return columnar(row.error());
      if (*row) start.push_back(**row);
    }
    DeleteStartCursor cursor(start);
    VOVA_TRY(content, decode_op_content(cid, std::move(*value), **param, op_id, registers, cursor, arena));
    // A row's length must be its content's, or the counters of the change would not add up.
    if (content.atom_len() != **atom_len) return corrupt();
    // An op of no atoms (an empty insert or deletion) changes nothing, and at the end of a change
    // it could not be written back: a change's length counts its atoms, so the op would be read as
    // the next change's, or past the last.
    if (**atom_len == 0) continue;
    const ContainerIdx idx = arena.register_container(cid);

    while (change < changes.size() && counter == header.counters[change + 1]) ++change;
    if (change >= changes.size()) return corrupt();
    int32_t next = 0;
    // An op may not run past its change into the next one.
    if (add_overflows(counter, **atom_len, next) || next > header.counters[change + 1]) return corrupt();
    changes[change].push_op(Op(std::move(content), counter, idx));
    counter = next;
  }
  // Only the last change may come short of its length: a gap before a later change would give
  // that change counters its ops do not have, and the block could not be written back as read.
  if (counter < header.counters[changes.size() - 1]) return corrupt();

  // A child past the depth bound could not be stored. A chain whose top is not known yet is
  // checked when its ops reach the state.
  bool too_deep = false;
  for (const Change& c : changes) {
    for (const Op& op : c.ops) {
      op.content.visit_created_children(arena, [&](const ContainerID& child) {
        if (arena.child_too_deep(op.container)) too_deep = true;
        arena.set_parent(arena.register_container(child), op.container);
      });
    }
  }
  if (too_deep) return corrupt();
  return changes;
}

}  // namespace yerl
