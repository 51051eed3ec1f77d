// Tracker: the replay model of one list, movable list or text container. It holds every atom any
// replayed op inserted, in document order, with the origins each was integrated with, and can show
// any version made of recorded ops, so that the difference between two versions is read off the
// atoms. Concurrent inserts at one place are ordered by the fugue rule: runs with the same origins
// are ordered by peer, smaller first.
//
// Ops must be recorded in causal order, each while the tracker stands at the version the op was
// made on (checkout first). Positions count the atoms visible at that version.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"

namespace yerl {

// What one atom stands for: a character (its Unicode position in the arena's text store), a value
// (its index in the arena's value table), a style anchor (an index into the caller's style list),
// a moved movable-list element, or content of a trimmed history's root (an index into the
// caller's own table of it).
struct TrackerContent {
  enum class Kind : uint8_t { Text, Value, StyleStart, StyleEnd, MoveAnchor, Root };
  Kind kind = Kind::Value;
  uint32_t index = 0;

  // The content of the atom `k` places further into a run.
  TrackerContent advance(uint32_t k) const {
    return (kind == Kind::Text || kind == Kind::Value || kind == Kind::Root) ? TrackerContent{kind, index + k}
                                                                             : *this;
  }
  friend bool operator==(const TrackerContent&, const TrackerContent&) = default;
};

// A visibility at one version: not yet inserted, or deleted this many times.
struct TrackerStatus {
  bool future = false;
  int32_t delete_times = 0;  // one per concurrent delete: a peer can send any number of them
  bool active() const { return !future && delete_times == 0; }
  friend bool operator==(const TrackerStatus&, const TrackerStatus&) = default;
};

// One step of a tracker diff. Inserts are runs of atoms with consecutive ids and contents.
struct TrackerDiffItem {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  uint32_t len = 0;
  TrackerContent content;        // Insert: of the first atom
  IdFull id;                     // Insert: of the first atom
  std::optional<ID> moved_from;  // Insert of a move anchor: the placement it replaced
};

class Tracker {
 public:
  Tracker() = default;

  // Appends `len` atoms of content a trimmed history's root holds, after everything recorded so
  // far and before any op is recorded: present at every version, found by id, never undone by a
  // checkout. Their origins are those of content typed in order.
  void seed(IdFull id, TrackerContent content, uint32_t len);

  // Records an insert of `len` atoms whose first has `id` and `content`, at visible position
  // `pos`. Atoms recorded before are only made visible again.
  void insert(IdFull id, uint32_t pos, TrackerContent content, uint32_t len);
  // Records a delete of `len` visible atoms from `pos` by the op starting at `op`; a reversed one
  // deleted them from the last to the first.
  void remove(ID op, uint32_t pos, uint32_t len, bool reversed);
  // Records a move op: the visible atom at `from` is deleted and a move anchor for it is inserted
  // at `to` (counted after the deletion).
  void move(IdFull op, uint32_t from, uint32_t to);
  // Shows `version`. With `on_diff_status` the current statuses stay and the version's statuses
  // are kept beside them for diff().
  void checkout(const VersionVector& version, bool on_diff_status);
  // The steps that turn the container at `from` into the container at `to`; leaves the tracker
  // at `from`.
  std::vector<TrackerDiffItem> diff(const VersionVector& from, const VersionVector& to);

  const VersionVector& applied_version() const { return applied_; }
  const VersionVector& current_version() const { return current_; }
  // Number of visible atoms.
  uint32_t active_len() const { return active_total_; }

 private:
  static constexpr uint32_t kNil = UINT32_MAX;

  struct Atom {
    IdFull id;
    std::optional<ID> origin_left;
    std::optional<ID> origin_right;
    TrackerStatus status;
    std::optional<TrackerStatus> diff_status;
    TrackerContent content;
    std::optional<ID> moved_from;  // move anchors: the atom the move deleted
    uint32_t block = kNil;
  };
  // A run of neighbouring atoms in document order with its counts, so that positions are found
  // block by block and unchanged blocks are passed over whole.
  struct Block {
    std::vector<uint32_t> nodes;
    uint32_t active = 0;   // atoms visible at the current statuses
    uint32_t changed = 0;  // atoms carrying a diff status
  };
  static constexpr size_t kBlockMax = 128;
  // What the op at a counter did: inserted atoms (consecutive nodes), deleted targets (one per
  // counter) or moved an element; or root content (consecutive nodes) no op of the log made.
  struct Entry {
    enum class Kind : uint8_t { Insert, Delete, Move, Root } kind = Kind::Insert;
    uint32_t len = 0;
    uint32_t first_node = 0;  // Insert, Root; Move: the anchor
    std::vector<ID> targets;  // Delete: per counter; Move: the source
  };

  void insert_atoms(IdFull id, uint32_t pos, TrackerContent content, uint32_t len,
                    std::optional<ID> moved_from);
  void record_remove(ID op, uint32_t pos, uint32_t len, bool reversed);
  // The node after which visible position `pos` lies; kNil for the start.
  uint32_t node_before_pos(uint32_t pos) const;
  // The k-th visible atom from 0; kNil past the end.
  uint32_t nth_active(uint32_t k) const;
  // Calls `f` with every atom after `node` (kNil: from the start) until it returns false.
  template <class F>
  void for_each_after(uint32_t node, F&& f) const;
  size_t index_in_block(uint32_t node) const;
  // Keeps the block counts in step after an atom's statuses changed.
  void recount(uint32_t node, bool was_active, bool had_diff);
  std::optional<uint32_t> node_of(ID id) const;
  // Order of two nodes in the document; kNil is the end.
  bool node_before(uint32_t a, uint32_t b) const;
  void link_after(uint32_t after, uint32_t node);
  // Applies (forward) or undoes (backward) the ops of `peer` in [lo, hi) to the chosen status.
  void walk(PeerID peer, Counter lo, Counter hi, bool forward, bool on_diff);
  void forward_to(PeerID peer, Counter end);
  static TrackerStatus& target_status(Atom& a, bool on_diff);

  std::vector<Atom> atoms_;
  std::vector<Block> blocks_;     // by id
  std::vector<uint32_t> order_;   // block ids in document order
  std::vector<uint32_t> rank_;    // per block id, its place in order_
  std::vector<uint32_t> diffed_;  // atoms given a diff status since the last clearing
  std::unordered_map<PeerID, std::map<Counter, Entry>, PeerHash> entries_;
  VersionVector applied_;  // the ops recorded
  VersionVector current_;  // the version the statuses show
  uint32_t active_total_ = 0;
};

}  // namespace yerl
