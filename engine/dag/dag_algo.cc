/*
 * Searches the change graph backwards from given versions, handling runs of ops as slices that
 * start at a node's first op. The reachability searches go depth first, two of them using lamports
 * to stop early; the ancestor searches use a heap ordered by last lamport, so the latest op comes
 * off first and equal ends meet. All of them step back through slice_predecessors. The heap walk
 * in find_common_ancestor has its candidates checked for reachability before a mode is chosen.
 */
#include "engine/dag/dag_algo.h"

#include <algorithm>
#include <queue>
#include <set>
#include <unordered_set>

#include "engine/base/error.h"
#include "engine/dag/app_dag.h"

namespace yerl {

namespace {

struct IdHash {
  size_t operator()(const ID& id) const noexcept { return std::hash<ID>{}(id); }
};
using VisitedSet = std::unordered_set<ID, IdHash>;

NodeSlice slice_ending_at(const AppDagNode& node, ID id) {
  // `id` must lie in `node`: with cnt 10 and counter 14 the slice holds 5 ops.
  return NodeSlice{node.deps, node.peer, node.cnt, node.lamport,
                   static_cast<uint32_t>(id.counter - node.cnt + 1)};
}

// Slices of one node share this key whatever their end, since their predecessors depend only on
// the start. Searches for an op therefore test contains() before the visited set.
ID slice_key(const NodeSlice& s) { return ID(s.peer, s.cnt); }

enum class Side : uint8_t { From = 0, To = 1, Shared = 2 };

struct Entry {
  NodeSlice slice;
  Side side;
  std::vector<ID> origins;  // the branch this entry descends from; often empty
};

// Last lamport and peer decide first, so entries ending at the same op come off the heap one after
// another and can be merged.
struct EntryLess {
  bool operator()(const Entry& a, const Entry& b) const {
    if (slice_less(a.slice, b.slice)) return true;
    if (slice_less(b.slice, a.slice)) return false;
    if (a.side != b.side) return a.side < b.side;
    return std::lexicographical_compare(a.origins.begin(), a.origins.end(), b.origins.begin(),
                                        b.origins.end());
  }
};

struct SliceLess {
  bool operator()(const NodeSlice& a, const NodeSlice& b) const { return slice_less(a, b); }
};

// Cuts a slice so it ends no later than the competing slice `t` needs, by lamport.
uint32_t lamport_cut_len(const NodeSlice& e, const NodeSlice& t) {
  if (t.last_lamport() < e.lamport) return 1;
  // The cap at len - 1 guarantees progress, given a slice of at least two ops. With `e` at
  // lamports 10 to 17, a `t` ending at 13 leaves 4 ops; one ending at 17 leaves 7 instead of 8.
  return std::min<uint32_t>(t.last_lamport() - e.lamport + 1, e.len - 1);
}

// Whether `target` lies in the history of `kept`, searching back no lower than target's lamport.
bool history_reaches(const AppDag& dag, ID kept, const NodeSlice& target) {
  auto start = dag.get(kept);
  if (!start) return false;
  std::vector<NodeSlice> stack{slice_ending_at(*start, kept)};
  VisitedSet visited;
  const ID goal = target.last_id();
  while (!stack.empty()) {
    NodeSlice x = std::move(stack.back());
    stack.pop_back();
    if (x.contains(goal)) return true;
    // Lamports only fall on the way back, so a slice ending below the target cannot lead to it.
    if (target.last_lamport() <= x.last_lamport() && visited.insert(slice_key(x)).second) {
      if (auto preds = slice_predecessors(dag, x)) {
        for (auto& p : *preds) stack.push_back(std::move(p));
      }
    }
  }
  return false;
}

// The target is ahead of a source with several IDs: every path down from what the target adds
// must meet the source's whole version, not part of it.
bool boundary_check(const AppDag& dag, const Frontiers& from, const Frontiers& to) {
  const auto f_ids = from.ids();
  auto in_from = [&](ID id) { return from.contains(id) || frontiers_include_all(dag, from, {id}); };
  std::vector<NodeSlice> stack;
  for (ID i : to.ids()) {
    if (from.contains(i) || frontiers_include_all(dag, from, {i})) continue;
    auto node = dag.get(i);
    if (!node) return false;
    stack.push_back(slice_ending_at(*node, i));
  }
  VisitedSet visited;
  while (!stack.empty()) {
    NodeSlice x = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(slice_key(x)).second) continue;
    auto preds = slice_predecessors(dag, x);
    if (!preds) return false;
    Frontiers r;
    bool pushed = false;
    for (auto& p : *preds) {
      if (in_from(p.last_id())) {
        r.push(p.last_id());
      } else {
        stack.push_back(std::move(p));
        pushed = true;
      }
    }
    // Where no predecessor lies outside the source, those inside must cover all of it: for a
    // source of concurrent A and B, an op depending on A alone fails, one depending on both
    // passes.
    if (!pushed && !(r == from || frontiers_include_all(dag, r, f_ids))) return false;
  }
  return true;
}

}  // namespace

