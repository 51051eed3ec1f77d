/*
 * Converts the engine's identifiers to and from bytes, compact integers, text and hashes, and does
 * the arithmetic on counter ranges. Container kinds pass through one of two numberings, wire codes
 * or declaration codes, and container ids and 32-bit handles build on the wire one. Each encoder
 * has a decoder that must change with it, since both hard-code the same offsets, byte order and
 * tag bits. Range code widens counters to 64 bits where an offset or a difference could leave the
 * 32-bit range. The hash functions at the end feed in the fields that equality compares.
 */
#include "engine/base/ids.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/codec/hash.h"
#include "engine/codec/varint.h"

namespace yerl {

// The most significant byte goes first, so comparing keys bytewise compares peers, then
// non-negative counters. Counter 258 ends the key with 00 00 01 02.
std::vector<uint8_t> ID::to_bytes() const {
  std::vector<uint8_t> out(12);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(peer >> (56 - 8 * i));
  const uint32_t c = static_cast<uint32_t>(counter);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(c >> (24 - 8 * i));
  return out;
}

ID ID::from_bytes(const uint8_t* data, size_t size) {
  // The length is checked before the loops, which read 12 bytes unconditionally.
  if (size != 12) {
    YERL_INTERNAL_ERROR("Invalid ID bytes. Expected 12 bytes but got " + std::to_string(size) + " bytes");
  }
  PeerID peer = 0;
  for (int i = 0; i < 8; ++i) peer = (peer << 8) | data[i];
  uint32_t c = 0;
  for (int i = 8; i < 12; ++i) c = (c << 8) | data[i];
  return ID(peer, static_cast<Counter>(c));
}

// Offsets are added for a forward span and subtracted for a reversed one: slice(2, 5) of 10~20
// gives 12~15, and of 20~10 gives 18~15. Equal offsets give an empty span. The 64-bit casts keep a
// signed counter from being mixed with an unsigned offset.
CounterSpan CounterSpan::slice(uint32_t from, uint32_t to) const {
  YERL_ASSERT(from <= to && to <= content_len());
  if (start <= end) {
    return CounterSpan(static_cast<Counter>(start + static_cast<int64_t>(from)),
                       static_cast<Counter>(start + static_cast<int64_t>(to)));
  }
  return CounterSpan(static_cast<Counter>(start - static_cast<int64_t>(from)),
                     static_cast<Counter>(start - static_cast<int64_t>(to)));
}

// Only the end limits the move: 2~6 with a new start of 9 becomes the empty 6~6, while a new start
// of 0 widens it to 0~6.
void CounterSpan::set_start(Counter new_start) {
  if (start < end) {
    start = std::min(new_start, end);
  } else {
    start = std::max(new_start, end);
  }
}

// Both spans are first normalized to low and high bounds, so direction plays no part. With this at
// 3~8 and other at 5~10 the overlap is 5 to 8, giving (0, 3). A reversed other of 9~4 gives the
// same pair, whereas CounterSpan::slice would count from 9.
std::optional<std::pair<uint32_t, uint32_t>> IdSpan::get_slice_range_on(const IdSpan& other) const {
  if (peer != other.peer) return std::nullopt;
  const int64_t this_lo = counter.min(), this_hi = counter.norm_end();
  const int64_t other_lo = other.counter.min(), other_hi = other.counter.norm_end();
  const int64_t lo = std::max(this_lo, other_lo), hi = std::min(this_hi, other_hi);
  // Spans that merely touch, and empty ones, end up here, so a returned range is never empty.
  if (lo >= hi) return std::nullopt;
  return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(lo - other_lo),
                                       static_cast<uint32_t>(hi - other_lo));
}

bool IdSpan::is_mergable(const IdSpan& other) const {
  if (peer != other.peer) return false;
  const CounterSpan& a = counter;
  const CounterSpan& b = other.counter;
  const bool a_single = a.content_len() == 1, b_single = b.content_len() == 1;
  const int64_t as = a.start, ae = a.end, bs = b.start;
  // Two longer runs have fixed directions, which must agree, and the second has to start exactly
  // where the first ends.
  if (!a_single && !b_single) return ae == bs && a.is_reversed() == b.is_reversed();
  // A single counter's own direction is ignored: 5~6 and 5~4 both cover just 5, so either
  // continues 2~5.
  if (!a_single && b_single) return ae == bs;
  if (a_single && b_single) return bs == as + 1 || bs == as - 1;
  // Here this span is the single one, so the other's direction decides which neighbour fits: 4 can
  // precede 5~8 or the reversed 3~0.
  return (!b.is_reversed() && bs == as + 1) || (b.is_reversed() && bs == as - 1);
}

