// MovableListDiffCalculator: the difference of a movable list between two versions: the positions
// (read off a tracker in which a move deletes the element's old position and inserts a move anchor
// at the new one) and, for every element placed or set on the way, where it sits and what it
// holds at the target version, resolved from the history cache.
#pragma once

#include <optional>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/diffcalc/history_cache.h"
#include "engine/diffcalc/raw_diff.h"
#include "engine/diffcalc/shallow_root.h"
#include "engine/diffcalc/tracker.h"
#include "engine/list/id_lp_table.h"

namespace yerl {

class OpLog;
struct Op;
struct RichOp;

class MovableListDiffCalculator {
 public:
  explicit MovableListDiffCalculator(ContainerIdx idx) : idx_(idx) {}

  void start_tracking(const OpLog& oplog, const VersionVector& base, const ShallowRoot* root);
  void apply_change(const RichOp& op, const VersionVector* before);
  MovableListInnerDelta calculate_diff(const OpLog& oplog, const HistoryCache& history,
                                       const DiffCalcVersionInfo& info, const ChildCallback& child);

 private:
  void apply_op(const Op& op, PeerID peer, Lamport lamport);

  ContainerIdx idx_;
  Tracker tracker_;
  VersionVector complete_;  // as in ListDiffCalculator
  // Move op, by its peer and lamport -> the element it moved. Read once per move anchor a diff
  // inserts, in list order: a node map took two misses where this takes one.
  IdLpTable<IdLp> move_targets_;
  // The elements placed or set in this pass, with repeats; sorted when the diff is made.
  std::vector<IdLp> touched_;
  bool rooted_ = false;
  // Per position of a trimmed history's root (by its Root content index), the element there.
  std::vector<std::optional<IdLp>> root_elements_;
};

}  // namespace yerl
