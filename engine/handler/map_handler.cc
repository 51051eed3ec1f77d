/*
 * Serves reads and edits of a map either from the handle's own table or from the document,
 * depending on which of detached_ and basic_ is set. Edits of an attached map run inside a
 * transaction and end in record, which applies one map-set op. Reads copy the value out of the
 * document state and then translate mergeable markers. A detached map enters a document through
 * DetachedMap::attach, which replays its entries as inserts into a new target; child containers
 * recurse through insert_container_with_txn.
 */
#include "engine/handler/map_handler.h"

#include <vector>

#include "engine/state/mergeable.h"

namespace yerl {

// Keeps mu_ locked while it asks the children for their values, so a map that contained itself
// would lock its own mutex twice here. insert_container runs ensure_not_held_by_itself before it
// stores a child.
YerlValue DetachedMap::get_value() const {
  std::lock_guard<std::mutex> lock(mu_);
  YerlMap out;
  for (const auto& [key, entry] : entries_) {
    if (const Handler* child = entry.handler()) {
      auto value = child->get_value();
      // No error can be returned from here, so a child whose value cannot be read shows as the
      // default value of its kind.
      out.emplace(key, value ? std::move(*value) : container_default_value(child->kind()));
    } else {
      out.emplace(key, *entry.value());
    }
  }
  return YerlValue::map(std::move(out));
}

// insert_container_with_txn records the op that places `id` before it calls this, and of `parent`
// just the document is used. The ops follow the iteration order of an unordered_map, not the order
// of insertion.
vova::Result<Handler, YerlError> DetachedMap::attach(Transaction& txn, const BasicHandler& parent,
                                                     const ContainerID& id) {
  std::lock_guard<std::mutex> lock(mu_);
  MapHandler target(BasicHandler::new_attached(id, parent.doc));
  for (const auto& [key, entry] : entries_) {
    if (const Handler* child = entry.handler()) {
      VOVA_TRY_VOID(target.insert_container_with_txn(txn, key, *child));
    } else {
      VOVA_TRY_VOID(target.insert_with_txn(txn, key, *entry.value()));
    }
  }
  // Reached after the last entry went in; a failing entry returns earlier and leaves attached_ as
  // it was.
  attached_ = *target.basic();
  return target.to_handler();
}

MapHandler MapHandler::new_detached() { return MapHandler(std::make_shared<DetachedMap>()); }

MapHandler MapHandler::root(const YerlDoc& doc, std::string_view name) {
  return MapHandler(
      BasicHandler::new_attached(ContainerID::new_root(InternalString(name), ContainerType::Map), doc));
}

// The result shares the detached content with `handler`, so edits through one show in the other.
std::optional<MapHandler> MapHandler::from_handler(const Handler& handler) {
  if (!(handler.kind() == ContainerType::Map)) return std::nullopt;
  if (const BasicHandler* basic = handler.basic()) return MapHandler(*basic);
  auto detached = std::dynamic_pointer_cast<DetachedMap>(handler.detached());
  if (!detached) YERL_INTERNAL_ERROR("assertion failed: a detached map holds a DetachedMap");
  return MapHandler(std::move(detached));
}

// The two constructors fill one of basic_ and detached_ each, which is why the methods may test
// either of them.
Handler MapHandler::to_handler() const { return basic_ ? Handler(*basic_) : Handler(detached_); }

// The pointer leads into this handler's own basic_ and must not outlive it.
vova::Result<const BasicHandler*, YerlError> MapHandler::inner_state() const {
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  return &*basic_;
}

vova::Result<std::optional<HandlerValue>, YerlError> MapHandler::get_(std::string_view key) const {
  using Out = std::optional<HandlerValue>;
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    auto it = detached_->entries_.find(std::string(key));
    if (it == detached_->entries_.end()) return Out();
    return Out(it->second);
  }
  // Going through get means that a mergeable marker is already a Container value when it is turned
  // into a handler.
  VOVA_TRY(value, get(key));
  if (!value) return Out();
  return Out(value_to_handler_value(basic_->doc, std::move(*value)));
}

vova::Result<std::optional<YerlValue>, YerlError> MapHandler::get(std::string_view key) const {
  using Out = std::optional<YerlValue>;
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    auto it = detached_->entries_.find(std::string(key));
    if (it == detached_->entries_.end()) return Out();
    if (const Handler* child = it->second.handler()) return Out(YerlValue::container(child->id()));
    return Out(*it->second.value());
  }
  // The state lock is held only while the value is copied out.
  VOVA_TRY(stored,
           basic_->doc.with_state([&](DocState& state) { return state.store().map_get(basic_->idx, key); }));
  if (!stored) return Out();
  // A mergeable child is named by its map and key, so the translation needs both.
  return Out(mergeable::translate_marker(std::move(*stored), basic_->id, InternalString(key)));
}

vova::Result<YerlValue, YerlError> MapHandler::get_value() const {
  if (detached_) return detached_->get_value();
  return basic_->get_value();
}

// A `value` of nullopt records a deletion. basic_ is dereferenced unchecked, so callers make sure
// first that the map is attached.
vova::Result<void, YerlError> MapHandler::record(Transaction& txn, std::string_view key,
                                                 std::optional<YerlValue> value) const {
  InternalString k(key);
  // The hint takes its copies before the next line moves the key and value into the op.
  hint::Map h{k, value};
  return txn.apply_local_op(basic_->idx, MapSet{std::move(k), std::move(value)}, std::move(h), basic_->doc);
}

