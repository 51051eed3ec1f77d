/*
 * Takes changes into the history and answers which part of it a move between two versions must
 * replay. A change is trimmed to what the log lacks, entered in the graph, then handed to the
 * store; one whose dependencies are missing is parked and tried again whenever a change it may
 * wait for arrives. The graph reads its nodes from the store, so the two are loaded, rolled back
 * and reset together, in a fixed order. Replays pick an ancestor version first and then walk the
 * graph's nodes above it, cutting them into stored changes.
 */
#include "engine/oplog/oplog.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/base/error.h"
#include "engine/dag/version_ops.h"

namespace yerl {

namespace {

void merge_range(PeerRanges& ranges, PeerID peer, Counter start, Counter end) {
  auto [it, inserted] = ranges.try_emplace(peer, start, end);
  if (!inserted) {
    it->second.first = std::min(it->second.first, start);
    it->second.second = std::max(it->second.second, end);
  }
}

// Per peer the smaller counter; entries that reach 0 or less go.
VersionVector meet(const VersionVector& a, const VersionVector& b) {
  VersionVector out;
  for (const auto& [peer, c] : a) {
    // A peer that b lacks reads as 0 and is dropped, so walking a alone is enough.
    const Counter m = std::min(c, b.get(peer));
    if (m > 0) out.insert(peer, m);
  }
  return out;
}

// True when a lacks something that b holds; equal versions answer false.
bool less_or_incomparable(const VersionVector& a, const VersionVector& b) {
  const VvOrder o = vv_partial_cmp(a, b);
  return o == VvOrder::Less || o == VvOrder::Incomparable;
}

}  // namespace

std::optional<Change> trim_known_prefix(Change change, Counter known_end) {
  const int64_t a = change.id.counter;
  if (a >= known_end) return change;
  // The length is taken as 64 bits so that the end computed below cannot overflow a counter.
  const int64_t len = change.atom_len();
  if (known_end >= a + len) return std::nullopt;
  // Offsets count from the change's start: for 10..15 with 12 known this is slice(2, 5), which
  // leaves 12..15.
  return change.slice(static_cast<uint32_t>(known_end - a), static_cast<uint32_t>(len));
}

// Makes the same cut as trim_known_prefix, but leaves the caller's change intact and copies no
// more than the part that is needed.
void collect_unknown(const VersionVector& vv, const Change& change, std::vector<Change>& out) {
  const int64_t a = change.id.counter;
  const int64_t k = vv.get(change.id.peer);
  if (a >= k) {
    out.push_back(change);
    return;
  }
  const int64_t len = change.atom_len();
  if (k >= a + len) return;
  out.push_back(change.slice(static_cast<uint32_t>(k - a), static_cast<uint32_t>(len)));
}

// The store is built from the members, not from the parameters, which have been moved from by
// then. This relies on the declaration order in the class: arena and interval before store, store
// before graph.
OpLog::OpLog(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval)
    : arena_(std::move(arena)),
      merge_interval_(merge_interval ? std::move(merge_interval) : std::make_shared<std::atomic<int64_t>>(0)),
      store_(std::make_unique<ChangeStore>(arena_, merge_interval_)),
      dag_(store_.get()) {}

void OpLog::insert_new_change(Change change, bool from_local_txn) {
  (void)take_new_change(change, from_local_txn);
}

int64_t OpLog::take_new_change(Change& change, bool from_local_txn) {
  // The graph and the container registration read the change first, because take_change may leave
  // it with emptied ops.
  dag_.handle_new_change(DagChange{change.id, change.lamport, change.deps, change.atom_len()},
                         from_local_txn);
  for (const Op& op : change.ops) {
    if (!op.content.may_create_children()) continue;
    // An op can bring new child containers into being; they are entered in the arena before the
    // store takes the ops away.
    op.content.visit_created_children(arena_, [&](const ContainerID& id) { arena_.register_container(id); });
  }
  const int64_t stamp = store_->take_change(change, true, from_local_txn);
  op_count_->store(dag_.op_count());
  return stamp;
}

// Adds to the running count op by op; when the transaction's change is stored, take_new_change
// overwrites the sum with the graph's own count.
void OpLog::record_local_op(ID first, Lamport lamport, uint32_t len, const Frontiers& deps) {
  dag_.push_local_op(first, lamport, len, deps);
  // Only the holder of the log writes the count, so no locked add is needed for every op.
  op_count_->store(op_count_->load(std::memory_order_relaxed) + len, std::memory_order_relaxed);
}

std::optional<Change> OpLog::trim_known(Change change) const {
  // Nothing of this peer is known, so there is nothing to cut and no earlier op to compare
  // lamports with.
  if (!dag_.vv().contains_peer(change.id.peer)) return change;
  auto rest = trim_known_prefix(std::move(change), dag_.vv().get(change.id.peer));
  // Counter 0 has no op before it. If the op before has lamport 7 and the change claims 5, it gets
  // 8; a claim of 8 or more stays.
  if (rest && rest->id.counter > 0)
    if (auto before = dag_.get_lamport(ID(rest->id.peer, rest->id.counter - 1)))
      rest->lamport = std::max(rest->lamport, *before + 1);
  return rest;
}

void OpLog::apply_ready(Change change, PeerRanges* success) {
  // Expects a change that classify called ready. Its lamport is derived from its dependencies,
  // replacing whatever it carried, and a true answer means one of them is unknown.
  if (dag_.update_change_lamport(change.deps, change.lamport)) {
    YERL_INTERNAL_ERROR("a change classified ready has an unknown dependency");
  }
  auto rest = trim_known(std::move(change));
  if (!rest) return;
  // Recorded before the change is moved into the log on the next line.
  if (success) merge_range(*success, rest->id.peer, rest->id.counter, rest->ctr_end());
  insert_new_change(std::move(*rest), false);
}

// Works through a list of newly arrived last ops. Each change applied on the way adds its own last
// op, so a long chain of waiting changes unrolls in this loop without recursion.
void OpLog::release(std::vector<ID>& work, PeerRanges* success) {
  while (!work.empty()) {
    const ID id = work.back();
    work.pop_back();
    if (!pending_.has_peer(id.peer)) continue;
    for (auto& list : pending_.take_up_to(id.peer, id.counter)) {
      for (Change& change : list) {
        // Classified against the current version, as a change may wait for several dependencies
        // and the one just met need not be the last. In that case it is parked again under the
        // next missing ID.
        const ChangeClass cls = classify(dag_.vv(), change);
        switch (cls.kind) {
          case ChangeClass::Kind::Known:
            break;
          case ChangeClass::Kind::Missing:
            park(cls.missing, std::move(change));
            break;
          case ChangeClass::Kind::Ready:
            // The ID is read before the change is moved away, and the loop looks at it after the
            // change has been applied.
            work.push_back(change.id_last());
            apply_ready(std::move(change), success);
            break;
        }
      }
    }
  }
}

// Goes over the batch twice, because changes may come in any order. With B before the A it depends
// on, the first pass sets B aside and applies A; the second finds B ready.
std::pair<ImportStatus, bool> OpLog::apply_decoded_changes(std::vector<Change> changes) {
  ImportStatus status;
  bool rejected = false;
  std::vector<ID> work;
  std::vector<Change> waiting;
  for (Change& change : changes) {
    const int64_t v = dag_.vv().get(change.id.peer);
    if (v >= int64_t{change.id.counter} + change.atom_len()) continue;
    if (dag_.deps_before_shallow_root(change.deps)) {
      rejected = true;
      continue;
    }
    // Listed even if the change ends up waiting. That is harmless, since release classifies
    // whatever it takes out and parks it again if something is still missing.
    work.push_back(change.id_last());
    auto lamport = dag_.get_change_lamport_from_deps(change.deps);
    // A change whose own predecessor is unknown waits even when its deps are known: inserting it
    // would leave a hole in its peer's counters.
    if (!lamport || v < change.id.counter) {
      waiting.push_back(std::move(change));
      continue;
    }
    change.lamport = *lamport;
    auto rest = trim_known(std::move(change));
    if (!rest) continue;
    merge_range(status.success, rest->id.peer, rest->id.counter, rest->ctr_end());
    insert_new_change(std::move(*rest), false);
  }
  // Changes parked by earlier imports get their turn before this batch's own waiting ones are
  // judged.
  release(work, &status.success);

  std::vector<ID> work2;
  std::vector<std::pair<PeerID, std::pair<Counter, Counter>>> parked;
  for (Change& change : waiting) {
    // Judged afresh for each change, because release and the earlier turns of this loop have moved
    // the version on.
    const ChangeClass cls = classify(dag_.vv(), change);
    switch (cls.kind) {
      case ChangeClass::Kind::Known:
        break;
      case ChangeClass::Kind::Ready:
        work2.push_back(change.id_last());
        apply_ready(std::move(change), &status.success);
        break;
      case ChangeClass::Kind::Missing:
        // The range is noted before the move. Whether it is still pending is decided at the end.
        parked.push_back({change.id.peer, {change.id.counter, change.ctr_end()}});
        park(cls.missing, std::move(change));
        break;
    }
  }
  // A change parked early in the loop may depend on one applied later in it, so the list is
  // released once more.
  if (!work2.empty()) release(work2, &status.success);

  PeerRanges pending;
  for (const auto& [peer, range] : parked) {
    // Parked changes may have been applied since, so only what lies beyond the current version is
    // reported. For a parked 5..9, a version at 9 leaves nothing and a version at 7 leaves 7..9.
    const Counter start = std::max(range.first, dag_.vv().get(peer));
    if (start < range.second) merge_range(pending, peer, start, range.second);
  }
  if (!pending.empty()) status.pending = std::move(pending);
  return {std::move(status), rejected};
}

vova::Result<ImportStatus, YerlError> OpLog::import_changes(std::vector<Change> changes) {
  auto [status, rejected] = apply_decoded_changes(std::move(changes));
  if (rejected)
    return vova::err(YerlError(YerlError::ImportUpdatesThatDependsOnOutdatedVersion{std::move(status)}));
  return std::move(status);
}

ImportPreflight OpLog::preflight_import_changes(std::span<const Change> changes) const {
  ImportPreflight out;
  auto touches = [](const Change& c) {
    return std::any_of(c.ops.begin(), c.ops.end(), [](const Op& op) {
      const auto t = op.container.get_type();
      return t == ContainerType::List || t == ContainerType::Tree;
    });
  };
  for (const Change& c : changes) {
    if (dag_.vv().get(c.id.peer) >= int64_t{c.id.counter} + c.atom_len()) continue;
    if (dag_.deps_before_shallow_root(c.deps)) {
      out.before_shallow = true;
      continue;
    }
    // Once one change is ready, another can only add that it touches a list or tree.
    if (out.has_ready && (out.touches_list_or_tree || !touches(c))) continue;
    if (!dag_.get_change_lamport_from_deps(c.deps)) continue;
    out.has_ready = true;
    out.touches_list_or_tree |= touches(c);
  }
  if (out.has_ready && !out.touches_list_or_tree) {
    // Applying a ready change can release parked ones, so the containers they touch count as well,
    // whether or not they would be released this time.
    pending_.for_each([&](const Change& c) { out.touches_list_or_tree |= touches(c); });
  }
  return out;
}

vova::Result<SharedBytes, YerlError> OpLog::encode_change_store() {
  return store_->encode_all(dag_.vv(), dag_.frontiers());
}

void OpLog::release_parsed_changes() { store_->release_parsed(); }

vova::Result<void, YerlError> OpLog::load_change_store(SharedBytes bytes) {
  // The remembered end of the last local commit belongs to the history being replaced.
  last_local_end_.reset();
  VOVA_TRY(loaded, store_->import_all(std::move(bytes)));
  YERL_ASSERT(dag_.vv().empty());
  // Stored bytes may come from elsewhere: a start that names no first kept change is corrupt data,
  // not a broken invariant.
  const auto corrupt = [] { return vova::err(YerlError(YerlError::DecodeDataCorruptionError{})); };
  if (loaded.shallow) {
    const Frontiers& start = loaded.shallow->second;
    // A trimmed history starts at one ID at most; an empty start passes here and skips the lookups
    // below.
    if (start.size() >= 2) return corrupt();
    if (auto id = start.as_single(); id && !store_->get_change(*id)) return corrupt();
  }
  // The graph needs its versions before it can look up the start's node, and that node supplies
  // the dependencies handed to set_shallow.
  dag_.load_versions(loaded.vv, loaded.frontiers);
  if (loaded.shallow) {
    const auto& [start_vv, start_frontiers] = *loaded.shallow;
    Frontiers root_deps;
    if (auto id = start_frontiers.as_single()) {
      auto node = dag_.get(*id);
      // The start has to be the first op of its node: a start at counter 40 needs a node that
      // begins at 40, since the node's dependencies are taken as those of the start.
      if (!node || node->cnt != id->counter) return corrupt();
      root_deps = node->deps;
    }
    dag_.set_shallow(start_frontiers, start_vv, root_deps);
  }
  op_count_->store(dag_.op_count());
  return {};
}

void OpLog::rollback_import(ImportCheckpoint checkpoint) {
  // The export has to come first, as the reset throws away the store it reads from. It begins at
  // the present trimmed start, so a trimmed history stays trimmed after the reload.
  auto kept = store_->export_from(dag_.shallow_since_vv().to_vv(), dag_.shallow_since_frontiers(),
                                  checkpoint.vv, checkpoint.frontiers);
  if (!kept) internal_error("assertion failed: the kept changes export: " + kept.error().to_string());
  reset_to_empty(checkpoint.arena);
  if (auto loaded = load_change_store(std::move(*kept)); !loaded) {
    internal_error("assertion failed: the kept changes load: " + loaded.error().to_string());
  }
  // Put back last, because reset_to_empty clears the waiting changes.
  pending_ = std::move(checkpoint.pending);
}

void OpLog::reset_to_empty(const ArenaCheckpoint& arena) {
  arena_.rollback(arena);
  // The graph reads nodes from the store, so it goes first and comes back over the new store.
  std::destroy_at(&dag_);
  // The new store gets the same interval cell, so the document's setting survives. Between the
  // destroy above and the construct below dag_ is not a live object, so nothing here may use it.
  store_ = std::make_unique<ChangeStore>(arena_, merge_interval_);
  std::construct_at(&dag_, store_.get());
  pending_.clear();
  // The cell itself is kept and only its value changed, as others may share it through
  // op_count_cell.
  op_count_->store(0);
  last_local_end_.reset();
}

vova::Result<SharedBytes, YerlError> OpLog::export_change_store_from(const VersionVector& start_vv,
                                                                     const Frontiers& start_frontiers) {
  return store_->export_from(start_vv, start_frontiers, dag_.vv(), dag_.frontiers());
}

std::optional<ID> OpLog::id_at_lamport(PeerID peer, Lamport lamport) const {
  auto found = store_->get_change_by_lamport_lte(peer, lamport);
  if (!found) return std::nullopt;
  const Change& c = found->first->changes()[found->second];
  // The change found starts at or below the lamport but may end before it. With counter 10,
  // lamport 50 and length 5, lamport 53 gives counter 13, while 55 gives nothing.
  if (lamport >= c.lamport_end()) return std::nullopt;
  return ID(peer, c.id.counter + static_cast<Counter>(lamport - c.lamport));
}

std::optional<std::tuple<std::shared_ptr<const ChangesBlock>, size_t, size_t>> OpLog::get_op_that_includes(
    ID id) const {
  auto found = store_->get_change(id);
  if (!found) return std::nullopt;
  const Change& c = found->first->changes()[found->second];
  if (id.counter >= c.ctr_end()) return std::nullopt;
  // Finds the first op that starts after the ID; the one before it holds the ID. With ops starting
  // at 0, 4 and 9, counter 6 stops at 9 and the answer is index 1.
  auto it = std::upper_bound(c.ops.begin(), c.ops.end(), id.counter,
                             [](Counter ctr, const Op& op) { return ctr < op.counter; });
  if (it == c.ops.begin()) return std::nullopt;
  return std::tuple{found->first, found->second, static_cast<size_t>(it - c.ops.begin() - 1)};
}

int64_t OpLog::get_greatest_timestamp(const Frontiers& f) const {
  // Answers without a store lookup when the version is exactly the last local commit. Empty or
  // multiple frontiers do not match.
  if (last_local_end_ && f.as_single() == last_local_end_->last) return last_local_end_->timestamp;
  int64_t out = 0;
  bool first = true;
  f.for_each([&](ID id) {
    std::optional<int64_t> ts = store_->get_change_timestamp(id);
    YERL_ASSERT(ts.has_value());
    // The first timestamp replaces the initial 0 outright; otherwise a set of negative times would
    // answer 0.
    out = first ? *ts : std::max(out, *ts);
    first = false;
  });
  return out;
}

int64_t OpLog::get_timestamp_of_version(const Frontiers& f) const {
  // Peers' clocks may stand before 1970: the largest held time wins even when it is negative.
  std::optional<int64_t> out;
  for (ID id : f.ids()) {
    if (std::optional<int64_t> ts = store_->get_change_timestamp(id)) out = std::max(out.value_or(*ts), *ts);
  }
  return out.value_or(0);
}

Lamport OpLog::max_last_op_lamport_of(const Frontiers& f) const {
  constexpr Lamport kNone = std::numeric_limits<Lamport>::max();
  if (f.empty()) return kNone;
  Lamport out = 0;
  for (ID id : f.ids()) {
    auto l = store_->last_op_lamport(id);
    // One unknown ID decides the whole answer; it is not skipped.
    if (!l) return kNone;
    out = std::max(out, *l);
  }
  return out;
}

Lamport OpLog::min_change_lamport_of(const Frontiers& f) const {
  if (f.empty()) return 0;
  // Starts at the largest value so that the first change found replaces it.
  Lamport out = std::numeric_limits<Lamport>::max();
  for (ID id : f.ids()) {
    auto found = store_->get_change(id);
    if (!found) return 0;
    out = std::min(out, found->first->changes()[found->second].lamport);
  }
  return out;
}

CausalChangeIter::CausalChangeIter(const OpLog& oplog, VersionVector from, VersionVector to,
                                   DagCausalIter nodes)
    : oplog_(&oplog),
      from_(std::move(from)),
      to_(std::move(to)),
      nodes_(std::move(nodes)),
      vv_(std::make_shared<VersionVector>()) {
  // One node is always fetched ahead, so an empty current_ means that the walk is over.
  current_ = nodes_.next();
}

std::optional<CausalChange> CausalChangeIter::next() {
  if (!current_) return std::nullopt;
  const auto node = current_->node;
  // Overwrites the vector that earlier steps handed out, so a caller that needs a step's version
  // later must copy it before calling next again.
  oplog_->dag().ensure_vv_for(node)->assign_to(*vv_);
  const PeerID p = node->peer;
  // The latest of the node's start, the place where the last step stopped and the end of what the
  // source holds.
  const Counter start = std::max({node->cnt, resume_, from_.get(p)});
  const Counter end = std::min(to_.get(p), node->ctr_end());
  auto found = oplog_->change_store().get_change(ID(p, start));
  if (!found) YERL_INTERNAL_ERROR("a change of the causal walk is missing from the change store");
  const Change& change = found->first->changes()[found->second];
  const Counter a = change.id.counter;
  const Counter change_end = change.ctr_end();
  // A node can span several stored changes. If it covers 10..30 and the change found ends at 18,
  // the walk stays on this node and resumes at 18; otherwise it moves to the next node.
  if (change_end < end) {
    resume_ = change_end;
  } else {
    current_ = nodes_.next();
    resume_ = 0;
  }
  // The node's version is raised to the start of this change, not to start: for a change from 10
  // entered at 12, the peer stands at 10.
  if (a > 0) vv_raise(*vv_, p, a);
  return CausalChange{found->first, found->second, start, end, vv_};
}

std::optional<CausalChangeIter> OpLog::iter_causal_above(const VersionVector& start,
                                                         const VersionVector& to) const {
  if (!vv_le(start, to) || !vv_ge(start, dag_.shallow_since_vv().to_vv())) return std::nullopt;
  return CausalChangeIter(*this, start, to, DagCausalIter(dag_, start, to));
}

CausalBetween OpLog::iter_causal_between(const VersionVector& from_vv, const Frontiers& from_frontiers,
                                         const VersionVector& to_vv, const Frontiers& to_frontiers) const {
  // The walk reaches up to everything either side holds, so ops that only the source has are
  // replayed too.
  VersionVector merged = from_vv;
  merged.merge(to_vv);
  const bool to_ahead = vv_strictly_greater(to_vv, from_vv);

  // Visits the container of every op of `spans`, once per run of ops on one container; a visit
  // answering false ends the walk, which then answers false too.
  auto each_container = [&](const std::vector<IdSpan>& spans, auto&& visit) {
    std::optional<ContainerIdx> last;
    for (const IdSpan& span : spans) {
      const Counter low = span.counter.min(), high = span.counter.norm_end();
      for (const BlockRange& range : store_->iter_changes(IdSpan(span.peer, low, high))) {
        for (size_t i = range.begin; i < range.end; ++i) {
          const Change& c = range.block->changes()[i];
          const Counter from = std::max(c.id.counter, low);
          // Finds the first op that ends after from, so an op straddling the lower bound is
          // visited: from 6 lands on op 4..8.
          auto op = std::lower_bound(c.ops.begin(), c.ops.end(), from,
                                     [](const Op& o, Counter ctr) { return o.ctr_end() - 1 < ctr; });
          for (; op != c.ops.end() && op->counter < high; ++op) {
            // Skips only direct repeats. A container can come up again after another one, so
            // visitors have to cope with duplicates.
            if (last && *last == op->container) continue;
            last = op->container;
            if (!visit(op->container)) return false;
          }
        }
      }
    }
    return true;
  };

  // The containers touched by the changes of `spans`.
  auto containers_of = [&](const std::vector<IdSpan>& spans) {
    SmallSet<ContainerIdx> out;
    each_container(spans, [&](ContainerIdx container) {
      out.insert(container);
      return true;
    });
    return out;
  };

  // The cheap case: the target strictly contains the source and only branches off a little below
  // its tips; the source itself serves as the ancestor.
  auto concurrent_tail = [&]() -> std::optional<SmallSet<ContainerIdx>> {
    if (from_vv.empty()) return std::nullopt;
    const auto forward = vv_sub_spans(to_vv, from_vv);
    std::optional<VersionVector> m;  // the meet of the source and every branch point below it
    for (const IdSpan& span : forward) {
      for (const BlockRange& range : store_->iter_changes(span)) {
        for (size_t i = range.begin; i < range.end; ++i) {
          const Change& c = range.block->changes()[i];
          Frontiers deps;
          if (c.id.counter < span.counter.start) {
            // The change began below the span, so its remaining part follows the peer's own
            // previous op: for a change 5..12 and a span from 8, that is op 7.
            deps = Frontiers(ID(span.peer, span.counter.start - 1));
          } else {
            deps = c.deps;
            const ID prev(c.id.peer, c.id.counter - 1);
            // The peer's own previous op is a dependency even when the change does not list it.
            if (c.id.counter > 0 && !deps.contains(prev)) deps.push(prev);
          }
          if (deps == from_frontiers) continue;
          bool outside = false;
          deps.for_each([&](ID d) { outside |= d.counter < 0 || d.counter >= from_vv.get(d.peer); });
          // Such a change builds on ops the source lacks, so its dependencies do not name a
          // version within the source.
          if (outside) continue;
          auto v = dag_.frontiers_to_vv(deps);
          if (!v) return std::nullopt;
          // From a source {A:10, B:6}, branch points {A:7, B:6} and {A:10, B:4} give {A:7, B:4}.
          if (vv_partial_cmp(*v, from_vv) == VvOrder::Less) m = meet(m ? *m : from_vv, *v);
        }
      }
    }
    if (!m) return std::nullopt;
    // Walking back to this point would need ops from before the trimmed start.
    if (less_or_incomparable(*m, dag_.shallow_since_vv().to_vv())) return std::nullopt;
    // A list, tree or movable list both sides edit needs the full walk: the first one found
    // settles it. A text's tracker shows any version it holds the ops of, so the branch below the
    // source is walked back op by op as the target's changes come.
    std::optional<SmallSet<ContainerIdx>> ahead;
    SmallSet<ContainerIdx> r;
    const bool settled = each_container(vv_sub_spans(from_vv, *m), [&](ContainerIdx container) {
      // A container seen before has already been judged.
      if (!r.insert(container)) return true;
      const auto type = container.get_type();
      if (type == ContainerType::Map || type == ContainerType::Counter || type == ContainerType::Text)
        return true;
      // Computed on first need, since it walks all of the target's new ops.
      if (!ahead) ahead = containers_of(forward);
      return ahead->count(container) == 0;
    });
    if (!settled) return std::nullopt;
    return r;
  };

  std::optional<SmallSet<ContainerIdx>> touched;
  Frontiers ancestor;
  DiffMode mode = DiffMode::Checkout;
  bool flag = false;
  if (to_ahead) touched = concurrent_tail();
  if (touched) {
    ancestor = from_frontiers;
    mode = DiffMode::ImportGreaterUpdates;
  } else if (to_frontiers.empty()) {
    mode = to_ahead ? DiffMode::Import : DiffMode::Checkout;
  } else if (auto found = find_common_ancestor(dag_, from_frontiers, to_frontiers)) {
    ancestor = found->first;
    // Only a plain checkout is turned into an import when the target is ahead; other modes stand
    // as found.
    mode = found->second == DiffMode::Checkout && to_ahead ? DiffMode::Import : found->second;
  } else {
    mode = to_ahead ? DiffMode::Import : DiffMode::Checkout;
    // Fall back to version vectors: lower the intersection of both versions until every change
    // above it depends only on what it holds.
    VersionVector inter = vv_intersection(from_vv, to_vv);
    bool settled = inter.empty();
    std::vector<IdSpan> work = vv_sub_spans(merged, inter);
    while (!settled && !work.empty()) {
      const IdSpan span = work.back();
      work.pop_back();
      for (const BlockRange& range : store_->iter_changes(span)) {
        for (size_t i = range.begin; i < range.end && !settled; ++i) {
          const Change& c = range.block->changes()[i];
          auto v = dag_.frontiers_to_vv(c.deps);
          if (!v) {
            // The dependencies do not convert to a version, so the search by version vectors is
            // given up for a single common ancestor.
            ancestor = find_single_common_ancestor(dag_, from_frontiers, to_frontiers);
            settled = true;
            break;
          }
          // What the intersection already holds of this change is not replayed: for a change 5..12
          // with the peer at 8, the rest starts from 8, and the peer's own counter does not pull
          // the intersection down.
          const Counter raise = std::max(c.id.counter, inter.get(c.id.peer));
          if (raise > 0) vv_raise(*v, c.id.peer, raise);
          // A change whose version covers the whole intersection can be replayed on top of it and
          // asks for no lowering.
          if (!less_or_incomparable(*v, inter)) continue;
          const VersionVector old = inter;
          inter = meet(inter, *v);
          if (inter.empty()) {
            ancestor = Frontiers();
            settled = true;
            break;
          }
          for (const auto& [peer, c_old] : old) {
            const Counter now = inter.get(peer);
            // Lowering a peer exposes more ops above the intersection, and these need the same
            // check: going from 8 to 5 queues 5..8. Counters only fall, so the loop ends.
            if (now < c_old) work.push_back(IdSpan(peer, now, c_old));
          }
        }
        if (settled) break;
      }
    }
    if (!settled) {
      const Frontiers f = dag_.vv_to_frontiers(inter);
      auto shallow_vv = dag_.frontiers_to_vv(dag_.shallow_since_frontiers());
      YERL_ASSERT(shallow_vv.has_value());
      auto fv = dag_.frontiers_to_vv(f);
      // The intersection is used only if it is not below the trimmed start and its frontiers reach
      // no op outside it.
      if (vv_ge(inter, *shallow_vv) && fv && vv_le(*fv, inter)) {
        ancestor = f;
        flag = true;
      } else {
        ancestor = find_single_common_ancestor(dag_, from_frontiers, to_frontiers);
      }
    }
  }

  auto ancestor_vv = dag_.frontiers_to_vv(ancestor);
  if (!ancestor_vv) YERL_INTERNAL_ERROR("the common ancestor should convert to a version vector");
  const VersionVector shallow_vv = dag_.shallow_since_vv().to_vv();
  if (vv_ge(*ancestor_vv, shallow_vv)) {
    if (ancestor_vv->empty()) flag = true;
  } else {
    // The ancestor does not cover the trimmed start, so the replay begins at that start instead.
    ancestor = dag_.shallow_since_frontiers();
    ancestor_vv = dag_.frontiers_to_vv(ancestor).value_or(shallow_vv);
    flag = false;
  }

  // Both iterators take the ancestor by copy, which is why it can be moved into the result only at
  // the end.
  DagCausalIter nodes(dag_, *ancestor_vv, merged);
  CausalChangeIter iter(*this, *ancestor_vv, merged, std::move(nodes));
  return CausalBetween{std::move(touched), std::move(*ancestor_vv), mode, flag, std::move(iter)};
}

}  // namespace yerl
