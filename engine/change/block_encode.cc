// The change-block writer. The order in which it first meets peers, keys, containers and positions
// gives their indexes, so the bytes of a block are a function of its changes.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/change/block_values.h"
#include "engine/codec/block_parts.h"
#include "engine/codec/columnar.h"
#include "engine/codec/value_codec.h"
#include "engine/op/shared_arena.h"

namespace yerl {

namespace {

// Lowest byte first, so that the reader's loop from byte 7 down to byte 0 folds the same number
// back: 0x0102 goes out as 02 01 and six zero bytes.
void put_u64_le(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 32-bit counter as the unsigned LEB128 of its sign-extended value.
void put_widened_counter(Bytes& out, Counter c) { put_uvarint(out, static_cast<uint64_t>(int64_t{c})); }

// Only the delta-of-delta columns can fail, and they cannot here: counters and lamports are 32-bit,
// and every block is built of changes whose timestamps block_can_take accepted.
Bytes must(ColumnarResult<Bytes> r) {
  // A failure here means a caller put changes in one block without asking block_can_take, so it
  // counts as a broken invariant and not as an error value.
  if (!r.ok()) YERL_INTERNAL_ERROR("change block column failed to encode: " + r.error().to_string());
  return std::move(r).value();
}

// A structure of one field holding a record batch of the given columns, read where they lie.
Bytes record_batch(std::initializer_list<ByteSpan> columns) {
  // The spans may point at temporaries made in the argument list, which live until the call ends.
  // That is long enough, because put_column runs for each of them before the return.
  Bytes out;
  // An estimate for the reservation only: 4 bytes for the two counts and up to 10 for each
  // column's framing.
  size_t size = 4;
  for (ByteSpan c : columns) size += c.size() + 10;
  out.reserve(size);
  // The field count of 1 is what read_struct_header(in, 1) expects in the reader; the column count
  // and the columns follow it.
  put_uvarint(out, 1);
  put_uvarint(out, columns.size());
  for (ByteSpan c : columns) put_column(out, c);
  return out;
}

// The op columns a block writer fills.
struct OpColumns {
  // The first four columns grow together, one entry for each op. The reader stops at the first
  // column that ends, so a missed push would cut rows off or pair them wrongly.
  std::vector<uint32_t> cid_col;
  std::vector<int32_t> param_col;
  std::vector<uint8_t> kind_col;
  std::vector<uint32_t> len_col;
  // These three hold one row for each list deletion, in op order. The reader takes the next row
  // when it meets a deletion, so no index links the two.
  std::vector<uint64_t> del_peer_col;
  std::vector<int32_t> del_counter_col;
  std::vector<int64_t> del_len_col;
  Bytes values;

  // Each column beside the same one of `other`.
  template <class F>
  void each_with(OpColumns& other, F f) {
    // Serves both to take the spare buffers and to give them back. A column left out here would
    // still be encoded, but would lose its kept capacity.
    f(cid_col, other.cid_col);
    f(param_col, other.param_col);
    f(kind_col, other.kind_col);
    f(len_col, other.len_col);
    f(del_peer_col, other.del_peer_col);
    f(del_counter_col, other.del_counter_col);
    f(del_len_col, other.del_len_col);
    f(values, other.values);
  }
};

// The column buffers of the last block this thread wrote: an export writes block after block, often
// of a few changes each, and their kept capacity spares most of each block's allocations. A buffer
// grown past kKeptBytes by one large change is let go rather than held for the thread's life.
struct Spare {
  OpColumns ops;
  Bytes cids, keys, change_lengths, msgs, header;
  std::vector<bool> self_deps;
  std::vector<uint64_t> dep_counts, dep_peers;
  std::vector<int64_t> dep_counters, lamports, timestamps;
  std::vector<uint32_t> msg_lens;
};

// One instance for each thread, so taking and returning buffers needs no lock.
Spare& spare_columns() {
  thread_local Spare spare;
  return spare;
}

// Measured as capacity times element size: 8,192 entries for a column of 64-bit values. A
// vector<bool> counts its capacity in bits, so there the limit is 65,536 flags, about 8 KiB.
constexpr size_t kKeptBytes = 64 * 1024;

// Moves the buffer out and empties it but keeps its capacity. The clear matters: give_back returns
// buffers with their old contents, which would otherwise stand at the front of the next block.
template <class V>
V take(V& kept) {
  V out = std::move(kept);
  out.clear();
  return out;
}

// Call it only when nothing reads `used` any more. A buffer over the limit stays with the caller
// and is freed there, and the spare keeps the emptied one that take left behind.
template <class V>
void give_back(V& kept, V& used) {
  if (used.capacity() * sizeof(typename V::value_type) <= kKeptBytes) kept = std::move(used);
}

// Turns ops into column entries and payload bytes. The registers hand out indexes in the order of
// first use, so the order of the register_value calls is part of the format's output: swapping two
// of them changes the bytes of the block.
struct BlockWriter : OpColumns {
  PeerID peer;
  const SharedArena& arena;
  PeerRegister peers;
  KeyRegister keys;
  ValueRegister<ContainerID> cids;
  // From position bytes to the index in the position section. It must be filled before the first
  // tree op is written.
  std::map<std::vector<uint8_t>, uint64_t> positions;

  // Takes the key register along, so writing a value may add keys. The key section can therefore
  // be written only after the last op.
  void nested(const YerlValue& v) { ValueWriter::write_value_type_and_content(values, v, keys); }

  // Writes the payload of an op kept as it was read, and answers its kind byte.
  uint8_t write_unknown(const OpValue& value) {
    using V = OpValue;
    // Only the payload goes to `values`. An alternative without a branch below, such as DeleteSeq,
    // writes no bytes and is told by its kind byte alone.
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, V::I64>) {
            put_sleb128(values, x.value);
          } else if constexpr (std::is_same_v<T, V::I32>) {
            put_sleb128(values, x.value);
          } else if constexpr (std::is_same_v<T, V::F64>) {
            put_f64_be(values, x.value);
          } else if constexpr (std::is_same_v<T, V::Str>) {
            put_byte_string(values, std::string_view(x.text));
          } else if constexpr (std::is_same_v<T, V::Binary>) {
            put_byte_string(values, ByteSpan(x.bytes));
          } else if constexpr (std::is_same_v<T, V::ContainerIndex>) {
            put_uvarint(values, x.index);
          } else if constexpr (std::is_same_v<T, V::Value>) {
            nested(x.value);
          } else if constexpr (std::is_same_v<T, V::StyleStart>) {
            values.push_back(x.info);
            put_uvarint(values, x.len);
            put_uvarint(values, keys.register_value(x.key));
            nested(x.value);
          } else if constexpr (std::is_same_v<T, V::TreeMoveIndexed>) {
            put_uvarint(values, x.target_idx);
            values.push_back(x.parent_is_none ? 1 : 0);
            put_uvarint(values, x.position);
            if (!x.parent_is_none) put_uvarint(values, x.parent_idx);
          } else if constexpr (std::is_same_v<T, V::ListMove>) {
            put_uvarint(values, x.from);
            put_uvarint(values, x.peer_idx);
            put_uvarint(values, x.lamport);
          } else if constexpr (std::is_same_v<T, V::ListSet>) {
            put_uvarint(values, x.peer_idx);
            put_uvarint(values, x.lamport);
            nested(x.value);
          } else if constexpr (std::is_same_v<T, V::TreeMove>) {
            put_uvarint(values, x.subject_peer_idx);
            put_widened_counter(values, x.subject_counter);
            put_uvarint(values, x.position_idx);
            values.push_back(x.parent_is_none ? 1 : 0);
            if (!x.parent_is_none) {
              put_uvarint(values, x.parent_peer_idx);
              put_widened_counter(values, x.parent_counter);
            }
          } else if constexpr (std::is_same_v<T, V::Future>) {
            put_byte_string(values, ByteSpan(x.bytes));
          }
        },
        value.v);
    // The top bit marks a Future value. The reader masks the byte with 0x7F, so a kind of 0x20
    // would be written as 0xA0 and read as 0x20 again.
    return value.is<V::Future>() ? static_cast<uint8_t>(value.kind() | 0x80) : value.kind();
  }

