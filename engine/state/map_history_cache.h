// MapHistoryCache: every write of a map key that the op log has seen, so that the value a key had
// at any version is found without replaying changes. Values stay with their ops in the change
// store; only writes taken from a trimmed history's start state, whose ops are gone, hold theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/base/version.h"

namespace yerl {

struct RichOp;

// Where a recorded write's value is found.
class HistoryValue {
 public:
  // With the op: read back from the change store by the entry's peer and this counter.
  static HistoryValue in_change_store(Counter counter) { return HistoryValue(counter); }
  // Held here; none for a deleted key. Such a write counts as part of every version.
  static HistoryValue owned(std::optional<YerlValue> value) { return HistoryValue(std::move(value)); }

  bool is_owned() const { return v_.index() == 1; }
  // Requires !is_owned().
  Counter counter() const { return std::get<0>(v_); }
  // Requires is_owned().
  const std::optional<YerlValue>& value() const { return std::get<1>(v_); }

 private:
  explicit HistoryValue(Counter c) : v_(c) {}
  explicit HistoryValue(std::optional<YerlValue> v) : v_(std::move(v)) {}
  std::variant<Counter, std::optional<YerlValue>> v_;
};

// One recorded write. Entries are ordered by container, key, lamport and peer; the value takes no
// part in the order.
struct MapHistoryEntry {
  HistoryValue value;
  PeerID peer = 0;
  ContainerIdx container;
  uint32_t key = 0;  // index into the cache's key table
  Lamport lamport = 0;

  IdLp idlp() const { return IdLp(peer, lamport); }
};

class MapHistoryCache {
 public:
  // Records a map set op seen inside its span: lamport and counter of its first atom in the span.
  // Any other content is a broken invariant. A write already recorded is kept as it was.
  void insert(const RichOp& op);
  // Records a write of a trimmed history's start state, holding its value.
  void insert_owned(ContainerIdx container, const InternalString& key, std::optional<YerlValue> value,
                    PeerID peer, Lamport lamport);

  // The winning write of `key` in `container` at version `vv`: of the writes `vv` includes (and
  // the owned ones), the one with the greatest (lamport, peer). None when there is none.
  const MapHistoryEntry* find_at(ContainerIdx container, std::string_view key, const VersionVector& vv) const;

  size_t size() const { return entries_.size(); }
  // The key behind an entry's key index. Requires an index the cache handed out.
  const InternalString& key(uint32_t index) const { return keys_[index]; }

 private:
  struct Less {
    bool operator()(const MapHistoryEntry& a, const MapHistoryEntry& b) const;
  };
  uint32_t register_key(const InternalString& key);

  std::vector<InternalString> keys_;                        // in first-use order
  std::unordered_map<InternalString, uint32_t> key_index_;  // key to its place in keys_
  std::set<MapHistoryEntry, Less> entries_;
};

}  // namespace yerl
