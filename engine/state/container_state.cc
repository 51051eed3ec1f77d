/*
 * Holds one container's state and sends each operation to the concrete state inside it. Local ops
 * go in through apply_local_op and report deleted children, while remote or computed changes come
 * as an InternalDiff through apply_diff_and_convert, or apply_diff when no event is wanted. A diff
 * must be of the same kind as the state; the apply paths stop with an internal error on a
 * mismatch. Dispatch asks the as_ accessors in turn, and at most one of them is non-null for a
 * given state.
 */
#include "engine/state/container_state.h"

#include "engine/base/mergeable.h"
#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {

namespace {

// Stops on a diff of another kind, so both text paths can use the reference without a check of
// their own.
const TextDeltaRope& text_diff_of(const InternalDiff& diff) {
  const TextDeltaRope* d = std::get_if<TextDeltaRope>(&diff);
  if (!d) internal_error("internal error: entered unreachable code");
  return *d;
}

}  // namespace

// Each return converts through the matching constructor, which also moves list, movable list, tree
// and text states onto the heap.
ContainerState ContainerState::new_empty(ContainerIdx idx) {
  switch (idx.get_type().kind()) {
    case ContainerType::Kind::Map:
      return MapState(idx);
    case ContainerType::Kind::Counter:
      return CounterState(idx);
    case ContainerType::Kind::List:
      return ListState(idx);
    case ContainerType::Kind::MovableList:
      return MovableListState(idx);
    case ContainerType::Kind::Tree:
      return TreeState(idx, 0);
    case ContainerType::Kind::Text:
      return RichtextContainerState(idx);
    case ContainerType::Kind::Unknown:
      break;
  }
  return UnknownState{idx};
}

ContainerIdx ContainerState::idx() const {
  return std::visit(
      [](const auto& s) {
        // The order of the tests follows how the variant stores a state: boxed kinds answer
        // through their pointer, maps and counters through a method, and unknown or vacant ones
        // through a plain field. A new alternative must fit one of these three shapes.
        if constexpr (requires { s->idx(); }) {
          return s->idx();
        } else if constexpr (requires { s.idx(); }) {
          return s.idx();
        } else {
          return s.idx;
        }
      },
      v_);
}

// The tag comes from the index's kind and not from the variant's position, because the variant
// lists its alternatives in another order than Tag: a map is alternative 0 there but Tag::Map is
// 2.
ContainerState::Tag ContainerState::tag() const {
  switch (idx().get_type().kind()) {
    case ContainerType::Kind::List:
      return Tag::List;
    case ContainerType::Kind::MovableList:
      return Tag::MovableList;
    case ContainerType::Kind::Map:
      return Tag::Map;
    case ContainerType::Kind::Text:
      return Tag::Richtext;
    case ContainerType::Kind::Tree:
      return Tag::Tree;
    case ContainerType::Kind::Counter:
      return Tag::Counter;
    case ContainerType::Kind::Unknown:
      break;
  }
  return Tag::Unknown;
}

vova::Result<std::vector<ContainerID>, YerlError> ContainerState::apply_local_op(const Op& op, PeerID peer,
                                                                                 Lamport lamport,
                                                                                 const SharedArena& arena) {
  if (MapState* map = as_map()) {
    if (!op.content.is_map()) internal_error("internal error: entered unreachable code");
    const MapSet& set = op.content.map();
    // A mergeable child lives while its map holds its marker: a set that replaces the marker
    // deletes the child, as replacing a child container value does.
    std::optional<YerlValue> marker;
    std::vector<ContainerID> deleted =
        map->apply_local_op(set.key, MapValue{set.value, lamport, peer}, &marker);
    // Setting the same marker again keeps the child alive, so only a different value, or a set
    // without one, counts as a deletion.
    if (marker && set.value != marker) {
      if (std::optional<ContainerID> own = arena.get_container_id(op.container)) {
        // The marker is parsed against this map's id and this key, since the child's id is built
        // from both. Bytes that do not parse for that pair delete nothing, and neither does a map
        // whose id the arena does not know.
        if (auto type = parse_mergeable_marker(*marker, *own, set.key.as_str()))
          deleted.push_back(ContainerID::new_mergeable(*own, set.key.as_str(), *type));
      }
    }
    return deleted;
  }
  if (CounterState* counter = as_counter()) {
    if (!op.content.is_counter()) internal_error("internal error: entered unreachable code");
    counter->add(op.content.counter().delta);
    return std::vector<ContainerID>{};
  }
  // Lists, movable lists and trees take the op's full id, with counter and lamport together; maps
  // and counters returned above without needing it.
  const IdFull id(peer, op.counter, lamport);
  if (ListState* list = as_list()) return list->apply_local_op(op, id, arena);
  if (MovableListState* list = as_movable_list()) return list->apply_local_op(op, id, arena);
  if (TreeState* tree = as_tree()) {
    if (!op.content.is_tree()) internal_error("internal error: entered unreachable code");
    return tree->apply_local_op(op.content.tree(), id);
  }
  if (RichtextContainerState* text = as_text()) {
    // A text op reports no deleted children, so success becomes an empty list and only the error
    // is passed on.
    VOVA_TRY_VOID(text->apply_local_op(op, peer, lamport));
    return std::vector<ContainerID>{};
  }
  internal_error("internal error: entered unreachable code");
}