Counter NodeSlice::last_counter() const {
  // Computed in 64 bits and capped, as cnt + len may pass the range of Counter.
  const int64_t last = int64_t{cnt} + len - 1;
  return last > INT32_MAX ? INT32_MAX : static_cast<Counter>(last);
}

bool slice_less(const NodeSlice& a, const NodeSlice& b) {
  if (a.last_lamport() != b.last_lamport()) return a.last_lamport() < b.last_lamport();
  if (a.peer != b.peer) return a.peer < b.peer;
  return a.len > b.len;
}

std::optional<std::vector<NodeSlice>> frontiers_to_slices(const AppDag& dag, const Frontiers& version) {
  std::vector<NodeSlice> out;
  // The flag stops further lookups after the first miss. An empty version gives an empty list, not
  // nullopt, which lets callers tell a root from a missing node.
  bool known = true;
  version.for_each([&](ID id) {
    auto node = known ? dag.get(id) : nullptr;
    if (!node) known = false;
    if (known) out.push_back(slice_ending_at(*node, id));
  });
  if (!known) return std::nullopt;
  return out;
}

std::optional<std::vector<NodeSlice>> slice_predecessors(const AppDag& dag, const NodeSlice& slice) {
  auto preds = frontiers_to_slices(dag, slice.deps);
  if (!preds) return std::nullopt;
  if (slice.cnt > 0) {
    const ID prev(slice.peer, slice.cnt - 1);
    // A missing previous op is simply left out, unlike a missing dep, which fails the call. It is
    // also left out where a dep's slice already holds it, so that it is not walked twice.
    if (auto node = dag.get(prev)) {
      const bool covered =
          std::any_of(preds->begin(), preds->end(), [&](const NodeSlice& p) { return p.contains(prev); });
      if (!covered) preds->push_back(slice_ending_at(*node, prev));
    }
  }
  return preds;
}

bool frontiers_include_all(const AppDag& dag, const Frontiers& version, const std::vector<ID>& ids) {
  std::vector<NodeSlice> targets;
  for (ID id : ids) {
    auto node = dag.get(id);
    if (!node) return false;
    targets.push_back(slice_ending_at(*node, id));
  }
  if (targets.empty()) return true;
  // The lowest last lamport still wanted. It rises as targets are found: with targets at 5 and 40,
  // finding the one at 5 stops the expansion of slices ending at 39 or below.
  auto floor_of = [&] {
    Lamport f = UINT32_MAX;
    for (const auto& t : targets) f = std::min(f, t.last_lamport());
    return f;
  };
  Lamport floor = floor_of();
  std::vector<NodeSlice> stack;
  version.for_each([&](ID id) {
    if (auto node = dag.get(id)) stack.push_back(slice_ending_at(*node, id));
  });
  VisitedSet visited;
  while (!stack.empty()) {
    NodeSlice x = std::move(stack.back());
    stack.pop_back();
    const size_t before = targets.size();
    std::erase_if(targets, [&](const NodeSlice& t) { return x.contains(t.last_id()); });
    if (targets.empty()) return true;
    if (targets.size() != before) floor = floor_of();
    if (floor <= x.last_lamport() && visited.insert(slice_key(x)).second) {
      if (auto preds = slice_predecessors(dag, x)) {
        for (auto& p : *preds) stack.push_back(std::move(p));
      }
    }
  }
  return false;
}

