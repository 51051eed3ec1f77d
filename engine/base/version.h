// Versions of a document. A VersionVector says per peer how many ops a version holds; Frontiers
// name the latest ops a version ends with. ImVersionVector is the persistent form kept on graph
// nodes: copies share their entries until one of them changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/ids.h"

namespace yerl {

struct PeerHash {
  size_t operator()(PeerID p) const noexcept;
};

// Peer to the end (exclusive) of its ops in the version. A missing peer and a counter of 0 or less
// both mean the version holds none of that peer's ops. The entries are kept sorted by peer in one
// flat array: a document has few peers, and versions are copied on every merge.
class VersionVector {
 public:
  using Entry = std::pair<PeerID, Counter>;
  using Map = std::vector<Entry>;

  VersionVector() = default;
  // A peer listed twice keeps its first counter.
  VersionVector(std::initializer_list<std::pair<const PeerID, Counter>> entries);
  // From entries in any order; a peer listed twice keeps its last counter.
  static VersionVector from_unsorted(std::vector<Entry> entries);

  // The peer's counter end, 0 when absent.
  Counter get(PeerID peer) const {
    auto it = find(peer);
    return it != entries_.end() && it->first == peer ? it->second : 0;
  }
  bool contains_peer(PeerID peer) const {
    auto it = find(peer);
    return it != entries_.end() && it->first == peer;
  }
  // Sets the peer's entry, replacing any counter stored for it.
  void insert(PeerID peer, Counter counter) {
    auto it = find(peer);
    if (it != entries_.end() && it->first == peer) {
      it->second = counter;
    } else {
      entries_.insert(it, Entry(peer, counter));
    }
  }
  // Sets an absent peer's entry, raises a present one to `counter`: one lookup, for every local op.
  void raise(PeerID peer, Counter counter) {
    auto it = find(peer);
    if (it != entries_.end() && it->first == peer) {
      if (it->second < counter) it->second = counter;
    } else {
      insert_before(it, peer, counter);
    }
  }
  // Whether the version holds the op `id`.
  bool includes_id(ID id) const { return id.counter < get(id.peer); }
  // Raises each counter to other's where other's is larger; other's entries of 0 or less are skipped.
  void merge(const VersionVector& other);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }
  // Ascending peer order.
  Map::const_iterator begin() const { return entries_.begin(); }
  Map::const_iterator end() const { return entries_.end(); }
  const Map& entries() const { return entries_; }

  // A peer that is absent and one whose counter is 0 (or less) hold the same ops.
  friend bool operator==(const VersionVector& a, const VersionVector& b);

 private:
  friend class ImVersionVector;

  // The first entry whose peer is not below `peer`: a short scan for the usual handful of peers,
  // a binary search beyond.
  Map::const_iterator find(PeerID peer) const {
    if (entries_.size() > kScanned) return search(peer);
    auto it = entries_.begin();
    while (it != entries_.end() && it->first < peer) ++it;
    return it;
  }
  Map::iterator find(PeerID peer) {
    return entries_.begin() + (std::as_const(*this).find(peer) - entries_.cbegin());
  }
  Map::const_iterator search(PeerID peer) const;
  void insert_before(Map::iterator at, PeerID peer, Counter counter);

  static constexpr size_t kScanned = 8;

  Map entries_;  // sorted by peer, one entry per peer
};

// A persistent version vector: copying costs a reference count; an insertion copies the entries
// and leaves every earlier copy unchanged.
class ImVersionVector {
 public:
  using Entry = std::pair<PeerID, Counter>;

  ImVersionVector() = default;

  Counter get(PeerID peer) const;
  size_t size() const { return entries_ ? entries_->size() : 0; }
  bool empty() const { return size() == 0; }
  void insert(PeerID peer, Counter counter);
  // Entries in ascending peer order.
  const std::vector<Entry>& entries() const;

  VersionVector to_vv() const;
  // Makes `out` equal to_vv(), reusing its entries when it holds the same peers.
  void assign_to(VersionVector& out) const;
  static ImVersionVector from_vv(const VersionVector& vv);
  // Takes entries already sorted by peer, one per peer.
  static ImVersionVector from_sorted(std::vector<Entry>&& entries);

  // Merges `source` into `target`: for each entry above 0, the larger counter (inserted when absent).
  static void extend_into_vv(VersionVector& target, const ImVersionVector& source);
  static void extend_to_include(ImVersionVector& target, const ImVersionVector& source);

  friend bool operator==(const ImVersionVector& a, const ImVersionVector& b) {
    return a.entries() == b.entries();
  }

 private:
  std::shared_ptr<const std::vector<Entry>> entries_;  // sorted by peer; null when empty
};

// A version named by its latest ops, at most one per peer: empty, one ID inline, or a shared
// copy-on-write list of two or more IDs sorted by peer.
class Frontiers {
 public:
  using Map = std::vector<ID>;

  Frontiers() = default;
  explicit Frontiers(ID id) : v_(id) {}
  // No ID gives the empty form, one the single form, more the map form, filled as by push.
  static Frontiers from(const std::vector<ID>& ids);

  bool empty() const { return size() == 0; }
  size_t size() const;
  // The one ID of the single form.
  std::optional<ID> as_single() const;
  // The one ID of the single form, in place; null for the other forms.
  const ID* single() const { return std::get_if<ID>(&v_); }
  bool is_map() const { return std::holds_alternative<std::shared_ptr<Map>>(v_); }
  bool contains(ID id) const;
  // The IDs, in no particular order.
  std::vector<ID> ids() const;
  // The IDs sorted by peer, then counter.
  std::vector<ID> sorted_ids() const;
  // Calls `f` with each ID, in no particular order; for hot loops that need no list.
  template <class F>
  void for_each(F&& f) const {
    if (const ID* single = std::get_if<ID>(&v_)) {
      f(*single);
    } else if (const auto* map = std::get_if<std::shared_ptr<Map>>(&v_)) {
      for (const ID& id : **map) f(id);
    }
  }

  // Makes it the single form holding `id`, in place when it is one already.
  void set_single(ID id) {
    if (ID* single = std::get_if<ID>(&v_)) {
      *single = id;
    } else {
      v_ = id;
    }
  }
  // Adds an ID, keeping per peer the larger counter.
  void push(ID id);
  // Removes the ID only when its peer holds exactly that counter; a map left with one entry
  // becomes the single form.
  void remove(ID id);

  // Moves the frontiers over a new change whose last op is `new_id` and whose deps are `deps`.
  void update_frontiers_on_new_change(ID new_id, const Frontiers& deps);

  // Same set of IDs, whatever the forms.
  friend bool operator==(const Frontiers& a, const Frontiers& b);

 private:
  Map& unique_map();

  std::variant<std::monostate, ID, std::shared_ptr<Map>> v_;
};

std::string debug_string(const Frontiers& f);       // "Frontiers([2@1, 0@7])", sorted
std::string debug_string(const VersionVector& vv);  // "VersionVector({1: 3, 7: 1})", sorted

}  // namespace yerl
