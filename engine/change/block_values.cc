#include "engine/change/block_values.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace yerl {

void put_sleb128(Bytes& out, int64_t v) {
  while (true) {
    const auto byte = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    const bool done = (v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0);
    out.push_back(done ? byte : static_cast<uint8_t>(byte | 0x80));
    if (done) return;
  }
}

SerialResult<int64_t> read_sleb128(ByteReader& in) {
  int64_t result = 0;
  unsigned shift = 0;
  while (true) {
    auto b = in.byte();
    if (!b.ok()) return vova::err(b.error());
    const uint8_t byte = *b;
    if (shift == 63) {
      // The tenth byte holds only the sign bit: 0x00 or 0x7F.
      if (byte != 0x00 && byte != 0x7F) return vova::err(SerialError::BadVarint);
      if (byte == 0x7F) result |= int64_t(uint64_t{1} << 63);
      return result;
    }
    result |= int64_t(uint64_t(byte & 0x7F) << shift);
    shift += 7;
    if ((byte & 0x80) == 0) {
      if (shift < 64 && (byte & 0x40) != 0) result |= int64_t(~uint64_t{0} << shift);
      return result;
    }
  }
}

namespace {

std::optional<double> read_f64_be(ByteReader& in) {
  auto bytes = in.take(8);
  if (!bytes.ok()) return std::nullopt;
  uint64_t bits = 0;
  for (uint8_t b : *bytes) bits = (bits << 8) | b;
  return std::bit_cast<double>(bits);
}

std::optional<uint64_t> read_u(ByteReader& in) {
  auto v = in.uvarint();
  if (!v.ok()) return std::nullopt;
  return *v;
}

// A 32-bit counter written as the unsigned LEB128 of its sign-extended 64-bit value.
std::optional<int32_t> read_widened_counter(ByteReader& in) {
  auto v = read_u(in);
  if (!v) return std::nullopt;
  const auto n = static_cast<int64_t>(*v);
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(n);
}

std::optional<bool> read_flag(ByteReader& in) {
  auto b = in.byte();
  if (!b.ok() || *b > 1) return std::nullopt;
  return *b == 1;
}

// A list or map whose elements are still being read.
struct Pending {
  bool is_map;
  uint64_t left;
  YerlList items;
  YerlMap entries;
  std::string key;  // of the map entry being read
};

}  // namespace

std::optional<YerlValue> read_nested_value(ByteReader& in, const std::vector<InternalString>& keys,
                                           ID op_id) {
  std::vector<Pending> stack;
  while (true) {
    if (!stack.empty() && stack.back().is_map) {
      auto index = read_u(in);
      if (!index || *index >= keys.size()) return std::nullopt;
      stack.back().key = std::string(keys[*index].as_str());
    }
    auto kind = in.byte();
    if (!kind.ok()) return std::nullopt;
    YerlValue value;
    switch (*kind) {
      case 0:
        break;
      case 1:
      case 2:
        value = YerlValue::boolean(*kind == 1);
        break;
      case 3: {
        auto n = read_sleb128(in);
        if (!n.ok()) return std::nullopt;
        value = YerlValue::i64(*n);
        break;
      }
      case 4: {
        auto d = read_f64_be(in);
        if (!d) return std::nullopt;
        value = YerlValue::f64(*d);
        break;
      }
      case 5: {
        auto text = in.utf8_string();
        if (!text.ok()) return std::nullopt;
        value = YerlValue::string(*text);
        break;
      }
      case 6: {
        auto bytes = in.byte_string();
        if (!bytes.ok()) return std::nullopt;
        value = YerlValue::binary(Bytes(bytes->begin(), bytes->end()));
        break;
      }
      case 7:
      case 8: {
        auto count = read_u(in);
        if (!count) return std::nullopt;
        if (*count > 0) {
          Pending p{*kind == 8, *count, {}, {}, {}};
          // Every element takes at least one byte, so the input bounds what is reserved.
          const size_t reserve = static_cast<size_t>(std::min<uint64_t>(*count, in.remaining()));
          if (p.is_map) {
            p.entries.reserve(reserve);
          } else {
            p.items.reserve(reserve);
          }
          stack.push_back(std::move(p));
          continue;
        }
        value = *kind == 7 ? YerlValue::list({}) : YerlValue::map({});
        break;
      }
      case 9: {
        auto code = in.byte();
        if (!code.ok()) return std::nullopt;
        value = YerlValue::container(ContainerID::new_normal(op_id, container_type_from_wire(*code)));
        break;
      }
      default:
        return std::nullopt;
    }
    // Hand the finished value to the lists and maps waiting for it.
    while (true) {
      if (stack.empty()) return value;
      Pending& top = stack.back();
      if (top.is_map) {
        top.entries.insert_or_assign(std::move(top.key), std::move(value));
      } else {
        top.items.push_back(std::move(value));
      }
      if (--top.left > 0) break;
      value = top.is_map ? YerlValue::map(std::move(top.entries)) : YerlValue::list(std::move(top.items));
      stack.pop_back();
    }
  }
}

