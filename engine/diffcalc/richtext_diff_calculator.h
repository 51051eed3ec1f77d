// RichtextDiffCalculator: the difference of a text container between two versions, read off a
// tracker fed with the text's inserts, deletes and style anchors. Anchors refer to the calculator's
// list of style ops by index. The tracker is kept complete as the list calculator's is.
#pragma once

#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/diffcalc/raw_diff.h"
#include "engine/diffcalc/tracker.h"
#include "engine/text/style.h"

namespace yerl {

class OpLog;
struct Op;
struct RichOp;

class RichtextDiffCalculator {
 public:
  explicit RichtextDiffCalculator(ContainerIdx idx) : idx_(idx) {}

  void start_tracking(const OpLog& oplog, const VersionVector& base);
  void apply_change(const OpLog& oplog, const RichOp& op, const VersionVector* before);
  TextDeltaRope calculate_diff(const OpLog& oplog, const DiffCalcVersionInfo& info);

 private:
  struct Style {
    StyleOpRef op;
    uint32_t end = 0;  // the end position its start op carries
  };
  void apply_op(const OpLog& oplog, const Op& op, PeerID peer, Lamport lamport);
  // The index of the style started at `id`, looked up in the list (newest first) or the op log.
  std::optional<uint32_t> style_started_at(const OpLog& oplog, ID id);

  ContainerIdx idx_;
  Tracker tracker_;
  std::vector<Style> styles_;
  VersionVector complete_;  // as in ListDiffCalculator
};

}  // namespace yerl
