// TreeDeletedMarks: remembers, for the nodes of one tree, whether each hangs under the deleted
// root, so that asking about every node of a chain n deep (a peer's import creates one node under
// the one before) costs O(n) parent steps rather than O(n*n).
//
// A mark holds until a move can change it: a node moved, created or removed without children
// forgets its own mark; one moved with children forgets every mark at once (a generation count,
// so forgetting costs nothing however many marks there are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"

namespace yerl {

class TreeDeletedMarks {
 public:
  // Whether `start` is the deleted root or lies under it. `parent_of(node)` is a node's parent; a
  // walk that ends at neither a node nor the deleted root answers `outside(end)`, and one longer
  // than `bound` steps (a loop) answers `looped()`.
  template <class ParentOf, class Outside, class Looped>
  bool under_deleted(TreeParentId start, size_t bound, ParentOf&& parent_of, Outside&& outside,
                     Looped&& looped) {
    walked_.clear();
    bool answer = false;
    TreeParentId at = start;
    for (size_t steps = 0;; ++steps) {
      if (at.kind == TreeParentId::Kind::Deleted) {
        answer = true;
        break;
      }
      if (at.kind != TreeParentId::Kind::Node) {
        answer = outside(at);
        break;
      }
      auto mark = marks_.find(at.node);
      if (mark != marks_.end() && mark->second.generation == generation_) {
        answer = mark->second.deleted;
        break;
      }
      if (steps > bound) {
        answer = looped();
        break;
      }
      walked_.push_back(at.node);
      ++steps_taken_;
      at = parent_of(at.node);
    }
    for (TreeID node : walked_) marks_.insert_or_assign(node, Mark{generation_, answer});
    walked_.clear();
    return answer;
  }

  // The node's parent changed (or it came or went); the nodes under it changed with it.
  void moved(TreeID node, bool has_children) {
    if (has_children) {
      ++generation_;
    } else {
      marks_.erase(node);
    }
  }
  void forget_all() { ++generation_; }

  // Parent steps taken by every walk so far.
  uint64_t steps_taken() const { return steps_taken_; }

 private:
  struct Mark {
    uint64_t generation = 0;
    bool deleted = false;
  };
  std::unordered_map<TreeID, Mark> marks_;
  uint64_t generation_ = 0;
  std::vector<TreeID> walked_;  // scratch, kept to spare an allocation per walk
  uint64_t steps_taken_ = 0;
};

}  // namespace yerl
