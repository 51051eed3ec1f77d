// MapState: the state of a map container, a last-writer-wins register per key. Entries are kept
// in key order; a deletion leaves its entry as a tombstone so that later concurrent writes can be
// compared with it. Maps of up to sixteen keys, as most records are, live in a sorted vector held
// to about their size, larger ones in an ordered map; the index of child containers is a vector up
// to four children, a hash map past that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>  // IWYU pragma: keep (MapDiff)
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/peer_slots.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/state/diff_mode.h"

namespace yerl {

// One key's entry: the value (none for a deleted key) and the write that set it. The writer is
// held as its peer slot: an entry takes 32 bytes, 40 beside its key.
class MapValue {
 public:
  MapValue() = default;
  MapValue(MaybeValue v, Lamport lamport, PeerID peer)
      : value(std::move(v)), lamp(lamport), peer_slot_(peer_slot(peer)) {}

  MaybeValue value;
  Lamport lamp = 0;

  PeerID peer() const noexcept { return peer_of_slot(peer_slot_); }
  IdLp idlp() const { return IdLp(peer(), lamp); }
  // One slot per peer: equal slots are equal peers.
  friend bool operator==(const MapValue&, const MapValue&) = default;

 private:
  uint32_t peer_slot_ = 0;
};
static_assert(sizeof(MapValue) == 32);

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
  bool is_large() const { return large() != nullptr; }
  bool child_index_is_large() const { return children() && children()->large; }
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
  // `replaced_binary`, when given, receives the binary value the key held before (the form of a
  // mergeable child's marker).
  std::vector<ContainerID> apply_local_op(const InternalString& key, MapValue value,
                                          std::optional<YerlValue>* replaced_binary = nullptr);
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

  // The large form: the entries in key order, cut into runs of at most kRun, each a vector of its
  // own. An entry takes its 40 bytes and a little slack rather than a tree node's 80, and an
  // insert moves at most one run's entries.
  class Large {
   public:
    static constexpr size_t kRun = 128;
    // From entries in key order, taken.
    explicit Large(std::vector<Entry>&& sorted);
    size_t size() const { return size_; }
    MapValue* find(std::string_view key);
    const MapValue* find(std::string_view key) const { return const_cast<Large*>(this)->find(key); }
    // The entry of `key`, made with `value` when there is none; true when made.
    std::pair<MapValue*, bool> try_emplace(const InternalString& key, MapValue value);
    // Removes the entry of `key` and answers it.
    std::optional<MapValue> erase(std::string_view key);
    template <class F>
    void for_each(F&& visit) const {
      for (const std::vector<Entry>& run : runs_) {
        for (const Entry& e : run) visit(e);
      }
    }
    // Every entry, in key order, taken; the form is left empty.
    std::vector<Entry> take_all();

   private:
    // The run that holds `key` or would: the first whose last key is not below it, else the last.
    size_t run_for(std::string_view key) const;

    std::vector<std::vector<Entry>> runs_;  // none empty
    size_t size_ = 0;
  };

  // A document holds a map state per record, so neither form is held inline.
  std::vector<Entry> small_;  // by key, while there is no large form
  using ChildKey = std::pair<ContainerID, InternalString>;
  // The child index past kSmallChildLimit: its pairs in a vector, found through an open table of
  // their positions, probed linearly. A sheet's map of records holds a child per record, and a
  // hash map's node and bucket took about sixty bytes each.
  class ChildTable {
   public:
    explicit ChildTable(std::vector<ChildKey>&& pairs);
    const InternalString* find(const ContainerID& id) const;
    void insert_or_assign(const ContainerID& id, const InternalString& key);
    void erase(const ContainerID& id);

   private:
    size_t mask() const { return slots_.size() - 1; }
    size_t home(const ContainerID& id) const { return std::hash<ContainerID>{}(id)&mask(); }
    // The slot of `id`; slots_.size() when it is not held.
    size_t slot_of(const ContainerID& id) const;
    void place(uint32_t index);
    void grow();

    std::vector<ChildKey> pairs_;
    std::vector<uint32_t> slots_;  // a power of two; an index into pairs_ + 1, 0 for a free slot
  };
  // The child index, made with the first child: most records have none.
  struct Children {
    std::vector<ChildKey> small;
    std::optional<ChildTable> large;  // past kSmallChildLimit
  };
  // The large form and the child index, held apart as one: most records need neither.
  struct Extra {
    std::optional<Large> large;  // past kSmallLimit keys
    std::optional<Children> children;
  };
  Large* large() const { return extra_ && extra_->large ? &*extra_->large : nullptr; }
  Children* children() const { return extra_ && extra_->children ? &*extra_->children : nullptr; }
  Extra& extra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
  }
  std::unique_ptr<Extra> extra_;
  uint32_t size_ = 0;  // beside idx_: no map holds four billion keys in memory
  ContainerIdx idx_;
};

}  // namespace yerl
