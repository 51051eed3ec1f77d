// HistoryCache: every map write and every tree op of the op log. Map writes are ordered per
// container and key by (lamport, peer), so that a key's value at any version is found by reading
// the key's writes from the newest down to the first the version includes, without replaying map
// history; values stay in the change store and an entry only names its op. Tree ops are grouped
// per tree in (lamport, peer) order for the tree diff.
//
// The cache follows the op log lazily: catch_up adds the changes the log gained since the last
// call. In a trimmed history the writes, placements and nodes before the root are answered from
// the root's states: every version of such a history includes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/base/version.h"
#include "engine/diffcalc/shallow_root.h"
#include "engine/list/id_lp_table.h"
#include "engine/state/map_state.h"

namespace yerl {

class ChangesBlock;
class OpLog;
struct Change;
struct TreeOp;

// A tree op of the history: the op and its counter.
struct TreeHistoryOp {
  std::shared_ptr<const TreeOp> op;
  Counter counter = 0;
};
// The tree ops of one tree by (lamport, peer).
using TreeOpGroup = std::map<std::pair<Lamport, PeerID>, TreeHistoryOp>;
// The moves of one movable-list element: (lamport, peer) -> counter.
using ElementOps = std::map<std::pair<Lamport, PeerID>, Counter>;
// The sets of one movable-list element, with the values they set: a diff asks for the value of
// every element set, and finding each set's op in the change store took a locked search of it.
struct ElementSet {
  Counter counter = 0;
  YerlValue value;
};
using ElementSets = std::map<std::pair<Lamport, PeerID>, ElementSet>;

class HistoryCache {
 public:
  // The states at a trimmed history's root; set before the first catch_up.
  void set_root(std::shared_ptr<const ShallowRoot> root);
  // Records the map writes of every change the op log holds and this cache does not.
  void catch_up(const OpLog& oplog);
  // The write of `key` in map `idx` that wins at `version`: its value (none for a deletion) and
  // stamp; none when the version includes no write of the key.
  std::optional<MapValue> value_at(const OpLog& oplog, ContainerIdx idx, const InternalString& key,
                                   const VersionVector& version) const;
  size_t entry_count() const { return entries_.size(); }
  // The tree ops of tree `idx` recorded so far; null when it has none.
  const TreeOpGroup* tree_ops(ContainerIdx idx) const;
  // Element `elem` of movable list `idx` at `version`: the op placing it (its last move, else its
  // insert) and its value with the op that set it (its last set, else its insert). None when the
  // version lacks the insert.
  struct ElementAt {
    IdLp pos;
    YerlValue value;
    IdLp value_id;
  };
  // The change the last element was inserted by. A caller asking for elements in id order keeps
  // one between calls: the next element mostly comes from the same change, which then needs no
  // search of the change store.
  struct InsertLookup {
    std::shared_ptr<const ChangesBlock> block;
    size_t index = 0;
  };
  std::optional<ElementAt> element_at(const OpLog& oplog, ContainerIdx idx, IdLp elem,
                                      const VersionVector& version, InsertLookup* last = nullptr) const;
  // Starts loading what element_at reads of `elem`'s history; for a caller some elements ahead.
  void prefetch_element(ContainerIdx idx, IdLp elem) const;

 private:
  void record(const Change& change);
  // The root's movable-list element; null when the root has none.
  const MovableListElement* root_element(ContainerIdx idx, IdLp elem) const;

  // (container, key index, lamport, peer) -> counter of the write.
  using Key = std::tuple<uint32_t, uint32_t, Lamport, PeerID>;
  std::unordered_map<InternalString, uint32_t> keys_;  // key register, in first-use order
  std::map<Key, Counter> entries_;
  std::unordered_map<ContainerIdx, TreeOpGroup> trees_;
  struct ElementHistory {
    ElementOps moves;
    ElementSets sets;
  };
  // Per list, the elements moved or set. Asked for every element a diff touches, most of them
  // absent: a slot of a flat table costs one miss where a node map took a bucket and a node.
  std::unordered_map<ContainerIdx, IdLpTable<ElementHistory>> elements_;
  VersionVector covered_;  // the changes recorded
  std::shared_ptr<const ShallowRoot> root_;
};

}  // namespace yerl
