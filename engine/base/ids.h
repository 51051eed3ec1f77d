// The engine's identifiers: op ids and their ranges, Lamport-stamped ids, tree node ids, container
// kinds and container ids, with their text and binary forms.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/internal_string.h"

namespace yerl {

class YerlError;

using PeerID = uint64_t;
using Counter = int32_t;
using Lamport = uint32_t;

// No document may use this as its own peer.
inline constexpr PeerID kPeerIdMax = UINT64_MAX;

// An operation: the peer that made it and that peer's op counter.
struct ID {
  PeerID peer = 0;
  Counter counter = 0;

  constexpr ID() = default;
  constexpr ID(PeerID p, Counter c) : peer(p), counter(c) {}

  // The 12-byte store key: peer then counter, both big-endian, so one peer's keys sort by counter.
  std::vector<uint8_t> to_bytes() const;
  // Requires exactly 12 bytes written by to_bytes; any other length is a broken invariant.
  static ID from_bytes(const uint8_t* data, size_t size);

  ID inc(Counter offset) const { return ID(peer, counter + offset); }

  friend constexpr bool operator==(const ID&, const ID&) = default;
  friend constexpr auto operator<=>(const ID&, const ID&) = default;
};

// A half-open counter range that may run backwards: start < end covers start..end-1 upward,
// start > end covers start down to end+1.
struct CounterSpan {
  Counter start = 0;
  Counter end = 0;

  constexpr CounterSpan() = default;
  constexpr CounterSpan(Counter s, Counter e) : start(s), end(e) {}

  bool is_reversed() const { return start > end; }
  // Number of counters covered.
  uint32_t content_len() const {
    return start < end ? static_cast<uint32_t>(int64_t{end} - start)
                       : static_cast<uint32_t>(int64_t{start} - end);
  }
  // Lowest covered counter and one past the highest.
  Counter min() const { return start < end ? start : end + 1; }
  Counter norm_end() const { return start < end ? end : start + 1; }
  bool contains(Counter c) const { return start < end ? (start <= c && c < end) : (end < c && c <= start); }

  // Requires from <= to <= content_len(); counts from the start in the span's own direction.
  CounterSpan slice(uint32_t from, uint32_t to) const;
  // Moves the start, never past the end.
  void set_start(Counter new_start);

  friend constexpr bool operator==(const CounterSpan&, const CounterSpan&) = default;
};

// A run of one peer's operations.
struct IdSpan {
  PeerID peer = 0;
  CounterSpan counter;

  constexpr IdSpan() = default;
  constexpr IdSpan(PeerID p, Counter start, Counter end) : peer(p), counter(start, end) {}
  constexpr IdSpan(PeerID p, CounterSpan c) : peer(p), counter(c) {}

  uint32_t content_len() const { return counter.content_len(); }
  ID id_start() const { return ID(peer, counter.start); }
  bool contains(ID id) const { return id.peer == peer && counter.contains(id.counter); }

  // When both spans have this peer and overlap, the overlap as offsets from the low end of `other`.
  std::optional<std::pair<uint32_t, uint32_t>> get_slice_range_on(const IdSpan& other) const;
  // Whether `other` continues this run (a span of length 1 takes the direction it is merged with).
  bool is_mergable(const IdSpan& other) const;
  // Requires is_mergable(other).
  void merge(const IdSpan& other);

  friend constexpr bool operator==(const IdSpan&, const IdSpan&) = default;
};

struct CompactIdLp;

// A Lamport-stamped peer id, ordered by lamport first, then peer.
struct IdLp {
  PeerID peer = 0;
  Lamport lamport = 0;

  constexpr IdLp() = default;
  constexpr IdLp(PeerID p, Lamport l) : peer(p), lamport(l) {}

  // The id that names nothing: peer all ones, lamport 0.
  static constexpr IdLp none() { return IdLp(kPeerIdMax, 0); }
  bool is_none() const { return *this == none(); }

  // Requires lamport != 4294967295.
  CompactIdLp compact() const;
  // Nothing for lamport 4294967295, which the compact form cannot hold.
  std::optional<CompactIdLp> try_compact() const;

