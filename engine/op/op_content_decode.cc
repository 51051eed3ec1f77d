/*
 * Dispatches on the container's type and then on the payload's kind, turning a pairing the
 * container does not take into a corruption error. Indexes into the block's tables are
 * bounds-checked, then replaced by the peers, keys and positions they refer to. Sequence deletions
 * also draw a row from a cursor that moves on with each one, so ops must be decoded in the order
 * of their deletion rows. Inserted text and list values are stored in the arena along the way.
 */
#include "engine/op/op_content_decode.h"

#include <limits>

#include "engine/base/error.h"
#include "engine/op/shared_arena.h"

namespace yerl {

namespace {

using ContentResult = vova::Result<InnerContent, YerlError>;

vova::Err<YerlError> corrupt_content() {
  return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
}

bool fits_u32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

// Position comes from `prop`, first id and signed length from the next deletion row, which is used
// up even if it is then rejected. With prop 5 and a row of counter 7 and len -3, positions 5, 4
// and 3 go, and counter 7 belongs to position 3.
ContentResult decode_delete(int32_t prop, const BlockRegisters& r, DeleteStartCursor& deletes) {
  const EncodedDeleteStartId* start = deletes.next();
  // A run longer than any counter span cannot be a deletion of this block.
  if (start == nullptr || start->peer_idx >= r.peers.size() ||
      start->len > std::numeric_limits<int32_t>::max() ||
      start->len < -int64_t{std::numeric_limits<int32_t>::max()})
    return corrupt_content();
  return InnerContent(ListDelete{
      DeleteSpanWithId{ID(r.peers[start->peer_idx], start->counter), DeleteSpan{int64_t{prop}, start->len}}});
}

ContentResult decode_list_insert(int32_t prop, const YerlValue& value, const SharedArena& arena) {
  const YerlListValue* list = value.as_list();
  if (prop < 0 || list == nullptr) return corrupt_content();
  // Allocation waits until both checks have passed, so a rejected row leaves no values in the
  // arena.
  const auto [start, end] = arena.alloc_values(list->items());
  return InnerContent(ListInsert{SliceRange{start, end}, static_cast<uint32_t>(prop)});
}

// The payload kind decides what `prop` means: the insert position, the deletion position or the
// start of a style range. A Null payload closes a style and ignores it.
ContentResult decode_text(OpValue& value, int32_t prop, const BlockRegisters& r, DeleteStartCursor& deletes,
                          const SharedArena& arena) {
  if (value.is<OpValue::Str>()) {
    if (prop < 0) return corrupt_content();
    const ArenaText text = arena.alloc_str_with_slice(value.get<OpValue::Str>().text);
    // The arena gives a start and an end, but the op keeps a start and a length: 10 and 14 become
    // start 10, length 4.
    return InnerContent(TextInsert{text.slice, text.unicode_start, text.unicode_end - text.unicode_start,
                                   static_cast<uint32_t>(prop)});
  }
  if (value.is<OpValue::DeleteSeq>()) return decode_delete(prop, r, deletes);
  if (value.is<OpValue::StyleStart>()) {
    const auto& style = value.get<OpValue::StyleStart>();
    if (prop < 0 || !fits_u32(uint64_t(prop) + style.len)) return corrupt_content();
    // The payload's length becomes an end: prop 4 with len 3 covers 4..7.
    return InnerContent(StyleStart{static_cast<uint32_t>(prop), static_cast<uint32_t>(prop + style.len),
                                   style.key, style.value, style.info});
  }
  if (value.is<OpValue::Null>()) return InnerContent(StyleEnd{});
  return corrupt_content();
}

ContentResult decode_tree(const OpValue& value, ID op_id, const BlockRegisters& r) {
  if (!value.is<OpValue::TreeMove>()) return corrupt_content();
  const auto& move = value.get<OpValue::TreeMove>();
  if (move.subject_peer_idx >= r.peers.size()) return corrupt_content();
  TreeOp op;
  op.target = TreeID(r.peers[move.subject_peer_idx], move.subject_counter);
  if (!move.parent_is_none) {
    if (move.parent_peer_idx >= r.peers.size()) return corrupt_content();
    op.parent = TreeID(r.peers[move.parent_peer_idx], move.parent_counter);
    // Must come before the position check: a Delete keeps neither parent nor position, so its
    // position_idx is never looked up.
    if (*op.parent == kDeletedTreeRoot) {
      op.kind = TreeOp::Kind::Delete;
      op.parent.reset();
      return InnerContent(std::move(op));
    }
  }
  if (move.position_idx >= r.positions.size()) return corrupt_content();
  op.position = r.positions[move.position_idx];
  // A node's id is the id of the op that created it. An op with counter 5 targeting its own peer's
  // node 5 is a Create; targeting node 3 it is a Move.
  op.kind = op.target.id() == op_id ? TreeOp::Kind::Create : TreeOp::Kind::Move;
  return InnerContent(std::move(op));
}

}  // namespace

vova::Result<InnerContent, YerlError> decode_op_content(const ContainerID& cid, OpValue value, int32_t prop,
                                                        ID op_id, const BlockRegisters& r,
                                                        DeleteStartCursor& deletes,
                                                        const SharedArena& arena) {
  const ContainerType type = cid.container_type();
  // Payload and `prop` are kept uninterpreted, with no lookup that could reject them.
  if (type.is_unknown()) return InnerContent(UnknownOp{prop, std::move(value)});
  switch (type.kind()) {
    case ContainerType::Kind::Text:
      return decode_text(value, prop, r, deletes, arena);
    case ContainerType::Kind::Map: {
      // For maps `prop` is an index into the key table, not a position.
      if (prop < 0 || static_cast<size_t>(prop) >= r.keys.size()) return corrupt_content();
      const InternalString& key = r.keys[static_cast<size_t>(prop)];
      // A single-key deletion takes no row from `deletes`, unlike DeleteSeq.
      if (value.is<OpValue::DeleteOnce>()) return InnerContent(MapSet{key, std::nullopt});
      if (value.is<OpValue::Value>()) return InnerContent(MapSet{key, value.get<OpValue::Value>().value});
      return corrupt_content();
    }
    case ContainerType::Kind::List:
    case ContainerType::Kind::MovableList:
      if (value.is<OpValue::DeleteSeq>()) return decode_delete(prop, r, deletes);
      if (value.is<OpValue::Value>())
        return decode_list_insert(prop, value.get<OpValue::Value>().value, arena);
      // Plain lists skip this block, so a move or set payload on them ends as corrupt.
      if (type.kind() == ContainerType::Kind::MovableList) {
        if (value.is<OpValue::ListMove>()) {
          const auto& move = value.get<OpValue::ListMove>();
          // The payload fields are 64 bits wide; without the range checks the casts below would
          // turn 4294967297 into 1.
          if (prop < 0 || !fits_u32(move.from) || !fits_u32(move.lamport) || move.peer_idx >= r.peers.size())
            return corrupt_content();
          return InnerContent(ListMove{static_cast<uint32_t>(move.from),
                                       IdLp(r.peers[move.peer_idx], static_cast<Lamport>(move.lamport)),
                                       static_cast<uint32_t>(prop)});
        }
        if (value.is<OpValue::ListSet>()) {
          const auto& set = value.get<OpValue::ListSet>();
          // The element is identified by peer and lamport, so `prop` is not read here.
          if (!fits_u32(set.lamport) || set.peer_idx >= r.peers.size()) return corrupt_content();
          return InnerContent(
              ListSet{IdLp(r.peers[set.peer_idx], static_cast<Lamport>(set.lamport)), set.value});
        }
      }
      return corrupt_content();
    case ContainerType::Kind::Tree:
      return decode_tree(value, op_id, r);
    case ContainerType::Kind::Counter:
      // Integer payloads become doubles, which are exact only up to 2^53 in magnitude.
      if (value.is<OpValue::I64>())
        return InnerContent(CounterIncrement{double(value.get<OpValue::I64>().value)});
      if (value.is<OpValue::F64>()) return InnerContent(CounterIncrement{value.get<OpValue::F64>().value});
      return corrupt_content();
    case ContainerType::Kind::Unknown:
      break;
  }
  return InnerContent(UnknownOp{prop, std::move(value)});
}

}  // namespace yerl