bool is_on_history_edge(const AppDag& dag, ID id) {
  auto node = dag.get(id);
  if (!node) return true;
  return !frontiers_to_slices(dag, node->deps).has_value();
}

// Settles empty versions and close neighbours on one peer directly, then walks both versions back
// on one heap. Ops reached from both sides become the answer; paths that finish without meeting
// record ends, which must lie in the answer's history for it to hold. to_is_ahead and
// may_be_linear, cleared during the walk, help choose the mode.
std::optional<std::pair<Frontiers, DiffMode>> find_common_ancestor(const AppDag& dag, const Frontiers& from,
                                                                   const Frontiers& to) {
  if (to.empty()) return std::pair{Frontiers(), DiffMode::Checkout};
  if (from.empty()) {
    if (to.size() >= 2) return std::pair{Frontiers(), DiffMode::ImportGreaterUpdates};
    auto node = dag.get(*to.as_single());
    // Linear needs a single dep at each node down to a root; a fork or a missing node gives
    // ImportGreaterUpdates.
    for (;;) {
      if (!node) return std::pair{Frontiers(), DiffMode::ImportGreaterUpdates};
      if (node->deps.empty()) return std::pair{Frontiers(), DiffMode::Linear};
      if (node->deps.size() >= 2) return std::pair{Frontiers(), DiffMode::ImportGreaterUpdates};
      node = dag.get(*node->deps.as_single());
    }
  }
  if (from.size() == 1 && to.size() == 1) {
    const ID f = *from.as_single(), t = *to.as_single();
    if (f.peer == t.peer) {
      auto nf = dag.get(f), nt = dag.get(t);
      YERL_ASSERT(nf && nt);
      // Within one node the counters decide: going from 15 to 12 gives ancestor 12 and Checkout,
      // from 12 to 15 gives 12 and Linear.
      if (nf->cnt == nt->cnt) {
        if (t.counter <= f.counter) return std::pair{Frontiers(t), DiffMode::Checkout};
        return std::pair{Frontiers(f), DiffMode::Linear};
      }
      if (nf->deps.size() == 1 && nt->contains(*nf->deps.as_single()))
        return std::pair{Frontiers(t), DiffMode::Checkout};
      if (nt->deps.size() == 1 && nf->contains(*nt->deps.as_single()))
        return std::pair{Frontiers(f), DiffMode::Linear};
    }
  }

  bool may_be_linear = from.size() == 1 && to.size() == 1;
  bool to_is_ahead = true;
  bool failed = false;
  std::set<ID> ends;
  Frontiers answer;
  std::vector<Entry> heap;
  size_t from_left = 0;  // source-side entries in the heap
  auto push = [&](Entry e) {
    if (e.side == Side::From) ++from_left;
    heap.push_back(std::move(e));
    std::push_heap(heap.begin(), heap.end(), EntryLess{});
  };
  auto pop = [&] {
    std::pop_heap(heap.begin(), heap.end(), EntryLess{});
    Entry e = std::move(heap.back());
    heap.pop_back();
    if (e.side == Side::From) --from_left;
    return e;
  };

  auto seed = [&](const Frontiers& version, Side side) {
    auto slices = frontiers_to_slices(dag, version);
    if (!slices) YERL_INTERNAL_ERROR("versions searched for a common ancestor should be in the dag");
    for (auto& s : *slices) {
      std::vector<ID> origins;
      // With several IDs each is its own branch; a single ID gets origins only at the first fork
      // below it.
      if (version.size() >= 2) origins.push_back(s.last_id());
      push(Entry{std::move(s), side, std::move(origins)});
    }
  };
  seed(from, Side::From);
  seed(to, Side::To);

  auto add_ends = [&](const Entry& e) {
    if (e.origins.empty()) {
      ends.insert(e.slice.last_id());
    } else {
      ends.insert(e.origins.begin(), e.origins.end());
    }
  };

  // With the whole history loaded, membership in the answer's history is a version lookup.
  const bool complete = !dag.is_shallow();
  std::optional<VersionVector> answer_vv;
  // The version is computed on demand and cached, so whatever changes `answer` must reset
  // answer_vv before the next lookup.
  auto in_answer = [&](ID id) {
    if (!answer_vv) answer_vv = dag.frontiers_to_vv(answer);
    return answer_vv && answer_vv->includes_id(id);
  };
  // Once no source entry is left no further shared point can appear, and the rest of the walk only
  // collects ends: an entry inside the answer's history adds ends inside it, and one carrying
  // origins adds exactly those. Settling that here skips walking the target's branches down
  // through the source's history.
  auto settle_rest = [&] {
    // All entries are checked before anything is collected, so on false the heap and the ends are
    // untouched.
    for (const Entry& e : heap) {
      if (e.origins.empty() && !in_answer(e.slice.last_id())) return false;
    }
    for (const Entry& e : heap) ends.insert(e.origins.begin(), e.origins.end());
    heap.clear();
    return true;
  };
  size_t pops = 0, next_try = 0;

  while (!heap.empty()) {
    // Not tried while may_be_linear holds, because expanding an entry can still clear it.
    if (complete && from_left == 0 && !may_be_linear && !failed && pops >= next_try) {
      if (settle_rest()) break;
      // A failed try may scan the whole heap, so the next one waits as many pops: 30 entries at
      // pop 100 put it off to pop 130.
      next_try = pops + heap.size();
    }
    ++pops;
    Entry e = pop();
    bool last = heap.empty();
    while (!last && heap.front().slice.last_id() == e.slice.last_id()) {
      Entry t = pop();
      // An op reached from both sides is a common point.
      if (t.side != e.side) e.side = Side::Shared;
      for (ID o : t.origins) {
        if (std::find(e.origins.begin(), e.origins.end(), o) == e.origins.end()) e.origins.push_back(o);
      }
      last = heap.empty();
    }
    if (last) {
      if (e.side == Side::Shared) {
        answer.push(e.slice.last_id());
      } else {
        add_ends(e);
      }
      break;
    }
    const Entry& t = heap.front();
    if (e.side == Side::Shared) {
      // A shared op is not expanded, since everything below it is in its history already.
      answer.push(e.slice.last_id());
      answer_vv.reset();
      continue;
    }
    if (e.side == Side::From) to_is_ahead = false;
    // Both ends lie in one node, so the longer slice is cut to the shorter: counters 10 to 19
    // against an end at 14 leave 5 ops, and the two then merge as Shared.
    if (e.slice.peer == t.slice.peer && e.slice.contains(t.slice.last_id()) && e.side != t.side) {
      e.slice.len = static_cast<uint32_t>(t.slice.last_counter() - e.slice.cnt + 1);
      push(std::move(e));
      continue;
    }
    if (e.slice.len >= 2) {
      e.slice.len = lamport_cut_len(e.slice, t.slice);
      push(std::move(e));
      continue;
    }
    // Only the node's first op is left here, the one its deps belong to.
    auto preds = slice_predecessors(dag, e.slice);
    if (!preds) {
      failed = true;
    } else if (preds->empty()) {
      add_ends(e);
    } else {
      may_be_linear = false;
      const bool branch = e.origins.empty() && preds->size() >= 2;
      for (auto& p : *preds) {
        std::vector<ID> origins = branch ? std::vector<ID>{p.last_id()} : e.origins;
        push(Entry{std::move(p), e.side, std::move(origins)});
      }
    }
  }

  if (answer.size() >= 2) {
    // The walk can find shared points that are ancestors of others. Going from the greatest down,
    // a candidate can only lie in the history of one already kept, so counter 12 of a peer is
    // dropped once its 30 is kept.
    auto cands = frontiers_to_slices(dag, answer);
    if (!cands) YERL_INTERNAL_ERROR("meet candidates should be in dag");
    std::sort(cands->begin(), cands->end(), slice_less);
    std::vector<ID> kept;
    for (auto c = cands->rbegin(); c != cands->rend(); ++c) {
      bool dropped = false;
      for (auto k = kept.rbegin(); k != kept.rend() && !dropped; ++k) dropped = history_reaches(dag, *k, *c);
      if (!dropped) kept.push_back(c->last_id());
    }
    answer = Frontiers();
    for (ID id : kept) answer.push(id);
  }

  const std::vector<ID> end_ids(ends.begin(), ends.end());
  auto ends_included = [&] {
    if (!complete) return frontiers_include_all(dag, answer, end_ids);
    // The answer may have been thinned out since the last lookup.
    answer_vv.reset();
    return std::all_of(end_ids.begin(), end_ids.end(), in_answer);
  };
  // An ancestor that could not be confirmed still serves for a Checkout if it touches the edge of
  // the history; otherwise the caller gets none.
  if (failed || !ends_included()) {
    for (ID id : answer.ids()) {
      if (is_on_history_edge(dag, id)) return std::pair{answer, DiffMode::Checkout};
    }
    return std::nullopt;
  }
  if (answer == from || to_is_ahead) {
    if (from.size() >= 2 && !boundary_check(dag, from, to)) return std::nullopt;
    return std::pair{answer, may_be_linear ? DiffMode::Linear : DiffMode::ImportGreaterUpdates};
  }
  return std::pair{answer, DiffMode::Checkout};
}

