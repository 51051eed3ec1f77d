/*
 * Reads and writes one container's stored entry: a header with kind, depth and optional parent,
 * then a value part, then a state part. Decoding moves one way in up to three steps.
 * try_new_from_bytes parses only the header, decode_value adds the value and notes where the state
 * part starts, and decode_state builds the state from both and then drops the bytes and the cached
 * value. Readers such as get_value, list_len and text_len go only as far as the value, unless a
 * state is already held. Trees are the exception, as their value step already yields the state.
 * encode returns the stored bytes while no state is held and otherwise writes a new entry from the
 * state.
 */
#include "engine/state/container_wrapper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"
#include "engine/ds/string_slice.h"
#include "engine/list/list_snapshot.h"
#include "engine/list/movable_list_snapshot.h"
#include "engine/op/shared_arena.h"
#include "engine/text/richtext_snapshot.h"
#include "engine/tree/tree_snapshot.h"

namespace yerl {

namespace {

YerlError header_error() { return YerlError::decode_error("Decode container state failed"); }
YerlError map_value_error() { return YerlError::decode_error("Decode map value failed"); }

}  // namespace

// Layout: a kind byte, the depth as a varint, a flag byte, and a compact parent id when the flag
// is 1. h.len ends up as the offset of the value part: with depth 1 and no parent the header takes
// 3 bytes, so h.len is 3.
vova::Result<ContainerWrapper::Header, YerlError> ContainerWrapper::parse_header(ByteSpan bytes) {
  ByteReader in(bytes);
  Header h;
  auto type = in.byte();
  if (!type) return vova::err(header_error());
  h.kind = container_type_from_wire(*type);
  auto depth = in.uvarint();
  if (!depth) return vova::err(header_error());
  h.depth = *depth;
  auto flag = in.byte();
  // A flag other than 0 or 1 is an error, because it would not be known whether a parent id
  // follows and so where the value part begins.
  if (!flag || *flag > 1) return vova::err(header_error());
  if (*flag == 1) {
    auto parent = decode_container_id_compact(in);
    if (!parent) return vova::err(header_error());
    h.parent = std::move(*parent);
  }
  h.len = in.position();
  return h;
}

// Takes over the bytes and reads no further than the header, so damage in the value or state part
// only shows up as an error in a later decode_value or decode_state.
vova::Result<ContainerWrapper, YerlError> ContainerWrapper::try_new_from_bytes(SharedBytes bytes) {
  VOVA_TRY(h, parse_header(bytes.view()));
  ContainerWrapper w;
  w.kind_ = h.kind;
  w.depth_ = h.depth;
  if (h.parent) {
    w.has_parent_ = true;
    w.parent_ = std::move(*h.parent);
  }
  w.stored().value_offset = h.len;
  w.stored().bytes = std::move(bytes);
  // The bytes came from a stored entry, so there is nothing to write back; encode insists on this
  // flag for a wrapper without a state.
  w.flushed = true;
  return w;
}

// The arena must already know the container's depth, since depth and parent are copied here and
// encode later writes them into the header without asking the arena again.
ContainerWrapper ContainerWrapper::new_decoded(ContainerState state, const SharedArena& arena) {
  const ContainerIdx idx = state.idx();
  ContainerWrapper w;
  // An index keeps an unknown kind's number only modulo 16; the id keeps all of it.
  const std::optional<ContainerID> id = arena.get_container_id(idx);
  w.kind_ = id ? id->container_type() : idx.get_type();
  w.depth_ = arena.get_depth(idx);
  // Depth 0 stands for "not known" and must not reach a stored header.
  if (w.depth_ == 0) internal_error("assertion failed: container depth should be known");
  if (auto parent = arena.get_parent(idx); parent.ok() && *parent) {
    if (std::optional<ContainerID> id = arena.get_container_id(**parent)) {
      w.has_parent_ = true;
      w.parent_ = std::move(*id);
    }
  }
  w.state_ = std::move(state);
  return w;
}

// Reads a count and then that many key and value pairs, leaving the reader just behind the last
// one; decode_value takes that position as the start of the state part. If a key occurs twice, the
// later value wins.
vova::Result<std::map<std::string, YerlValue, std::less<>>, YerlError> decode_map_value(ByteReader& in) {
  std::map<std::string, YerlValue, std::less<>> out;
  auto count = in.uvarint();
  if (!count) return vova::err(map_value_error());
  // Nothing is reserved from the count, so one that is too large ends in a decode error once the
  // bytes run out.
  for (uint64_t i = 0; i < *count; ++i) {
    auto key = in.utf8_string();
    if (!key) return vova::err(map_value_error());
    auto value = decode_value(in);
    if (!value) return vova::err(map_value_error());
    out.insert_or_assign(std::string(*key), std::move(*value));
  }
  return out;
}

// The state part lists the keys without a value, then a peer table, then one pair of peer index
// and lamport per key. The pairs carry no key: they belong to the keys in ascending order, so the
// union must be rebuilt exactly. With values for "a" and "c" and the valueless key "b", the pairs
// are read for a, b, c.
vova::Result<MapState, YerlError> decode_map_state(ContainerIdx idx,
                                                   const std::map<std::string, YerlValue, std::less<>>& value,
                                                   ByteSpan state_part) {
  constexpr std::string_view kContext = "Decode map state failed";
  ByteReader in(state_part);
  std::vector<std::string> none_keys;
  {
    auto count = in.uvarint();
    if (!count) return vova::err(YerlError::decode_error("Decode map keys_with_none_value failed"));
    for (uint64_t i = 0; i < *count; ++i) {
      auto key = in.utf8_string();
      if (!key) return vova::err(YerlError::decode_error("Decode map keys_with_none_value failed"));
      none_keys.emplace_back(*key);
    }
  }
  VOVA_TRY(peers, decode_peer_table(in, kContext));
  // One id pair per key of the union: a key listed twice, or both with a value and without, is
  // read once, as a key without a value.
  std::sort(none_keys.begin(), none_keys.end());
  std::vector<std::string> keys;
  keys.reserve(value.size() + none_keys.size());
  for (const auto& entry : value) keys.push_back(entry.first);
  keys.insert(keys.end(), none_keys.begin(), none_keys.end());
  std::sort(keys.begin(), keys.end());
  // Duplicates have to go before the pairs are read, or every later pair would shift to the wrong
  // key. Values for "a" and "b" with "b" also listed twice as valueless give two keys and two
  // pairs, and "b" ends up without a value.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  MapState state(idx);
  for (const std::string& key : keys) {
    VOVA_TRY(peer_index, decode_map_integer(in));
    VOVA_TRY(lamport, decode_map_integer(in));
    // Checked on the integer as read, before the cast to Lamport below.
    if (lamport > UINT32_MAX) return vova::err(decode_errors::lamport_overflow("Decode map state failed"));
    if (peer_index >= peers.size()) {
      return vova::err(YerlError::decode_error("Decode map state failed: peer index out of range"));
    }
    const bool deleted = std::binary_search(none_keys.begin(), none_keys.end(), key);
    std::optional<YerlValue> v;
    // A key that is not in none_keys came from the value map, so find always hits here. The binary
    // search above relies on none_keys having been sorted.
    if (!deleted) v = value.find(key)->second;
    state.insert(InternalString(key),
                 MapValue{std::move(v), static_cast<Lamport>(lamport), peers[peer_index]});
  }
  // The pairs are the last thing in a map entry; bytes left over mean that the keys and the pairs
  // do not match.
  if (!in.at_end()) return vova::err(YerlError::decode_error(std::string(kContext)));
  return state;
}

// Writes the value part and the state part in the order decode_map_value and decode_map_state read
// them. Each count goes out before its entries, so size() must equal the number of keys with a
// value. With three keys of which one has no value, the counts are 2 and 1.
void encode_map_state(const MapState& state, Bytes& out) {
  put_uvarint(out, state.size());
  state.for_each([&](const InternalString& key, const MapValue& v) {
    if (!v.value) return;
    put_byte_string(out, key.as_str());
    encode_value(*v.value, out);
  });
  put_uvarint(out, state.entry_count() - state.size());
  state.for_each([&](const InternalString& key, const MapValue& v) {
    if (!v.value) put_byte_string(out, key.as_str());
  });
  std::vector<PeerID> peers;
  std::unordered_map<PeerID, uint64_t> peer_index;
  state.for_each([&](const InternalString&, const MapValue& v) {
    // A peer's index is the table's size when the peer is first met: peers A, B, A give the table
    // A, B and the indices 0, 1, 0.
    if (peer_index.try_emplace(v.peer(), peers.size()).second) peers.push_back(v.peer());
  });
  encode_peer_table(peers, out);
  // The reader assigns these pairs to the keys in ascending byte order, valueless keys included,
  // so for_each has to visit the keys in that order.
  state.for_each([&](const InternalString&, const MapValue& v) {
    put_uvarint(out, peer_index.at(v.peer()));
    put_uvarint(out, v.lamp);
  });
}

ContainerWrapper::Stored& ContainerWrapper::stored() {
  if (!stored_) stored_ = std::make_unique<Stored>();
  return *stored_;
}

// Lets const readers ask for the value without allocating a Stored. The empty variant means that
// no value has been decoded yet.
const ContainerWrapper::CachedValue& ContainerWrapper::cached() const {
  static const CachedValue none;
  return stored_ ? stored_->value : none;
}

// Does nothing when a value or state is already held. On success exactly one of them is there: a
// state for a stored tree, a cached value otherwise. Callers must therefore look at state_ again
// afterwards. The value is assigned only once its decoding has succeeded, so after an error the
// next call tries again.
vova::Result<void, YerlError> ContainerWrapper::decode_value(ContainerIdx idx) {
  if (state_ || !std::holds_alternative<std::monostate>(cached())) return {};
  Stored& s = stored();
  auto& value = s.value;
  // Without bytes the kind's default value stands in. No state offset is set, so decode_state must
  // not be called on such a wrapper.
  if (!s.bytes) {
    value = container_default_value(kind_);
    return {};
  }
  const SharedBytes& bytes = *s.bytes;
  if (!s.value_offset) {
    VOVA_TRY(h, parse_header(bytes.view()));
    s.value_offset = h.len;
  }
  // subspan requires an offset within the bytes.
  if (*s.value_offset > bytes.size()) return vova::err(header_error());
  ByteReader in(bytes.view().subspan(*s.value_offset));
  switch (kind_.kind()) {
    case ContainerType::Kind::Map: {
      VOVA_TRY(entries, decode_map_value(in));
      value = MapValueForm{std::move(entries), std::nullopt};
      break;
    }
    case ContainerType::Kind::Counter: {
      double v = 0;
      // A counter's value part is either empty, read as 0, or exactly 8 bytes; any other length is
      // an error.
      if (in.remaining() == 8) {
        v = *in.f64_le();
      } else if (in.remaining() != 0) {
        return vova::err(YerlError::decode_error("Decode counter value failed"));
      }
      value = YerlValue::f64(v);
      break;
    }
    case ContainerType::Kind::List:
    case ContainerType::Kind::MovableList: {
      VOVA_TRY(values, decode_list_value(in));
      value = YerlValue::list(std::move(values));
      break;
    }
    case ContainerType::Kind::Text: {
      VOVA_TRY(text, decode_richtext_value(in));
      Stored::TextLens lens;
      // Counts both lengths in one pass over the lead bytes, which needs valid UTF-8. A 4-byte
      // character takes two UTF-16 units: "aé😀" has 7 bytes, 3 scalar values and 4 UTF-16 units.
      // This must happen before the text is moved into the value.
      for (size_t i = 0; i < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++lens.unicode;
        lens.utf16 += n == 4 ? 2 : 1;
        i += n;
      }
      s.text_lens = lens;
      value = YerlValue::string(std::move(text));
      break;
    }
    case ContainerType::Kind::Tree: {
      // A tree's value is built from its nodes, so the state is all there is to decode.
      VOVA_TRY(tree, decode_tree_snapshot(idx, 0, in.rest()));
      state_ = ContainerState(std::move(tree));
      // Frees what s, value, bytes and in refer to, so this case returns instead of breaking out
      // to the state offset below.
      release_stored();
      return {};
    }
    case ContainerType::Kind::Unknown:
      value = YerlValue::null();
      break;
  }
  // The reader started at the value part, so its position is added to the header length: a 3-byte
  // header and a 5-byte value give 8.
  s.state_offset = *s.value_offset + in.position();
  return {};
}

// Needs the value first, because the state part leaves out what the value part already holds, such
// as a map's values or a text's characters. If decoding fails, bytes and value stay in place and
// the value can still be read.
vova::Result<void, YerlError> ContainerWrapper::decode_state(ContainerIdx idx) {
  if (state_) return {};
  if (std::holds_alternative<std::monostate>(cached())) VOVA_TRY_VOID(decode_value(idx));
  // decode_value has already produced the state if this is a tree.
  if (state_) return {};
  if (!stored_ || !stored_->bytes || !stored_->state_offset)
    internal_error("assertion failed: lazy container holds its bytes");
  const CachedValue& held = stored_->value;
  const SharedBytes& bytes = *stored_->bytes;
  if (*stored_->state_offset > bytes.size())
    internal_error("assertion failed: state offset inside the entry");
  ByteSpan state_part = bytes.view().subspan(*stored_->state_offset);
  switch (kind_.kind()) {
    case ContainerType::Kind::Map: {
      VOVA_TRY(map, decode_map_state(idx, std::get<MapValueForm>(held).entries, state_part));
      state_ = ContainerState(std::move(map));
      break;
    }
    case ContainerType::Kind::Counter:
      // A counter is complete in its value part, so nothing may follow it.
      if (!state_part.empty()) return vova::err(YerlError::decode_error("Decode counter state failed"));
      state_ = ContainerState(CounterState(idx, *std::get<YerlValue>(held).as_double()));
      break;
    case ContainerType::Kind::List: {
      VOVA_TRY(list, decode_list_snapshot(idx, std::get<YerlValue>(held).as_list()->items(), state_part));
      state_ = ContainerState(std::move(list));
      break;
    }
    case ContainerType::Kind::MovableList: {
      VOVA_TRY(list,
               decode_movable_list_snapshot(idx, std::get<YerlValue>(held).as_list()->items(), state_part));
      state_ = ContainerState(std::move(list));
      break;
    }
    case ContainerType::Kind::Text: {
      // The text stays unloaded until an edit or a styled read needs its span tree.
      VOVA_TRY(loader, decode_richtext_snapshot(std::get<YerlValue>(held).as_string()->str(), state_part));
      state_ = ContainerState(RichtextContainerState(idx, std::move(loader)));
      break;
    }
    case ContainerType::Kind::Unknown:
      state_ = ContainerState(UnknownState{idx});
      break;
    case ContainerType::Kind::Tree:
      internal_error("assertion failed: a tree decodes its state with its value");
  }
  // Must come last: held and state_part point into what is freed here.
  release_stored();
  return {};
}

// Drops bytes, offsets, cached value and text lengths together. Callers set state_ first, as it is
// then the only copy of the content.
void ContainerWrapper::release_stored() { stored_.reset(); }

// Needs a decoded value, not the empty variant. A map is kept as sorted entries and turned into a
// YerlValue only on request; build_into, when given, keeps the result so that the next call
// returns it directly.
YerlValue ContainerWrapper::value_of(const CachedValue& cached, MapValueForm* build_into) {
  if (const YerlValue* plain = std::get_if<YerlValue>(&cached)) return *plain;
  const MapValueForm& form = std::get<MapValueForm>(cached);
  if (form.built) return *form.built;
  YerlMap map;
  map.reserve(form.entries.size());
  for (const auto& [k, v] : form.entries) map.emplace(k, v);
  YerlValue value = YerlValue::map(std::move(map));
  if (build_into) build_into->built = value;
  return value;
}

vova::Result<YerlValue, YerlError> ContainerWrapper::get_value(ContainerIdx idx) {
  if (state_) return state_->get_value();
  VOVA_TRY_VOID(decode_value(idx));
  // A tree now has its state and no stored_ left, so the line below must not be reached for it.
  if (state_) return state_->get_value();
  return value_of(stored_->value, std::get_if<MapValueForm>(&stored_->value));
}

// Gives the same value as get_value but leaves the wrapper as it is. The price is that decoding
// happens in a temporary and is repeated on each call until something else decodes the value here.
vova::Result<YerlValue, YerlError> ContainerWrapper::get_value_readonly(ContainerIdx idx) const {
  if (state_) return state_->get_value();
  if (!std::holds_alternative<std::monostate>(cached())) return value_of(cached(), nullptr);
  if (!stored_ || !stored_->bytes) return container_default_value(kind_);
  // A lazy copy: states are never copied, and this wrapper holds none.
  ContainerWrapper temp;
  // Kind, offset and bytes are all that decode_value uses, so depth and parent are not copied.
  temp.kind_ = kind_;
  temp.stored().value_offset = stored_->value_offset;
  temp.stored().bytes = stored_->bytes;
  return temp.get_value(idx);
}

vova::Result<std::vector<std::pair<InternalString, YerlValue>>, YerlError> ContainerWrapper::map_entries(
    ContainerIdx idx) {
  std::vector<std::pair<InternalString, YerlValue>> out;
  if (state_) {
    const MapState* map = state_->as_map();
    if (!map) internal_error("internal error: map entries of a container that is not a map");
    map->for_each([&](const InternalString& k, const MapValue& v) {
      if (v.value) out.emplace_back(k, *v.value);
    });
    return out;
  }
  VOVA_TRY_VOID(decode_value(idx));
  // A default value is held as a plain YerlValue, not as a MapValueForm, so a map without bytes
  // gives no entries here.
  if (const MapValueForm* form = std::get_if<MapValueForm>(&cached())) {
    for (const auto& [k, v] : form->entries) out.emplace_back(InternalString(k), v);
  }
  return out;
}

vova::Result<std::optional<YerlValue>, YerlError> ContainerWrapper::map_get(ContainerIdx idx,
                                                                            std::string_view key) {
  if (state_) {
    const MapState* map = state_->as_map();
    const YerlValue* v = map ? map->get(key) : nullptr;
    return v ? std::optional<YerlValue>(*v) : std::nullopt;
  }
  VOVA_TRY_VOID(decode_value(idx));
  // Keys without a value are listed only in the state part, so they are absent from these entries
  // and answer none.
  if (const MapValueForm* form = std::get_if<MapValueForm>(&cached())) {
    if (auto it = form->entries.find(key); it != form->entries.end())
      return std::optional<YerlValue>(it->second);
  }
  return std::optional<YerlValue>();
}

vova::Result<size_t, YerlError> ContainerWrapper::list_len(ContainerIdx idx) {
  if (!state_) VOVA_TRY_VOID(decode_value(idx));
  // Tested after decoding rather than in an else branch, since decode_value may have just created
  // a state.
  if (state_) {
    if (const ListState* list = state_->as_list()) return list->len();
    if (const MovableListState* list = state_->as_movable_list()) return list->len();
    return size_t{0};
  }
  if (kind_ != ContainerType::List && kind_ != ContainerType::MovableList) return size_t{0};
  const YerlValue* value = std::get_if<YerlValue>(&cached());
  const YerlListValue* list = value ? value->as_list() : nullptr;
  return list ? list->items().size() : size_t{0};
}

vova::Result<std::optional<YerlValue>, YerlError> ContainerWrapper::list_get(ContainerIdx idx, size_t index) {
  if (!state_) VOVA_TRY_VOID(decode_value(idx));
  if (state_) {
    if (const ListState* list = state_->as_list()) {
      const ListItem* item = list->get(index);
      return item ? std::optional<YerlValue>(item->value) : std::nullopt;
    }
    if (const MovableListState* list = state_->as_movable_list()) {
      const MovableListElement* e = list->get(index, true);
      return e ? std::optional<YerlValue>(e->value) : std::nullopt;
    }
    return std::optional<YerlValue>();
  }
  if (kind_ != ContainerType::List && kind_ != ContainerType::MovableList) return std::optional<YerlValue>();
  const YerlValue* value = std::get_if<YerlValue>(&cached());
  const YerlListValue* list = value ? value->as_list() : nullptr;
  // An index at or past the end answers none, not an error.
  if (!list || index >= list->items().size()) return std::optional<YerlValue>();
  return std::optional<YerlValue>(list->items()[index]);
}

vova::Result<std::optional<uint64_t>, YerlError> ContainerWrapper::text_len(ContainerIdx idx, PosType unit) {
  if (!state_) VOVA_TRY_VOID(decode_value(idx));
  if (state_) {
    const RichtextContainerState* text = state_->as_text();
    if (!text) return std::optional<uint64_t>();
    return std::optional<uint64_t>(text->state().len(unit));
  }
  // The lengths are counted only when a text is decoded from bytes; a text that holds just its
  // default value answers none rather than 0.
  if (kind_ != ContainerType::Text || !stored_ || !stored_->text_lens) return std::optional<uint64_t>();
  switch (unit) {
    case PosType::Bytes:
      return std::optional<uint64_t>(std::get<YerlValue>(stored_->value).as_string()->str().size());
    case PosType::Utf16:
      return std::optional<uint64_t>(stored_->text_lens->utf16);
    default:
      return std::optional<uint64_t>(stored_->text_lens->unicode);
  }
}

// A wrapper without a state returns its stored entry unchanged, byte for byte, which is only right
// while it is flushed. With a state, the header is written first, in the order parse_header reads
// it, followed by the parts for the kind.
vova::Result<SharedBytes, YerlError> ContainerWrapper::encode() const {
  if (!state_) {
    if (!flushed || !stored_ || !stored_->bytes) internal_error("lazy container should be flushed");
    return *stored_->bytes;
  }
  Bytes out;
  out.push_back(container_type_to_wire(kind_));
  put_uvarint(out, depth_);
  if (has_parent_) {
    out.push_back(1);
    encode_container_id_compact(parent_, out);
  } else {
    out.push_back(0);
  }
  if (const MapState* map = state_->as_map()) {
    encode_map_state(*map, out);
  } else if (const CounterState* counter = state_->as_counter()) {
    double v = counter->value();
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    // The value is stored in little-endian order, as f64_le in decode_value expects.
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + 8);
    out.insert(out.end(), raw, raw + 8);
  } else if (const ListState* list = state_->as_list()) {
    encode_list_snapshot(*list, out);
  } else if (const MovableListState* movable = state_->as_movable_list()) {
    encode_movable_list_snapshot(*movable, out);
  } else if (const RichtextContainerState* text = state_->as_text()) {
    // An unloaded text is written from its list of chunks: saving it builds no span tree.
    std::vector<RichtextStateChunk> loaded;
    std::span<const RichtextStateChunk> chunks;
    if (const std::vector<RichtextStateChunk>* pending = text->unloaded_chunks()) {
      chunks = *pending;
    } else {
      loaded = text->state().chunks();
      chunks = loaded;
    }
    // Written, it would be a snapshot that no reader takes back.
    if (!richtext_styles_closed(chunks)) {
      return vova::err(YerlError(YerlError::Unknown{
          "this version of the text holds a style's start without its end, which a snapshot cannot store"}));
    }
    encode_richtext_snapshot(chunks, out);
  } else if (const TreeState* tree = state_->as_tree()) {
    encode_tree_snapshot(*tree, out);
  }
  return SharedBytes(std::move(out));
}

}  // namespace yerl