  friend constexpr bool operator==(const IdLp&, const IdLp&) = default;
  friend constexpr std::strong_ordering operator<=>(const IdLp& a, const IdLp& b) {
    if (auto c = a.lamport <=> b.lamport; c != 0) return c;
    return a.peer <=> b.peer;
  }
};

// IdLp with the lamport stored complemented, so the value 4294967295 is free to mean "absent".
struct CompactIdLp {
  PeerID peer = 0;
  uint32_t lamport_bits = 0;

  IdLp to_id_lp() const { return IdLp(peer, ~lamport_bits); }
  friend constexpr bool operator==(const CompactIdLp&, const CompactIdLp&) = default;
};

// ID with the counter stored XOR 0x7FFFFFFF, so the counter 2147483647 is free to mean "absent".
struct CompactId {
  PeerID peer = 0;
  uint32_t counter_bits = 0;

  // Nothing when the counter is 2147483647.
  static std::optional<CompactId> from_id(ID id);
  // The same peer's id `offset` counters on; the sum must stay below 2147483647.
  CompactId inc(int32_t offset) const;
  ID to_id() const { return ID(peer, static_cast<Counter>(counter_bits ^ 0x7FFFFFFFu)); }
  friend constexpr bool operator==(const CompactId&, const CompactId&) = default;
};

// An op's full stamp: peer, counter and lamport.
struct IdFull {
  PeerID peer = 0;
  Counter counter = 0;
  Lamport lamport = 0;

  constexpr IdFull() = default;
  constexpr IdFull(PeerID p, Counter c, Lamport l) : peer(p), counter(c), lamport(l) {}
  ID id() const { return ID(peer, counter); }
  IdLp idlp() const { return IdLp(peer, lamport); }
  friend constexpr bool operator==(const IdFull&, const IdFull&) = default;
};

// A tree node: the id of the op that created it. Ordered by peer, then counter.
struct TreeID {
  PeerID peer = 0;
  Counter counter = 0;

  constexpr TreeID() = default;
  constexpr TreeID(PeerID p, Counter c) : peer(p), counter(c) {}
  ID id() const { return ID(peer, counter); }

  friend constexpr bool operator==(const TreeID&, const TreeID&) = default;
  friend constexpr auto operator<=>(const TreeID&, const TreeID&) = default;
};

// The kind of a container. Unknown keeps the wire code of a kind from a newer peer so that it
// survives a round trip. Several numberings of the kinds exist; each has its own function below.
class ContainerType {
 public:
  // Declaration order.
  enum class Kind : uint8_t { Text, Map, List, MovableList, Tree, Counter, Unknown };

  constexpr ContainerType(Kind kind) : kind_(kind) {}  // NOLINT: kinds convert freely.
  static constexpr ContainerType unknown(uint8_t code) { return ContainerType(Kind::Unknown, code); }

  static const ContainerType Text;
  static const ContainerType Map;
  static const ContainerType List;
  static const ContainerType MovableList;
  static const ContainerType Tree;
  static const ContainerType Counter;

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_unknown() const { return kind_ == Kind::Unknown; }
  // The carried code of an Unknown kind; 0 for the known ones.
  constexpr uint8_t unknown_code() const { return code_; }

  friend constexpr bool operator==(const ContainerType&, const ContainerType&) = default;