// Takes the greatest slice off one heap, without tracking sides, and replaces it by what lies
// before it until a single op remains. An unknown ID, or a root or missing dep reached while other
// entries remain, gives an empty result.
Frontiers find_single_common_ancestor(const AppDag& dag, const Frontiers& a, const Frontiers& b) {
  auto sa = frontiers_to_slices(dag, a);
  auto sb = frontiers_to_slices(dag, b);
  if (!sa || !sb) return Frontiers();
  std::priority_queue<NodeSlice, std::vector<NodeSlice>, SliceLess> heap;
  for (auto& s : *sa) heap.push(std::move(s));
  for (auto& s : *sb) heap.push(std::move(s));
  while (!heap.empty()) {
    NodeSlice e = heap.top();
    heap.pop();
    if (heap.empty()) return Frontiers(e.last_id());
    while (heap.top().last_id() == e.last_id()) {
      heap.pop();
      if (heap.empty()) return Frontiers(e.last_id());
    }
    const NodeSlice& t = heap.top();
    // Equal ends were dropped above, so this cut shortens `e`.
    if (e.peer == t.peer && e.contains(t.last_id())) {
      e.len = static_cast<uint32_t>(t.last_counter() - e.cnt + 1);
      heap.push(std::move(e));
    } else if (e.len > 1) {
      e.len = lamport_cut_len(e, t);
      heap.push(std::move(e));
    } else {
      auto preds = slice_predecessors(dag, e);
      if (!preds || preds->empty()) return Frontiers();
      for (auto& p : *preds) heap.push(std::move(p));
    }
  }
  return Frontiers();
}

}  // namespace yerl
