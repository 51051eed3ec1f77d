/*
 * Turns one op's payload from a byte stream into an OpValue. read_op_value switches on the kind
 * and pulls the fields in stream order through small helpers, which turn a failed read into an
 * empty optional. The reader is shared with the caller and moves forward as fields are read, so
 * payloads have to be read in op order. An empty result does not rewind the reader.
 */
#include "engine/change/block_values.h"

#include "engine/base/error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace yerl {

namespace {

std::optional<double> read_f64_be(ByteReader& in) {
  auto bytes = in.take(8);
  if (!bytes.ok()) return std::nullopt;
  uint64_t bits = 0;
  // The most significant byte comes first, so earlier bytes shift up as later ones arrive: 3F F0
  // and six zero bytes give 1.0.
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
  // The cast undoes the sign extension: -1 arrives as 2^64 - 1 and becomes -1 again. A plain 2^32
  // - 1 stays 4294967295 and is refused by the range check instead of wrapping to -1.
  const auto n = static_cast<int64_t>(*v);
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(n);
}

// Drops the decoder's error, so callers learn only that the value could not be read.
std::optional<YerlValue> read_nested(ByteReader& in, const std::vector<InternalString>& keys, ID op_id) {
  auto value = decode_op_value(in, keys, op_id.peer, op_id.counter);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

std::optional<bool> read_flag(ByteReader& in) {
  auto b = in.byte();
  // Only 0 and 1 are accepted; a 2 counts as malformed, not as true.
  if (!b.ok() || *b > 1) return std::nullopt;
  return *b == 1;
}

}  // namespace

std::optional<OpValue> read_op_value(ByteReader& in, uint8_t kind, const std::vector<InternalString>& keys,
                                     ID op_id) {
  using V = OpValue;
  // Every case returns, so only a kind without a case reaches the code after the switch.
  switch (static_cast<ValueKind>(kind)) {
    case ValueKind::Null:
      return V{V::Null{}};
    case ValueKind::True:
      return V{V::Bool{true}};
    case ValueKind::False:
      return V{V::Bool{false}};
    case ValueKind::Int64: {
      auto n = in.sleb128();
      if (!n.ok()) return std::nullopt;
      return V{V::I64{*n}};
    }
    case ValueKind::Double: {
      auto d = read_f64_be(in);
      if (!d) return std::nullopt;
      return V{V::F64{*d}};
    }
    case ValueKind::Str: {
      auto text = in.utf8_string();
      if (!text.ok()) return std::nullopt;
      return V{V::Str{std::string(*text)}};
    }
    case ValueKind::Bytes: {
      auto bytes = in.byte_string();
      if (!bytes.ok()) return std::nullopt;
      return V{V::Binary{Bytes(bytes->begin(), bytes->end())}};
    }
    case ValueKind::ContainerIndex: {
      auto index = read_u(in);
      if (!index) return std::nullopt;
      return V{V::ContainerIndex{*index}};
    }
    case ValueKind::MapDelete:
      return V{V::DeleteOnce{}};
    case ValueKind::ListDelete:
      return V{V::DeleteSeq{}};
    case ValueKind::Int32: {
      auto n = in.sleb128();
      // The range is checked before narrowing, so 2147483648 is refused rather than turned into a
      // negative number.
      if (!n.ok() || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return V{V::I32{static_cast<int32_t>(*n)}};
    }
    case ValueKind::Value: {
      auto value = read_nested(in, keys, op_id);
      if (!value) return std::nullopt;
      return V{V::Value{std::move(*value)}};
    }
    case ValueKind::StyleStart: {
      auto info = in.byte();
      if (!info.ok()) return std::nullopt;
      auto len = read_u(in);
      auto key = len ? read_u(in) : std::nullopt;
      // key is read only after len succeeded, so testing key covers both. With 3 keys, index 2
      // passes and 3 is refused before the table is touched.
      if (!key || *key >= keys.size()) return std::nullopt;
      auto value = read_nested(in, keys, op_id);
      if (!value) return std::nullopt;
      return V{V::StyleStart{*info, *len, keys[*key], std::move(*value)}};
    }
    case ValueKind::TreeMoveIndexed: {
      auto target = read_u(in);
      auto parent_none = target ? read_flag(in) : std::nullopt;
      auto position = parent_none ? read_u(in) : std::nullopt;
      if (!position) return std::nullopt;
      uint64_t parent = 0;
      // A set flag means the stream carries no parent, and reading one would eat bytes of whatever
      // follows. parent then stays 0 and has no meaning.
      if (!*parent_none) {
        auto p = read_u(in);
        if (!p) return std::nullopt;
        parent = *p;
      }
      return V{V::TreeMoveIndexed{*target, *parent_none, *position, parent}};
    }
    case ValueKind::MoveElement: {
      auto from = read_u(in);
      auto peer = from ? read_u(in) : std::nullopt;
      auto lamport = peer ? read_u(in) : std::nullopt;
      if (!lamport) return std::nullopt;
      return V{V::ListMove{*from, *peer, *lamport}};
    }
    case ValueKind::SetElement: {
      auto peer = read_u(in);
      auto lamport = peer ? read_u(in) : std::nullopt;
      if (!lamport) return std::nullopt;
      auto value = read_nested(in, keys, op_id);
      if (!value) return std::nullopt;
      return V{V::ListSet{*peer, *lamport, std::move(*value)}};
    }
    case ValueKind::TreeMove: {
      auto subject_peer = read_u(in);
      auto subject_counter = subject_peer ? read_widened_counter(in) : std::nullopt;
      // The position comes before the flag here, the reverse of TreeMoveIndexed, so the two reads
      // cannot be shared or swapped.
      auto position = subject_counter ? read_u(in) : std::nullopt;
      auto parent_none = position ? read_flag(in) : std::nullopt;
      if (!parent_none) return std::nullopt;
      // The two zeros stand in for the parent's peer and counter and are overwritten only when the
      // flag says there is a parent.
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
  // A kind not handled above is read as a byte string and kept raw with its number, so an op of
  // that kind is preserved rather than rejected.
  auto bytes = in.byte_string();
  if (!bytes.ok()) return std::nullopt;
  return V{V::Future{kind, Bytes(bytes->begin(), bytes->end())}};
}

}  // namespace yerl
