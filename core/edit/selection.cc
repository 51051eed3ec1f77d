/*
 * Answers the membership questions that edits ask of a sheet and clears away what they leave
 * dangling. Questions about nesting rest on group_chain, the walk from a node's group out through
 * the parent map. Ids are gathered in ordered sets, so duplicates collapse and the order of the
 * input is lost. Of these functions only prune changes a sheet, and fresh_id changes just the map
 * it is given.
 */
#include "core/edit/selection.h"

#include <algorithm>

namespace core::edit {

IdSet read_ids(const std::vector<std::string>& texts) {
  IdSet ids;
  for (const std::string& text : texts) {
    if (auto id = Uuid::parse(text)) ids.insert(*id);
  }
  return ids;
}

// An absent text and one that does not parse both give none; a caller that must tell them apart
// has to look at the text itself.
std::optional<Uuid> read_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto id = Uuid::parse(*text);
  if (!id) return std::nullopt;
  return *id;
}

std::vector<Uuid> group_chain(const doc::CoreNode& node, const std::map<Uuid, Uuid>& parents) {
  std::vector<Uuid> chain;
  std::optional<Uuid> at = node.group;
  // With parents A to B and B to A, a node in A gives A, B and stops.
  while (at && std::find(chain.begin(), chain.end(), *at) == chain.end()) {
    chain.push_back(*at);
    auto parent = parents.find(*at);
    // A group without a parent entry is outermost and ends the chain.
    at = parent == parents.end() ? std::nullopt : std::optional<Uuid>(parent->second);
  }
  return chain;
}

IdSet pins_on(const std::vector<doc::CorePin>& pins, const Uuid& thing) {
  IdSet ids;
  for (const doc::CorePin& pin : pins) {
    if (pin.thing == thing) ids.insert(pin.id);
  }
  return ids;
}

std::pair<std::vector<doc::CoreNode>, std::vector<doc::CoreNode>> split_by_ids(
    const std::vector<doc::CoreNode>& things, const IdSet& ids) {
  std::pair<std::vector<doc::CoreNode>, std::vector<doc::CoreNode>> split;
  for (const doc::CoreNode& thing : things)
    (ids.contains(thing.id) ? split.first : split.second).push_back(thing);
  return split;
}

// Members of nested groups count too, since the whole chain is searched. A group that no node is
// in counts as whole.
bool is_whole_group(const Uuid& group, const doc::CoreSheet& sheet, const IdSet& ids) {
  return std::ranges::all_of(sheet.nodes, [&](const doc::CoreNode& node) {
    if (ids.contains(node.id) || !node.group) return true;
    const auto chain = group_chain(node, sheet.group_parents);
    return std::find(chain.begin(), chain.end(), group) == chain.end();
  });
}

std::vector<Uuid> whole_groups(const std::vector<doc::CoreNode>& copied, const doc::CoreSheet& sheet,
                               const IdSet& ids) {
  std::vector<Uuid> whole;
  for (const doc::CoreNode& node : copied) {
    for (const Uuid& group : group_chain(node, sheet.group_parents)) {
      // With chain A, B where all of A but only some of B is chosen, just A is added. Each test
      // goes over the whole sheet again.
      if (is_whole_group(group, sheet, ids)) whole.push_back(group);
    }
  }
  return whole;
}

std::vector<Uuid> groups_under(const std::vector<doc::CoreNode>& things, const IdSet& ids,
                               const std::optional<Uuid>& target, const std::map<Uuid, Uuid>& parents) {
  std::vector<Uuid> under;
  for (const doc::CoreNode& node : things) {
    if (!ids.contains(node.id)) continue;
    const auto chain = group_chain(node, parents);
    if (chain.empty()) continue;
    // end() stands for both no target and a target outside the chain, so the two cases share the
    // outermost group. For chain A, B, C, target C gives B and target A gives nothing.
    const auto at = target ? std::find(chain.begin(), chain.end(), *target) : chain.end();
    if (at == chain.end()) {
      under.push_back(chain.back());
    } else if (at != chain.begin()) {
      under.push_back(*(at - 1));
    }
  }
  // A group appears once for each chosen member, so repeats are possible.
  return under;
}

Uuid fresh_id(IdMap& map, const Uuid& old) {
  auto [at, made] = map.try_emplace(old);
  // The id is drawn only when the entry is new; an old id seen before keeps its first answer,
  // which keeps references between pasted items matching.
  if (made) at->second = Uuid::random();
  return at->second;
}

std::vector<doc::CoreThread> threads_between(const std::vector<doc::CoreThread>& threads, const IdSet& pins) {
  std::vector<doc::CoreThread> between;
  for (const doc::CoreThread& thread : threads) {
    if (pins.contains(thread.from) && pins.contains(thread.to)) between.push_back(thread);
  }
  return between;
}

void prune(doc::CoreSheet& sheet) {
  IdSet things;
  for (const doc::CoreNode& node : sheet.nodes) things.insert(node.id);
  // Pins go before threads, because the threads are judged by the pins that survive: losing a
  // thing takes its pins, and those take their threads.
  std::erase_if(sheet.pins, [&](const doc::CorePin& pin) { return !things.contains(pin.thing); });
  IdSet pins;
  for (const doc::CorePin& pin : sheet.pins) pins.insert(pin.id);
  std::erase_if(sheet.threads, [&](const doc::CoreThread& thread) {
    return !pins.contains(thread.from) || !pins.contains(thread.to);
  });
  // Collects every group reached from some node, outer ones included, so a group holding only
  // other groups keeps its entry while a node remains somewhere inside.
  IdSet used;
  for (const doc::CoreNode& node : sheet.nodes) {
    // Stopping at a marked group also stops a walk round a loop of parents.
    for (std::optional<Uuid> at = node.group; at && used.insert(*at).second;) {
      auto parent = sheet.group_parents.find(*at);
      at = parent == sheet.group_parents.end() ? std::nullopt : std::optional<Uuid>(parent->second);
    }
  }
  std::erase_if(sheet.group_parents, [&](const auto& entry) { return !used.contains(entry.first); });
}

}  // namespace core::edit
