/*
 * Writes a movable list state as compact columns and builds it back, dead positions included. The
 * encoder walks the positions once in list order, writing values as it goes and gathering ids and
 * flags in columns that follow after the walk. In the decoder the items table drives: each row
 * decides how many rows to pull from the position, element id and last set id tables, so these
 * must be read in the order they were filled. Ids name their peer by its index in one peer table.
 * Repeated ids and leftover rows or values end decoding with an error.
 */
#include "engine/list/movable_list_snapshot.h"

#include <string>
#include <unordered_set>

#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"

namespace yerl {

namespace {

constexpr std::string_view kMovableContext = "Decode movable list state failed";

YerlError ml_error(std::string_view what) {
  return YerlError::decode_error(std::string(kMovableContext) + ": " + std::string(what));
}
// The error text follows `what` directly, so callers end `what` with ": ".
YerlError ml_error(std::string_view what, const ColumnarError& e) {
  return ml_error(std::string(what) + e.to_string());
}

// Rows of one table, pulled column by column as the state is built.
struct IdFullRows {
  DeltaRleDecoder<uint64_t> peer;
  DeltaRleDecoder<int32_t> counter;
  // Lamport minus counter, which stays the same along a run of ids whose counter and lamport grow
  // together.
  DeltaRleDecoder<int32_t> offset;
};
// Serves both the element ids and the last set ids; `peer` is an index into the peer table, not a
// peer id.
struct IdLpRows {
  DeltaRleDecoder<uint64_t> peer;
  DeltaRleDecoder<uint32_t> lamport;
};

// The next row, none when a column ends; a column that fails gives its error.
ColumnarResult<std::optional<std::tuple<uint64_t, int32_t, int32_t>>> next_row(IdFullRows& r) {
  VOVA_TRY(p, r.peer.try_next());
  VOVA_TRY(c, r.counter.try_next());
  VOVA_TRY(o, r.offset.try_next());
  if (!p || !c || !o) return std::optional<std::tuple<uint64_t, int32_t, int32_t>>();
  return std::optional(std::tuple(*p, *c, *o));
}
ColumnarResult<std::optional<std::pair<uint64_t, uint32_t>>> next_row(IdLpRows& r) {
  VOVA_TRY(p, r.peer.try_next());
  VOVA_TRY(l, r.lamport.try_next());
  if (!p || !l) return std::optional<std::pair<uint64_t, uint32_t>>();
  return std::optional(std::pair(*p, *l));
}

}  // namespace

void encode_movable_list_snapshot(const MovableListState& state, Bytes& out) {
  put_uvarint(out, state.len());
  PeerRegister peers;
  // One entry per row of the items table. With D a dead position and V a visible one, the list D V
  // D D V gives 1, 2, 0: one before the first element, two after it, none after the second.
  std::vector<uint64_t> invisible;
  std::vector<bool> elem_is_item, set_is_elem;
  std::vector<uint64_t> item_peer, elem_peer, set_peer;
  std::vector<int32_t> item_counter, item_offset;
  std::vector<uint32_t> elem_lamport, set_lamport;
  // The sentinel row counts the dead positions ahead of the first element. Its two flags only keep
  // the columns equally long; the decoder reads them and makes no use of them.
  invisible.push_back(0);
  elem_is_item.push_back(true);
  set_is_elem.push_back(true);
  for (size_t i = 0; i < state.op_len(); ++i) {
    // `false` counts dead positions too, and i is below op_len(), so the leaf is there to
    // dereference.
    const MovableListItem* item = state.item(*state.leaf_at(i, false));
    item_peer.push_back(peers.register_value(item->id.peer));
    item_counter.push_back(item->id.counter);
    // Negative when the lamport is the smaller: counter 10 with lamport 7 stores -3.
    item_offset.push_back(static_cast<int32_t>(item->id.lamport - static_cast<uint32_t>(item->id.counter)));
    const MovableListElement* elem = item->pointed_by ? state.element(*item->pointed_by) : nullptr;
    if (!elem) {
      ++invisible.back();
      continue;
    }
    encode_value(elem->value, out);
    const IdLp elem_id = *item->pointed_by;
    invisible.push_back(0);
    // An element still on the position it was inserted at shares that position's id and needs no
    // row of its own. Once moved, say from lamport 3 to 8, it keeps id 3 on position 8, so the
    // flag is false and id 3 is stored.
    elem_is_item.push_back(elem_id == item->id.idlp());
    // Compared with the element id, not the position: an element moved but never set stores an
    // element id and no last set id.
    set_is_elem.push_back(elem->value_id == elem_id);
    if (!elem_is_item.back()) {
      elem_peer.push_back(peers.register_value(elem_id.peer));
      elem_lamport.push_back(elem_id.lamport);
    }
    if (!set_is_elem.back()) {
      set_peer.push_back(peers.register_value(elem->value_id.peer));
      set_lamport.push_back(elem->value_id.lamport);
    }
  }
  // The table can only be written now, since the walk above was still registering peers.
  encode_peer_table(peers.items(), out);
  // Four fields, then each field's column count ahead of its columns; the decoder asks for the
  // same 4, 3, 3, 2 and 2.
  put_uvarint(out, 4);
  put_uvarint(out, 3);
  DeltaRleColumn::serialize(out, invisible);
  BoolRleColumn::serialize(out, elem_is_item);
  BoolRleColumn::serialize(out, set_is_elem);
  put_uvarint(out, 3);
  DeltaRleColumn::serialize(out, item_peer);
  DeltaRleColumn::serialize(out, item_counter);
  DeltaRleColumn::serialize(out, item_offset);
  put_uvarint(out, 2);
  DeltaRleColumn::serialize(out, elem_peer);
  DeltaRleColumn::serialize(out, elem_lamport);
  put_uvarint(out, 2);
  DeltaRleColumn::serialize(out, set_peer);
  DeltaRleColumn::serialize(out, set_lamport);
}

// `state_part` starts at the peer table; the count and values the encoder puts before it arrive
// already decoded in `values`.
vova::Result<MovableListState, YerlError> decode_movable_list_snapshot(ContainerIdx idx,
                                                                       const std::vector<YerlValue>& values,
                                                                       ByteSpan state_part) {
  ByteReader in(state_part);
  VOVA_TRY(peers, decode_peer_table(in, kMovableContext));
  auto fail_meta = [](const ColumnarError& e) { return vova::err(ml_error("invalid metadata: ", e)); };
  auto fields = read_struct_header(in, 4);
  if (!fields) return fail_meta(fields.error());
  auto item_cols = read_batch_columns(in, 3);
  if (!item_cols) return fail_meta(item_cols.error());
  auto pos_cols = read_batch_columns(in, 3);
  if (!pos_cols) return fail_meta(pos_cols.error());
  auto elem_cols = read_batch_columns(in, 2);
  if (!elem_cols) return fail_meta(elem_cols.error());
  auto set_cols = read_batch_columns(in, 2);
  if (!set_cols) return fail_meta(set_cols.error());

  DeltaRleDecoder<uint64_t> invisible((*item_cols)[0]);
  BoolRleDecoder elem_flags((*item_cols)[1]);
  BoolRleDecoder set_flags((*item_cols)[2]);
  IdFullRows positions{DeltaRleDecoder<uint64_t>((*pos_cols)[0]), DeltaRleDecoder<int32_t>((*pos_cols)[1]),
                       DeltaRleDecoder<int32_t>((*pos_cols)[2])};
  IdLpRows elem_ids{DeltaRleDecoder<uint64_t>((*elem_cols)[0]), DeltaRleDecoder<uint32_t>((*elem_cols)[1])};
  IdLpRows set_ids{DeltaRleDecoder<uint64_t>((*set_cols)[0]), DeltaRleDecoder<uint32_t>((*set_cols)[1])};

  // Peer indexes come from the input, so each is checked against the table before use.
  auto peer_at = [&](uint64_t i) -> vova::Result<PeerID, YerlError> {
    if (i >= peers.size()) return vova::err(ml_error("peer index out of range"));
    return peers[i];
  };
  std::unordered_set<IdLp> seen_positions, seen_elements;
  // A position id, checked: every position appears once.
  auto take_position = [&](const char* missing, const char* invalid) -> vova::Result<IdFull, YerlError> {
    auto row = next_row(positions);
    if (!row) return vova::err(ml_error(invalid, row.error()));
    if (!*row) return vova::err(ml_error(missing));
    const auto [p, c, o] = **row;
    VOVA_TRY(peer, peer_at(p));
    VOVA_TRY(lamport, lamport_from_counter(c, o, kMovableContext));
    const IdFull id(peer, c, static_cast<Lamport>(lamport));
    // Keyed by peer and lamport, as the state's own position index is: a second position with the
    // same key would replace the first one's leaf there.
    if (!seen_positions.insert(id.idlp()).second) return vova::err(ml_error("duplicate list item id"));
    return id;
  };
  auto take_idlp = [&](IdLpRows& rows, const char* missing,
                       const char* invalid) -> vova::Result<IdLp, YerlError> {
    auto row = next_row(rows);
    if (!row) return vova::err(ml_error(invalid, row.error()));
    if (!*row) return vova::err(ml_error(missing));
    VOVA_TRY(peer, peer_at((*row)->first));
    // The compact element id cannot hold the largest lamport.
    if ((*row)->second == UINT32_MAX) return vova::err(ml_error("lamport out of range"));
    return IdLp(peer, (*row)->second);
  };

  MovableListState state(idx);
  constexpr uint64_t kMaxDeadPerByte = 1024;
  uint64_t dead = 0;
  size_t next_value = 0;
  bool sentinel = true;
  while (true) {
    // Each pull has two layers: a failed result is a malformed column, an empty optional is the
    // column's end.
    auto count = invisible.try_next();
    if (!count) return vova::err(ml_error("invalid item: ", count.error()));
    auto elem_flag = elem_flags.try_next();
    if (!elem_flag) return vova::err(ml_error("invalid item: ", elem_flag.error()));
    auto set_flag = set_flags.try_next();
    if (!set_flag) return vova::err(ml_error("invalid item: ", set_flag.error()));
    if (!*count || !*elem_flag || !*set_flag) break;
    // The first row stands for no element, so it takes no position and no value, only the dead
    // count below.
    if (!sentinel) {
      // The element's own position comes before the dead ones counted in its row, matching the
      // order of the walk that stored them.
      VOVA_TRY(pos, take_position("missing list item id", "invalid list item id: "));
      IdLp elem = pos.idlp();
      if (!**elem_flag) {
        VOVA_TRY(id, take_idlp(elem_ids, "missing element id", "invalid element id: "));
        elem = id;
      }
      // Starts from the element id just settled, which may have come from the table, so this has
      // to follow the step above.
      IdLp value_id = elem;
      if (!**set_flag) {
        VOVA_TRY(id, take_idlp(set_ids, "missing last set id", "invalid last set id: "));
        value_id = id;
      }
      if (next_value >= values.size()) return vova::err(ml_error("missing list value"));
      // Storing an element replaces one with the same id, which would leave two positions pointing
      // to a single element.
      if (!seen_elements.insert(elem).second) return vova::err(ml_error("duplicate element id"));
      // Appends at the end of the list, so rows must arrive in list order.
      state.push_decoded_item(pos, MovableListState::ElementInit{elem, values[next_value++], value_id});
    }
    sentinel = false;
    // Dead positions are kept, and a run of them with consecutive ids takes a few bytes however
    // long it is, so their number is bounded by a generous multiple of the input rather than by
    // its size; a count beyond what the position table holds fails when the table runs out.
    const uint64_t max_dead = kMaxDeadPerByte * (state_part.size() + 1);
    // `dead` never exceeds the bound, so the subtraction cannot wrap, while adding a huge count to
    // `dead` first could. A state part of 99 bytes allows 1024 * 100 = 102400 dead positions in
    // total.
    if (**count > max_dead - dead) return vova::err(ml_error("missing invisible list item id"));
    dead += **count;
    for (uint64_t k = 0; k < **count; ++k) {
      VOVA_TRY(pos, take_position("missing invisible list item id", "invalid invisible list item id: "));
      state.push_decoded_item(pos, std::nullopt);
    }
  }
  // Even an empty list stores the sentinel row, so a table without rows is an error.
  if (sentinel) return vova::err(ml_error("missing sentinel item"));
  // Asks a table for one more row and expects its end; a row still there means the flags and
  // counts did not account for it.
  auto unused = [&](auto& rows, const char* left, const char* invalid) -> vova::Result<void, YerlError> {
    auto row = next_row(rows);
    if (!row) return vova::err(ml_error(invalid, row.error()));
    if (*row) return vova::err(ml_error(left));
    return {};
  };
  VOVA_TRY_VOID(unused(elem_ids, "unused element id", "invalid extra element id: "));
  VOVA_TRY_VOID(unused(positions, "unused list item id", "invalid extra list item id: "));
  VOVA_TRY_VOID(unused(set_ids, "unused last set id", "invalid extra last set id: "));
  // The loop fails when values run short; this catches the opposite case, more values than visible
  // rows.
  if (next_value != values.size()) return vova::err(ml_error("unused list value"));
  return state;
}

}  // namespace yerl
