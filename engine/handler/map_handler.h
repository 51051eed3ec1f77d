// MapHandler: the handle of a map container (text key to value). Detached, it owns a map of its
// own whose entries are values or detached child handlers; attached, it reads the document's map
// state and records every change as a map-set op of the open transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/handler/handler.h"

namespace yerl {

class DetachedMap final : public DetachedContent {
 public:
  ContainerType kind() const override { return ContainerType::Map; }
  YerlValue get_value() const override;
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) override;
  std::vector<std::shared_ptr<DetachedContent>> detached_children() const override;

 private:
  friend class MapHandler;
  std::unordered_map<std::string, HandlerValue> entries_;  // guarded by mu_
};

class MapHandler {
 public:
  // A detached, empty map.
  static MapHandler new_detached();
  // The root map `name` of the document.
  static MapHandler root(const YerlDoc& doc, std::string_view name);
  explicit MapHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  // The map handler inside a handler of the Map kind; none for another kind.
  static std::optional<MapHandler> from_handler(const Handler& handler);
  // The handler of the Map kind: copies of a detached map share its content.
  Handler to_handler() const;

  bool is_attached() const { return basic_.has_value(); }
  const BasicHandler* basic() const { return basic_ ? &*basic_ : nullptr; }
  ContainerID id() const { return to_handler().id(); }

  // The key's entry: none when absent; a child container as its handler.
  vova::Result<std::optional<HandlerValue>, YerlError> get_(std::string_view key) const;
  // The key's value: none when absent; a child container as its Container value.
  vova::Result<std::optional<YerlValue>, YerlError> get(std::string_view key) const;
  // The whole map; children of a detached map by their whole value, of an attached one as
  // Container values.
  vova::Result<YerlValue, YerlError> get_value() const;

  // Sets the key. A value deep-equal to the current one records nothing. Container values are
  // refused (ArgErr); child containers enter through insert_container.
  vova::Result<void, YerlError> insert(std::string_view key, YerlValue value) const;
  vova::Result<void, YerlError> insert_with_txn(Transaction& txn, std::string_view key,
                                                YerlValue value) const;
  // As insert, but records the op even when the value is unchanged.
  vova::Result<void, YerlError> insert_always(std::string_view key, YerlValue value) const;
  // Deletes the key; an absent key still records a delete op on an attached map.
  vova::Result<void, YerlError> del(std::string_view key) const;
  vova::Result<void, YerlError> delete_with_txn(Transaction& txn, std::string_view key) const;
  // Puts a new child container holding `child`'s content under the key and answers the child:
  // attached when this map is, else `child` itself kept in the detached map.
  vova::Result<Handler, YerlError> insert_container(std::string_view key, const Handler& child) const;
  vova::Result<Handler, YerlError> insert_container_with_txn(Transaction& txn, std::string_view key,
                                                             const Handler& child) const;

  // Puts under the key the child that stands from now on for `old`, a child a diff names, and
  // records old -> that child's id in `remap`. A mergeable child is named by this map and the key,
  // so storing its marker brings back that very child with what it holds; any other is created
  // empty. A child of an unknown kind cannot be created (ArgErr).
  vova::Result<ContainerID, YerlError> insert_container_for_diff(std::string_view key, const ContainerID& old,
                                                                 ContainerRemap& remap) const;

  // Copies this attached map's entries into the new map container `id` under `parent`.
  vova::Result<Handler, YerlError> copy_into(Transaction& txn, const BasicHandler& parent,
                                             const ContainerID& id) const;

  // "MapHandler Detached", or "MapHandler " and the container id.
  std::string debug_string() const;

 private:
  explicit MapHandler(std::shared_ptr<DetachedMap> detached) : detached_(std::move(detached)) {}
  // The attached part, or MisuseDetachedContainer naming "inner_state".
  vova::Result<const BasicHandler*, YerlError> inner_state() const;
  vova::Result<void, YerlError> record(Transaction& txn, std::string_view key,
                                       std::optional<YerlValue> value) const;

  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedMap> detached_;
};

}  // namespace yerl
