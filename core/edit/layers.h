// Layers and groups: the parts of one level of the group tree, and the edits that make, dissolve
// and leave groups or move a part within its level. A level is the top level (no group) or the
// inside of one group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/edit/selection.h"

namespace core::edit {

// Where a thing sits at a level: itself, or the group at that level that holds it.
struct Unit {
  bool is_group = false;
  Uuid id;
  auto operator<=>(const Unit&) const = default;
};

// The unit of a node at the level `within` (none: the top level).
Unit unit_at(const doc::CoreNode& node, const std::optional<Uuid>& within,
             const std::map<Uuid, Uuid>& parents);

struct LayerPart {
  Unit unit;
  std::vector<Uuid> members;   // drawing order, bottom-most first
  std::vector<size_t> places;  // the members' indices in the sheet's nodes
};

// The parts of a level, front-most first. Inside a group, things outside it are left out.
std::vector<LayerPart> layer_parts(const doc::CoreSheet& sheet, const std::optional<Uuid>& within);

// A new group holding the units of the chosen things at the level; none when fewer than two.
std::optional<Uuid> group(doc::CoreSheet& sheet, const IdSet& ids, const std::optional<Uuid>& within);
// Dissolves the groups that are units of the chosen things at the level into their parents.
bool ungroup(doc::CoreSheet& sheet, const IdSet& ids, const std::optional<Uuid>& within);
// The chosen things go to the top level.
bool leave_groups(doc::CoreSheet& sheet, const IdSet& ids);
// Puts the marks into the holder's group, making one when it has none; answers that group, or
// none when the holder is a mark or no thing.
std::optional<Uuid> join(doc::CoreSheet& sheet, const IdSet& marks, const Uuid& holder);
// Moves one part of the level to index `to` of its front-to-back list (the back when past it).
bool move_part(doc::CoreSheet& sheet, const Unit& part, const std::optional<Uuid>& within, uint32_t to);

}  // namespace core::edit