  // Sets the row's param and kind and writes the payload. The param carries the op's main position
  // where it has one; what is left goes to `values` or, for a deletion, to the deletion columns.
  void write_list_op(const InnerListOp& op, ContainerType type, int32_t& param, uint8_t& kind) {
    if (op.is<ListInsert>()) {
      const auto& insert = op.get<ListInsert>();
      YERL_ASSERT(type == ContainerType::List || type == ContainerType::MovableList);
      param = static_cast<int32_t>(insert.pos);
      kind = uint8_t(ValueKind::Value);
      // The op holds only a range of the arena, so the values are fetched and written out as one
      // list value.
      nested(YerlValue::list(arena.get_values(insert.slice.start, insert.slice.end)));
    } else if (op.is<TextInsert>()) {
      const auto& insert = op.get<TextInsert>();
      YERL_ASSERT(is_valid_utf8(insert.slice.bytes()));
      param = static_cast<int32_t>(insert.pos);
      kind = uint8_t(ValueKind::Str);
      put_byte_string(values, insert.slice.bytes());
    } else if (op.is<ListDelete>()) {
      const DeleteSpanWithId& del = op.get<ListDelete>().span;
      param = static_cast<int32_t>(del.span.pos);
      kind = uint8_t(ValueKind::ListDelete);
      // Nothing goes to `values` for a deletion: where the deleted span starts and its length,
      // whose sign is kept, form one row of the deletion columns.
      del_peer_col.push_back(peers.register_value(del.id_start.peer));
      del_counter_col.push_back(del.id_start.counter);
      del_len_col.push_back(del.span.signed_len);
    } else if (op.is<ListMove>()) {
      const auto& move = op.get<ListMove>();
      // The target is the param and the source goes into the payload, followed by the moved
      // element's peer index and lamport.
      param = static_cast<int32_t>(move.to);
      kind = uint8_t(ValueKind::MoveElement);
      put_uvarint(values, move.from);
      put_uvarint(values, peers.register_value(move.elem_id.peer));
      put_uvarint(values, move.elem_id.lamport);
    } else if (op.is<ListSet>()) {
      const auto& set = op.get<ListSet>();
      param = 0;
      kind = uint8_t(ValueKind::SetElement);
      put_uvarint(values, peers.register_value(set.elem_id.peer));
      put_uvarint(values, set.elem_id.lamport);
      nested(set.value);
    } else if (op.is<StyleStart>()) {
      const auto& style = op.get<StyleStart>();
      param = static_cast<int32_t>(style.start);
      kind = uint8_t(ValueKind::StyleStart);
      values.push_back(style.info);
      // The range is stored as start and length: a style from 5 to 9 has param 5 and length 4
      // here.
      put_uvarint(values, style.end - style.start);
      put_uvarint(values, keys.register_value(style.key));
      nested(style.value);
    } else {
      // The list op left over has no payload, so its row alone stands for it.
      param = 0;
      kind = uint8_t(ValueKind::Null);
    }
  }

