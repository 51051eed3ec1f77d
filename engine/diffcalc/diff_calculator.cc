/*
 * Works out, per container, the raw difference between two versions by replaying ops into one
 * calculator per container and then asking each for its result. ContainerDiffCalculator forwards
 * every call to the calculator kind its container needs, in the order start_tracking,
 * apply_change, calculate_diff, finish_this_round. DiffCalculator owns those calculators, the
 * history cache and the shallow root; calc_diff_internal first feeds them the causal walk, then
 * visits the containers by depth so that parents can report the children they bring in. What a
 * kept calculator holds depends on the shallow root it started from, so a change of root throws
 * calculators and history away together.
 */
#include "engine/diffcalc/diff_calculator.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/dag/version_ops.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"

namespace yerl {

namespace {

using CalcVariant =
    std::variant<MapDiffCalculator, ListDiffCalculator, RichtextDiffCalculator, TreeDiffCalculator,
                 MovableListDiffCalculator, CounterDiffCalculator, ContainerDiffCalculator::Unknown>;

// The alternative chosen here fixes which branch each later std::visit takes. A type outside the
// six listed becomes Unknown, which ignores ops and yields an UnknownRawDiff.
CalcVariant make_calc(ContainerIdx idx) {
  const ContainerType type = idx.get_type();
  if (type == ContainerType::Map) return MapDiffCalculator(idx);
  if (type == ContainerType::List) return ListDiffCalculator(idx);
  if (type == ContainerType::Text) return RichtextDiffCalculator(idx);
  if (type == ContainerType::Tree) return TreeDiffCalculator(idx);
  if (type == ContainerType::MovableList) return MovableListDiffCalculator(idx);
  if (type == ContainerType::Counter) return CounterDiffCalculator();
  return ContainerDiffCalculator::Unknown{};
}

// The child's depth: one below its parent, unknown below an unknown or the deepest parent.
uint16_t child_depth(uint16_t parent) { return (parent >= 1 && parent <= 65534) ? parent + 1 : 0; }

}  // namespace

ContainerDiffCalculator::ContainerDiffCalculator(ContainerIdx idx) : idx_(idx), v_(make_calc(idx)) {}

// Must run before the first apply_change of a pass. Maps and trees take just the mode; the three
// sequence kinds take the base version and the shallow root instead, so the mode has no effect on
// them. Counter and Unknown need no start.
void ContainerDiffCalculator::start_tracking(const OpLog& oplog, const VersionVector& base, DiffMode mode,
                                             const ShallowRoot* root) {
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MapDiffCalculator> || std::is_same_v<T, TreeDiffCalculator>) {
          c.start_tracking(mode);
        } else if constexpr (std::is_same_v<T, ListDiffCalculator> ||
                             std::is_same_v<T, RichtextDiffCalculator> ||
                             std::is_same_v<T, MovableListDiffCalculator>) {
          c.start_tracking(oplog, base, root);
        }
      },
      v_);
}

// `before` may be null: calc_diff_internal passes a version with the first op of a container in
// each step and null for that container's later ops there. Maps, trees and counters don't receive
// it.
void ContainerDiffCalculator::apply_change(const OpLog& oplog, const RichOp& op,
                                           const VersionVector* before) {
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MapDiffCalculator> || std::is_same_v<T, TreeDiffCalculator>) {
          c.apply_change(op);
        } else if constexpr (std::is_same_v<T, ListDiffCalculator> ||
                             std::is_same_v<T, MovableListDiffCalculator>) {
          c.apply_change(op, before);
        } else if constexpr (std::is_same_v<T, RichtextDiffCalculator>) {
          c.apply_change(oplog, op, before);
        } else if constexpr (std::is_same_v<T, CounterDiffCalculator>) {
          if (!op.op.content.is_counter())
            YERL_INTERNAL_ERROR("a counter calculator was fed an op of another kind");
          c.apply_change(op.id_full().id(), op.op.content.counter().delta);
        }
      },
      v_);
}

