// The two byte forms of a YerlValue. They differ in tags, integer forms, double byte order and how
// map keys and container ids are written, so each has its own writer and reader:
//
//   State snapshot form (encode_value / decode_value): a tag varint per value (Binary is tag 8),
//   zigzag integers, little-endian doubles, map keys as text, container ids written out.
//
//   Change-block form (ValueWriter / decode_op_value): a kind byte per value (Binary is kind 6),
//   signed LEB128 integers, big-endian doubles, map keys as indices into the block's key register,
//   and for a container only its kind: its id is the id of the op that carries the value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/codec/varint.h"

namespace yerl {

class YerlError;

// Lists and maps nested deeper than this are refused by both readers: values that deep could not
// be compared, hashed or freed without exhausting the stack.
inline constexpr size_t kMaxValueDepth = 512;

// ---------------------------------------------------------------------------------------------
// State snapshot form.

enum class ValueDecodeError : uint8_t {
  UnexpectedEnd,
  BadVarint,
  BadBool,
  BadUtf8,
  UnknownVariant,  // a value tag above 8 or a container-id variant above 1
  TooDeep,         // nesting beyond kMaxValueDepth
};
std::string to_string(ValueDecodeError e);

// Appends the value. Never fails.
void encode_value(const YerlValue& value, Bytes& out);
// Reads one value and advances past it; bytes after it are left for the caller.
vova::Result<YerlValue, ValueDecodeError> decode_value(ByteReader& in);

// The compact container id form: variant varint (0 root, 1 normal); a root's name as a byte
// string; a normal id's peer varint and zigzag counter; then the declaration-order kind byte.
void encode_container_id_compact(const ContainerID& id, Bytes& out);
vova::Result<ContainerID, ValueDecodeError> decode_container_id_compact(ByteReader& in);

// ---------------------------------------------------------------------------------------------
// Index registers of an encoder: each distinct item once, in order of first use.

template <class T, class Hash = std::hash<T>>
class ValueRegister {
 public:
  // The item's index, appending it when new.
  size_t register_value(const T& item) {
    // A block names a few peers and keys: a look along them beats a hash table built for each.
    if (items_.size() <= kScanned) {
      for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == item) return i;
      }
      items_.push_back(item);
      if (items_.size() > kScanned) {
        for (size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i], i);
      }
      return items_.size() - 1;
    }
    auto [it, inserted] = index_.try_emplace(item, items_.size());
    if (inserted) items_.push_back(item);
    return it->second;
  }
  const std::vector<T>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  std::vector<T> take() && {
    index_.clear();
    return std::move(items_);
  }

 private:
  static constexpr size_t kScanned = 8;  // items looked for one by one; the index holds larger sets

  std::vector<T> items_;
  std::unordered_map<T, size_t, Hash> index_;
};

using KeyRegister = ValueRegister<InternalString>;
using PeerRegister = ValueRegister<PeerID>;

// ---------------------------------------------------------------------------------------------
// Change-block form.

class ValueWriter {
 public:
  // Appends the kind byte and content; map keys are registered in `keys` and written as indices.
  // Returns the number of bytes appended. Never fails.
  static size_t write_value_type_and_content(Bytes& out, const YerlValue& value, KeyRegister& keys);
};

// Reads one value of the change-block form. Container values name the normal container
// (peer, counter); elements of a top-level list get counter + i so that the containers one list
// insertion creates get consecutive ids. Map key indices refer to `keys`. Any malformed input
// gives DecodeDataCorruptionError. Nested values are read with an explicit stack.
vova::Result<YerlValue, YerlError> decode_op_value(ByteReader& in, std::span<const InternalString> keys,
                                                   PeerID peer, Counter counter);

// Kinds of an op's payload in a change block's value stream. A kind byte is read masked with
// 0x7F; codes 17..127 are kinds of newer peers whose payload is an opaque byte string.
enum class ValueKind : uint8_t {
  Null = 0,
  True = 1,
  False = 2,
  Int64 = 3,
  Double = 4,
  Str = 5,
  Bytes = 6,
  ContainerIndex = 7,
  MapDelete = 8,
  ListDelete = 9,
  Int32 = 10,
  Value = 11,
  StyleStart = 12,
  TreeMoveIndexed = 13,
  MoveElement = 14,
  SetElement = 15,
  TreeMove = 16,
};

struct ValueKindCode {
  uint8_t code;  // 0..127
  bool is_future() const { return code > 16; }
  ValueKind kind() const { return static_cast<ValueKind>(code); }  // requires !is_future()
};
inline ValueKindCode read_value_kind(uint8_t byte) {
  return ValueKindCode{static_cast<uint8_t>(byte & 0x7F)};
}

}  // namespace yerl
