// The core's door into a sheet's engine document: root maps by name, setting one key, committing
// and the engine's errors as the core's. Everything here joins the document's open automatic
// transaction; nothing commits unless asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "core/error.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"

namespace core::doc {

// The origin of commits that the user's undo passes over.
inline constexpr std::string_view kBackground = "background";

// "the document: " and the engine's own message.
DocError from_yerl(const yerl::YerlError& error);

// The root map `name` (a plain name such as "nodes"). Plain root maps always exist: one never
// written reads empty, and two calls name the same container.
yerl::MapHandler root_map(const yerl::YerlDoc& doc, std::string_view name);

// Sets `key` inside the open transaction, opening it when none is open. A value equal to the
// current one records nothing; container values and read-only documents are refused.
vova::Result<void, DocError> set(const yerl::MapHandler& map, std::string_view key, yerl::YerlValue value);
vova::Result<void, DocError> set(const yerl::MapHandler& map, std::string_view key, std::string_view text);

// Deletes `key` inside the open transaction.
vova::Result<void, DocError> remove(const yerl::MapHandler& map, std::string_view key);

// Commits the open transaction when it holds any operation, as a background commit when asked,
// and opens the next one; does nothing when nothing is pending.
void commit(yerl::YerlDoc& doc, bool background);

// An engine map value holding these entries.
yerl::YerlValue map_value(std::unordered_map<std::string, yerl::YerlValue> entries);

// The whole current text of a child text container, or none when `handler` is of another kind.
std::optional<std::string> container_text(const yerl::Handler& handler);

// Puts a new text container holding `text` under `key`, replacing what the key held.
vova::Result<void, DocError> insert_text(const yerl::MapHandler& map, std::string_view key,
                                         std::string_view text);

// Replaces `deleted` Unicode scalar values at `pos` of a child text container with `inserted`.
vova::Result<void, DocError> splice_text(const yerl::Handler& text, size_t pos, size_t deleted,
                                         std::string_view inserted);

}  // namespace core::doc
