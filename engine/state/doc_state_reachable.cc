// The containers reachable from the roots, checked against the arena and their stored entries
// before an export writes them.
#include "engine/state/doc_state.h"
#include "engine/state/mergeable.h"

namespace yerl {

namespace {

std::string optional_id_debug(const std::optional<ContainerID>& id) {
  return id ? "Some(" + debug_string(*id) + ")" : "None";
}

// Every container value among a container's value: map entries and list elements, one level, and
// the mergeable children whose markers a map holds.
void collect_children(const YerlValue& value, const ContainerID& own, std::vector<ContainerID>& out) {
  if (const ContainerID* id = value.as_container()) {
    out.push_back(*id);
  } else if (const YerlMapValue* map = value.as_map()) {
    const bool is_map = own.container_type() == ContainerType::Map;
    for (const auto& [key, v] : map->entries()) {
      if (const ContainerID* id = v.as_container()) {
        out.push_back(*id);
      } else if (is_map && v.as_binary()) {
        const YerlValue child = translate_mergeable_marker_value(v, own, key);
        if (const ContainerID* id = child.as_container()) out.push_back(*id);
      }
    }
  } else if (const YerlListValue* list = value.as_list()) {
    for (const YerlValue& v : list->items()) {
      if (const ContainerID* id = v.as_container()) out.push_back(*id);
    }
  }
}

}  // namespace

vova::Result<std::vector<ContainerIdx>, YerlError> DocState::present_roots() {
  VOVA_TRY_VOID(store_.register_stored_roots());
  std::vector<ContainerIdx> roots;
  for (ContainerIdx idx : arena_.root_containers()) {
    std::optional<ContainerID> id = arena_.get_container_id(idx);
    if (id && store_.contains_id(*id)) roots.push_back(idx);
  }
  return roots;
}

vova::Result<std::shared_ptr<const ContainerIdxSet>, YerlError> DocState::reachable_containers() {
  VOVA_TRY(roots, present_roots());
  if (!in_txn_ && reachable_cache_ && reachable_cache_->frontiers == frontiers_ &&
      reachable_cache_->roots == roots) {
    return reachable_cache_->containers;
  }
  reachable_cache_.reset();
  VOVA_TRY(set, collect_reachable_containers(roots));
  for (ContainerIdx idx : set) {
    std::optional<ContainerID> id = arena_.get_container_id(idx);
    if (id && !store_.contains_id(*id)) VOVA_TRY_VOID(store_.ensure_container(*id));
  }
  auto shared = std::make_shared<const ContainerIdxSet>(std::move(set));
  if (!in_txn_) {
    VOVA_TRY(now, present_roots());
    const size_t estimate = 4 * now.capacity() + 12 * (shared->size() + shared->bucket_count());
    if (estimate <= 4u * 1024 * 1024) reachable_cache_ = ReachableCache{frontiers_, std::move(now), shared};
  }
  return shared;
}

vova::Result<ContainerIdxSet, YerlError> DocState::collect_reachable_containers(
    const std::vector<ContainerIdx>& roots) {
  struct Entry {
    ContainerIdx idx;
    std::optional<ContainerIdx> expected;  // the parent it must have; none for a plain root
  };
  std::vector<Entry> stack;
  for (ContainerIdx root : roots) {
    std::optional<ContainerIdx> expected;
    if (std::optional<ContainerID> id = arena_.get_container_id(root)) {
      if (auto parsed = mergeable::parse(*id)) expected = arena_.register_container(parsed->first);
    }
    stack.push_back(Entry{root, expected});
  }
  ContainerIdxSet visited;
  while (!stack.empty()) {
    Entry entry = stack.back();
    stack.pop_back();
    if (!visited.insert(entry.idx).second) continue;
    std::optional<ContainerID> id = arena_.get_container_id(entry.idx);
    if (!id) internal_error("assertion failed: visited container is registered");

    // The loaded wrapper, or a temporary one over the stored entry; the store is left as it is.
    const ContainerWrapper* wrapper = nullptr;
    std::optional<ContainerWrapper> temporary;
    const size_t slot = entry.idx.to_index();
    if (slot < store_.slot_count() && store_.slot(slot)) {
      wrapper = store_.slot(slot);
    } else if (std::optional<SharedBytes> bytes = store_.kv().get(id->to_bytes())) {
      VOVA_TRY(loaded, ContainerWrapper::try_new_from_bytes(std::move(*bytes)));
      temporary = std::move(loaded);
      wrapper = &*temporary;
    }
    StoredParent stored;
    if (wrapper) stored = wrapper->parent();
    VOVA_TRY_VOID(check_parent(entry.idx, entry.expected, stored));
    if (!wrapper) continue;

    VOVA_TRY(value, wrapper->get_value_readonly(entry.idx));
    std::vector<ContainerID> children;
    collect_children(value, *id, children);
    for (const ContainerID& child : children) {
      stack.push_back(Entry{arena_.register_container(child), entry.idx});
    }
  }
  return visited;
}

vova::Result<void, YerlError> DocState::check_parent(ContainerIdx child, std::optional<ContainerIdx> expected,
                                                     const StoredParent& stored) {
  std::optional<ContainerID> expected_id;
  if (expected) expected_id = arena_.get_container_id(*expected);
  std::optional<ContainerID> child_id = arena_.get_container_id(child);
  if (stored && *stored != expected_id) {
    return vova::err(YerlError::decode_error(
        "container " + to_string(*child_id) + " expects parent " + optional_id_debug(expected_id) +
        ", but its snapshot state encodes parent " + optional_id_debug(*stored)));
  }
  auto link = arena_.get_parent(child);
  if (!link) {
    arena_.set_parent(child, expected);
    return {};
  }
  if (*link == expected) return {};
  std::optional<ContainerID> registered;
  if (*link) registered = arena_.get_container_id(**link);
  return vova::err(YerlError::decode_error(
      "container " + to_string(*child_id) + " expects parent " + optional_id_debug(expected_id) +
      ", but its registered parent is " + optional_id_debug(registered)));
}

}  // namespace yerl
