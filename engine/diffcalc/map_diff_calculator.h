// MapDiffCalculator: the changed keys of a map container between two versions. In checkout and
// import passes it only notes which keys were written and resolves each key's winning write at
// both versions from the history cache; in linear and greater-updates passes (the target only adds
// ops after the source) the last write fed per key is the answer.
#pragma once

#include <optional>
#include <unordered_map>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/diffcalc/raw_diff.h"

namespace yerl {

class OpLog;
class HistoryCache;
struct RichOp;

class MapDiffCalculator {
 public:
  explicit MapDiffCalculator(ContainerIdx idx) : idx_(idx) {}

  void start_tracking(DiffMode mode);
  void apply_change(const RichOp& op);
  std::pair<MapDiff, DiffMode> calculate_diff(const OpLog& oplog, const HistoryCache& history,
                                              const DiffCalcVersionInfo& info, const ChildCallback& child);
  void finish_this_round();

 private:
  ContainerIdx idx_;
  DiffMode mode_ = DiffMode::Checkout;
  // Per key the winning write fed so far, or none: resolve from history.
  std::unordered_map<InternalString, std::optional<MapValue>> pending_;
};

}  // namespace yerl
