// ContainerWrapper: one container of the container store, held as its stored entry only, as the
// entry with its value decoded, or as its decoded state. The entry's small header (kind, depth,
// parent) is read at once, the value part when a value is asked for, the state part only when the
// state itself is needed.
//
// Stored entry: header (type byte in wire order, LEB128 depth, parent flag, parent id in the
// compact form), then the kind's value part, then its state part.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/ds/span_tree.h"
#include "engine/kv/bytes.h"
#include "engine/state/container_state.h"

namespace yerl {

class SharedArena;

class ContainerWrapper {
 public:
  struct Header {
    ContainerType kind = ContainerType::Map;
    uint64_t depth = 0;
    std::optional<ContainerID> parent;
    size_t len = 0;  // bytes the header takes
  };

  // Parses the header; any failure is DecodeError "Decode container state failed".
  static vova::Result<Header, YerlError> parse_header(ByteSpan bytes);
  // A lazy wrapper over a stored entry: only the header is read. Flushed.
  static vova::Result<ContainerWrapper, YerlError> try_new_from_bytes(SharedBytes bytes);
  // A wrapper around a freshly built state, its parent and depth taken from the arena. The depth
  // must be known. Not flushed.
  static ContainerWrapper new_decoded(ContainerState state, const SharedArena& arena);

  // A wrapper that stands for no container: what an empty slot of the store holds.
  static ContainerWrapper vacant() {
    ContainerWrapper w;
    w.vacant_ = true;
    return w;
  }
  bool is_vacant() const { return vacant_; }
  ContainerType kind() const { return kind_; }
  uint64_t depth() const { return depth_; }
  std::optional<ContainerID> parent() const {
    return has_parent_ ? std::optional<ContainerID>(parent_) : std::nullopt;
  }
  bool is_decoded() const { return state_.has_value(); }
  // Lazy with its value decoded: what the store's cache may drop.
  bool is_lazy_with_value() const {
    return !state_ && stored_ && !std::holds_alternative<std::monostate>(stored_->value);
  }
  ContainerState* decoded_state() { return state_ ? &*state_ : nullptr; }
  const ContainerState* decoded_state() const { return state_ ? &*state_ : nullptr; }

  bool flushed = false;        // the stored entry equals what this wrapper encodes
  bool queued = false;         // the store's cache holds its index
  bool recently_used = false;  // second chance in the store's cache

  // Decodes the value part once, unless the state is decoded. Trees decode their state here.
  vova::Result<void, YerlError> decode_value(ContainerIdx idx);
  // Decodes the state part; the wrapper stays lazy when it fails.
  vova::Result<void, YerlError> decode_state(ContainerIdx idx);
  // The container's value, decoding the value part when needed.
  vova::Result<YerlValue, YerlError> get_value(ContainerIdx idx);
  // The same without changing the wrapper.
  vova::Result<YerlValue, YerlError> get_value_readonly(ContainerIdx idx) const;
  // The present entries of a map container, in key byte order; empty for other cached forms.
  vova::Result<std::vector<std::pair<InternalString, YerlValue>>, YerlError> map_entries(ContainerIdx idx);
  // One key of a map container.
  vova::Result<std::optional<YerlValue>, YerlError> map_get(ContainerIdx idx, std::string_view key);
  // Reads answered from the value part, or from the decoded state, that leave what the wrapper
  // encodes as it is. An entry that does not decode is an error, never an empty answer.
  // The elements of a list or movable list; 0 for other kinds.
  vova::Result<size_t, YerlError> list_len(ContainerIdx idx);
  vova::Result<std::optional<YerlValue>, YerlError> list_get(ContainerIdx idx, size_t index);
  // A text's length in UTF-8 bytes, UTF-16 code units or Unicode scalar values (the unit must be
  // one of these); none for other kinds.
  vova::Result<std::optional<uint64_t>, YerlError> text_len(ContainerIdx idx, PosType unit);
  // The stored entry. A lazy wrapper must be flushed and gives its stored bytes.
  vova::Result<SharedBytes, YerlError> encode() const;

 private:
  struct MapValueForm {
    std::map<std::string, YerlValue, std::less<>> entries;
    std::optional<YerlValue> built;  // the whole map value, built on first use
  };
  using CachedValue = std::variant<std::monostate, YerlValue, MapValueForm>;

  ContainerWrapper() = default;
  static YerlValue value_of(const CachedValue& cached, MapValueForm* build_into);
  // Drops the stored entry and what was read of it once the state is decoded.
  void release_stored();

  // What a lazy wrapper read of its stored entry. Most containers of a big document are decoded and
  // hold none of it, so it is held apart.
  struct Stored {
    std::optional<size_t> value_offset;
    std::optional<size_t> state_offset;
    CachedValue value;
    struct TextLens {
      uint64_t unicode = 0;
      uint64_t utf16 = 0;
    };
    std::optional<TextLens> text_lens;  // with a cached text value
    std::optional<SharedBytes> bytes;
  };
  Stored& stored();                   // made on first use
  const CachedValue& cached() const;  // monostate while nothing is stored

  ContainerType kind_ = ContainerType::Map;  // beside the flags above, in no padding of its own
  bool has_parent_ = false;                  // and so are this flag of parent_
  bool vacant_ = false;                      // and this one
  ContainerID parent_ = ContainerID::new_normal(ID(0, 0), ContainerType::Map);
  uint64_t depth_ = 0;
  // The decoded state or a vacant one, in the room of the state alone.
  class DecodedState {
   public:
    explicit operator bool() const { return !s_.is_vacant(); }
    bool has_value() const { return !s_.is_vacant(); }
    ContainerState& operator*() { return s_; }
    const ContainerState& operator*() const { return s_; }
    ContainerState* operator->() { return &s_; }
    const ContainerState* operator->() const { return &s_; }
    DecodedState& operator=(ContainerState&& s) {
      s_ = std::move(s);
      return *this;
    }

   private:
    ContainerState s_ = ContainerState::vacant();
  };
  DecodedState state_;  // decoded; then the stored record is released
  std::unique_ptr<Stored> stored_;
};

// The map value part: count, then (key, value) pairs; later duplicates win.
vova::Result<std::map<std::string, YerlValue, std::less<>>, YerlError> decode_map_value(ByteReader& in);
// Builds a map state from its value part and state part.
vova::Result<MapState, YerlError> decode_map_state(ContainerIdx idx,
                                                   const std::map<std::string, YerlValue, std::less<>>& value,
                                                   ByteSpan state_part);
// Appends the value part and the state part of a map state.
void encode_map_state(const MapState& state, Bytes& out);

}  // namespace yerl
