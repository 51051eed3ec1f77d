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
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/ds/btree.h"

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
  // far and before any op is recorded: found by id and shown at the versions that hold their ids,
  // as recorded inserts are, so that a change made beside the root, concurrently, meets the
  // content as it was when it was made. Their origins are those of content typed in order.
  void seed(IdFull id, TrackerContent content, uint32_t len);
  // After the seeds: they are the content of every op of `root`, so those ops count as recorded
  // and a replay of one (the root's own op, met again below it) records nothing.
  void end_seed(const VersionVector& root);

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
  // showing `to` when it showed it before, else `from`.
  std::vector<TrackerDiffItem> diff(const VersionVector& from, const VersionVector& to);

  const VersionVector& applied_version() const { return applied_; }
  const VersionVector& current_version() const { return lagging_ ? wanted_ : current_; }
  // Text form for diagnostics: the spans in document order, each as FugueSpan { id, real_id,
  // status, diff_status, origin_left, origin_right, content } with its content as
  // RichtextChunk { value }, then the leaf runs of every recorded insert as Insert { leaf, len }:
  // Tracker { spans: [..], inserts: {peer: [..]} }.
  std::string debug_string() const;

  // Number of visible atoms.
  uint32_t active_len() {
    show_wanted();
    return static_cast<uint32_t>(rope_.root_cache().active);
  }

 private:
  // An optional id in 16 bytes, its flag in the id's padding: spans are walked by the thousand,
  // so each one kept small keeps more of them in cache.
  struct SlimId {
    PeerID peer = 0;
    Counter counter = 0;
    bool has = false;
    static SlimId of(std::optional<ID> v) { return v ? SlimId{v->peer, v->counter, true} : SlimId{}; }
    std::optional<ID> get() const { return has ? std::optional<ID>(ID(peer, counter)) : std::nullopt; }
    friend bool operator==(const SlimId&, const SlimId&) = default;
  };
  // A run of atoms inserted by consecutive ops of one peer, with one status: atom k has the
  // first atom's counter and lamport plus k, the previous atom as left origin and the run's
  // right origin. A move anchor's source is kept by its move's fragment.
  // What walks and diffs read of every span comes first, the origins only an insert reads last:
  // a walk then mostly reads one cache line of a span.
  struct Span {
    TrackerStatus status;
    std::optional<TrackerStatus> diff_status;
    uint32_t len = 0;
    IdFull id;
    TrackerContent content;
    SlimId origin_left;  // of the first atom
    SlimId origin_right;
  };
  // Positions are 32-bit, so the counts are too: an internal node stays small enough for the
  // upper levels of a large rope to stay in cache. A difference wraps and adds back exactly.
  struct SpanCache {
    uint32_t active = 0;   // atoms visible at the current statuses
    uint32_t changed = 0;  // spans carrying a diff status
    friend bool operator==(const SpanCache&, const SpanCache&) = default;
  };
  struct SpanTrait {
    using Elem = Span;
    using Cache = SpanCache;
    using CacheDiff = SpanCache;
    // Every insert and delete searches by position: wide nodes make the rope shallower, and 24
    // counts of 8 bytes still fill only three cache lines. 16 and 32 measured no better.
    static constexpr std::size_t kMaxChildren = 24;
    static uint64_t rle_len(const Span& s) { return s.len; }
    static SpanCache elem_cache(const Span& s) {
      return {s.status.active() ? s.len : 0, s.diff_status ? 1u : 0u};
    }
    static void add_cache(SpanCache& into, const SpanCache& c) {
      into.active += c.active;
      into.changed += c.changed;
    }
    static SpanCache cache_diff(const SpanCache& old, const SpanCache& now) {
      return {now.active - old.active, now.changed - old.changed};
    }
    static void apply_diff(SpanCache& c, const SpanCache& d) { add_cache(c, d); }
    static bool can_merge(const Span& left, const Span& right);
    static void merge_right(Span& left, Span&& right) { left.len += right.len; }
    static void merge_left(Span& right, Span&& left);
    static bool try_insert(Span&, uint64_t, Span&) { return false; }
    static Span split(Span& s, uint64_t offset);
  };
  using Rope = BTree<SpanTrait>;

  // Where the atoms of the ops of one peer's counters [counter, counter + len) live: inserted
  // atoms (runs of leaves in id order), the targets a delete removed, or a move's source and
  // anchor. Fragments of a peer are sorted by counter; gaps are ops of other containers.
  // The (leaf, atom count) runs an insert's atoms are spread over, in id order. Nearly every
  // insert keeps a single run, held inline: a list of elements inserted one by one at scattered
  // places makes a fragment per element, and a heap block for each cost as much as the fragment.
  class Runs {
   public:
    using Run = std::pair<LeafIndex, uint32_t>;
    Runs() = default;
    Runs(LeafIndex leaf, uint32_t n) : one_{leaf, n}, single_(true) {}
    const Run* begin() const { return many_.empty() ? &one_ : many_.data(); }
    const Run* end() const { return begin() + size(); }
    size_t size() const { return many_.empty() ? (single_ ? 1 : 0) : many_.size(); }
    const Run& operator[](size_t i) const { return begin()[i]; }
    Run& back() { return many_.empty() ? one_ : many_.back(); }
    void assign(const std::vector<Run>& runs) {
      single_ = runs.size() == 1;
      if (single_) {
        one_ = runs[0];
        many_.clear();
      } else {
        many_.assign(runs.begin(), runs.end());
      }
    }

   private:
    Run one_{};            // the only run, when `single_`
    bool single_ = false;  // one run, inline; else the runs are `many_`
    std::vector<Run> many_;
  };
  struct Fragment {
    enum class Kind : uint8_t { Insert, Delete, Move, Root } kind = Kind::Insert;
    Counter counter = 0;
    uint32_t len = 0;
    Runs runs;              // Insert, Root
    ID target;              // Delete: the first target; Move: the source, when there was one
    bool reversed = false;  // Delete: targets run downward from `target`
    bool has_source = false;
    LeafIndex anchor;  // Move
  };
  using Fragments = std::vector<Fragment>;

  // An atom's place: its leaf and its offset in the leaf's span.
  using Place = Cursor;

  LeafIndex insert_span(IdFull id, uint32_t pos, TrackerContent content, uint32_t len);
  void record_remove(ID op, uint32_t pos, uint32_t len, bool reversed);
  // The place of the pos-th visible atom; none past the end.
  std::optional<Place> nth_active(uint32_t pos) const;
  std::optional<Place> place_of(ID id) const;
  // The place of counter `counter` of the fragment holding it (none for no fragment).
  std::optional<Place> place_in(const Fragment* f, Counter counter) const;
  std::optional<ID> origin_left_at(Place p) const;
  // Document order of two places; none is the end.
  bool place_before(std::optional<Place> a, std::optional<Place> b) const;
  // Makes the atoms [from, to) of a leaf's span a leaf of their own and returns it.
  LeafIndex isolate(LeafIndex leaf, uint32_t from, uint32_t to);
  // Points the ids of a leaf's span at that leaf after a split gave it a new one.
  void repoint(LeafIndex leaf);
  void push_fragment(PeerID peer, Fragment f);
  const Fragment* fragment_at(const Fragments& list, Counter c) const;
  // Applies `edit` to the chosen status of the atoms with ids `peer` [lo, hi); `hint`, when in
  // range, is the index of the peer's fragment likely to hold `lo`.
  template <class Edit>
  void edit_ids(PeerID peer, Counter lo, Counter hi, bool on_diff, Edit&& edit, size_t hint = SIZE_MAX);
  // Applies (forward) or undoes (backward) the ops of `peer` in [lo, hi) to the chosen status.
  void walk(PeerID peer, Counter lo, Counter hi, bool forward, bool on_diff);
  // Moves the chosen statuses from `current_` to `version`.
  void walk_to(const VersionVector& version, bool on_diff);
  // The version to show moves past the peer's recorded ops below `end`; nothing is walked yet.
  void advance_to(PeerID peer, Counter end);
  // Walks the statuses to the version asked for, when they lag behind it.
  void show_wanted();

  Rope rope_;
  std::vector<Index> stale_;  // nodes above leaves edited while `batching_`, their caches not yet updated
  bool batching_ = false;
  std::unordered_map<PeerID, Fragments, PeerHash> ids_;
  VersionVector applied_;  // the ops recorded
  VersionVector current_;  // the version the statuses show
  VersionVector wanted_;   // the version to show, when `lagging_`
  bool lagging_ = false;
};

}  // namespace yerl
