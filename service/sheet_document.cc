#include "service/sheet_document.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/convert.h"
#include "core/doc/new_document.h"
#include "core/edit/copy.h"
#include "core/edit/edit_document.h"
#include "core/edit/edits.h"
#include "core/edit/layers.h"
#include "core/records/sheet.h"
#include "service/sheet_files.h"

namespace service {

namespace {

namespace doc = core::doc;

template <class T>
Answer<T> answer(vova::Result<T, core::DocError> result) {
  if (!result) return vova::err(failed(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

Answer<std::shared_ptr<SheetDocument>> made(vova::Result<doc::LiveSheet, core::DocError> live) {
  if (!live) return vova::err(failed(live.error()));
  return std::make_shared<SheetDocument>(std::make_shared<LiveSlot>(std::move(*live)));
}

// The sheet without its nodes but those at `places`.
doc::CoreSheet changed_part(const doc::CoreSheet& sheet, const std::vector<size_t>& places) {
  doc::CoreSheet changes;
  changes.pins = sheet.pins;
  changes.threads = sheet.threads;
  changes.name = sheet.name;
  changes.created = sheet.created;
  changes.modified = sheet.modified;
  changes.canvas_w = sheet.canvas_w;
  changes.canvas_h = sheet.canvas_h;
  changes.id = sheet.id;
  changes.group_parents = sheet.group_parents;
  changes.nodes.reserve(places.size());
  for (size_t i : places) changes.nodes.push_back(sheet.nodes[i]);
  return changes;
}

// The ids of the sheet's nodes in the drawing order.
std::vector<core::Uuid> order_of(const doc::CoreSheet& sheet) {
  std::vector<core::Uuid> ids;
  ids.reserve(sheet.nodes.size());
  for (const doc::CoreNode& node : sheet.nodes) ids.push_back(node.id);
  return ids;
}

// Whether an edit left every node at its place: then only the changed ones need comparing and
// writing.
bool same_places(const doc::CoreSheet& before, const doc::CoreSheet& after) {
  return std::equal(before.nodes.begin(), before.nodes.end(), after.nodes.begin(), after.nodes.end(),
                    [](const doc::CoreNode& a, const doc::CoreNode& b) { return a.id == b.id; });
}

// `into` with everything of `from` but its nodes, and but its groups unless `groups`.
void take_all_but_nodes(doc::CoreSheet& into, doc::CoreSheet& from, bool groups = true) {
  std::vector<doc::CoreNode> nodes = std::move(from.nodes);
  std::vector<doc::CoreNode> kept = std::move(into.nodes);
  std::map<core::Uuid, core::Uuid> from_groups, kept_groups;
  if (!groups) {
    from_groups = std::exchange(from.group_parents, {});
    kept_groups = std::exchange(into.group_parents, {});
  }
  try {
    into = from;
  } catch (...) {
    from.nodes = std::move(nodes);
    if (!groups) from.group_parents = std::move(from_groups);
    throw;
  }
  from.nodes = std::move(nodes);
  into.nodes = std::move(kept);
  if (!groups) {
    from.group_parents = std::move(from_groups);
    into.group_parents = std::move(kept_groups);
  }
}

// The live sheet to work an edit on: the slot's spare while it is in step, else a copy.
doc::CoreSheet working_copy(LiveSlot& slot, doc::LiveSheet& live) {
  if (slot.spare_stamp != live.sheet_stamp) return live.sheet;
  slot.spare_stamp.reset();
  return std::exchange(slot.spare, doc::CoreSheet());
}

// Puts into the spare, in step with the live sheet before a part was written into it, what the
// part changed: its nodes, now at `places` in the live sheet (their old places or after all
// others), and the sheet's details, its groups unless they were kept. Only a part that removed
// nothing is followed; otherwise the spare is dropped.
void follow_part(LiveSlot& slot, doc::LiveSheet& live, const std::vector<core::Uuid>& removed,
                 const std::vector<size_t>& places, bool groups_kept) {
  slot.spare_stamp.reset();
  doc::CoreSheet& spare = slot.spare;
  const std::vector<doc::CoreNode>& nodes = live.sheet.nodes;
  if (!removed.empty() || nodes.size() < spare.nodes.size()) {
    spare = doc::CoreSheet();
    return;
  }
  // Every other node is as it was in both.
  for (size_t place : places) {
    if (place >= spare.nodes.size()) continue;
    if (!(spare.nodes[place].id == nodes[place].id)) {
      spare = doc::CoreSheet();
      return;
    }
    spare.nodes[place] = nodes[place];
  }
  spare.nodes.insert(spare.nodes.end(), nodes.begin() + static_cast<std::ptrdiff_t>(spare.nodes.size()),
                     nodes.end());
  take_all_but_nodes(spare, live.sheet, !groups_kept);
  slot.spare_stamp = live.sheet_stamp;
}

// From this many changed things on, an edit is written into the engine apart from its answer.
constexpr size_t kWriteApart = 256;

// The thread big edits are written into the engine on, whichever sheet they are made to.
core::edit::Lane& engine_writes() {
  static core::edit::Lane lane;
  return lane;
}

// Writes a big edit's sheet into the engine after the edit answered; why it failed, if it did. A
// failed write has read the cache back already; after a fault the engine document is not read
// again, but made afresh from the cache by the next call (LiveSlot::run).
std::optional<CoreError> write_late(LiveSlot& slot, doc::CoreSheet sheet, Step step) {
  auto entered = enter([&] { return answer(doc::write_sheet(slot.live, std::move(sheet), step)); });
  if (!entered) slot.broken = true;
  auto written = flatten<void>(std::move(entered));
  if (written) return std::nullopt;
  return std::move(written).error();
}

// An engine document that may hold a poisoned lock, with the undo manager's handle on it: never
// dropped, since dropping it takes those locks. Kept reachable, so it does not count as lost.
struct SetAside {
  yerl::YerlDoc doc;
  std::unique_ptr<yerl::UndoManager> undo;
  SetAside* next;
};
constinit std::atomic<SetAside*> set_aside_docs{nullptr};

void set_aside(doc::LiveSheet& live) {
  auto* kept = new SetAside{std::move(live.doc), std::move(live.undo), nullptr};
  kept->next = set_aside_docs.load();
  while (!set_aside_docs.compare_exchange_weak(kept->next, kept)) {
  }
}

// A group changes only the nodes it names and the groups: on a full sheet those few are found
// through the kept table of places and edited apart, rather than in a copy of the whole sheet.
// None when that does not hold, and nothing was changed.
std::optional<Answer<std::optional<Edited>>> group_named(
    LiveSlot& slot, doc::LiveSheet& live, const core::edit::Edit& edit, Step step,
    const std::function<void(const Edited&)>& meanwhile) {
  const auto* grouping = std::get_if<core::edit::cases::Group>(&edit);
  // A table as big as the sheet holds no id twice.
  if (!grouping || live.places_stamp != live.sheet_stamp || live.places.size() != live.sheet.nodes.size())
    return std::nullopt;
  const core::edit::IdSet ids = core::edit::read_ids(grouping->ids);
  if (ids.size() >= kWriteApart) return std::nullopt;
  std::vector<size_t> named;
  for (const core::Uuid& id : ids)
    if (auto at = live.places.find(id)) named.push_back(*at);
  std::sort(named.begin(), named.end());
  doc::CoreSheet part = changed_part(live.sheet, named);
  core::edit::Applied applied = core::edit::apply(part, edit, nullptr);
  if (!applied.changed) return Answer<std::optional<Edited>>(std::optional<Edited>());
  std::vector<doc::CoreNode> changed;
  for (size_t k = 0; k < named.size(); ++k)
    if (!(part.nodes[k] == live.sheet.nodes[named[k]])) changed.push_back(std::move(part.nodes[k]));
  part.nodes = std::move(changed);
  std::vector<core::Uuid> order = order_of(live.sheet);
  const bool in_step = slot.handed_stamp == live.nodes_stamp;
  const bool spare_in_step = slot.spare_stamp == live.sheet_stamp;
  std::vector<size_t> places;
  auto written = doc::write_sheet_part(live, part, {}, step, &places);
  if (!written) return Answer<std::optional<Edited>>(vova::err(failed(written.error())));
  if (!*written) return std::nullopt;
  if (spare_in_step) follow_part(slot, live, {}, places, false);
  if (in_step) {
    slot.handed_stamp = live.nodes_stamp;
    slot.groups_stamp = live.sheet_stamp;
  }
  Edited done{core::convert::sheet_for_file(part), std::move(order), std::nullopt, {}, false};
  if (applied.group) done.group = applied.group->to_string();
  if (meanwhile) meanwhile(done);
  return Answer<std::optional<Edited>>(std::optional<Edited>(std::move(done)));
}

}  // namespace

void LiveSlot::settle() {
  if (!writing.valid()) return;
  if (auto why = writing.get()) unwritten = std::move(why);
}

void LiveSlot::renew() {
  if (!broken) return;
  auto fresh = doc::new_document(live.sheet);
  if (!fresh) throw std::runtime_error(fresh.error().message());
  set_aside(live);
  broken = false;
  live = std::move(*fresh);
  applied = doc::SheetJsonCache();
  applied_stamp.reset();
  handed_stamp.reset();
  groups_stamp.reset();
  spare = doc::CoreSheet();
  spare_stamp.reset();
}

LiveSlot::~LiveSlot() {
  if (writing.valid()) settle();
  if (broken) set_aside(live);
}

template <class F>
auto SheetDocument::locked(F&& call) {
  LiveSlot& slot = *slot_;
  using A = std::invoke_result_t<F, doc::LiveSheet&>;
  return flatten<typename A::value_type>(slot.run([&]() -> A { return call(slot.live); }));
}

Answer<std::shared_ptr<SheetDocument>> SheetDocument::from_json(std::string_view json) {
  return flatten<std::shared_ptr<SheetDocument>>(enter([&]() -> Answer<std::shared_ptr<SheetDocument>> {
    // Read through the cache of applied text, so handing the same sheet over next is not read again.
    doc::SheetJsonCache read;
    if (auto done = read.read(json); !done) return vova::err(failed(done.error()));
    auto live = doc::new_document(read.sheet());
    if (!live) return vova::err(failed(live.error()));
    auto slot = std::make_shared<LiveSlot>(std::move(*live));
    if (slot->live.sheet == read.sheet()) {
      slot->applied = std::move(read);
      slot->applied_stamp = slot->groups_stamp = slot->live.sheet_stamp;
      slot->handed_stamp = slot->live.nodes_stamp;
    }
    return std::make_shared<SheetDocument>(std::move(slot));
  }));
}

Answer<std::shared_ptr<SheetDocument>> SheetDocument::from_parts(const std::vector<Bytes>& parts) {
  return flatten<std::shared_ptr<SheetDocument>>(
      enter([&] { return made(doc::document_from_parts(parts)); }));
}

Answer<void> SheetDocument::apply(std::string_view json, Step step) {
  LiveSlot& slot = *slot_;
  return locked([&](doc::LiveSheet& live) -> Answer<void> {
    // Undo, redo, edits and reading the sheet back replace the cached sheet; while it is still the
    // one applied last, only the things the new text replaced need comparing and writing.
    const bool in_step = slot.applied_stamp == live.sheet_stamp;
    slot.applied_stamp.reset();
    auto read = slot.applied.read(json);
    if (!read) {
      if (in_step) slot.applied_stamp = live.sheet_stamp;
      return vova::err(failed(read.error()));
    }
    const auto& replaced = slot.applied.replaced_nodes();
    auto written = in_step && replaced ? doc::write_sheet_at(live, slot.applied.sheet(), *replaced, step)
                                       : doc::write_sheet(live, slot.applied.sheet(), step);
    if (written) {
      slot.applied_stamp = slot.groups_stamp = live.sheet_stamp;
      slot.handed_stamp = live.nodes_stamp;
    }
    return answer(std::move(written));
  });
}

Answer<bool> SheetDocument::held_as_made() {
  LiveSlot& slot = *slot_;
  return locked([&](doc::LiveSheet& live) -> Answer<bool> {
    if (slot.handed_stamp && *slot.handed_stamp != live.nodes_stamp) return false;
    slot.groups_stamp = live.sheet_stamp;
    slot.handed_stamp = live.nodes_stamp;
    return true;
  });
}

Answer<bool> SheetDocument::apply_part(std::string_view json, const std::vector<core::Uuid>& removed,
                                       Step step, bool groups_kept) {
  LiveSlot& slot = *slot_;
  return locked([&](doc::LiveSheet& live) -> Answer<bool> {
    if (slot.handed_stamp != live.nodes_stamp) return false;
    if (groups_kept && slot.groups_stamp != live.sheet_stamp) return false;
    auto part = sheet_from_json(json);
    if (!part) return false;
    // A write renews the live sheet's stamp, leaving the spare behind unless it follows.
    const bool spare_in_step = slot.spare_stamp == live.sheet_stamp;
    std::vector<size_t> places;
    auto written = doc::write_sheet_part(live, *part, removed, step, &places, groups_kept);
    if (!written) return vova::err(failed(written.error()));
    if (!*written) return false;
    if (spare_in_step) follow_part(slot, live, removed, places, groups_kept);
    // The kept text no longer matches the cache: the next whole apply reads all of it.
    slot.applied_stamp.reset();
    slot.handed_stamp = live.nodes_stamp;
    slot.groups_stamp = live.sheet_stamp;
    return true;
  });
}

Answer<bool> SheetDocument::can_redo() {
  return locked([](doc::LiveSheet& live) -> Answer<bool> { return !live.redo_steps.empty(); });
}

Answer<bool> SheetDocument::can_undo() {
  return locked([](doc::LiveSheet& live) -> Answer<bool> { return !live.undo_steps.empty(); });
}

Answer<SheetDocument::Bytes> SheetDocument::changes_since(std::span<const uint8_t> version) {
  return locked([&](doc::LiveSheet& live) { return answer(doc::changes_since(live, version)); });
}

Answer<std::string> SheetDocument::current_json() {
  return locked([](doc::LiveSheet& live) { return answer(doc::current_json(live)); });
}

Answer<std::string> SheetDocument::copy(const std::vector<std::string>& ids) {
  return locked([&](doc::LiveSheet& live) -> Answer<std::string> {
    return core::edit::clip_json(core::edit::copy(live.sheet, core::edit::read_ids(ids)));
  });
}

Answer<std::optional<Edited>> SheetDocument::edit(const Edit& edit, Step step,
                                                  const core::convert::CoreClip* read,
                                                  const std::function<void(const Edited&)>& meanwhile) {
  // The clip is read before the lock is taken.
  std::optional<core::convert::CoreClip> own;
  const core::convert::CoreClip* clip = read;
  if (const auto* paste = std::get_if<core::edit::cases::Paste>(&edit); paste && !clip) {
    auto made =
        flatten<core::convert::CoreClip>(enter([&] { return answer(core::edit::read_clip(paste->clip)); }));
    if (!made) return vova::err(std::move(made).error());
    own = std::move(*made);
    clip = &*own;
  }
  LiveSlot& slot = *slot_;
  return locked([&](doc::LiveSheet& live) -> Answer<std::optional<Edited>> {
    if (auto grouped = group_named(slot, live, edit, step, meanwhile)) return std::move(*grouped);
    doc::CoreSheet working = working_copy(slot, live);
    core::edit::Applied applied = core::edit::apply(working, edit, clip);
    if (!applied.changed) return std::optional<Edited>();
    const std::vector<size_t> changed = core::edit::changed_nodes(edit, live.sheet, working);
    const doc::CoreSheet changes = changed_part(working, changed);
    std::vector<core::Uuid> ids = order_of(working);
    // A big edit goes into the engine on a kept thread, which the next holder of the lock waits
    // for, so its answer is written, seen and taken meanwhile.
    const bool apart = changed.size() >= kWriteApart;
    // A caller that was in step learns the written edit from its answer, so its next part still
    // describes the document.
    const bool in_step = slot.handed_stamp == live.nodes_stamp;
    if (apart) {
      slot.writing = engine_writes().start([&slot, sheet = std::move(working), step]() mutable {
        return write_late(slot, std::move(sheet), step);
      });
    } else if (same_places(live.sheet, working)) {
      if (auto write = doc::write_sheet_at(live, working, changed, step); !write)
        return vova::err(failed(write.error()));
      if (in_step) {
        slot.handed_stamp = live.nodes_stamp;
        slot.groups_stamp = live.sheet_stamp;
      }
      // The live sheet took the changed nodes from the working one, which is now as it is: the
      // next edit works on it.
      take_all_but_nodes(working, live.sheet);
      slot.spare = std::move(working);
      slot.spare_stamp = live.sheet_stamp;
    } else if (auto write = doc::write_sheet(live, std::move(working), step); !write) {
      return vova::err(failed(write.error()));
    } else if (in_step) {
      slot.handed_stamp = live.nodes_stamp;
      slot.groups_stamp = live.sheet_stamp;
    }
    Edited done{core::convert::sheet_for_file(changes), std::move(ids), std::nullopt, {}, apart};
    if (applied.group) done.group = applied.group->to_string();
    for (const core::Uuid& id : applied.added) done.added.push_back(id.to_string());
    if (meanwhile) meanwhile(done);
    return std::optional<Edited>(std::move(done));
  });
}

Answer<void> SheetDocument::written() {
  LiveSlot& slot = *slot_;
  return locked([&](doc::LiveSheet&) -> Answer<void> {
    if (auto why = std::exchange(slot.unwritten, std::nullopt)) return vova::err(std::move(*why));
    return {};
  });
}

Answer<void> SheetDocument::forget_redo() {
  return locked([](doc::LiveSheet& live) -> Answer<void> {
    live.redo_steps.clear();
    return {};
  });
}

Answer<void> SheetDocument::merge(std::span<const uint8_t> changes) {
  return locked([&](doc::LiveSheet& live) { return answer(doc::merge(live, changes)); });
}

Answer<std::vector<LayerPart>> SheetDocument::layers(const std::optional<std::string>& within) {
  return locked([&](doc::LiveSheet& live) -> Answer<std::vector<LayerPart>> {
    std::vector<LayerPart> parts;
    for (const core::edit::LayerPart& part :
         core::edit::layer_parts(live.sheet, core::edit::read_id(within))) {
      LayerPart& shown = parts.emplace_back();
      (part.unit.is_group ? shown.group : shown.thing) = part.unit.id.to_string();
      for (const core::Uuid& id : part.members) shown.members.push_back(id.to_string());
    }
    return parts;
  });
}

Answer<bool> SheetDocument::redo() {
  return locked([](doc::LiveSheet& live) { return answer(doc::redo(live)); });
}

Answer<std::string> SheetDocument::sheet() {
  return locked([](doc::LiveSheet& live) -> Answer<std::string> {
    auto sheet = doc::read_back(live);
    if (!sheet) return vova::err(failed(sheet.error()));
    return sheet_to_json(**sheet);
  });
}

Answer<std::string> SheetDocument::sheet_json() {
  return locked([](doc::LiveSheet& live) -> Answer<std::string> { return sheet_to_json(live.sheet); });
}

Answer<std::string> SheetDocument::sheet_id() {
  return locked([](doc::LiveSheet& live) -> Answer<std::string> { return live.sheet.id.to_string(); });
}

Answer<SheetDocument::Bytes> SheetDocument::snapshot() {
  return locked([](doc::LiveSheet& live) { return answer(doc::snapshot(live)); });
}

Answer<bool> SheetDocument::undo() {
  return locked([](doc::LiveSheet& live) { return answer(doc::undo(live)); });
}

Answer<uint32_t> SheetDocument::mark() {
  return locked(
      [](doc::LiveSheet& live) -> Answer<uint32_t> { return static_cast<uint32_t>(live.undo_steps.size()); });
}

Answer<uint64_t> SheetDocument::writes() {
  return locked([](doc::LiveSheet& live) -> Answer<uint64_t> { return live.writes; });
}

Answer<SheetDocument::Bytes> SheetDocument::version() {
  return locked([](doc::LiveSheet& live) -> Answer<Bytes> { return doc::version_bytes(live); });
}

}  // namespace service