void IdSpan::merge(const IdSpan& other) {
  CounterSpan& a = counter;
  const CounterSpan& b = other.counter;
  const bool a_single = a.content_len() == 1, b_single = b.content_len() == 1;
  if (!a_single && b_single) {
    // Steps by one in this span's direction instead of copying b.end, because a single b may point
    // the other way. Merging 5~4 into 2~5 must give 2~6.
    a.end = a.is_reversed() ? a.end - 1 : a.end + 1;
  } else if (a_single && b_single) {
    // Two singles get their direction from their order: 4 then 5 becomes 4~6, and 5 then 4 becomes
    // 5~3.
    a.end = b.start == a.start + 1 ? a.start + 2 : a.start - 2;
  } else {
    a.end = b.end;
  }
}

// Complementing maps lamport 5 to 4294967290 and 4294967295 to 0. No check is made here;
// try_compact tests for that value first.
CompactIdLp IdLp::compact() const { return CompactIdLp{peer, ~lamport}; }

std::optional<CompactIdLp> IdLp::try_compact() const {
  if (lamport == UINT32_MAX) return std::nullopt;
  return compact();
}

// XOR with the same mask undoes itself, so to_id restores the counter. Counter 5 is stored as
// 0x7FFFFFFA, and the refused 2147483647 would be stored as 0.
std::optional<CompactId> CompactId::from_id(ID id) {
  if (id.counter == INT32_MAX) return std::nullopt;
  return CompactId{id.peer, static_cast<uint32_t>(id.counter) ^ 0x7FFFFFFFu};
}

// The offset is applied to the decoded counter, since the stored bits fall as a non-negative
// counter rises.
CompactId CompactId::inc(int32_t offset) const {
  ID id = to_id();
  return CompactId{peer, static_cast<uint32_t>(id.counter + offset) ^ 0x7FFFFFFFu};
}

namespace {

// Known kinds by wire code.
constexpr ContainerType::Kind kWireKinds[6] = {
    ContainerType::Kind::Map,  ContainerType::Kind::List,        ContainerType::Kind::Text,
    ContainerType::Kind::Tree, ContainerType::Kind::MovableList, ContainerType::Kind::Counter};

}  // namespace

// These numbers must match the positions in kWireKinds, which decodes them. They go into container
// id bytes and ContainerIdx tags, so renumbering changes both.
uint8_t container_type_to_wire(ContainerType t) {
  switch (t.kind()) {
    case ContainerType::Kind::Map:
      return 0;
    case ContainerType::Kind::List:
      return 1;
    case ContainerType::Kind::Text:
      return 2;
    case ContainerType::Kind::Tree:
      return 3;
    case ContainerType::Kind::MovableList:
      return 4;
    case ContainerType::Kind::Counter:
      return 5;
    case ContainerType::Kind::Unknown:
      return t.unknown_code();
  }
  return t.unknown_code();
}

// Code 3 gives Tree, while 9 gives Unknown(9), which encodes back to 9.
ContainerType container_type_from_wire(uint8_t code) {
  if (code < 6) return ContainerType(kWireKinds[code]);
  return ContainerType::unknown(code);
}

// The enum's own values serve as codes, so reordering Kind changes this encoding. Map is 1 here
// but 0 on the wire.
uint8_t container_type_to_declaration_code(ContainerType t) {
  if (t.is_unknown()) return t.unknown_code();
  return static_cast<uint8_t>(t.kind());
}

ContainerType container_type_from_declaration_code(uint8_t code) {
  if (code < 6) return ContainerType(static_cast<ContainerType::Kind>(code));
  return ContainerType::unknown(code);
}

// name() returns a reference, and a normal id holds a peer where the string would be, so a static
// empty string stands in for it.
const InternalString& ContainerID::empty_name() {
  static const InternalString empty;
  return empty;
}

