#include "core/edit/edit_document.h"

#include <numeric>
#include <unordered_map>
#include <variant>

namespace core::edit {

vova::Result<std::optional<Applied>, DocError> edit_document(doc::LiveSheet& live, const Edit& edit,
                                                             const convert::CoreClip* clip, doc::Step step,
                                                             std::vector<size_t>* changed) {
  doc::CoreSheet working = live.sheet;
  Applied applied = apply(working, edit, clip);
  if (!applied.changed) return std::optional<Applied>();
  if (changed) *changed = changed_nodes(edit, live.sheet, working);
  auto written = doc::write_sheet(live, std::move(working), step);
  if (!written) return vova::err(written.error());
  return std::optional<Applied>(std::move(applied));
}

std::vector<size_t> changed_nodes(const doc::CoreSheet& before, const doc::CoreSheet& after) {
  // Most edits keep most nodes in their places: those are compared without a lookup.
  std::unordered_map<Uuid, size_t> moved;
  bool indexed = false;
  std::vector<size_t> places;
  for (size_t i = 0; i < after.nodes.size(); ++i) {
    const doc::CoreNode& node = after.nodes[i];
    if (i < before.nodes.size() && before.nodes[i].id == node.id) {
      if (!(before.nodes[i] == node)) places.push_back(i);
      continue;
    }
    if (!indexed) {
      moved.reserve(before.nodes.size());
      for (size_t k = 0; k < before.nodes.size(); ++k) moved.emplace(before.nodes[k].id, k);
      indexed = true;
    }
    auto found = moved.find(node.id);
    if (found == moved.end() || !(before.nodes[found->second] == node)) places.push_back(i);
  }
  return places;
}

std::vector<size_t> changed_nodes(const Edit& edit, const doc::CoreSheet& before,
                                  const doc::CoreSheet& after) {
  // A paste only adds nodes after all others, so a big sheet's nodes are not compared for it.
  if (std::holds_alternative<cases::Paste>(edit) && after.nodes.size() >= before.nodes.size()) {
    std::vector<size_t> places(after.nodes.size() - before.nodes.size());
    std::iota(places.begin(), places.end(), before.nodes.size());
    return places;
  }
  return changed_nodes(before, after);
}

}  // namespace core::edit
