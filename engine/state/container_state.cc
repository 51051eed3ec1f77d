#include "engine/state/container_state.h"

#include "engine/op/op.h"

namespace yerl {

YerlError pending_kind_error(ContainerType kind) {
  switch (kind.kind()) {
    case ContainerType::Kind::List:
      return YerlError::NotImplemented{"list state"};
    case ContainerType::Kind::MovableList:
      return YerlError::NotImplemented{"movable list state"};
    case ContainerType::Kind::Text:
      return YerlError::NotImplemented{"rich text state"};
    case ContainerType::Kind::Tree:
      return YerlError::NotImplemented{"tree state"};
    default:
      return YerlError::NotImplemented{"container state"};
  }
}

ContainerState ContainerState::new_empty(ContainerIdx idx) {
  switch (idx.get_type().kind()) {
    case ContainerType::Kind::Map:
      return MapState(idx);
    case ContainerType::Kind::Counter:
      return CounterState(idx);
    case ContainerType::Kind::Text:
      return RichtextContainerState(idx);
    case ContainerType::Kind::Unknown:
      return UnknownState{idx};
    default:
      return PendingState{idx};
  }
}

ContainerIdx ContainerState::idx() const {
  return std::visit(
      [](const auto& s) {
        if constexpr (requires { s.idx(); }) {
          return s.idx();
        } else {
          return s.idx;
        }
      },
      v_);
}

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
                                                                                 Lamport lamport) {
  if (MapState* map = as_map()) {
    if (!op.content.is_map()) internal_error("internal error: entered unreachable code");
    const MapSet& set = op.content.map();
    return map->apply_local_op(set.key, MapValue{set.value, lamport, peer});
  }
  if (CounterState* counter = as_counter()) {
    if (!op.content.is_counter()) internal_error("internal error: entered unreachable code");
    counter->add(op.content.counter().delta);
    return std::vector<ContainerID>{};
  }
  if (RichtextContainerState* text = as_richtext()) {
    VOVA_TRY_VOID(text->apply_local_op(op, peer, lamport));
    return std::vector<ContainerID>{};
  }
  if (std::holds_alternative<UnknownState>(v_)) internal_error("internal error: entered unreachable code");
  return vova::err(pending_kind_error(idx().get_type()));
}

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
  if (RichtextContainerState* text = as_richtext()) {
    const TextRawDiff* d = std::get_if<TextRawDiff>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    return text->apply_diff_and_convert(d->delta);
  }
  if (std::holds_alternative<UnknownState>(v_)) internal_error("internal error: entered unreachable code");
  return vova::err(pending_kind_error(idx().get_type()));
}

vova::Result<void, YerlError> ContainerState::apply_diff(const InternalDiff& diff, const ApplyContext& ctx) {
  if (RichtextContainerState* text = as_richtext()) {
    const TextRawDiff* d = std::get_if<TextRawDiff>(&diff);
    if (!d) internal_error("internal error: entered unreachable code");
    text->apply_diff(d->delta);
    return {};
  }
  auto converted = apply_diff_and_convert(diff, ctx);
  if (!converted) return vova::err(std::move(converted).error());
  return {};
}

Diff ContainerState::to_diff(const std::optional<ContainerID>& own_id) const {
  if (const MapState* map = as_map()) return map->to_diff(own_id);
  if (const CounterState* counter = as_counter()) return counter->to_diff();
  if (const RichtextContainerState* text = as_richtext()) return text->to_diff();
  switch (tag()) {
    case Tag::List:
    case Tag::MovableList:
      return Diff(ListDiff());
    case Tag::Richtext:
      return Diff(EventTextDelta());
    case Tag::Tree:
      return Diff(TreeDiff());
    default:
      return Diff(UnknownDiff{});
  }
}

YerlValue ContainerState::get_value() const {
  if (const MapState* map = as_map()) return map->get_value();
  if (const CounterState* counter = as_counter()) return counter->get_value();
  if (const RichtextContainerState* text = as_richtext()) return text->get_value();
  return container_default_value(idx().get_type());
}

bool ContainerState::is_state_empty() const {
  if (const MapState* map = as_map()) return map->is_state_empty();
  if (const RichtextContainerState* text = as_richtext()) return text->is_state_empty();
  return std::holds_alternative<PendingState>(v_);
}

std::optional<PathIndex> ContainerState::get_child_index(const ContainerID& child) const {
  if (const MapState* map = as_map()) {
    if (auto key = map->key_of_child(child)) return PathIndex(*key);
  }
  return std::nullopt;
}

}  // namespace yerl