 private:
  constexpr ContainerType(Kind kind, uint8_t code) : kind_(kind), code_(code) {}
  Kind kind_;
  uint8_t code_ = 0;  // only for Unknown
};

inline constexpr ContainerType ContainerType::Text{ContainerType::Kind::Text};
inline constexpr ContainerType ContainerType::Map{ContainerType::Kind::Map};
inline constexpr ContainerType ContainerType::List{ContainerType::Kind::List};
inline constexpr ContainerType ContainerType::MovableList{ContainerType::Kind::MovableList};
inline constexpr ContainerType ContainerType::Tree{ContainerType::Kind::Tree};
inline constexpr ContainerType ContainerType::Counter{ContainerType::Kind::Counter};

// Wire code, the byte of every binary form: Map 0, List 1, Text 2, Tree 3, MovableList 4,
// Counter 5, Unknown its own code. Decoding maps 0..5 back and any other code to Unknown.
uint8_t container_type_to_wire(ContainerType t);
ContainerType container_type_from_wire(uint8_t code);

// Declaration-order code of the compact container id form: Text 0, Map 1, List 2,
// MovableList 3, Tree 4, Counter 5, Unknown its own code; other codes decode to Unknown.
uint8_t container_type_to_declaration_code(ContainerType t);
ContainerType container_type_from_declaration_code(uint8_t code);

// A container: either a root that exists in every document under a fixed name, or a normal
// container created by the op (peer, counter).
class ContainerID {
 public:
  static ContainerID new_root(InternalString name, ContainerType type) {
    return ContainerID(true, std::move(name), 0, 0, type);
  }
  static ContainerID new_normal(ID id, ContainerType type) {
    return ContainerID(false, InternalString(), id.peer, id.counter, type);
  }

  bool is_root() const { return is_root_; }
  bool is_normal() const { return !is_root_; }
  ContainerType container_type() const { return type_; }
  ContainerID(const ContainerID& o) noexcept : counter_(o.counter_), type_(o.type_), is_root_(o.is_root_) {
    if (is_root_) {
      new (&name_) InternalString(o.name_);
    } else {
      peer_ = o.peer_;
    }
  }
  ContainerID(ContainerID&& o) noexcept : counter_(o.counter_), type_(o.type_), is_root_(o.is_root_) {
    if (is_root_) {
      new (&name_) InternalString(std::move(o.name_));
    } else {
      peer_ = o.peer_;
    }
  }
  ContainerID& operator=(const ContainerID& o) noexcept {
    if (this != &o) assign(o);
    return *this;
  }
  ContainerID& operator=(ContainerID&& o) noexcept {
    if (this != &o) assign(std::move(o));
    return *this;
  }
  ~ContainerID() {
    if (is_root_) name_.~InternalString();
  }

  // Root only; empty for a normal id.
  const InternalString& name() const { return is_root_ ? name_ : empty_name(); }
  // Normal only; 0 for a root.
  PeerID peer() const { return is_root_ ? 0 : peer_; }
  Counter counter() const { return counter_; }
  ID id() const { return ID(peer(), counter_); }

  // Normal: wire code, then peer (8 bytes) and counter (4 bytes), little-endian.
  // Root: 0x80 | wire code, LEB128 name length, the name's bytes. Never fails.
  std::vector<uint8_t> to_bytes() const;
  // The inverse; any malformed input gives DecodeError "Decode container id failed".
  static vova::Result<ContainerID, YerlError> try_from_bytes(const uint8_t* data, size_t size);
  // For bytes this engine wrote; malformed input is a broken invariant.
  static ContainerID from_bytes(const uint8_t* data, size_t size);

  // Mergeable children (defined in engine/base/mergeable.cc): a child of a map whose id every
  // peer computes alike from the parent map, the key and the child's type, so that children
  // created concurrently under one key merge. The id is a root whose name is the reserved prefix
  // followed by an escaped path. The parent must be a map.
  static ContainerID new_mergeable(const ContainerID& parent, std::string_view key, ContainerType type);
  // Whether this is a root whose name is a well-formed mergeable child name.
  bool is_mergeable() const;
  // The parent map and the key a mergeable child name encodes; nothing for any other id.
  std::optional<std::pair<ContainerID, std::string>> parse_mergeable() const;

  friend bool operator==(const ContainerID& a, const ContainerID& b) {
    if (a.is_root_ != b.is_root_ || !(a.type_ == b.type_)) return false;
    return a.is_root_ ? a.name_ == b.name_ : (a.peer_ == b.peer_ && a.counter_ == b.counter_);
  }

