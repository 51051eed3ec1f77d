// DiffCalculator: the difference of every container a move between two versions touches. It
// replays, in causal order, the ops between a replay base and both versions into one calculator
// per container, then asks each for its difference, parents before children, and adds an entry
// for every child container a parent's difference brings in.
//
// Used under the document's diff-calculator lock, with the op log held by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/diffcalc/history_cache.h"
#include "engine/diffcalc/list_diff_calculator.h"
#include "engine/diffcalc/map_diff_calculator.h"
#include "engine/diffcalc/movable_list_diff_calculator.h"
#include "engine/diffcalc/raw_diff.h"
#include "engine/diffcalc/richtext_diff_calculator.h"
#include "engine/diffcalc/shallow_root.h"
#include "engine/diffcalc/tree_diff_calculator.h"
#include "engine/state/counter_state.h"

namespace yerl {

class OpLog;

struct ContainerDiffResult {
  ContainerIdx idx;
  bool brought_in = false;  // a parent's difference introduced it: set it up before applying
  std::optional<RawDiff> diff;
  DiffMode mode = DiffMode::Checkout;
};

// The calculator of one container, chosen by the kind in its index.
class ContainerDiffCalculator {
 public:
  struct Unknown {};
  explicit ContainerDiffCalculator(ContainerIdx idx);

  void start_tracking(const OpLog& oplog, const VersionVector& base, DiffMode mode, const ShallowRoot* root);
  void apply_change(const OpLog& oplog, const RichOp& op, const VersionVector* before);
  std::pair<RawDiff, DiffMode> calculate_diff(const OpLog& oplog, const HistoryCache& history,
                                              const DiffCalcVersionInfo& info, const ChildCallback& child);
  void finish_this_round();
  bool is_map() const { return std::holds_alternative<MapDiffCalculator>(v_); }

 private:
  ContainerIdx idx_;
  std::variant<MapDiffCalculator, ListDiffCalculator, RichtextDiffCalculator, TreeDiffCalculator,
               MovableListDiffCalculator, CounterDiffCalculator, Unknown>
      v_;
};

class DiffCalculator {
 public:
  // Once: one calculation, in the mode the replay chose. Keep: any number, every container driven
  // in Checkout mode, the calculators kept between calculations.
  enum class Retain : uint8_t { Once, Keep };
  using Filter = std::function<bool(ContainerIdx)>;

  explicit DiffCalculator(Retain retain, std::shared_ptr<HistoryCache> history = nullptr);

  // The container states at the root of the op log's trimmed history (none for a complete one),
  // which the calculators start from. Read once per root; a root state that cannot be read fails
  // and leaves the calculator as it was.
  vova::Result<void, YerlError> use_shallow_root(const OpLog& oplog, const std::optional<KvWrapper>& root);

  // The difference of every touched container from `from` to `to`, and the replay's mode. Each
  // pair of arguments names one version of the op log.
  std::pair<std::vector<ContainerDiffResult>, DiffMode> calc_diff_internal(
      const OpLog& oplog, const VersionVector& from_vv, const Frontiers& from_frontiers,
      const VersionVector& to_vv, const Frontiers& to_frontiers, const Filter& filter = nullptr);

  // Forgets every kept calculator, the history cache and the root states, for when the op log
  // lost changes they were fed.
  void clear();

 private:
  struct Entry {
    uint16_t depth = 0;  // 0: not known yet
    ContainerDiffCalculator calc;
  };
  Entry& calculator_for(ContainerIdx idx, uint16_t depth);

  Retain retain_;
  bool used_ = false;
  std::shared_ptr<HistoryCache> history_;
  std::shared_ptr<const ShallowRoot> root_;
  std::unordered_map<ContainerIdx, Entry> calculators_;
};

}  // namespace yerl
