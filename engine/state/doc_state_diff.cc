// Applying the diffs of imports and checkouts, and recording what changed as events.
#include <algorithm>
#include <utility>

#include "engine/state/doc_state.h"
#include "engine/state/mergeable.h"

namespace yerl {

namespace {

// Composes a later recorded diff of one container onto an earlier one.
void compose_variant(DiffVariant& earlier, DiffVariant later) {
  // Two event diffs compose as a whole; of op-level diffs, map with map and text with text can be
  // joined. Any other pair, such as an event diff with an op-level one, is an internal error.
  if (Diff* a = std::get_if<Diff>(&earlier)) {
    if (Diff* b = std::get_if<Diff>(&later)) {
      auto joined = std::move(*a).compose(std::move(*b));
      if (!joined) internal_error("internal error: recorded diffs of one container do not compose");
      *a = std::move(joined).value();
      return;
    }
  }
  InternalDiff* a = std::get_if<InternalDiff>(&earlier);
  InternalDiff* b = std::get_if<InternalDiff>(&later);
  if (a && b) {
    MapDiff* ma = std::get_if<MapDiff>(a);
    MapDiff* mb = std::get_if<MapDiff>(b);
    if (ma && mb) {
      // The later entry wins for its key: {a: 1, b: 2} followed by {b: 3} gives {a: 1, b: 3}.
      for (auto& [key, value] : *mb) ma->insert_or_assign(key, std::move(value));
      return;
    }
    TextDeltaRope* ta = std::get_if<TextDeltaRope>(a);
    const TextDeltaRope* tb = std::get_if<TextDeltaRope>(b);
    if (ta && tb) {
      ta->compose(*tb);
      return;
    }
  }
  internal_error("internal error: entered unreachable code");
}

// Calls `f` with every child container a list, movable list or tree diff creates, up to f's
// first error.
template <class F>
vova::Result<void, YerlError> for_each_created_child(const InternalDiff& diff, const SharedArena& arena,
                                                     F&& f) {
  auto ensure = [&](const YerlValue& v) -> vova::Result<void, YerlError> {
    if (const ContainerID* child = v.as_container()) VOVA_TRY_VOID(f(*child));
    return {};
  };
  // Map diffs are not visited here; creates_child and apply_diff go through a map's entries
  // themselves.
  if (const ListRawDiff* list = std::get_if<ListRawDiff>(&diff)) {
    for (const ListRawItem& item : *list) {
      if (item.kind != ListRawItem::Kind::Insert) continue;
      if (const YerlValue* v = std::get_if<YerlValue>(&item.values)) {
        VOVA_TRY_VOID(ensure(*v));
      } else {
        const SliceRange& r = std::get<SliceRange>(item.values);
        if (r.is_unknown()) continue;
        for (const YerlValue& v : arena.get_values(r.start, r.end)) VOVA_TRY_VOID(ensure(v));
      }
    }
  } else if (const MovableListInnerDelta* list = std::get_if<MovableListInnerDelta>(&diff)) {
    for (const auto& [elem, delta] : list->elements) {
      if (delta.value_id) VOVA_TRY_VOID(ensure(delta.value));
    }
  } else if (const TreeDelta* tree = std::get_if<TreeDelta>(&diff)) {
    for (const TreeDeltaItem& item : tree->diff) {
      if (item.action == TreeDeltaItem::Action::Create) VOVA_TRY_VOID(f(tree_meta_container(item.target)));
    }
  }
  return {};
}

// Whether `diff` puts a child container in its container.
bool creates_child(const InternalDiff& diff, const SharedArena& arena) {
  if (const MapDiff* map = std::get_if<MapDiff>(&diff)) {
    return std::any_of(map->begin(), map->end(), [](const auto& entry) {
      return entry.second && entry.second->value && entry.second->value->as_container();
    });
  }
  // The error is a stop signal: the callback returns it for the first child, so a failed walk
  // means that a child was found. It never leaves this function.
  const YerlError found = YerlError(YerlError::DecodeDataCorruptionError{});
  return !for_each_created_child(diff, arena, [&](const ContainerID&) -> vova::Result<void, YerlError> {
            return vova::err(found);
          }).ok();
}

}  // namespace

vova::Result<void, YerlError> DocState::ensure_created_children(ContainerIdx parent,
                                                                const InternalDiff& diff) {
  return for_each_created_child(diff, arena_, [&](const ContainerID& child) -> vova::Result<void, YerlError> {
    // The parent link comes first because a new wrapper takes its parent and depth from the arena.
    arena_.set_parent(arena_.register_container(child), parent);
    VOVA_TRY_VOID(store_.ensure_container(child));
    return {};
  });
}

// Diffs of other kinds give an empty result. A container named by two entries appears twice, so
// the callers collect the result into a set.
std::vector<ContainerIdx> DocState::referenced_children(const Diff& diff) const {
  std::vector<ContainerIdx> out;
  auto add = [&](const ValueOrHandler& v) {
    if (const ContainerID* id = v.handler_id()) out.push_back(arena_.register_container(*id));
  };
  if (const ResolvedMapDelta* map = diff.as_map()) {
    for (const auto& [key, value] : map->updated) {
      if (value.value) add(*value.value);
    }
  } else if (const ListDiff* list = diff.as_list()) {
    for (const auto& item : *list) {
      for (const ValueOrHandler& v : item.value) add(v);
    }
  } else if (const TreeDiff* tree = diff.as_tree()) {
    for (const TreeDiffItem& item : tree->diff) {
      if (std::holds_alternative<TreeCreate>(item.action)) {
        out.push_back(
            arena_.register_container(ContainerID::new_normal(item.target.id(), ContainerType::Map)));
      }
    }
  }
  return out;
}

// Handles one level: a container with a non-empty state is reported by a diff that builds its
// whole state, and the children shown by that diff go to next for a following call. No diff is
// applied, since these states are already current. next must not be the set being walked, as
// inserting into it could invalidate the iteration.
vova::Result<void, YerlError> DocState::revive(const ContainerIdxSet& revive, ContainerIdxSet& next,
                                               std::vector<InternalContainerDiff>& out,
                                               bool skip_empty_diffs) {
  for (ContainerIdx idx : revive) {
    VOVA_TRY(state, store_.get_decoded_state(idx));
    if (!state || state->is_state_empty()) continue;
    Diff diff = state->to_diff(arena_.get_container_id(idx));
    for (ContainerIdx child : referenced_children(diff)) next.insert(child);
    if (skip_empty_diffs && diff.is_empty()) continue;
    out.push_back(InternalContainerDiff{idx, true, DiffMode::Checkout, std::move(diff)});
  }
  return {};
}

// Works in phases: check all diffs, outdate the reachability caches, close a batch of another
// origin or trigger, apply the diffs from shallow to deep, report the containers that came back
// into view, then move the version. While recording is off, the revive sets and out stay empty and
// the states alone change.
vova::Result<void, YerlError> DocState::apply_diff(InternalDocDiff diff, DiffMode) {
  if (in_txn_)
    return vova::err(YerlError::TransactionError{"apply_diff should not be called in a transaction"});
  // Validation before anything changes.
  for (const InternalContainerDiff& cd : diff.diff) {
    if (std::holds_alternative<Diff>(cd.diff))
      internal_error("internal error: event diff given to apply_diff");
    if (const InternalDiff* d = std::get_if<InternalDiff>(&cd.diff)) {
      // A child past the depth bound could not be stored: refused as data no peer could make.
      if (arena_.child_too_deep(cd.idx) && creates_child(*d, arena_))
        return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
      if (std::holds_alternative<ListRawDiff>(*d)) {
        // A list without a state yet is checked as an empty one.
        VOVA_TRY(state, store_.get_decoded_state(cd.idx));
        if (state) {
          VOVA_TRY_VOID(state->validate_diff(*d));
        } else {
          VOVA_TRY_VOID(ListState(cd.idx).validate_diff(std::get<ListRawDiff>(*d)));
        }
      }
    }
  }
  // Any diff may bring a container back: a checkout forward (which need not come in checkout
  // mode) or an imported tree move that wins over a local delete.
  if (!dead_containers_cache_.empty()) dead_containers_cache_.clear();
  forget_alive();
  // Must run before the first diff is applied: closing a batch computes its paths from the states
  // as they stand, which still match the batch.
  VOVA_TRY_VOID(pre_txn(diff.origin, diff.by));

  std::vector<InternalContainerDiff> diffs = std::move(diff.diff);
  if (diffs.size() > 1) {
    // A missing depth (0) sorts before every known one.
    std::vector<std::pair<uint32_t, size_t>> keys;
    keys.reserve(diffs.size());
    for (size_t i = 0; i < diffs.size(); ++i) {
      // Parents go before their children, because applying a parent's diff is what links and shows
      // them. Depths 2, 0, 1 get the keys 3, 0, 2, so the diffs are taken in the order second,
      // third, first. The stable sort keeps the given order within a depth.
      const uint16_t depth = arena_.get_depth(diffs[i].idx);
      keys.emplace_back(depth == 0 ? 0u : uint32_t{depth} + 1, i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InternalContainerDiff> sorted;
    sorted.reserve(diffs.size());
    for (const auto& [key, i] : keys) sorted.push_back(std::move(diffs[i]));
    diffs = std::move(sorted);
  }

  std::vector<InternalContainerDiff> out;
  out.reserve(diffs.size());
  // current_revive holds containers at current_depth that an event one level up shows as children;
  // next_revive gathers those one level deeper. They need their whole state reported, even when no
  // diff of their own arrived.
  ContainerIdxSet current_revive, next_revive;
  uint16_t current_depth = 0;
  for (InternalContainerDiff& cd : diffs) {
    const uint16_t depth = arena_.get_depth(cd.idx);
    // Not in the arena's tree: a container deleted before the history this document keeps.
    if (depth == 0) continue;
    // Steps down one level at a time, first reporting what is left at the level being closed. The
    // children of those containers join current_revive, which by then stands for the next level.
    // This relies on the sort above: a depth smaller than current_depth never follows.
    while (current_depth < depth) {
      ContainerIdxSet to_revive = std::move(current_revive);
      current_revive = std::move(next_revive);
      next_revive.clear();
      VOVA_TRY_VOID(revive(to_revive, current_revive, out, false));
      ++current_depth;
    }
    DiffVariant taken = std::move(cd.diff);
    if (const InternalDiff* d = std::get_if<InternalDiff>(&taken)) {
      // ensure_created_children passes over map diffs, so the children a map diff names get their
      // wrappers here. Entries without a value name no child.
      if (const MapDiff* map = std::get_if<MapDiff>(d)) {
        for (const auto& [key, value] : *map) {
          if (!value || !value->value) continue;
          if (const ContainerID* child = value->value->as_container())
            VOVA_TRY_VOID(store_.ensure_container(*child));
        }
      }
      VOVA_TRY_VOID(ensure_created_children(cd.idx, *d));
    }
    std::optional<ContainerID> id = arena_.get_container_id(cd.idx);
    if (!id) internal_error("assertion failed: container index is registered");
    VOVA_TRY(state, store_.get_or_create_mut(cd.idx));
    const ApplyContext ctx{id, cd.diff_mode, &arena_};
    std::optional<Diff> event;
    if (recording_) {
      if (const InternalDiff* d = std::get_if<InternalDiff>(&taken)) {
        // A container coming into view is shown from nothing, so its event must be its whole state
        // and not just this change. Say map R at depth 1 shows list L and text T, and only L has a
        // diff: L takes this branch, while T stays in current_revive and is reported by revive.
        if (cd.bring_back || current_revive.count(cd.idx)) {
          VOVA_TRY_VOID(state->apply_diff(*d, ctx));
          event = state->to_diff(id);
        } else {
          VOVA_TRY(converted, state->apply_diff_and_convert(*d, ctx));
          event = std::move(converted);
        }
      } else {
        // No op-level diff came with this container, so nothing is applied and its present state
        // is the event.
        event = state->to_diff(id);
      }
      for (ContainerIdx child : referenced_children(*event)) next_revive.insert(child);
    } else if (const InternalDiff* d = std::get_if<InternalDiff>(&taken)) {
      VOVA_TRY_VOID(state->apply_diff(*d, ctx));
    }
    // Its event is settled here; left in the set, it would be reported a second time by revive.
    current_revive.erase(cd.idx);
    if (event && !event->is_empty()) {
      // The event diff takes the place of the op-level one, so what reaches record_diff from here
      // holds event diffs only, as convert_batch_to_event requires.
      cd.diff = std::move(*event);
      out.push_back(std::move(cd));
    }
  }
  // Reports what is left below the deepest diff, one level per pass, until no shown container has
  // further children. Empty diffs are left out here, unlike in the calls above.
  while (!current_revive.empty() || !next_revive.empty()) {
    ContainerIdxSet to_revive = std::move(current_revive);
    current_revive = std::move(next_revive);
    next_revive.clear();
    VOVA_TRY_VOID(revive(to_revive, current_revive, out, true));
  }

  diff.diff = std::move(out);
  // Copied before the diff is moved into record_diff.
  frontiers_ = diff.new_version;
  if (recording_) record_diff(std::move(diff));
  return {};
}

// A batch goes on while origin and trigger stay the same: two commits of origin "a" share one
// event, and a following commit of origin "b" closes it first.
vova::Result<void, YerlError> DocState::pre_txn(const InternalString& origin, EventTriggerKind by) {
  if (!recording_ || pending_batch_.empty()) return {};
  const InternalDocDiff& last = pending_batch_.back();
  if (last.origin == origin && last.by == by) return {};
  return convert_batch_to_event();
}

// A diff without container changes adds nothing to the batch. The trigger must match the pending
// batch, which holds when pre_txn was called with the same one beforehand.
void DocState::record_diff(InternalDocDiff diff) {
  if (!recording_ || diff.diff.empty()) return;
  if (!pending_batch_.empty() && pending_batch_.back().by != diff.by) {
    internal_error("should call pre_txn before record_diff");
  }
  pending_batch_.push_back(std::move(diff));
}

vova::Result<void, YerlError> DocState::convert_batch_to_event() {
  if (pending_batch_.empty()) return {};
  std::vector<InternalDocDiff> batch = std::move(pending_batch_);
  pending_batch_.clear();
  if (!diff_start_version_) internal_error("assertion failed: diff_start_version is set");
  DocDiff event;
  // Events join without a gap: a batch started at v0 and recorded at v1 and v2 gives one event
  // from v0 to v2, and the next one starts at v2. Origin and trigger can be taken from the front,
  // since pre_txn keeps them alike within a batch.
  event.from = std::move(*diff_start_version_);
  event.to = batch.back().new_version;
  diff_start_version_ = event.to;
  event.origin = batch.front().origin;
  event.by = batch.front().by;

  struct Entry {
    EventPath path;
    DiffVariant diff;
  };
  std::unordered_map<ContainerIdx, std::optional<EventPath>> paths;
  // Maps a container to its position in entries, so that its later diffs are composed onto the
  // first. A position stays valid when entries grows, where a pointer would not.
  std::unordered_map<ContainerIdx, size_t> seen;
  std::vector<std::pair<ContainerIdx, Entry>> entries;
  for (InternalDocDiff& d : batch) {
    for (InternalContainerDiff& cd : d.diff) {
      if (auto it = seen.find(cd.idx); it != seen.end()) {
        compose_variant(entries[it->second].second.diff, std::move(cd.diff));
        continue;
      }
      VOVA_TRY(path, shared_path(cd.idx, paths));
      if (!path) continue;  // hangs under no root now: left out of the event
      seen.emplace(cd.idx, entries.size());
      entries.emplace_back(cd.idx, Entry{std::move(*path), std::move(cd.diff)});
    }
  }
  event.diff.reserve(entries.size());
  for (auto& [idx, entry] : entries) {
    std::optional<ContainerID> id = arena_.get_container_id(idx);
    if (!id) internal_error("assertion failed: container index is registered");
    Diff* diff = std::get_if<Diff>(&entry.diff);
    if (!diff) internal_error("internal error: an op-level diff reached an event");
    const bool unknown = id->container_type().is_unknown();
    event.diff.push_back(
        ContainerDiff{std::move(*id), idx, std::move(entry.path), std::move(*diff), unknown});
  }
  // Shorter paths come first, so a container is announced before what lies inside it. Within one
  // length roots lead, and normal containers follow by the counter of their id; equal ones keep
  // the order in which they were first recorded.
  std::stable_sort(event.diff.begin(), event.diff.end(), [](const ContainerDiff& a, const ContainerDiff& b) {
    if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
    if (a.id.is_root() != b.id.is_root()) return a.id.is_root();
    if (a.id.is_normal() && b.id.is_normal()) return a.id.counter() < b.id.counter();
    return false;
  });
  events_.push_back(std::move(event));
  return {};
}

// Closes the pending batch first, so changes recorded up to this call are included. While
// recording is off the answer is empty and events_ is left untouched.
vova::Result<std::vector<DocDiff>, YerlError> DocState::take_events() {
  if (!recording_) return std::vector<DocDiff>{};
  VOVA_TRY_VOID(convert_batch_to_event());
  return std::exchange(events_, {});
}

// The map built must serve one unchanged state only, because paths in it are reused without a
// check. It also remembers containers found to have no path, so their descendants stop climbing
// there.
vova::Result<std::optional<EventPath>, YerlError> DocState::shared_path(
    ContainerIdx idx, std::unordered_map<ContainerIdx, std::optional<EventPath>>& built) {
  // Up to the first container whose path is built, or the root; then down again, each level
  // built on the one above it.
  std::vector<std::pair<ContainerIdx, PathItem>> climbed;
  std::optional<EventPath> path = EventPath();
  ContainerIdx current = idx;
  while (true) {
    if (auto it = built.find(current); it != built.end()) {
      path = it->second;
      break;
    }
    std::optional<ContainerID> id = arena_.get_container_id(current);
    if (!id) internal_error("assertion failed: container index is registered");
    std::optional<ContainerIdx> parent = parent_of(current);
    if (!parent) {
      // A mergeable id has the form of a root but needs a parent, so without one it is as
      // unreachable as a normal container.
      if (id->is_normal() || mergeable::is_mergeable(*id)) {
        path.reset();
      } else {
        // Taken out before the id is moved into the same PathItem, whose parts are evaluated from
        // left to right.
        InternalString name = id->name();
        climbed.emplace_back(current, PathItem{std::move(*id), PathIndex(std::move(name))});
      }
      break;
    }
    VOVA_TRY(index, get_child_index(*parent, *id));
    if (!index) {
      path.reset();
      break;
    }
    climbed.emplace_back(current, PathItem{std::move(*id), std::move(*index)});
    current = *parent;
  }
  // climbed runs from the container up, so it is read backwards. For text T in list L in root R it
  // holds T, L, R, and the paths R, R/L and R/L/T are built and stored in turn; a later call for
  // T2 in L climbs one level only. After a broken link path is none, and none is stored for the
  // levels climbed.
  for (auto it = climbed.rbegin(); it != climbed.rend(); ++it) {
    if (path) path = path->child(std::move(it->second));
    built.emplace(it->first, path);
  }
  return path;
}

// Makes the same climb as shared_path but remembers nothing between calls. Items are gathered from
// the container upward and reversed at the end, so the root comes first. A missing link anywhere
// gives no path, never a partial one.
vova::Result<std::optional<std::vector<PathItem>>, YerlError> DocState::get_path(ContainerIdx idx) {
  using Path = std::optional<std::vector<PathItem>>;
  std::vector<PathItem> path;
  ContainerIdx current = idx;
  while (true) {
    std::optional<ContainerID> id = arena_.get_container_id(current);
    if (!id) internal_error("assertion failed: container index is registered");
    std::optional<ContainerIdx> parent = parent_of(current);
    if (!parent) {
      if (id->is_normal() || mergeable::is_mergeable(*id)) return Path();
      InternalString name = id->name();
      path.push_back(PathItem{std::move(*id), PathIndex(std::move(name))});
      break;
    }
    VOVA_TRY(index, get_child_index(*parent, *id));
    if (!index) return Path();
    path.push_back(PathItem{std::move(*id), std::move(*index)});
    current = *parent;
  }
  std::reverse(path.begin(), path.end());
  return Path(std::move(path));
}

}  // namespace yerl
