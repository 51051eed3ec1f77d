#include "core/edit/edit_document.h"

#include <map>
#include <numeric>
#include <optional>
#include <string>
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

namespace {

// The ids of the only nodes the edit can change, none of them moved; none when it may change or
// move others. Pins and threads live apart from the nodes, so their edits name no node.
struct Named {
  std::optional<IdSet> operator()(const cases::Group& e) const { return read_ids(e.ids); }
  std::optional<IdSet> operator()(const cases::LeaveGroups& e) const { return read_ids(e.ids); }
  std::optional<IdSet> operator()(const cases::Fill& e) const { return read_ids(e.ids); }
  std::optional<IdSet> operator()(const cases::Join& e) const {
    IdSet ids = read_ids(e.marks);
    if (auto holder = read_id(e.holder)) ids.insert(*holder);
    return ids;
  }
  std::optional<IdSet> operator()(const cases::Recolour& e) const { return keys(e.colours); }
  std::optional<IdSet> operator()(const cases::Repaper& e) const { return keys(e.papers); }
  std::optional<IdSet> operator()(const cases::StickPin&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::MovePin&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::PullPin&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::Tie&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::CutThread&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::LabelThread&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::PointThread&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::ColourThread&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::ColourPin&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::Connect&) const { return IdSet(); }
  std::optional<IdSet> operator()(const cases::Disconnect&) const { return IdSet(); }
  template <class Other>
  std::optional<IdSet> operator()(const Other&) const {
    return std::nullopt;
  }

  static IdSet keys(const std::map<std::string, Colour>& by_id) {
    IdSet ids;
    for (const auto& [text, colour] : by_id)
      if (auto id = Uuid::parse(text)) ids.insert(*id);
    return ids;
  }
};

}  // namespace

std::vector<size_t> changed_nodes(const Edit& edit, const doc::CoreSheet& before,
                                  const doc::CoreSheet& after) {
  // A paste only adds nodes after all others, so a big sheet's nodes are not compared for it.
  if (std::holds_alternative<cases::Paste>(edit) && after.nodes.size() >= before.nodes.size()) {
    std::vector<size_t> places(after.nodes.size() - before.nodes.size());
    std::iota(places.begin(), places.end(), before.nodes.size());
    return places;
  }
  // An edit of a few named things, or of pins and threads only: a full sheet's other nodes are
  // not compared, once every node is seen to stand where it stood.
  const std::optional<IdSet> named = std::visit(Named{}, edit);
  if (!named || before.nodes.size() != after.nodes.size()) return changed_nodes(before, after);
  std::vector<size_t> places;
  for (size_t i = 0; i < after.nodes.size(); ++i) {
    const doc::CoreNode& node = after.nodes[i];
    if (!(before.nodes[i].id == node.id)) return changed_nodes(before, after);
    if (!named->empty() && named->contains(node.id) && !(before.nodes[i] == node)) places.push_back(i);
  }
  return places;
}

}  // namespace core::edit