vova::Result<void, YerlError> MapHandler::insert(std::string_view key, YerlValue value) const {
  if (detached_) {
    VOVA_TRY_VOID(ensure_no_regular_container_value(value));
    std::lock_guard<std::mutex> lock(detached_->mu_);
    detached_->entries_.insert_or_assign(std::string(key), HandlerValue(std::move(value)));
    return {};
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return insert_with_txn(txn, key, std::move(value)); });
}

// The equality test comes before the attachment test: on a detached map an equal value succeeds
// with nothing done, while a different one fails with MisuseDetachedContainer.
vova::Result<void, YerlError> MapHandler::insert_with_txn(Transaction& txn, std::string_view key,
                                                          YerlValue value) const {
  VOVA_TRY_VOID(ensure_no_regular_container_value(value));
  VOVA_TRY(current, get(key));
  if (current && current->eq(value)) return {};
  VOVA_TRY_VOID(inner_state());
  return record(txn, key, std::move(value));
}

// Calls record directly because insert_with_txn would drop an unchanged value. A detached map has
// no ops, so there it is a plain insert.
vova::Result<void, YerlError> MapHandler::insert_always(std::string_view key, YerlValue value) const {
  if (detached_) return insert(key, std::move(value));
  return basic_->doc.with_txn([&](Transaction& txn) -> vova::Result<void, YerlError> {
    VOVA_TRY_VOID(ensure_no_regular_container_value(value));
    return record(txn, key, std::move(value));
  });
}

vova::Result<void, YerlError> MapHandler::del(std::string_view key) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    detached_->entries_.erase(std::string(key));
    return {};
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return delete_with_txn(txn, key); });
}

vova::Result<void, YerlError> MapHandler::delete_with_txn(Transaction& txn, std::string_view key) const {
  VOVA_TRY_VOID(inner_state());
  return record(txn, key, std::nullopt);
}

// Lists direct children and leaves out attached ones. The shared pointers keep the contents alive
// after the lock is released.
std::vector<std::shared_ptr<DetachedContent>> DetachedMap::detached_children() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<DetachedContent>> out;
  for (const auto& [key, value] : entries_) {
    if (const Handler* child = value.handler(); child && child->detached()) out.push_back(child->detached());
  }
  return out;
}

vova::Result<Handler, YerlError> MapHandler::insert_container(std::string_view key,
                                                              const Handler& child) const {
  if (detached_) {
    // Must stay ahead of the lock: detached_children takes mu_ itself, and a std::mutex cannot be
    // locked again by the thread that holds it.
    VOVA_TRY_VOID(ensure_not_held_by_itself(*detached_, child));
    std::lock_guard<std::mutex> lock(detached_->mu_);
    detached_->entries_.insert_or_assign(std::string(key), HandlerValue(child));
    return child;
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return insert_container_with_txn(txn, key, child); });
}

vova::Result<ContainerID, YerlError> MapHandler::insert_container_for_diff(std::string_view key,
                                                                           const ContainerID& old,
                                                                           ContainerRemap& remap) const {
  const ContainerType kind = old.container_type();
  if (old.is_mergeable()) {
    const ContainerID parent = id();
    // The marker and the id below are built from the same parent, key and kind, so they name the
    // same child. remap is written after the insert has succeeded.
    VOVA_TRY_VOID(insert(key, mergeable_marker(parent, key, kind)));
    ContainerID now = ContainerID::new_mergeable(parent, key, kind);
    remap.insert_or_assign(old, now);
    return now;
  }
  std::optional<Handler> fresh = Handler::new_detached(kind);
  if (!fresh) return vova::err(YerlError::ArgErr{"a container of an unknown kind cannot be created"});
  VOVA_TRY(child, insert_container(key, *fresh));
  ContainerID now = child.id();
  remap.insert_or_assign(old, now);
  return now;
}

vova::Result<Handler, YerlError> MapHandler::insert_container_with_txn(Transaction& txn, std::string_view key,
                                                                       const Handler& child) const {
  VOVA_TRY(basic, inner_state());
  // The child is named after the op that places it.
  const ContainerID child_id = ContainerID::new_normal(ID(txn.peer(), txn.next_counter()), child.kind());
  VOVA_TRY_VOID(record(txn, key, YerlValue::container(child_id)));
  return child.attach(txn, *basic, child_id);
}

// Needs an attached map, since basic_ is used unchecked. The entries are copied out first, so the
// state lock is free again when the inserts below read the state through get.
vova::Result<Handler, YerlError> MapHandler::copy_into(Transaction& txn, const BasicHandler& parent,
                                                       const ContainerID& id) const {
  VOVA_TRY(entries, basic_->doc.with_state(
                        [&](DocState& state) { return state.store().get_map_entries(basic_->idx); }));
  MapHandler target(BasicHandler::new_attached(id, parent.doc));
  for (auto& [key, stored] : entries) {
    // A mergeable child is held as a marker named after this map: copied as it is, it would name
    // nothing under the new one. The copy takes the child, as the map's value shows it.
    YerlValue value = mergeable::translate_marker(std::move(stored), basic_->id, key);
    if (const ContainerID* child = value.as_container()) {
      // The child handle belongs to the source document, while the new container is created in the
      // target's.
      VOVA_TRY_VOID(target.insert_container_with_txn(txn, key, Handler::new_attached(*child, basic_->doc)));
    } else {
      VOVA_TRY_VOID(target.insert_with_txn(txn, key, std::move(value)));
    }
  }
  return target.to_handler();
}

std::string MapHandler::debug_string() const {
  return basic_ ? "MapHandler " + to_string(basic_->id) : std::string("MapHandler Detached");
}

}  // namespace yerl
