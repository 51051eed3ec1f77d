/*
 * Turns values into bytes and back in two separate forms, each with a writer and a reader whose
 * tag numbers have to stay in step. The state form recurses both ways and carries a depth count
 * when reading, while the change-block reader keeps its open lists and maps on its own stack. Both
 * take primitive fields from a ByteReader, whose errors become ValueDecodeError in the first form
 * and one corruption error in the second. The change-block writer fills a key register as it goes,
 * and its reader needs those same keys in the same order to resolve map entries.
 */
#include "engine/codec/value_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/base/error.h"

namespace yerl {

std::string to_string(ValueDecodeError e) {
  switch (e) {
    case ValueDecodeError::UnexpectedEnd:
      return "unexpected end of input";
    case ValueDecodeError::BadVarint:
      return "bad varint";
    case ValueDecodeError::BadBool:
      return "bad bool";
    case ValueDecodeError::BadUtf8:
      return "bad utf-8";
    case ValueDecodeError::UnknownVariant:
      return "unknown variant";
    case ValueDecodeError::TooDeep:
      return "value nested too deeply";
  }
  // Each enumerator returns above, so only a number outside the enum gets here. With no default
  // case, compilers can warn when a new enumerator has no text.
  return "unknown";
}

namespace {

// Bounds the memory set aside on the word of a stored count, at 1 MiB for one list or map. With
// 16-byte elements that would be 65536 slots; longer lists still decode and grow as elements
// arrive.
constexpr size_t kReserveCapBytes = 1 << 20;

// Option tags have no counterpart among the value errors, so BadOption is folded into
// UnknownVariant.
ValueDecodeError from_serial(SerialError e) {
  switch (e) {
    case SerialError::UnexpectedEnd:
      return ValueDecodeError::UnexpectedEnd;
    case SerialError::BadVarint:
      return ValueDecodeError::BadVarint;
    case SerialError::BadBool:
      return ValueDecodeError::BadBool;
    case SerialError::BadUtf8:
      return ValueDecodeError::BadUtf8;
    case SerialError::BadOption:
      return ValueDecodeError::UnknownVariant;
  }
  return ValueDecodeError::UnknownVariant;
}

// Changes only the error type, so that a reader's failure can be passed on by functions that
// return ValueDecodeError.
template <class T>
vova::Result<T, ValueDecodeError> lift(SerialResult<T> r) {
  if (!r.ok()) return vova::err(from_serial(r.error()));
  return std::move(r).value();
}

// Binds the read value to var, or leaves the calling function with the mapped error. Calls that
// already fail with ValueDecodeError use VOVA_TRY directly.
#define YERL_TRY_SERIAL(var, expr) VOVA_TRY(var, lift(expr))

// Works on the raw bits, so negative zero and NaN payloads survive. 1.0 has the bits
// 0x3FF0000000000000 and is written as six zero bytes, then F0, then 3F.
void put_f64_le(Bytes& out, double d) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Reads a tag and then its content, calling itself for the elements of lists and maps. The depth
// is the number of lists and maps already open around this value.
vova::Result<YerlValue, ValueDecodeError> decode_value_at(ByteReader& in, size_t depth) {
  YERL_TRY_SERIAL(tag, in.uvarint32());
  switch (tag) {
    case 0:
      return YerlValue::null();
    case 1: {
      YERL_TRY_SERIAL(b, in.boolean());
      return YerlValue::boolean(b);
    }
    case 2: {
      YERL_TRY_SERIAL(d, in.f64_le());
      return YerlValue::f64(d);
    }
    case 3: {
      YERL_TRY_SERIAL(n, in.svarint());
      return YerlValue::i64(n);
    }
    case 4: {
      YERL_TRY_SERIAL(text, in.utf8_string());
      return YerlValue::string(text);
    }
    case 5: {
      // Checked before the count is read. The outermost list has depth 0, so 512 nested levels
      // pass and the 513th is refused, while a scalar inside the 512th is still read.
      if (depth >= kMaxValueDepth) return vova::err(ValueDecodeError::TooDeep);
      YERL_TRY_SERIAL(count, in.uvarint());
      YerlList items;
      // Every element takes at least its tag byte, so a count above the bytes left cannot be met.
      // Such a count reserves nothing, and the loop below ends with an error, at the latest when
      // the input runs out.
      if (count <= in.remaining())
        items.reserve(std::min<uint64_t>(count, kReserveCapBytes / sizeof(YerlValue)));
      for (uint64_t i = 0; i < count; ++i) {
        VOVA_TRY(item, decode_value_at(in, depth + 1));
        items.push_back(std::move(item));
      }
      return YerlValue::list(std::move(items));
    }
    case 6: {
      if (depth >= kMaxValueDepth) return vova::err(ValueDecodeError::TooDeep);
      YERL_TRY_SERIAL(count, in.uvarint());
      YerlMap entries;
      if (count <= in.remaining()) {
        entries.reserve(std::min<uint64_t>(count, kReserveCapBytes / sizeof(YerlMap::value_type)));
      }
      for (uint64_t i = 0; i < count; ++i) {
        YERL_TRY_SERIAL(key, in.utf8_string());
        VOVA_TRY(value, decode_value_at(in, depth + 1));
        // A repeated key keeps its last value, so the map can end up with fewer entries than the
        // count. The key is copied because the reader hands out a view into the input.
        entries.insert_or_assign(std::string(key), std::move(value));
      }
      return YerlValue::map(std::move(entries));
    }
    case 7: {
      VOVA_TRY(id, decode_container_id_compact(in));
      return YerlValue::container(std::move(id));
    }
    case 8: {
      YERL_TRY_SERIAL(bytes, in.byte_string());
      return YerlValue::binary(Bytes(bytes.begin(), bytes.end()));
    }
    default:
      return vova::err(ValueDecodeError::UnknownVariant);
  }
}

}  // namespace

// The variant goes first because it decides which fields follow. A normal id with peer 5 and
// counter -1 starts with the bytes 1, 5, 1, as zigzag turns -1 into 1, and ends with the kind
// byte.
void encode_container_id_compact(const ContainerID& id, Bytes& out) {
  if (id.is_root()) {
    put_uvarint(out, 0);
    put_byte_string(out, id.name().as_str());
  } else {
    put_uvarint(out, 1);
    put_uvarint(out, id.peer());
    put_svarint32(out, id.counter());
  }
  out.push_back(container_type_to_declaration_code(id.container_type()));
}

vova::Result<ContainerID, ValueDecodeError> decode_container_id_compact(ByteReader& in) {
  YERL_TRY_SERIAL(variant, in.uvarint32());
  if (variant == 0) {
    YERL_TRY_SERIAL(name, in.utf8_string());
    YERL_TRY_SERIAL(kind, in.byte());
    if (kind & 0x80) return vova::err(ValueDecodeError::UnknownVariant);  // no id form holds it
    return ContainerID::new_root(InternalString(name), container_type_from_declaration_code(kind));
  }
  if (variant == 1) {
    YERL_TRY_SERIAL(peer, in.uvarint());
    YERL_TRY_SERIAL(counter, in.svarint32());
    YERL_TRY_SERIAL(kind, in.byte());
    // Tested before the conversion, so container_type_from_declaration_code is given only codes 0
    // to 127.
    if (kind & 0x80) return vova::err(ValueDecodeError::UnknownVariant);
    return ContainerID::new_normal(ID(peer, counter), container_type_from_declaration_code(kind));
  }
  return vova::err(ValueDecodeError::UnknownVariant);
}

// The tags written here must match the cases of decode_value_at. Each dereference relies on its
// case having fixed the kind. Nothing marks the end of a list or map, so the element count has to
// come before the elements.
void encode_value(const YerlValue& value, Bytes& out) {
  switch (value.kind()) {
    case YerlValue::Kind::Null:
      put_uvarint(out, 0);
      break;
    case YerlValue::Kind::Bool:
      put_uvarint(out, 1);
      put_bool(out, *value.as_bool());
      break;
    case YerlValue::Kind::Double:
      put_uvarint(out, 2);
      put_f64_le(out, *value.as_double());
      break;
    case YerlValue::Kind::I64:
      put_uvarint(out, 3);
      put_svarint(out, *value.as_i64());
      break;
    case YerlValue::Kind::String:
      put_uvarint(out, 4);
      put_byte_string(out, std::string_view(value.as_string()->str()));
      break;
    case YerlValue::Kind::List:
      put_uvarint(out, 5);
      put_uvarint(out, value.as_list()->size());
      for (const auto& item : value.as_list()->items()) encode_value(item, out);
      break;
    case YerlValue::Kind::Map:
      put_uvarint(out, 6);
      put_uvarint(out, value.as_map()->size());
      // Entries go out in the order entries() yields them; no sorting is done here.
      for (const auto& [key, item] : value.as_map()->entries()) {
        put_byte_string(out, std::string_view(key));
        encode_value(item, out);
      }
      break;
    case YerlValue::Kind::Container:
      put_uvarint(out, 7);
      encode_container_id_compact(*value.as_container(), out);
      break;
    case YerlValue::Kind::Binary:
      put_uvarint(out, 8);
      put_byte_string(out, ByteSpan(value.as_binary()->bytes()));
      break;
  }
}

// Starts with no list or map open. On failure the reader is not moved back to the start of the
// value, so a caller that wants to retry must remember the position itself.
vova::Result<YerlValue, ValueDecodeError> decode_value(ByteReader& in) { return decode_value_at(in, 0); }

// Kind bytes here must match the cases of decode_op_value. The size is the growth of out, which
// already covers nested values, so the results of the recursive calls are dropped. With an empty
// register, the map {"a": {"b": true}} becomes 8, 1, 0, 8, 1, 1, 1: each map gives kind, count and
// key index, and the last 1 is true.
size_t ValueWriter::write_value_type_and_content(Bytes& out, const YerlValue& value, KeyRegister& keys) {
  const size_t start = out.size();
  switch (value.kind()) {
    case YerlValue::Kind::Null:
      out.push_back(0);
      break;
    case YerlValue::Kind::Bool:
      // The kind byte carries the boolean itself, so no content byte follows.
      out.push_back(*value.as_bool() ? 1 : 2);
      break;
    case YerlValue::Kind::I64:
      out.push_back(3);
      put_sleb128(out, *value.as_i64());
      break;
    case YerlValue::Kind::Double:
      out.push_back(4);
      put_f64_be(out, *value.as_double());
      break;
    case YerlValue::Kind::String:
      out.push_back(5);
      put_byte_string(out, std::string_view(value.as_string()->str()));
      break;
    case YerlValue::Kind::Binary:
      out.push_back(6);
      put_byte_string(out, ByteSpan(value.as_binary()->bytes()));
      break;
    case YerlValue::Kind::List:
      out.push_back(7);
      put_uvarint(out, value.as_list()->size());
      for (const auto& item : value.as_list()->items()) write_value_type_and_content(out, item, keys);
      break;
    case YerlValue::Kind::Map:
      out.push_back(8);
      put_uvarint(out, value.as_map()->size());
      for (const auto& [key, item] : value.as_map()->entries()) {
        // Registering may append the key, so the register is complete only after the last value
        // has been written. A key takes its index before any key nested in its value does.
        put_uvarint(out, keys.register_value(InternalString(key)));
        write_value_type_and_content(out, item, keys);
      }
      break;
    case YerlValue::Kind::Container:
      out.push_back(9);
      out.push_back(container_type_to_wire(value.as_container()->container_type()));
      break;
  }
  return out.size() - start;
}

namespace {

// 268435456 elements are accepted and one more is refused, before a frame is opened for them.
constexpr uint64_t kMaxOpValueCount = uint64_t(1) << 28;

// One open list or map of the op value being read.
struct OpValueFrame {
  bool is_map;
  // Elements still to be read. It drops only once an element is complete, and zero means the frame
  // is ready to close.
  uint64_t remaining;
  // Just one of items and entries is filled, as is_map decides.
  YerlList items;
  YerlMap entries;
  std::string key;     // the key of the map entry being read
  Counter counter;     // the counter containers inside this frame are named with
  bool per_element;    // a top-level list: element i gets counter + i
  uint64_t index = 0;  // elements read so far
};

// Clamps the offset before the signed cast and the sum afterwards, so neither step can overflow. A
// base of 2147483640 with offset 10 gives 2147483647.
Counter saturating_counter(Counter base, uint64_t offset) {
  const int64_t sum =
      static_cast<int64_t>(base) + static_cast<int64_t>(std::min<uint64_t>(offset, INT32_MAX));
  return static_cast<Counter>(std::min<int64_t>(sum, INT32_MAX));
}

}  // namespace

// Each pass of the loop closes a full frame, opens a new one or stores a scalar. With counter 10,
// a top-level list holding a container and then a list of two containers names them 10, 11 and 11,
// because only the outermost list advances the counter. Inside a top-level map they would all be
// named 10.
vova::Result<YerlValue, YerlError> decode_op_value(ByteReader& in, std::span<const InternalString> keys,
                                                   PeerID peer, Counter counter) {
  auto corrupt = [] { return vova::err(YerlError::DecodeDataCorruptionError{}); };
  std::vector<OpValueFrame> stack;
  std::optional<YerlValue> done;

  while (!done) {
    // The counter that a value read now is named with, and whether a map entry awaits its key.
    Counter here = counter;
    if (!stack.empty()) {
      OpValueFrame& top = stack.back();
      // Looked at before any byte is read, so an empty list or map closes on the pass after it was
      // opened without consuming input.
      if (top.remaining == 0) {
        // The contents are moved out before the pop, which destroys the frame that top refers to.
        YerlValue finished =
            top.is_map ? YerlValue::map(std::move(top.entries)) : YerlValue::list(std::move(top.items));
        stack.pop_back();
        if (stack.empty()) {
          done = std::move(finished);
          break;
        }
        OpValueFrame& parent = stack.back();
        if (parent.is_map) {
          // The parent's key was read before this child was opened and has waited in the parent's
          // own frame. A repeated key takes the later value.
          parent.entries.insert_or_assign(std::move(parent.key), std::move(finished));
        } else {
          parent.items.push_back(std::move(finished));
        }
        // Counted only now that the child is complete, so index still named the child's own
        // position while its contents were being read.
        --parent.remaining;
        ++parent.index;
        continue;
      }
      if (top.is_map) {
        auto index = in.uvarint();
        // With an empty key list, every map entry fails here, while an empty map still decodes.
        if (!index.ok() || *index >= keys.size()) return corrupt();
        top.key = std::string(keys[static_cast<size_t>(*index)].as_str());
      }
      here = top.per_element ? saturating_counter(top.counter, top.index) : top.counter;
    }

    auto kind = in.byte();
    if (!kind.ok()) return corrupt();
    std::optional<YerlValue> scalar;
    // The byte is compared whole, with no mask, so anything above 9 is corrupt.
    switch (*kind) {
      case 0:
        scalar = YerlValue::null();
        break;
      case 1:
        scalar = YerlValue::boolean(true);
        break;
      case 2:
        scalar = YerlValue::boolean(false);
        break;
      case 3: {
        auto n = in.sleb128();
        if (!n.ok()) return corrupt();
        scalar = YerlValue::i64(*n);
        break;
      }
      case 4: {
        auto d = in.f64_be();
        if (!d.ok()) return corrupt();
        scalar = YerlValue::f64(*d);
        break;
      }
      case 5: {
        auto text = in.utf8_string();
        if (!text.ok()) return corrupt();
        scalar = YerlValue::string(*text);
        break;
      }
      case 6: {
        auto bytes = in.byte_string();
        if (!bytes.ok()) return corrupt();
        scalar = YerlValue::binary(Bytes(bytes->begin(), bytes->end()));
        break;
      }
      case 7:
      case 8: {
        auto count = in.uvarint();
        if (!count.ok() || *count > kMaxOpValueCount) return corrupt();
        // The stack holds the lists and maps already open, so this allows 512 levels, the same
        // limit as the state form.
        if (stack.size() >= kMaxValueDepth) return corrupt();
        // The frame keeps the counter of its own position, which its contents inherit. Counting
        // per element is switched on only for a list opened while the stack is empty.
        OpValueFrame frame{*kind == 8, *count, {}, {}, {}, here, stack.empty() && *kind == 7};
        // An element needs at least one byte, so the bytes left bound how many can really follow.
        // A count of 1000000 with 20 bytes left reserves 20 slots, and the loop then fails when
        // the input runs out.
        const uint64_t room = std::min<uint64_t>(*count, in.remaining());
        if (frame.is_map) {
          frame.entries.reserve(static_cast<size_t>(std::min<uint64_t>(room, 65536)));
        } else {
          frame.items.reserve(static_cast<size_t>(std::min<uint64_t>(room, 65536)));
        }
        // Growing the stack can move its frames, so no reference to one may be kept across this
        // push; the next pass fetches the top again.
        stack.push_back(std::move(frame));
        continue;
      }
      case 9: {
        auto code = in.byte();
        // A container id's stored form keeps seven bits of its kind.
        if (!code.ok() || (*code & 0x80)) return corrupt();
        // The bytes give only the type. The peer comes from the caller and the counter from the
        // position worked out above.
        scalar =
            YerlValue::container(ContainerID::new_normal(ID(peer, here), container_type_from_wire(*code)));
        break;
      }
      default:
        return corrupt();
    }
    // With no frame open the scalar is the whole value, and the bytes after it stay unread.
    if (stack.empty()) {
      done = std::move(scalar);
    } else {
      OpValueFrame& top = stack.back();
      if (top.is_map) {
        top.entries.insert_or_assign(std::move(top.key), std::move(*scalar));
      } else {
        top.items.push_back(std::move(*scalar));
      }
      --top.remaining;
      ++top.index;
    }
  }
  return std::move(*done);
}

}  // namespace yerl
