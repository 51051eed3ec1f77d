/*
 * Wraps the engine's map calls so that failures reach callers as the core's own error type. A
 * caller takes a root map, changes it key by key and then calls commit once, so the whole run
 * lands as one change. Nothing is rolled back here when a change is refused: the ones made before
 * it stay pending in the open transaction.
 */
#include "core/doc/doc_access.h"

#include <utility>

#include "engine/base/internal_string.h"

namespace core::doc {

DocError from_yerl(const yerl::YerlError& error) { return DocError::document(error.to_string()); }

yerl::MapHandler root_map(const yerl::YerlDoc& doc, std::string_view name) {
  return yerl::MapHandler::root(doc, name);
}

vova::Result<void, DocError> set(const yerl::MapHandler& map, std::string_view key, yerl::YerlValue value) {
  auto done = map.insert(key, std::move(value));
  if (!done) return vova::err(from_yerl(done.error()));
  return {};
}

vova::Result<void, DocError> set(const yerl::MapHandler& map, std::string_view key, std::string_view text) {
  return set(map, key, yerl::YerlValue::string(text));
}

vova::Result<void, DocError> remove(const yerl::MapHandler& map, std::string_view key) {
  auto done = map.del(key);
  if (!done) return vova::err(from_yerl(done.error()));
  return {};
}

void commit(yerl::YerlDoc& doc, bool background) {
  // Returning before the origin is set matters: an origin set with no commit to follow would be
  // left for the next one, which may be the user's own edit.
  if (doc.get_pending_txn_len() == 0) return;
  if (background) doc.set_next_commit_origin(kBackground);
  doc.commit();
}

yerl::YerlValue map_value(std::unordered_map<std::string, yerl::YerlValue> entries) {
  yerl::YerlMap map;
  map.reserve(entries.size());
  // Keys are const inside the map even though it is taken by value, so they are copied and only
  // the values move.
  for (auto& [key, value] : entries) map.emplace(key, std::move(value));
  return yerl::YerlValue::map(std::move(map));
}

std::optional<std::string> container_text(const yerl::Handler& handler) {
  if (!(handler.kind() == yerl::ContainerType::Text)) return std::nullopt;
  auto value = handler.get_value();
  if (!value || !value->as_string()) return std::nullopt;
  return value->as_string()->str();
}

vova::Result<void, DocError> insert_text(const yerl::MapHandler& map, std::string_view key,
                                         std::string_view text) {
  auto child = map.insert_container(key, *yerl::Handler::new_detached(yerl::ContainerType::Text));
  if (!child) return vova::err(from_yerl(child.error()));
  if (text.empty()) return {};
  return splice_text(*child, 0, 0, text);
}

vova::Result<void, DocError> splice_text(const yerl::Handler&, size_t, size_t, std::string_view) {
  return vova::err(from_yerl(yerl::YerlError::NotImplemented{"editing a text container"}));
}

}  // namespace core::doc