// The returned mode is the map's or tree's own choice. The sequence kinds report Checkout whatever
// the walk's mode was, and a counter reports Linear, since its result comes from the two version
// vectors alone.
std::pair<RawDiff, DiffMode> ContainerDiffCalculator::calculate_diff(const OpLog& oplog,
                                                                     const HistoryCache& history,
                                                                     const DiffCalcVersionInfo& info,
                                                                     const ChildCallback& child) {
  return std::visit(
      [&](auto& c) -> std::pair<RawDiff, DiffMode> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MapDiffCalculator>) {
          auto [d, mode] = c.calculate_diff(oplog, history, info, child);
          return {RawDiff(std::move(d)), mode};
        } else if constexpr (std::is_same_v<T, ListDiffCalculator>) {
          return {RawDiff(c.calculate_diff(oplog, info, child)), DiffMode::Checkout};
        } else if constexpr (std::is_same_v<T, RichtextDiffCalculator>) {
          return {RawDiff(c.calculate_diff(oplog, info)), DiffMode::Checkout};
        } else if constexpr (std::is_same_v<T, TreeDiffCalculator>) {
          auto [d, mode] = c.calculate_diff(history, info, child);
          return {RawDiff(std::move(d)), mode};
        } else if constexpr (std::is_same_v<T, MovableListDiffCalculator>) {
          return {RawDiff(c.calculate_diff(oplog, history, info, child)), DiffMode::Checkout};
        } else if constexpr (std::is_same_v<T, CounterDiffCalculator>) {
          return {RawDiff(c.calculate_diff(info.from_vv, info.to_vv)), DiffMode::Linear};
        } else {
          return {RawDiff(UnknownRawDiff{}), DiffMode::Checkout};
        }
      },
      v_);
}

void ContainerDiffCalculator::finish_this_round() {
  if (auto* m = std::get_if<MapDiffCalculator>(&v_)) m->finish_this_round();
  if (auto* t = std::get_if<TreeDiffCalculator>(&v_)) t->finish_this_round();
}

DiffCalculator::DiffCalculator(Retain retain, std::shared_ptr<HistoryCache> history)
    : retain_(retain), history_(history ? std::move(history) : std::make_shared<HistoryCache>()) {}

// The history cache is replaced rather than emptied, because the constructor may have been given
// one that others share; they keep their content. `used_` is left as it is, so clearing does not
// make a Once calculator usable again.
void DiffCalculator::clear() {
  calculators_.clear();
  history_ = std::make_shared<HistoryCache>();
  root_.reset();
}

// Keeps the current state when there is no root before or after, or when the loaded root came from
// the same store. In the other cases everything is dropped, including when a root was set and the
// log is no longer shallow: `loaded` then stays null and the history is told so.
vova::Result<void, YerlError> DiffCalculator::use_shallow_root(const OpLog& oplog,
                                                               const std::optional<KvWrapper>& root) {
  const bool trimmed = oplog.dag().is_shallow() && root.has_value();
  if (!trimmed && !root_) return {};
  if (trimmed && root_ && root_->source() == root->store()) return {};
  std::shared_ptr<const ShallowRoot> loaded;
  if (trimmed) {
    // Loaded before clear(), so a failure returns with the old root, calculators and history still
    // in place.
    VOVA_TRY(states, ShallowRoot::load(oplog, *root));
    loaded = std::move(states);
  }
  // Calculators that started from another root (or from none) hold other content.
  clear();
  root_ = std::move(loaded);
  history_->set_root(root_);
  return {};
}

// `depth` is used just for a new entry; an existing one keeps its own. The caller holds the
// entry's address while more are added, so the map must not move its elements on insertion.
DiffCalculator::Entry& DiffCalculator::calculator_for(ContainerIdx idx, uint16_t depth) {
  auto it = calculators_.find(idx);
  if (it == calculators_.end())
    it = calculators_.emplace(idx, Entry{depth, ContainerDiffCalculator(idx)}).first;
  return it->second;
}

