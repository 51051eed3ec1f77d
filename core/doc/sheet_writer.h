// Writing a new version of a sheet into its engine document as the smallest set of changes: the
// new sheet is compared with the one the document is taken to hold, and only fields that differ
// are written. The sheet's details always go out as a background commit of their own, so they
// never form an undo step.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/doc/fields.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"

namespace core::doc {

// Brings the document from `old_sheet` to `new_sheet`; the ids of the two are not compared. The
// last commit is a background one when `background` is set. `keys` is read and kept up to date.
// On failure nothing written is undone: it stays in the open transaction.
vova::Result<void, DocError> write_changes(yerl::YerlDoc& doc, const CoreSheet& old_sheet,
                                           const CoreSheet& new_sheet, bool background, OrderKeys& keys);

// As write_changes, for sheets whose nodes are pairwise the same (same ids, each once, in the same
// order) but for those at `node_places`: only these nodes are compared and written.
vova::Result<void, DocError> write_changes_at(yerl::YerlDoc& doc, const CoreSheet& old_sheet,
                                              const CoreSheet& new_sheet, std::span<const size_t> node_places,
                                              bool background, OrderKeys& keys);

// Writes a part of a sheet over `old_sheet`: its details, groups, pins and threads as `part` has
// them, and each of its nodes either over the old node at its place in `places` or, where that is
// `kNewPlace`, after every old node, in the order given. The old nodes at `gone` are removed.
inline constexpr size_t kNewPlace = static_cast<size_t>(-1);
vova::Result<void, DocError> write_part(yerl::YerlDoc& doc, const CoreSheet& old_sheet, const CoreSheet& part,
                                        std::span<const size_t> places, std::span<const size_t> gone,
                                        bool background, OrderKeys& keys);

// A new child map under `key` (replacing what the key held) holding every field of the table.
vova::Result<yerl::MapHandler, DocError> insert_record(const yerl::MapHandler& map, std::string_view key,
                                                       const FieldTable& fields);

// Writes one field: a plain value is set, a text becomes a new text container, a table a new
// child map.
vova::Result<void, DocError> write_field(const yerl::MapHandler& map, std::string_view key,
                                         const FieldValue& value);

// Brings an existing record map from the old table to the new one, touching only what differs.
vova::Result<void, DocError> patch_record(const yerl::MapHandler& map, const FieldTable& old_fields,
                                          const FieldTable& new_fields);

// Edits the text container under `key` from `old_text` (or its current text when none is given)
// to `new_text` with one replacement, keeping a change merged in meanwhile; makes a new text
// container when the key holds none.
vova::Result<void, DocError> write_text(const yerl::MapHandler& map, std::string_view key,
                                        const std::string* old_text, const std::string& new_text);

// The one replacement turning `a` into `b`, counted in Unicode scalar values: the longest common
// prefix and then suffix are kept.
struct TextChange {
  size_t start = 0;
  size_t deleted = 0;
  std::string inserted;
  bool operator==(const TextChange&) const = default;
};
TextChange text_change(std::string_view a, std::string_view b);

}  // namespace core::doc
