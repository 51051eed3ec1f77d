// Small operations on a sheet's things that the edits and copying share: reading ids, group
// chains, pins on a thing, whole groups of a selection and fresh ids for pasted copies.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/uuid.h"

namespace core::edit {

using IdSet = std::set<Uuid>;  // ordered by the bytes of the ids
using IdMap = std::unordered_map<Uuid, Uuid>;

// The texts that read as ids; the others are passed over.
IdSet read_ids(const std::vector<std::string>& texts);
// The id a text names, or none.
std::optional<Uuid> read_id(const std::optional<std::string>& text);

// The node's group, then its parents outward; stops before a group already met, so a loop in
// the parents ends the walk.
std::vector<Uuid> group_chain(const doc::CoreNode& node, const std::map<Uuid, Uuid>& parents);

// The ids of the pins stuck on `thing`.
IdSet pins_on(const std::vector<doc::CorePin>& pins, const Uuid& thing);

// The things whose id is in `ids`, then the others, each in sheet order.
std::pair<std::vector<doc::CoreNode>, std::vector<doc::CoreNode>> split_by_ids(
    const std::vector<doc::CoreNode>& things, const IdSet& ids);

// True when every thing of the sheet whose chain holds `group` is in `ids`.
bool is_whole_group(const Uuid& group, const doc::CoreSheet& sheet, const IdSet& ids);

// For each copied thing, the groups of its chain, innermost first, that are whole; a group comes
// once per copied member.
std::vector<Uuid> whole_groups(const std::vector<doc::CoreNode>& copied, const doc::CoreSheet& sheet,
                               const IdSet& ids);

// For each chosen thing with a group, in sheet order, the group directly under `target` that
// holds it (the outermost group without a target, or when the target is not in its chain);
// nothing for a thing directly in the target.
std::vector<Uuid> groups_under(const std::vector<doc::CoreNode>& things, const IdSet& ids,
                               const std::optional<Uuid>& target, const std::map<Uuid, Uuid>& parents);

// The new id of `old` in this paste: made at first need, the same on every later call.
Uuid fresh_id(IdMap& map, const Uuid& old);

// Copies of the threads whose both pins are in `pins`, in order.
std::vector<doc::CoreThread> threads_between(const std::vector<doc::CoreThread>& threads, const IdSet& pins);

// After things were removed or left their groups: drops pins on things that are gone, threads
// whose pins are gone, and the parent entries of groups no thing uses any more.
void prune(doc::CoreSheet& sheet);

}  // namespace core::edit