std::pair<std::vector<ContainerDiffResult>, DiffMode> DiffCalculator::calc_diff_internal(
    const OpLog& oplog, const VersionVector& from_vv, const Frontiers& from_frontiers,
    const VersionVector& to_vv, const Frontiers& to_frontiers, const Filter& filter) {
  // Returns ahead of the Once check below, so comparing equal versions does not use the calculator
  // up.
  if (vv_partial_cmp(from_vv, to_vv) == VvOrder::Equal) return {{}, DiffMode::Linear};

  CausalBetween walk = oplog.iter_causal_between(from_vv, from_frontiers, to_vv, to_frontiers);
  const std::optional<SmallSet<ContainerIdx>>& import_mode = walk.touched_containers;
  const VersionVector& base = walk.ancestor_vv;

  // When the replay starts below the source, only the containers the two versions differ in are
  // replayed.
  std::optional<SmallSet<ContainerIdx>> touched;
  if (vv_partial_cmp(base, from_vv) != VvOrder::Equal) {
    touched.emplace();
    auto collect = [&](const std::vector<IdSpan>& spans) {
      for (const IdSpan& span : spans) {
        const Counter low = span.counter.min(), high = span.counter.norm_end();
        for (const BlockRange& range : oplog.change_store().iter_changes(IdSpan(span.peer, low, high))) {
          for (size_t i = range.begin; i < range.end; ++i) {
            const Change& c = range.block->changes()[i];
            // Finds the first op that ends after `low`, which needs ops sorted by counter. With
            // low = 7 and ops 0..5, 5..9 and 9..12 it lands on 5..9, the op that `low` cuts
            // through.
            auto op = std::lower_bound(c.ops.begin(), c.ops.end(), low,
                                       [](const Op& o, Counter ctr) { return o.ctr_end() <= ctr; });
            for (; op != c.ops.end() && op->counter < high; ++op) touched->insert(op->container);
          }
        }
      }
    };
    // Both directions are needed: ops to be undone are in the source version only, ops to be added
    // in the target only.
    collect(vv_sub_spans(from_vv, to_vv));
    collect(vv_sub_spans(to_vv, from_vv));
  }

  if (retain_ == Retain::Once) {
    if (used_) YERL_INTERNAL_ERROR("DiffCalculator with retain_mode Once can only be used once");
    used_ = true;
  }
  // Applies to the calculators alone: the function still returns walk.mode to its caller.
  const DiffMode effective = retain_ == Retain::Keep ? DiffMode::Checkout : walk.mode;

  // The containers started in this pass and their calculators. A depth is read from the arena,
  // under its lock, once per container and pass, and again only while it is not known.
  std::unordered_map<ContainerIdx, Entry*> started;
  // Remembers the order of first use, which the hash map above loses; the stable sort later keeps
  // it among containers of equal depth.
  std::vector<ContainerIdx> started_order;
  std::optional<ContainerIdx> last_idx;  // the container of the op before, mostly the same
  Entry* last_entry = nullptr;
  // Kept across the steps, so that copying a step's version mostly reuses the entries.
  VersionVector before;
  std::vector<ContainerIdx> seen_in_change;
  while (auto step = walk.iter.next()) {
    const Change& change = step->change();
    const PeerID peer = change.id.peer;
    if (step->vv) {
      before = *step->vv;
    } else {
      before = VersionVector();
    }
    seen_in_change.clear();
    auto op = std::lower_bound(change.ops.begin(), change.ops.end(), step->start,
                               [](const Op& o, Counter c) { return o.ctr_end() <= c; });
    for (; op != change.ops.end() && op->counter < step->end; ++op) {
      const ContainerIdx idx = op->container;
      if (touched && !touched->count(idx)) continue;
      if (filter && !filter(idx)) continue;
      // Clips the op to the step, as offsets within the op. An op at counter 10 with 5 atoms in a
      // step 12..14 gives from = 2 and to = min(5, 4) = 4, that is counters 12 and 13.
      const uint32_t from = static_cast<uint32_t>(std::max<Counter>(step->start - op->counter, 0));
      const uint32_t to =
          static_cast<uint32_t>(std::min<int64_t>(op->atom_len(), int64_t(step->end) - op->counter));
      if (from >= to) continue;
      // Makes `before` include the peer's own ops up to this one. It is set to an absolute
      // counter, so ops skipped by the filters above are covered too. Counter 0 is left out
      // because it counts as absent in a version vector.
      if (op->counter + static_cast<Counter>(from) > 0)
        vv_raise(before, peer, op->counter + static_cast<Counter>(from));

      if (!(last_idx == idx && last_entry->depth != 0)) {
        auto [at, fresh] = started.try_emplace(idx, nullptr);
        // A fresh slot still holds null, so `fresh` has to be tested before the depth is read
        // through it.
        if (fresh || at->second->depth == 0) {
          const uint16_t depth = oplog.arena().get_depth(idx);
          if (fresh) at->second = &calculator_for(idx, depth);
          if (depth != 0) at->second->depth = depth;
        }
        last_idx = idx;
        last_entry = at->second;
        if (fresh) {
          started_order.push_back(idx);
          // A container the walk lists as touched gets Import even when calculators are kept; an
          // empty list counts as none.
          const bool import = import_mode && !import_mode->empty() && import_mode->count(idx);
          last_entry->calc.start_tracking(oplog, base, import ? DiffMode::Import : effective, root_.get());
        }
      }
      Entry& entry = *last_entry;
      // Writes both versions include cannot change a map's value between them.
      const Counter last = op->counter + static_cast<Counter>(to) - 1;
      // A version's counter is an exclusive end: with last = 4, a version holding 5 includes the
      // op and one holding 4 does not. The container has been started by now, so it is still
      // visited below.
      if (entry.calc.is_map() && last >= 0 && from_vv.get(peer) > last && to_vv.get(peer) > last) continue;

      // Lamports advance in step with counters inside a change: lamport 20 at counter 10 gives 23
      // for an op at counter 13. This is the op's own start; the clipping travels separately in
      // from and to.
      const Lamport lamport = change.lamport + static_cast<Lamport>(op->counter - change.id.counter);
      RichOp rich{*op, peer, lamport, change.timestamp, from, to};
      const bool first = std::find(seen_in_change.begin(), seen_in_change.end(), idx) == seen_in_change.end();
      if (first) seen_in_change.push_back(idx);
      entry.calc.apply_change(oplog, rich, first ? &before : nullptr);
    }
  }

  // Must come before the calculate_diff calls, which hand this history to the map, tree and
  // movable list calculators.
  history_->catch_up(oplog);
  const DiffCalcVersionInfo info{from_vv, to_vv, from_frontiers, to_frontiers, base, walk.ancestor_flag};
  std::unordered_set<ContainerID> introduced;
  std::unordered_map<ContainerID, uint16_t> introduced_depths;
  std::unordered_map<ContainerIdx, ContainerDiffResult> results;

  std::vector<std::pair<uint16_t, ContainerIdx>> pending;
  for (ContainerIdx idx : started_order) pending.emplace_back(calculators_.at(idx).depth, idx);
  while (!pending.empty()) {
    // Shallow containers go first, so a parent can report a child through on_child before the
    // child is visited and looks itself up in `introduced`. Depth 0, meaning unknown, sorts to the
    // front.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint16_t, ContainerIdx>> pass = std::move(pending);
    // A moved-from vector has no promised content, so it is cleared before containers are queued
    // again for the next pass.
    pending.clear();
    for (auto [depth, idx] : pass) {
      if (results.count(idx)) continue;
      Entry& entry = calculators_.at(idx);
      // If the arena still has no depth, the container is calculated right away instead of being
      // queued again, which keeps the outer loop from running forever.
      if (entry.depth == 0) {
        // Known only now that a parent was visited: visit it after this pass's shallower ones.
        if (const uint16_t now = oplog.arena().get_depth(idx); now != 0) {
          entry.depth = now;
          pending.emplace_back(now, idx);
          continue;
        }
      }
      auto id = oplog.arena().get_container_id(idx);
      if (!id) YERL_INTERNAL_ERROR("a container of the diff calculation has no id in the arena");
      // Erasing takes the id off the list of children still waiting, so what remains after the
      // loop are those that were reported but not visited since.
      const bool brought_in = introduced.erase(*id) != 0;
      const uint16_t parent_depth = entry.depth;
      auto on_child = [&](const ContainerID& child) {
        introduced.insert(child);
        introduced_depths[child] = child_depth(parent_depth);
        oplog.arena().register_container(child);
      };
      auto [diff, mode] = entry.calc.calculate_diff(oplog, *history_, info, on_child);
      entry.calc.finish_this_round();
      // An empty diff is still recorded for a container that was brought in, so the caller learns
      // that it appeared.
      if (!raw_diff_is_empty(diff) || brought_in) {
        // Moved once: a text's or list's tree allocates a fresh root for every move.
        ContainerDiffResult& r = results.try_emplace(idx).first->second;
        r.idx = idx;
        r.brought_in = brought_in;
        r.diff.emplace(std::move(diff));
        r.mode = mode;
      }
    }
  }
  // These children had no visit after being reported, so they are returned without a diff, marked
  // as brought in. Registering again is how their index is obtained; one that already has a result
  // keeps it.
  for (const ContainerID& id : introduced) {
    const ContainerIdx idx = oplog.arena().register_container(id);
    if (results.count(idx)) continue;
    results.emplace(idx, ContainerDiffResult{idx, true, std::nullopt, DiffMode::Checkout});
  }
  if (retain_ == Retain::Once) calculators_.clear();

  std::vector<ContainerDiffResult> out;
  out.reserve(results.size());
  // The results come out in hash map order, not by depth, so a caller cannot count on parents
  // preceding children.
  for (auto& [idx, r] : results) out.push_back(std::move(r));
  return {std::move(out), walk.mode};
}

}  // namespace yerl