  void write_tree_op(const TreeOp& op) {
    // The subject's peer is registered before the parent's, in statements of their own, which
    // fixes the order of their indexes.
    const uint64_t subject = peers.register_value(op.target.peer);
    const bool is_delete = op.kind == TreeOp::Kind::Delete;
    // A deletion is written as a move under the deleted root, so it has a parent even though the
    // op names none.
    const std::optional<TreeID> parent = is_delete ? std::optional<TreeID>(kDeletedTreeRoot) : op.parent;
    const uint64_t parent_idx = parent ? peers.register_value(parent->peer) : 0;
    put_uvarint(values, subject);
    put_widened_counter(values, op.target.counter);
    // A deletion's position was never collected, so it writes 0. For any other kind, encode_block
    // has put the position in the map beforehand; `at` would throw if it had not.
    put_uvarint(values, is_delete ? 0 : positions.at(op.position));
    // The flag is 1 when there is no parent, and then nothing follows it.
    values.push_back(parent ? 0 : 1);
    if (parent) {
      put_uvarint(values, parent_idx);
      put_widened_counter(values, parent->counter);
    }
  }

  // Adds one row to the op columns. Container, param, kind and length are each pushed exactly once
  // whatever the content is, which keeps the rows aligned.
  void write_op(const Op& op) {
    const std::optional<ContainerID> cid = arena.get_container_id(op.container);
    if (!cid) YERL_INTERNAL_ERROR("op of a container not registered in the arena");
    const ContainerType type = cid->container_type();
    // A container gets its index when its first op is written, and the container table later lists
    // them in that order.
    cid_col.push_back(static_cast<uint32_t>(cids.register_value(*cid)));
    int32_t param = 0;
    uint8_t kind = 0;
    const InnerContent& content = op.content;
    if (content.is_list()) {
      write_list_op(content.list(), type, param, kind);
    } else if (content.is_map()) {
      YERL_ASSERT(type == ContainerType::Map);
      // For a map op the param is the key's index in the key table, not a position.
      param = static_cast<int32_t>(keys.register_value(content.map().key));
      // A map op without a value is a deletion of the key, and its kind says so without any
      // payload.
      if (content.map().value) {
        kind = uint8_t(ValueKind::Value);
        nested(*content.map().value);
      } else {
        kind = uint8_t(ValueKind::MapDelete);
      }
    } else if (content.is_tree()) {
      YERL_ASSERT(type == ContainerType::Tree);
      kind = uint8_t(ValueKind::TreeMove);
      write_tree_op(content.tree());
    } else if (content.is_counter()) {
      const double x = content.counter().delta;
      const double magnitude = std::fabs(x);
      // Small whole increments travel as integers; NaN and infinities never are whole.
      if (std::isfinite(x) && magnitude <= 134'217'727.0 && magnitude - std::floor(magnitude) < 0x1p-52) {
        // An increment of -3.0 has magnitude 3 and no fraction, so it comes here and its sign
        // survives in the signed varint.
        kind = uint8_t(ValueKind::Int64);
        put_sleb128(values, static_cast<int64_t>(x));
      } else {
        // An increment of 0.5 fails the fraction test and one of 200,000,000 the magnitude test;
        // both are written as doubles.
        kind = uint8_t(ValueKind::Double);
        put_f64_be(values, x);
      }
    } else {
      param = content.unknown().prop;
      kind = write_unknown(content.unknown().value);
    }
    param_col.push_back(param);
    kind_col.push_back(kind);
    // The reader compares this with the length of the content it decodes and rejects the block if
    // they differ.
    len_col.push_back(op.atom_len());
  }
};

}  // namespace