std::optional<OpValue> read_op_value(ByteReader& in, uint8_t kind, const std::vector<InternalString>& keys,
                                     ID op_id) {
  using V = OpValue;
  switch (static_cast<ValueKind>(kind)) {
    case ValueKind::Null:
      return V{V::Null{}};
    case ValueKind::True:
      return V{V::Bool{true}};
    case ValueKind::False:
      return V{V::Bool{false}};
    case ValueKind::I64: {
      auto n = read_sleb128(in);
      if (!n.ok()) return std::nullopt;
      return V{V::I64{*n}};
    }
    case ValueKind::F64: {
      auto d = read_f64_be(in);
      if (!d) return std::nullopt;
      return V{V::F64{*d}};
    }
    case ValueKind::Str: {
      auto text = in.utf8_string();
      if (!text.ok()) return std::nullopt;
      return V{V::Str{std::string(*text)}};
    }
    case ValueKind::Binary: {
      auto bytes = in.byte_string();
      if (!bytes.ok()) return std::nullopt;
      return V{V::Binary{Bytes(bytes->begin(), bytes->end())}};
    }
    case ValueKind::ContainerIdx: {
      auto index = read_u(in);
      if (!index) return std::nullopt;
      return V{V::ContainerIndex{*index}};
    }
    case ValueKind::DeleteOnce:
      return V{V::DeleteOnce{}};
    case ValueKind::DeleteSeq:
      return V{V::DeleteSeq{}};
    case ValueKind::I32: {
      auto n = read_sleb128(in);
      if (!n.ok() || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return V{V::I32{static_cast<int32_t>(*n)}};
    }
    case ValueKind::Value: {
      auto value = read_nested_value(in, keys, op_id);
      if (!value) return std::nullopt;
      return V{V::Value{std::move(*value)}};
    }
    case ValueKind::StyleStart: {
      auto info = in.byte();
      if (!info.ok()) return std::nullopt;
      auto len = read_u(in);
      auto key = len ? read_u(in) : std::nullopt;
      if (!key || *key >= keys.size()) return std::nullopt;
      auto value = read_nested_value(in, keys, op_id);
      if (!value) return std::nullopt;
      return V{V::StyleStart{*info, *len, keys[*key], std::move(*value)}};
    }
    case ValueKind::TreeMoveIndexed: {
      auto target = read_u(in);
      auto parent_none = target ? read_flag(in) : std::nullopt;
      auto position = parent_none ? read_u(in) : std::nullopt;
      if (!position) return std::nullopt;
      uint64_t parent = 0;
      if (!*parent_none) {
        auto p = read_u(in);
        if (!p) return std::nullopt;
        parent = *p;
      }
      return V{V::TreeMoveIndexed{*target, *parent_none, *position, parent}};
    }
    case ValueKind::ListMove: {
      auto from = read_u(in);
      auto peer = from ? read_u(in) : std::nullopt;
      auto lamport = peer ? read_u(in) : std::nullopt;
      if (!lamport) return std::nullopt;
      return V{V::ListMove{*from, *peer, *lamport}};
    }
    case ValueKind::ListSet: {
      auto peer = read_u(in);
      auto lamport = peer ? read_u(in) : std::nullopt;
      if (!lamport) return std::nullopt;
      auto value = read_nested_value(in, keys, op_id);
      if (!value) return std::nullopt;
      return V{V::ListSet{*peer, *lamport, std::move(*value)}};
    }
    case ValueKind::TreeMove: {
      auto subject_peer = read_u(in);
      auto subject_counter = subject_peer ? read_widened_counter(in) : std::nullopt;
      auto position = subject_counter ? read_u(in) : std::nullopt;
      auto parent_none = position ? read_flag(in) : std::nullopt;
      if (!parent_none) return std::nullopt;
      V::TreeMove move{*subject_peer, *subject_counter, *position, *parent_none, 0, 0};
      if (!*parent_none) {
        auto parent_peer = read_u(in);
        auto parent_counter = parent_peer ? read_widened_counter(in) : std::nullopt;
        if (!parent_counter) return std::nullopt;
        move.parent_peer_idx = *parent_peer;
        move.parent_counter = *parent_counter;
      }
      return V{move};
    }
  }
  auto bytes = in.byte_string();
  if (!bytes.ok()) return std::nullopt;
  return V{V::Future{kind, Bytes(bytes->begin(), bytes->end())}};
}

}  // namespace yerl
