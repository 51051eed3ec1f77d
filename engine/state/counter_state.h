// The counter container: one number, changed only by increments, so concurrent edits never
// conflict. CounterDiffCalculator computes the net change between two versions from the counter
// ops the diff calculation walked.
#pragma once

#include <map>

#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/base/version.h"
#include "engine/event/diff.h"

namespace yerl {

class CounterState {
 public:
  explicit CounterState(ContainerIdx idx, double value = 0) : value_(value), idx_(idx) {}

  ContainerIdx idx() const { return idx_; }
  double value() const { return value_; }
  // Local ops and diffs alike add their amount.
  void add(double delta) { value_ += delta; }
  Diff apply_diff_and_convert(double delta) {
    add(delta);
    return Diff::counter(delta);
  }
  // The whole value, as the change from 0.
  Diff to_diff() const { return Diff::counter(value_); }
  YerlValue get_value() const { return YerlValue::f64(value_); }
  // A counter is never empty, whatever its value.
  bool is_state_empty() const { return false; }

 private:
  double value_;
  ContainerIdx idx_;
};

class CounterDiffCalculator {
 public:
  // Records the increment of the counter op with this id; a second visit replaces, never adds.
  void apply_change(ID id, double delta) { ops_.insert_or_assign(id, delta); }

  // The net change from version `from` to version `to`: the increments `from` has and `to` lacks
  // are subtracted first, then those `to` has and `from` lacks are added.
  double calculate_diff(const VersionVector& from, const VersionVector& to) const;

 private:
  std::map<ID, double> ops_;
};

}  // namespace yerl