// Expects the positions sorted and distinct, since a row's place is the index that tree ops refer
// to. For the positions 80, 80 01 and 81 (hex) the shared lengths are 0, 1, 0 and the remaining
// bytes are 80, 01 and 81.
Bytes encode_positions(const std::vector<Bytes>& sorted) {
  if (sorted.empty()) return {};
  std::vector<uint64_t> shared;
  std::vector<Bytes> rests;
  const Bytes* prev = nullptr;
  for (const Bytes& position : sorted) {
    size_t common = 0;
    // The first position has nothing before it and keeps a shared length of 0; the reader rejects
    // any other value there.
    if (prev != nullptr) {
      while (common < prev->size() && common < position.size() && (*prev)[common] == position[common])
        ++common;
    }
    shared.push_back(common);
    rests.emplace_back(position.begin() + static_cast<std::ptrdiff_t>(common), position.end());
    prev = &position;
  }
  return record_batch({encode_rle(shared), encode_plain(rests)});
}

namespace {

// A run of changes read in place, or through pointers to them.
const Change& change_at(std::span<const Change> changes, size_t i) { return changes[i]; }
// With this pair of overloads the templates below serve both kinds of run.
const Change& change_at(std::span<const Change* const> changes, size_t i) { return *changes[i]; }

template <class Run>
bool can_take(Run changes, const Change& next) {
  // The timestamp column's state after its last value depends on the last two values only.
  DeltaOfDeltaEncoder timestamps;
  // A run of five changes starts at index 3. The test for fewer than two keeps the unsigned
  // subtraction from wrapping round on a short or empty run.
  for (size_t i = changes.size() < 2 ? 0 : changes.size() - 2; i < changes.size(); ++i) {
    if (!timestamps.append(change_at(changes, i).timestamp).ok()) return false;
  }
  // After times 100 and 160, a next time of 220 repeats the delta of 60, so its delta of deltas is
  // 0 and fits.
  return timestamps.append(next.timestamp).ok();
}

// The steps depend on each other through the registers. Positions are collected first, because
// tree ops need their final indexes; then the ops are written; then the container rows, which may
// still add keys and peers; then the key section; then the dependencies, which may still add
// peers; and last the header with the peer table. A table written earlier would lack the entries
// added after it.
template <class Run>
Bytes encode_block(Run changes, const SharedArena& arena) {
  if (changes.empty()) YERL_INTERNAL_ERROR("Empty block");
  Spare& spare = spare_columns();
  // Aggregate initialization follows the order of declaration: the base columns, peer, arena, then
  // the three registers and the position map. Reordering the members means reordering this list.
  BlockWriter w{{}, change_at(changes, 0).id.peer, arena, {}, {}, {}, {}};
  w.each_with(spare.ops, [](auto& mine, auto& kept) { mine = take(kept); });
  // Must come before any other registration: the reader takes entry 0 of the peer table as the
  // block's own peer.
  w.peers.register_value(w.peer);

  std::set<std::vector<uint8_t>> sorted_positions;
  size_t op_count = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    op_count += change_at(changes, i).ops.size();
    for (const Op& op : change_at(changes, i).ops) {
      // Deletions are skipped because write_tree_op gives them index 0 without a lookup.
      if (op.content.is_tree() && op.content.tree().kind != TreeOp::Kind::Delete)
        sorted_positions.insert(op.content.tree().position);
    }
  }
  // Blocks are written for every export: columns sized once spare their regrowth.
  w.cid_col.reserve(op_count);
  w.param_col.reserve(op_count);
  w.kind_col.reserve(op_count);
  w.len_col.reserve(op_count);
  // The size is read before the insertion, so the indexes run 0, 1, 2 in the set's byte order, the
  // same order in which encode_positions writes the rows.
  for (const auto& position : sorted_positions) w.positions.emplace(position, w.positions.size());