// The top bit of the first byte tells the two forms apart, leaving seven bits for the kind. A Text
// root named "ab" becomes 0x82, 0x02, 'a', 'b'. A normal id takes 13 bytes, with integers low byte
// first, unlike the big-endian ID::to_bytes.
std::vector<uint8_t> ContainerID::to_bytes() const {
  std::vector<uint8_t> out;
  const uint8_t code = container_type_to_wire(type_);
  if (is_root_) {
    const std::string_view name = name_.as_str();
    out.reserve(2 + name.size());
    out.push_back(static_cast<uint8_t>(0x80 | code));
    put_uvarint(out, name.size());
    out.insert(out.end(), name.begin(), name.end());
  } else {
    out.resize(13);
    out[0] = static_cast<uint8_t>(code & 0x7F);
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<uint8_t>(peer_ >> (8 * i));
    const uint32_t c = static_cast<uint32_t>(counter_);
    for (int i = 0; i < 4; ++i) out[9 + i] = static_cast<uint8_t>(c >> (8 * i));
  }
  return out;
}

// Checks emptiness before reading the first byte, then branches on its top bit. Names are not
// passed to check_root_container_name, so mergeable children, whose names carry the reserved
// prefix, can be decoded too.
vova::Result<ContainerID, YerlError> ContainerID::try_from_bytes(const uint8_t* data, size_t size) {
  auto fail = [] { return vova::err(YerlError::DecodeError{"Decode container id failed"}); };
  if (size == 0) return fail();
  const uint8_t first = data[0];
  if (first & 0x80) {
    const ContainerType type = container_type_from_wire(first & 0x7F);
    ByteReader reader(ByteSpan(data + 1, size - 1));
    auto len = reader.uvarint();
    // The declared length must equal what is left, which rejects both truncated names and trailing
    // bytes.
    if (!len.ok() || *len != reader.remaining()) return fail();
    const ByteSpan name = reader.rest();
    if (!is_valid_utf8(name)) return fail();
    return new_root(InternalString(as_text(name)), type);
  }
  if (size != 13) return fail();
  PeerID peer = 0;
  // Runs from the last byte down because the least significant byte is stored first.
  for (int i = 7; i >= 0; --i) peer = (peer << 8) | data[1 + i];
  uint32_t c = 0;
  for (int i = 3; i >= 0; --i) c = (c << 8) | data[9 + i];
  return new_normal(ID(peer, static_cast<Counter>(c)), container_type_from_wire(first));
}

ContainerID ContainerID::from_bytes(const uint8_t* data, size_t size) {
  auto r = try_from_bytes(data, size);
  if (!r.ok()) YERL_INTERNAL_ERROR("Decode container id failed on bytes this engine wrote");
  return std::move(r).value();
}

// Tree with index 7 gives 0x18000007, and Unknown(9) with index 0 gives 0xC8000000. The assertion
// keeps the index out of the five tag bits.
ContainerIdx ContainerIdx::from_index_and_type(uint32_t index, ContainerType type) {
  YERL_ASSERT(index <= kIndexMask);
  uint32_t tag;
  if (type.is_unknown()) {
    tag = 0x10u | (type.unknown_code() & 0x0Fu);
  } else {
    tag = container_type_to_wire(type);
  }
  return ContainerIdx((tag << 27) | index);
}

ContainerType ContainerIdx::get_type() const {
  const uint32_t tag = raw_ >> 27;
  // The Unknown marker has to be tested and stripped first; otherwise tag 0x19 would decode as
  // Unknown(25) instead of Unknown(9).
  if (tag & 0x10u) return ContainerType::unknown(static_cast<uint8_t>(tag & 0x0Fu));
  return container_type_from_wire(static_cast<uint8_t>(tag));
}

bool check_root_container_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.starts_with(kMergeablePrefix)) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string to_string(const ID& id) { return std::to_string(id.counter) + "@" + std::to_string(id.peer); }
std::string to_string(const IdLp& id) {
  return std::string("L").append(std::to_string(id.lamport)) + "@" + std::to_string(id.peer);
}
std::string to_string(const TreeID& id) { return std::to_string(id.counter) + "@" + std::to_string(id.peer); }