 private:
  ContainerID(bool root, InternalString name, PeerID peer, Counter counter, ContainerType type)
      : counter_(counter), type_(type), is_root_(root) {
    if (root) {
      new (&name_) InternalString(std::move(name));
    } else {
      peer_ = peer;
    }
  }
  template <class Other>
  void assign(Other&& o) {
    if (is_root_ && o.is_root_) {
      name_ = std::forward<Other>(o).name_;
    } else {
      if (is_root_) name_.~InternalString();
      if (o.is_root_) {
        new (&name_) InternalString(std::forward<Other>(o).name_);
      } else {
        peer_ = o.peer_;
      }
    }
    counter_ = o.counter_;
    type_ = o.type_;
    is_root_ = o.is_root_;
  }
  static const InternalString& empty_name();

  // A document holds many ids (in values, parents and indexes): a root's name and a normal id's
  // peer share their bytes, so an id takes 16 bytes.
  union {
    InternalString name_;  // root
    PeerID peer_;          // normal
  };
  Counter counter_;  // normal only
  ContainerType type_;
  bool is_root_;
};
static_assert(sizeof(ContainerID) == 16);

// A registered container's 32-bit handle: the wire code in bits 27-31 (bit 31 set means Unknown
// with its code in bits 27-30) and the arena index in bits 0-26.
class ContainerIdx {
 public:
  static constexpr uint32_t kIndexMask = (1u << 27) - 1;

  constexpr ContainerIdx() = default;
  // Requires index <= kIndexMask.
  static ContainerIdx from_index_and_type(uint32_t index, ContainerType type);
  static constexpr ContainerIdx from_raw(uint32_t raw) { return ContainerIdx(raw); }

  uint32_t to_index() const { return raw_ & kIndexMask; }
  ContainerType get_type() const;
  constexpr uint32_t raw() const { return raw_; }

  friend constexpr bool operator==(const ContainerIdx&, const ContainerIdx&) = default;
  friend constexpr auto operator<=>(const ContainerIdx&, const ContainerIdx&) = default;

 private:
  constexpr explicit ContainerIdx(uint32_t raw) : raw_(raw) {}
  uint32_t raw_ = 0;
};

// The 5-byte prefix (U+1F91D, ':') reserved for mergeable child containers' root names.
inline constexpr std::string_view kMergeablePrefix = "\xF0\x9F\xA4\x9D:";

// Whether a name may name a root container: not empty, not starting with the reserved prefix,
// and holding no '/' or NUL.
bool check_root_container_name(std::string_view name);

// Display texts.
std::string to_string(const ID& id);           // "{counter}@{peer}"
std::string to_string(const IdLp& id);         // "L{lamport}@{peer}"
std::string to_string(const TreeID& id);       // "{counter}@{peer}"
std::string to_string(ContainerType t);        // "Text", ..., "Unknown(9)"
std::string to_string(const ContainerID& id);  // "cid:5@12:Map", "cid:root-name:Text"
// Debug texts.
std::string debug_string(const ID& id);             // as display
std::string debug_string(const CounterSpan& span);  // "{start}~{end}"
std::string debug_string(const IdLp& id);           // as display
std::string debug_string(const TreeID& id);         // "TreeID { peer: 1, counter: 2 }"
std::string debug_string(ContainerType t);          // "Text", ..., "Unknown(9)"
std::string debug_string(const ContainerID& id);    // "Normal(Map 5@12)", "Root(\"name\" Map)"
std::string debug_string(ContainerIdx idx);         // "ContainerIdx(Map 3)"

}  // namespace yerl

template <>
struct std::hash<yerl::ID> {
  size_t operator()(const yerl::ID& id) const noexcept;
};
template <>
struct std::hash<yerl::IdLp> {
  size_t operator()(const yerl::IdLp& id) const noexcept;
};
template <>
struct std::hash<yerl::TreeID> {
  size_t operator()(const yerl::TreeID& id) const noexcept;
};
template <>
struct std::hash<yerl::ContainerType> {
  size_t operator()(const yerl::ContainerType& t) const noexcept;
};
template <>
struct std::hash<yerl::ContainerID> {
  size_t operator()(const yerl::ContainerID& id) const noexcept;
};
template <>
struct std::hash<yerl::ContainerIdx> {
  size_t operator()(const yerl::ContainerIdx& idx) const noexcept { return std::hash<uint32_t>{}(idx.raw()); }
};