  for (size_t i = 0; i < changes.size(); ++i) {
    for (const Op& op : change_at(changes, i).ops) w.write_op(op);
  }

  std::vector<EncodedContainer> rows;
  rows.reserve(w.cids.size());
  for (const ContainerID& id : w.cids.items()) {
    const uint8_t code = container_type_to_wire(id.container_type());
    if (id.is_root()) {
      // A root container has a name and no counter, so its key index travels in the counter's
      // field, and the peer field is 0.
      rows.push_back({true, code, 0, static_cast<int32_t>(w.keys.register_value(id.name()))});
    } else {
      rows.push_back({false, code, w.peers.register_value(id.peer()), id.counter()});
    }
  }
  Bytes cids = take(spare.cids);
  encode_container_table(rows, cids);

  // Keys carry no index of their own; their order in the section is the index. This must stay
  // after the container rows, which register the names of root containers.
  Bytes keys = take(spare.keys);
  for (const InternalString& key : w.keys.items()) put_byte_string(keys, key.as_str());

  const Bytes positions =
      encode_positions(std::vector<Bytes>(sorted_positions.begin(), sorted_positions.end()));

  // The reader picks these columns by place: container, param, kind, length.
  const Bytes ops = record_batch({encode_delta_rle(w.cid_col), encode_delta_rle(w.param_col),
                                  encode_rle(w.kind_col), encode_rle(w.len_col)});
  // Stays empty when the block deletes nothing from a list, and the reader then opens no deletion
  // columns.
  Bytes deletes;
  if (!w.del_peer_col.empty()) {
    deletes = record_batch({encode_delta_rle(w.del_peer_col), encode_delta_rle(w.del_counter_col),
                            encode_delta_rle(w.del_len_col)});
  }

