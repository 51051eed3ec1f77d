/*
 * Works out what stands at one level of the group tree and edits that level through the sheet's
 * flat node list. Nesting is held in two places: a node's `group` names its innermost group, and
 * `group_parents` leads from a group to the one around it. unit_at boils both down to one unit per
 * node, and listing, grouping and ungrouping build on that. Nodes are stored bottom-most first
 * while parts are listed front-most first, so move_part reverses the list when it writes back.
 */
#include "core/edit/layers.h"

#include <algorithm>

namespace core::edit {

namespace {

std::vector<Uuid> layer_order_of(const doc::CoreSheet& sheet) {
  std::vector<Uuid> ids;
  for (const doc::CoreNode& node : sheet.nodes) ids.push_back(node.id);
  return ids;
}

}  // namespace

// The chain runs innermost first, so back() is the top-level group and the entry before `within`
// is the group directly inside it. For a chain A, B, C: no level gives C, level C gives B, and
// level A gives the node itself.
Unit unit_at(const doc::CoreNode& node, const std::optional<Uuid>& within,
             const std::map<Uuid, Uuid>& parents) {
  const auto chain = group_chain(node, parents);
  if (chain.empty()) return {false, node.id};
  if (!within) return {true, chain.back()};
  const auto at = std::find(chain.begin(), chain.end(), *within);
  if (at == chain.end()) return {true, chain.back()};
  if (at == chain.begin()) return {false, node.id};
  return {true, *(at - 1)};
}

std::vector<LayerPart> layer_parts(const doc::CoreSheet& sheet, const std::optional<Uuid>& within) {
  std::vector<LayerPart> parts;
  std::map<Unit, size_t> index;
  for (size_t i = 0; i < sheet.nodes.size(); ++i) {
    const doc::CoreNode& node = sheet.nodes[i];
    // unit_at answers the outermost group for a node outside `within`, so without this check
    // outsiders would show up as parts of the level.
    if (within) {
      const auto chain = group_chain(node, sheet.group_parents);
      if (std::find(chain.begin(), chain.end(), *within) == chain.end()) continue;
    }
    const Unit unit = unit_at(node, within, sheet.group_parents);
    // parts.size() is the slot the push_back below fills; a unit already met keeps its first slot,
    // so members that are not neighbours in the sheet still gather in one part.
    auto [at, made] = index.try_emplace(unit, parts.size());
    if (made) parts.push_back({unit, {}, {}});
    parts[at->second].members.push_back(node.id);
    // Indices are added in rising order, so places.back() is the part's top-most member.
    parts[at->second].places.push_back(i);
  }
  // A part ranks by its top-most member, and ranks are distinct.
  std::sort(parts.begin(), parts.end(),
            [](const LayerPart& a, const LayerPart& b) { return a.places.back() > b.places.back(); });
  return parts;
}

std::optional<Uuid> group(doc::CoreSheet& sheet, const IdSet& ids, const std::optional<Uuid>& within) {
  IdSet things, groups;
  // Only the named nodes change: a full sheet is gone over once.
  std::vector<size_t> named;
  for (size_t i = 0; i < sheet.nodes.size(); ++i) {
    const doc::CoreNode& node = sheet.nodes[i];
    if (!ids.contains(node.id)) continue;
    named.push_back(i);
    const Unit unit = unit_at(node, within, sheet.group_parents);
    (unit.is_group ? groups : things).insert(unit.id);
  }
  // Units are counted, not ids: two chosen nodes in the same nested group make one unit and no new
  // group. Nothing has been written yet at this point.
  if (things.size() + groups.size() < 2) return std::nullopt;
  const Uuid made = Uuid::random();
  // A nested group moves in whole by its parent link; its nodes keep their own `group`.
  for (const Uuid& g : groups) sheet.group_parents[g] = made;
  for (size_t i : named) {
    doc::CoreNode& node = sheet.nodes[i];
    if (things.contains(node.id)) node.group = made;
  }
  if (within) sheet.group_parents[made] = *within;
  return made;
}

bool ungroup(doc::CoreSheet& sheet, const IdSet& ids, const std::optional<Uuid>& within) {
  IdSet groups;
  for (const doc::CoreNode& node : sheet.nodes) {
    if (!ids.contains(node.id)) continue;
    const Unit unit = unit_at(node, within, sheet.group_parents);
    if (unit.is_group) groups.insert(unit.id);
  }
  if (groups.empty()) return false;
  for (const Uuid& x : groups) {
    const auto own = sheet.group_parents.find(x);
    // The parent is copied out because x's own entry is erased at the end of this pass.
    const std::optional<Uuid> parent =
        own == sheet.group_parents.end() ? std::nullopt : std::optional<Uuid>(own->second);
    for (doc::CoreNode& node : sheet.nodes) {
      if (node.group == x) node.group = parent;
    }
    // Groups directly inside x move up to its parent. When x has none, their entries are erased,
    // since a group without an entry is a top-level one.
    for (auto it = sheet.group_parents.begin(); it != sheet.group_parents.end();) {
      if (it->second == x && it->first != x && parent) {
        it->second = *parent;
      } else if (it->second == x && it->first != x) {
        it = sheet.group_parents.erase(it);
        continue;
      }
      ++it;
    }
    sheet.group_parents.erase(x);
  }
  return true;
}

bool leave_groups(doc::CoreSheet& sheet, const IdSet& ids) {
  bool changed = false;
  for (doc::CoreNode& node : sheet.nodes) {
    if (ids.contains(node.id) && node.group) {
      node.group.reset();
      changed = true;
    }
  }
  // Drops the parent entries of groups that no remaining node reaches.
  prune(sheet);
  return changed;
}

std::optional<Uuid> join(doc::CoreSheet& sheet, const IdSet& marks, const Uuid& holder) {
  if (marks.contains(holder)) return std::nullopt;
  auto held = std::ranges::find(sheet.nodes, holder, &doc::CoreNode::id);
  if (held == sheet.nodes.end()) return std::nullopt;
  // The new group gets no parent entry, so it stands at the top level.
  if (!held->group) held->group = Uuid::random();
  const Uuid g = *held->group;
  for (const Uuid& mark : marks) {
    auto node = std::ranges::find(sheet.nodes, mark, &doc::CoreNode::id);
    if (node == sheet.nodes.end()) continue;
    // A grouped mark brings its whole outermost group along: with chain A, B only B is linked to
    // g, and the nesting below B stays as it was.
    const auto chain = group_chain(*node, sheet.group_parents);
    if (chain.empty()) {
      node->group = g;
    } else if (chain.back() != g) {
      // May close a loop of parents when the mark's outermost group holds the holder's; chains
      // stop at the repeat and reading the sheet back breaks it.
      sheet.group_parents[chain.back()] = g;
    }
  }
  return g;
}

bool move_part(doc::CoreSheet& sheet, const Unit& part, const std::optional<Uuid>& within, uint32_t to) {
  std::vector<LayerPart> parts = layer_parts(sheet, within);
  auto found = std::ranges::find(parts, part, &LayerPart::unit);
  if (found == parts.end()) return false;
  LayerPart moving = std::move(*found);
  parts.erase(found);
  // `to` counts in the list without the moving part: from A, B, C, moving A to 1 gives B, A, C,
  // and 2 or more puts it last.
  parts.insert(parts.begin() + std::min<size_t>(to, parts.size()), std::move(moving));

  // Only the indices held by this level's parts are refilled, so nodes outside the level keep
  // their places.
  std::vector<size_t> slots;
  for (const LayerPart& p : parts) slots.insert(slots.end(), p.places.begin(), p.places.end());
  std::sort(slots.begin(), slots.end());
  std::vector<doc::CoreNode> sequence;
  // For nodes a, g1, b, g2 with g1 and g2 in G, the parts are G, b, a. Moving G to 2 gives b, a,
  // G, which is written back as g1, g2, a, b.
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
    for (size_t place : p->places) sequence.push_back(sheet.nodes[place]);
  }
  const auto before = layer_order_of(sheet);
  for (size_t i = 0; i < slots.size(); ++i) sheet.nodes[slots[i]] = std::move(sequence[i]);
  // Compares real node order, because a part put back at its old index can still change the sheet
  // by drawing its scattered members together.
  return layer_order_of(sheet) != before;
}

}  // namespace core::edit
