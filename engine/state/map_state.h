// MapState: the state of a map container, a last-writer-wins register per key. Entries are kept
// in key order; a deletion leaves its entry as a tombstone so that later concurrent writes can be
// compared with it. Maps of up to sixteen keys, as most records are, live in a sorted vector held
// to about their size, larger ones in an ordered map; the index of child containers is a vector up
// to four children, a hash map past that.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/state/diff_mode.h"

namespace yerl {

// One key's entry: the value (none for a deleted key) and the write that set it.
struct MapValue {
  MaybeValue value;
  Lamport lamp = 0;
  PeerID peer = 0;

  IdLp idlp() const { return IdLp(peer, lamp); }
  friend bool operator==(const MapValue&, const MapValue&) = default;
};

// The internal map diff: per key the winning write, or none when the key does not exist at the
// target version (checkouts only).
using MapDiff = std::unordered_map<InternalString, std::optional<MapValue>>;

class MapState {
 public:
  static constexpr size_t kSmallLimit = 16;
  static constexpr size_t kSmallChildLimit = 4;

  explicit MapState(ContainerIdx idx) : idx_(idx) {}
  MapState(const MapState& other);
  MapState& operator=(const MapState& other);
  MapState(MapState&&) noexcept = default;
  MapState& operator=(MapState&&) noexcept = default;
  ~MapState();

  ContainerIdx idx() const { return idx_; }
  // Number of keys whose value is present.
  uint64_t size() const { return size_; }
  // Number of entries, tombstones included.
  size_t entry_count() const;
  bool is_large() const { return large_ != nullptr; }
  bool child_index_is_large() const { return children_ && children_->large; }
  bool is_state_empty() const { return entry_count() == 0; }

  // Sets a key's entry and answers the one it replaces. Keeps the child index and size in step.
  std::optional<MapValue> insert(const InternalString& key, MapValue value);
  // Removes a key's entry entirely and answers it.
  std::optional<MapValue> remove(const InternalString& key);
  // The present value of a key; none for an absent or deleted key.
  const YerlValue* get(std::string_view key) const;
  const MapValue* get_entry(std::string_view key) const;
  // The key holding `child`, when the map holds it now (a mergeable child through its marker).
  std::optional<InternalString> key_of_child(const ContainerID& child) const;
  // Calls `visit` with every entry in key order.
  void for_each(const std::function<void(const InternalString&, const MapValue&)>& visit) const;

  // A local write, applied without comparison. Answers the child container it replaced, if any.
  std::vector<ContainerID> apply_local_op(const InternalString& key, MapValue value);
  // Applies a diff and answers the event diff of what changed. `own_id` is the map's id when the
  // arena knows it (for marker translation). Imports keep the greater write by (lamport, peer).
  Diff apply_diff_and_convert(const MapDiff& diff, const std::optional<ContainerID>& own_id, DiffMode mode);
  // The whole state as an event diff; tombstones are entries without value.
  Diff to_diff(const std::optional<ContainerID>& own_id) const;
  // Every present key with its stored value.
  YerlValue get_value() const;

 private:
  using Entry = std::pair<InternalString, MapValue>;
  // Position of the first entry whose key is not below `key` in the small form.
  size_t lower_bound(std::string_view key) const;
  void add_child(const ContainerID& id, const InternalString& key);
  void remove_child(const ContainerID& id);
  std::optional<InternalString> mergeable_key_of(const ContainerID& child) const;

  // Orders keys by bytes and finds them by plain text without interning it.
  struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
  };
  using Large = std::map<InternalString, MapValue, KeyLess>;

  // A document holds a map state per record, so neither form is held inline.
  std::vector<Entry> small_;      // by key, while large_ is empty
  std::unique_ptr<Large> large_;  // past kSmallLimit keys
  // The child index, made with the first child: most records have none.
  struct Children {
    std::vector<std::pair<ContainerID, InternalString>> small;
    std::unique_ptr<std::unordered_map<ContainerID, InternalString>> large;  // past kSmallChildLimit
  };
  std::unique_ptr<Children> children_;
  uint64_t size_ = 0;
  ContainerIdx idx_;
};

}  // namespace yerl