  Bytes change_lengths = take(spare.change_lengths);
  std::vector<bool> self_deps = take(spare.self_deps);
  std::vector<uint64_t> dep_counts = take(spare.dep_counts);
  std::vector<uint64_t> dep_peers = take(spare.dep_peers);
  std::vector<int64_t> dep_counters = take(spare.dep_counters);
  std::vector<int64_t> lamports = take(spare.lamports);
  std::vector<int64_t> timestamps = take(spare.timestamps);
  std::vector<uint32_t> msg_lens = take(spare.msg_lens);
  Bytes msgs = take(spare.msgs);
  self_deps.reserve(changes.size());
  dep_counts.reserve(changes.size());
  lamports.reserve(changes.size());
  timestamps.reserve(changes.size());
  msg_lens.reserve(changes.size());
  change_lengths.reserve(2 * changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& change = change_at(changes, i);
    // The last change's length is not written, as the reader gets it from the total: lengths 3, 2
    // and 4 are stored as 3 and 2 with a counter_len of 9, and 9 - 5 gives 4. Its lamport is left
    // out in the same way.
    if (i + 1 < changes.size()) {
      put_uvarint(change_lengths, change.atom_len());
      lamports.push_back(change.lamport);
    }
    timestamps.push_back(change.timestamp);
    // A missing message and an empty one both have length 0, and both are read back as no message.
    const size_t msg_len = change.commit_msg ? change.commit_msg->size() : 0;
    msg_lens.push_back(static_cast<uint32_t>(msg_len));
    if (msg_len > 0) msgs.insert(msgs.end(), change.commit_msg->begin(), change.commit_msg->end());
    bool self_dep = false;
    uint64_t others = 0;
    for (const ID& dep : change.deps.sorted_ids()) {
      if (dep.peer == w.peer) {
        // A dependency on the block's own peer shrinks to one flag, without its counter. The
        // reader rebuilds it as the counter just before the change's start, so it must be exactly
        // that one.
        self_dep = true;
        continue;
      }
      dep_peers.push_back(w.peers.register_value(dep.peer));
      // Goes through 32 unsigned bits because the reader accepts only 0 to 4294967295: a counter
      // of -1 is written as 4294967295 and cast back.
      dep_counters.push_back(static_cast<int64_t>(static_cast<uint32_t>(dep.counter)));
      ++others;
    }
    dep_counts.push_back(others);
    self_deps.push_back(self_dep);
  }

  Bytes header = take(spare.header);
  // The dependencies above were the last to register peers, so the table is complete only now.
  put_uvarint(header, w.peers.items().size());
  for (PeerID p : w.peers.items()) put_u64_le(header, p);
  header.insert(header.end(), change_lengths.begin(), change_lengths.end());
  // These parts have no length prefixes. The reader takes them in this order and knows each one's
  // entry count: n flags, n counts, the sum of those counts for peers and for counters, and n - 1
  // lamports.
  for (const Bytes& part : {encode_bool_rle(self_deps), encode_rle(dep_counts), encode_rle(dep_peers),
                            must(encode_delta_of_delta(dep_counters)), must(encode_delta_of_delta(lamports))})
    header.insert(header.end(), part.begin(), part.end());

