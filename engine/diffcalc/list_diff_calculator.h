// ListDiffCalculator: the difference of a list container between two versions, read off a tracker
// fed with the list's ops.
//
// The tracker is kept complete up to a version (every op of the list that version includes is
// recorded) and lives as long as the calculator; a pass starting beyond that version first feeds
// it the missing ops from history, so positions of fed ops always refer to content the tracker
// knows and each op is recorded once. In a trimmed history the tracker starts from the list at
// the root, complete up to the root version.
#pragma once

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/diffcalc/raw_diff.h"
#include "engine/diffcalc/shallow_root.h"
#include "engine/diffcalc/tracker.h"

namespace yerl {

class OpLog;
struct Op;
struct RichOp;

class ListDiffCalculator {
 public:
  explicit ListDiffCalculator(ContainerIdx idx) : idx_(idx) {}

  void start_tracking(const OpLog& oplog, const VersionVector& base, const ShallowRoot* root);
  // `before`, when given, is the version just before the op.
  void apply_change(const RichOp& op, const VersionVector* before);
  ListRawDiff calculate_diff(const OpLog& oplog, const DiffCalcVersionInfo& info, const ChildCallback& child);

  // Records one list op (insert or delete) stamped with its peer and first lamport.
  static void apply_op_to_tracker(Tracker& tracker, const Op& op, PeerID peer, Lamport lamport);

 private:
  ContainerIdx idx_;
  Tracker tracker_;
  VersionVector complete_;  // the tracker holds every op of the list this version includes
  bool rooted_ = false;
  std::vector<YerlValue> root_values_;  // of the root's items, by their Root content index
};

// Records the delete of a list or text op: a backward span of n ends at its position.
void apply_delete_to_tracker(Tracker& tracker, const Op& op, PeerID peer);

}  // namespace yerl
