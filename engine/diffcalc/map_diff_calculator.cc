/*
 * Collects the keys written in a pass and turns them into a map diff, in one of two ways chosen by
 * the mode given at the start. In linear modes each key holds its greatest write, which is moved
 * straight into the result; otherwise the keys alone are kept and both versions are looked up in
 * the history cache. A pass is start_tracking, then the ops, then calculate_diff or
 * finish_this_round, and either ending leaves no keys pending.
 */
#include "engine/diffcalc/map_diff_calculator.h"

#include "engine/diffcalc/history_cache.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"

namespace yerl {

namespace {

void report_child(const std::optional<MapValue>& v, const ChildCallback& child) {
  if (v && v->value) {
    if (const ContainerID* c = v->value->as_container()) child(*c);
  }
}

}  // namespace

void MapDiffCalculator::start_tracking(DiffMode mode) {
  pending_.clear();
  mode_ = mode;
}

void MapDiffCalculator::finish_this_round() {
  pending_.clear();
  mode_ = DiffMode::Checkout;
}

void MapDiffCalculator::apply_change(const RichOp& op) {
  if (!op.op.content.is_map()) YERL_INTERNAL_ERROR("a map calculator was fed an op of another kind");
  const MapSet& set = op.op.content.map();
  if (!linear(mode_)) {
    pending_.try_emplace(set.key, std::nullopt);
    return;
  }
  const MapValue write{set.value, op.id_full().lamport, op.peer};
  auto [it, fresh] = pending_.try_emplace(set.key, write);
  if (fresh) return;
  // The greater write by (lamport, peer) stays; an equal one replaces.
  if (!it->second || !(write.idlp() < it->second->idlp())) it->second = write;
}

std::pair<MapDiff, DiffMode> MapDiffCalculator::calculate_diff(const OpLog& oplog,
                                                               const HistoryCache& history,
                                                               const DiffCalcVersionInfo& info,
                                                               const ChildCallback& child) {
  MapDiff out;
  if (linear(mode_)) {
    // Taken before the reset below, since the caller is told which mode the diff was made in.
    const DiffMode mode = mode_;
    for (auto& [key, write] : pending_) {
      report_child(write, child);
      out.emplace(key, std::move(write));
    }
    pending_.clear();
    mode_ = DiffMode::Checkout;
    return {std::move(out), mode};
  }
  for (const auto& [key, unused] : pending_) {
    const std::optional<MapValue> from = history.value_at(oplog, idx_, key, info.from_vv);
    std::optional<MapValue> to = history.value_at(oplog, idx_, key, info.to_vv);
    // The key was written only on a path that neither version includes.
    if (!from && !to) continue;
    // Only the values are compared, so a different write of an equal value yields no entry.
    if (from && to && from->value == to->value) continue;
    report_child(to, child);
    // An empty target is reported too: the key exists at the source and has no write at the
    // target.
    out.emplace(key, std::move(to));
  }
  pending_.clear();
  return {std::move(out), DiffMode::Checkout};
}

}  // namespace yerl