  Bytes meta = must(encode_delta_of_delta(timestamps));
  const Bytes lens = encode_rle(msg_lens);
  meta.insert(meta.end(), lens.begin(), lens.end());
  // The messages come last and without separators; the lengths before them cut the text apart.
  meta.insert(meta.end(), msgs.begin(), msgs.end());

  const Change& first = change_at(changes, 0);
  const Change& last = change_at(changes, changes.size() - 1);
  EncodedBlock block;
  block.counter_start = static_cast<uint32_t>(first.id.counter);
  // The subtraction is done in 64 bits, so a run from a negative counter to a large one cannot
  // overflow on the way.
  block.counter_len = static_cast<uint32_t>(int64_t{last.ctr_end()} - first.id.counter);
  block.lamport_start = first.lamport;
  // Runs from the first lamport to the end of the last change. If the first starts at 10 and the
  // last at 20 with 4 atoms, this is 14, and the reader finds the last start as 10 + 14 - 4 = 20.
  block.lamport_len = static_cast<uint32_t>(int64_t{last.lamport} + last.atom_len() - first.lamport);
  block.n_changes = static_cast<uint32_t>(changes.size());
  block.header = header;
  block.change_meta = meta;
  block.cids = cids;
  block.keys = keys;
  block.positions = positions;
  block.ops = ops;
  block.delete_id_starts = deletes;
  block.values = w.values;
  // The check comes first so that the size texts are built only when they will be logged.
  if (info_logging()) {
    log_info("Diagnosing EncodedBlock:");
    const std::pair<const char*, size_t> sizes[] = {{"  header ", header.size()},
                                                    {"  change_meta ", meta.size()},
                                                    {"  cids: ", cids.size()},
                                                    {"  keys: ", keys.size()},
                                                    {"  positions: ", positions.size()},
                                                    {"  ops: ", ops.size()},
                                                    {"  delete_id_starts: ", deletes.size()},
                                                    {"  values: ", w.values.size()}};
    for (const auto& [name, size] : sizes) log_info(name + std::to_string(size) + " bytes");
  }
  Bytes out;
  // The sections and their lengths, with room for the counts before them.
  out.reserve(header.size() + meta.size() + cids.size() + keys.size() + positions.size() + ops.size() +
              deletes.size() + w.values.size() + 128);
  block.encode(out);
  // The buffers go back only now, after encode has written the sections out of them.
  spare.ops.each_with(w, [](auto& kept, auto& used) { give_back(kept, used); });
  give_back(spare.cids, cids);
  give_back(spare.keys, keys);
  give_back(spare.change_lengths, change_lengths);
  give_back(spare.self_deps, self_deps);
  give_back(spare.dep_counts, dep_counts);
  give_back(spare.dep_peers, dep_peers);
  give_back(spare.dep_counters, dep_counters);
  give_back(spare.lamports, lamports);
  give_back(spare.timestamps, timestamps);
  give_back(spare.msg_lens, msg_lens);
  give_back(spare.msgs, msgs);
  give_back(spare.header, header);
  return out;
}

}  // namespace

bool block_can_take(std::span<const Change> changes, const Change& next) { return can_take(changes, next); }
bool block_can_take(std::span<const Change* const> changes, const Change& next) {
  return can_take(changes, next);
}

Bytes encode_change_block(std::span<const Change> changes, const SharedArena& arena) {
  return encode_block(changes, arena);
}
Bytes encode_change_block(std::span<const Change* const> changes, const SharedArena& arena) {
  return encode_block(changes, arena);
}

}  // namespace yerl