// Each branch first checks that the diff's kind fits the state, because the concrete states take
// their own diff type. An unknown state matches no branch and ends in the internal error at the
// bottom.
vova::Result<Diff, YerlError> ContainerState::apply_diff_and_convert(const InternalDiff& diff,
                                                                     const ApplyContext& ctx) {
  if (MapState* map = as_map()) {
    const MapDiff* d = std::get_if<MapDiff>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    return map->apply_diff_and_convert(*d, ctx.own_id, ctx.mode);
  }
  if (CounterState* counter = as_counter()) {
    const CounterRawDiff* d = std::get_if<CounterRawDiff>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    return counter->apply_diff_and_convert(d->delta);
  }
  if (ListState* list = as_list()) {
    const ListRawDiff* d = std::get_if<ListRawDiff>(&diff);
    // A list diff refers to values held in the arena, so a missing arena is as fatal as a wrong
    // diff kind. The movable list below is handed the pointer as it is, null included.
    if (!d || !ctx.arena) internal_error("internal error: entered unreachable code");
    return list->apply_diff_and_convert(*d, *ctx.arena);
  }
  if (MovableListState* list = as_movable_list()) {
    const MovableListInnerDelta* d = std::get_if<MovableListInnerDelta>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    return list->apply_diff_and_convert(*d, ctx.mode, ctx.arena);
  }
  if (TreeState* tree = as_tree()) {
    const TreeDelta* d = std::get_if<TreeDelta>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    return tree->apply_diff_and_convert(*d, ctx.mode);
  }
  if (RichtextContainerState* text = as_text()) return text->apply_diff_and_convert(text_diff_of(diff));
  internal_error("internal error: entered unreachable code");
}

vova::Result<void, YerlError> ContainerState::apply_diff(const InternalDiff& diff, const ApplyContext& ctx) {
  // Lists and trees have forms that build no event.
  if (ListState* list = as_list()) {
    const ListRawDiff* d = std::get_if<ListRawDiff>(&diff);
    if (!d || !ctx.arena) internal_error("internal error: entered unreachable code");
    list->apply_diff(*d, *ctx.arena);
    return {};
  }
  if (TreeState* tree = as_tree()) {
    const TreeDelta* d = std::get_if<TreeDelta>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    return tree->apply_diff(*d, ctx.mode);
  }
  // Text has a cheaper path that builds no event.
  if (RichtextContainerState* text = as_text()) {
    text->apply_diff(text_diff_of(diff));
    return {};
  }
  // Maps, counters and movable lists take the converting path and the event diff is dropped; only
  // an error is kept. They therefore cost as much here as with an event.
  auto converted = apply_diff_and_convert(diff, ctx);
  if (!converted) return vova::err(std::move(converted).error());
  return {};
}

vova::Result<void, YerlError> ContainerState::validate_diff(const InternalDiff& diff) const {
  const ListState* list = as_list();
  const ListRawDiff* d = std::get_if<ListRawDiff>(&diff);
  // Any other pairing passes, including a list state with a diff of another kind; that mismatch is
  // caught when the diff is applied.
  if (list && d) return list->validate_diff(*d);
  return {};
}

Diff ContainerState::to_diff(const std::optional<ContainerID>& own_id) const {
  if (const MapState* map = as_map()) return map->to_diff(own_id);
  if (const CounterState* counter = as_counter()) return counter->to_diff();
  if (const ListState* list = as_list()) return list->to_diff();
  if (const MovableListState* list = as_movable_list()) return list->to_diff();
  if (const TreeState* tree = as_tree()) return tree->to_diff();
  // Loading an unloaded text changes the boxed object, hence the cast from this const method. It
  // is allowed because the box was created as a non-const object.
  if (const RichtextContainerState* text = as_text())
    return const_cast<RichtextContainerState*>(text)->to_diff();
  return Diff(UnknownDiff{});
}

YerlValue ContainerState::get_value() const {
  if (const MapState* map = as_map()) return map->get_value();
  if (const CounterState* counter = as_counter()) return counter->get_value();
  if (const ListState* list = as_list()) return list->get_value();
  if (const MovableListState* list = as_movable_list()) return list->get_value();
  if (const TreeState* tree = as_tree()) return tree->get_value();
  if (const RichtextContainerState* text = as_text()) return text->get_value();
  // Reached by unknown states, which have no content of their own to show and answer with the
  // default value of their type.
  return container_default_value(idx().get_type());
}

bool ContainerState::is_state_empty() const {
  if (const MapState* map = as_map()) return map->is_state_empty();
  if (const ListState* list = as_list()) return list->is_state_empty();
  if (const MovableListState* list = as_movable_list()) return list->is_state_empty();
  if (const TreeState* tree = as_tree()) return tree->is_state_empty();
  // Style anchors count: a text of anchors alone still has chunks to report.
  if (const RichtextContainerState* text = as_text()) return text->is_state_empty();
  return false;
}

std::optional<PathIndex> ContainerState::get_child_index(const ContainerID& child) const {
  if (const MapState* map = as_map()) {
    if (auto key = map->key_of_child(child)) return PathIndex(*key);
    return std::nullopt;
  }
  std::optional<size_t> pos;
  // At most one of these two pointers is set, so the second line cannot overwrite a position found
  // by the first.
  if (const ListState* list = as_list()) pos = list->get_child_index(child);
  if (const MovableListState* list = as_movable_list()) pos = list->get_child_index(child);
  // The test is on the optional and not on the number, so a child at position 0 is found.
  if (pos) return PathIndex(uint64_t{*pos});
  if (const TreeState* tree = as_tree()) {
    if (auto node = tree->get_child_index(child)) return PathIndex(*node);
  }
  return std::nullopt;
}

}  // namespace yerl