std::string to_string(ContainerType t) {
  switch (t.kind()) {
    case ContainerType::Kind::Text:
      return "Text";
    case ContainerType::Kind::Map:
      return "Map";
    case ContainerType::Kind::List:
      return "List";
    case ContainerType::Kind::MovableList:
      return "MovableList";
    case ContainerType::Kind::Tree:
      return "Tree";
    case ContainerType::Kind::Counter:
      return "Counter";
    case ContainerType::Kind::Unknown:
      break;
  }
  return "Unknown(" + std::to_string(t.unknown_code()) + ")";
}

// A root's name is inserted as it stands, without escaping.
std::string to_string(const ContainerID& id) {
  if (id.is_root())
    return "cid:root-" + std::string(id.name().as_str()) + ":" + to_string(id.container_type());
  return "cid:" + to_string(id.id()) + ":" + to_string(id.container_type());
}

std::string debug_string(const ID& id) { return to_string(id); }
std::string debug_string(const CounterSpan& span) {
  return std::to_string(span.start) + "~" + std::to_string(span.end);
}
std::string debug_string(const IdLp& id) { return to_string(id); }
std::string debug_string(const TreeID& id) {
  return "TreeID { peer: " + std::to_string(id.peer) + ", counter: " + std::to_string(id.counter) + " }";
}
std::string debug_string(ContainerType t) { return to_string(t); }

std::string debug_string(const ContainerID& id) {
  if (id.is_root()) {
    return "Root(\"" + std::string(id.name().as_str()) + "\" " + debug_string(id.container_type()) + ")";
  }
  return "Normal(" + debug_string(id.container_type()) + " " + std::to_string(id.counter()) + "@" +
         std::to_string(id.peer()) + ")";
}

std::string debug_string(ContainerIdx idx) {
  return "ContainerIdx(" + debug_string(idx.get_type()) + " " + std::to_string(idx.to_index()) + ")";
}

// The leading 0 or 1 separates roots from normal ids. Kind is included because ids that differ
// only in type are unequal, and the code of an Unknown kind for the same reason. The kind byte is
// the declaration number, not the wire code.
void hash_container_id(Hasher& h, const ContainerID& id) {
  const ContainerType t = id.container_type();
  if (id.is_root()) {
    h.write_u8(0);
    h.write_str(id.name().as_str());
  } else {
    h.write_u8(1);
    h.write_u64(id.peer());
    h.write_u32(static_cast<uint32_t>(id.counter()));
  }
  h.write_u8(static_cast<uint8_t>(t.kind()));
  if (t.is_unknown()) h.write_u8(t.unknown_code());
}

}  // namespace yerl

size_t std::hash<yerl::ID>::operator()(const yerl::ID& id) const noexcept {
  yerl::Hasher h;
  h.write_u64(id.peer);
  h.write_u32(static_cast<uint32_t>(id.counter));
  return h.finish();
}

size_t std::hash<yerl::IdLp>::operator()(const yerl::IdLp& id) const noexcept {
  yerl::Hasher h;
  h.write_u64(id.peer);
  h.write_u32(id.lamport);
  return h.finish();
}

size_t std::hash<yerl::TreeID>::operator()(const yerl::TreeID& id) const noexcept {
  yerl::Hasher h;
  h.write_u64(id.peer);
  h.write_u32(static_cast<uint32_t>(id.counter));
  return h.finish();
}

// Equality also compares the carried code, so Unknown(9) and Unknown(10) feed different bytes to
// the hasher.
size_t std::hash<yerl::ContainerType>::operator()(const yerl::ContainerType& t) const noexcept {
  yerl::Hasher h;
  h.write_u8(static_cast<uint8_t>(t.kind()));
  if (t.is_unknown()) h.write_u8(t.unknown_code());
  return h.finish();
}

size_t std::hash<yerl::ContainerID>::operator()(const yerl::ContainerID& id) const noexcept {
  yerl::Hasher h;
  yerl::hash_container_id(h, id);
  return h.finish();
}

// Hashes the text itself, so strings with equal text hash alike.
size_t std::hash<yerl::InternalString>::operator()(const yerl::InternalString& s) const noexcept {
  return yerl::hash_str(s.as_str());
}
