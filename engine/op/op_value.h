// OpValue: the payload of one op as the change-block value stream carries it, before it becomes op
// content. Map keys inside nested values are already resolved to text; peers and tree positions are
// still indexes into the block's tables, which op-content decoding resolves.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/codec/value_codec.h"

namespace yerl {

struct OpValue {
  struct Null {
    friend bool operator==(const Null&, const Null&) = default;
  };
  struct Bool {
    bool value;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  struct I64 {
    int64_t value;
    friend bool operator==(const I64&, const I64&) = default;
  };
  struct F64 {
    double value;
    friend bool operator==(const F64&, const F64&) = default;
  };
  struct Str {
    std::string text;
    friend bool operator==(const Str&, const Str&) = default;
  };
  struct Binary {
    std::vector<uint8_t> bytes;
    friend bool operator==(const Binary&, const Binary&) = default;
  };
  struct ContainerIndex {
    uint64_t index;
    friend bool operator==(const ContainerIndex&, const ContainerIndex&) = default;
  };
  struct DeleteOnce {
    friend bool operator==(const DeleteOnce&, const DeleteOnce&) = default;
  };
  struct DeleteSeq {
    friend bool operator==(const DeleteSeq&, const DeleteSeq&) = default;
  };
  struct I32 {
    int32_t value;
    friend bool operator==(const I32&, const I32&) = default;
  };
  struct Value {
    YerlValue value;
    friend bool operator==(const Value&, const Value&) = default;
  };
  struct StyleStart {
    uint8_t info;
    uint64_t len;
    InternalString key;
    YerlValue value;
    friend bool operator==(const StyleStart&, const StyleStart&) = default;
  };
  struct TreeMoveIndexed {
    uint64_t target_idx;
    bool parent_is_none;
    uint64_t position;
    uint64_t parent_idx;  // unused when parent_is_none
    friend bool operator==(const TreeMoveIndexed&, const TreeMoveIndexed&) = default;
  };
  struct ListMove {
    uint64_t from;
    uint64_t peer_idx;
    uint64_t lamport;
    friend bool operator==(const ListMove&, const ListMove&) = default;
  };
  struct ListSet {
    uint64_t peer_idx;
    uint64_t lamport;
    YerlValue value;
    friend bool operator==(const ListSet&, const ListSet&) = default;
  };
  struct TreeMove {
    uint64_t subject_peer_idx;
    int32_t subject_counter;
    uint64_t position_idx;
    bool parent_is_none;
    uint64_t parent_peer_idx;  // unused when parent_is_none
    int32_t parent_counter;
    friend bool operator==(const TreeMove&, const TreeMove&) = default;
  };
  // A kind this engine does not know, kept as opaque bytes.
  struct Future {
    uint8_t kind;  // 17..127
    std::vector<uint8_t> bytes;
    friend bool operator==(const Future&, const Future&) = default;
  };

  using Variant = std::variant<Null, Bool, I64, F64, Str, Binary, ContainerIndex, DeleteOnce, DeleteSeq, I32,
                               Value, StyleStart, TreeMoveIndexed, ListMove, ListSet, TreeMove, Future>;
  Variant v;

  // The kind code; future kinds without their top bit.
  uint8_t kind() const;
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <class T>
  const T& get() const {
    return std::get<T>(v);
  }

  friend bool operator==(const OpValue&, const OpValue&) = default;
};

}  // namespace yerl
