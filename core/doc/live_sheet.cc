#include "core/doc/live_sheet.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/convert.h"
#include "core/doc/doc_access.h"
#include "core/doc/new_document.h"
#include "core/doc/sheet_reader.h"
#include "core/doc/sheet_writer.h"
#include "core/records/sheet.h"
#include "core/uuid.h"
#include "engine/codec/version_codec.h"
#include "engine/encoding/export_blob.h"

namespace core::doc {

namespace {

// Stamps are unique in the process, so no two live sheets share one.
uint64_t fresh_stamp() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// A fresh random peer: the first eight bytes of a version 4 UUID, little-endian, top bit clear.
yerl::PeerID random_peer() {
  const auto bytes = Uuid::random().bytes();
  uint64_t peer = 0;
  for (int i = 0; i < 8; ++i) peer |= uint64_t(bytes[i]) << (8 * i);
  return peer >> 1;
}

DocError other_sheet(const CoreSheet& given, const CoreSheet& held) {
  return DocError::no_sheet("sheet " + given.id.to_string() + " isn't " + held.id.to_string());
}

// Keeps the user's steps within what the engine's capped stack still holds: a step whose oldest
// entries were pushed out goes whole, so an undo never reverts half an action.
void trim_to_engine(LiveSheet& live) {
  const uint64_t held = live.undo->undo_count();
  uint64_t total = std::accumulate(live.undo_steps.begin(), live.undo_steps.end(), uint64_t(0));
  size_t drop = 0;
  while (total > held && drop < live.undo_steps.size()) total -= live.undo_steps[drop++];
  live.undo_steps.erase(live.undo_steps.begin(), live.undo_steps.begin() + ptrdiff_t(drop));
}

vova::Result<bool, DocError> step(LiveSheet& live, bool forward) {
  auto& from = forward ? live.redo_steps : live.undo_steps;
  auto& to = forward ? live.undo_steps : live.redo_steps;
  if (from.empty()) return false;
  const uint32_t n = from.back();
  from.pop_back();
  ++live.writes;
  live.written_nodes.reset();  // until read back
  for (uint32_t i = 0; i < n; ++i) {
    auto done = forward ? live.undo->redo() : live.undo->undo();
    if (!done) return vova::err(from_yerl(done.error()));
  }
  to.push_back(n);
  live.fresh_step = true;
  VOVA_TRY_VOID(read_back(live));
  return true;
}

}  // namespace

void NodePlaces::assign(std::span<const CoreNode> nodes) {
  added_.clear();
  sorted_.clear();
  sorted_.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) sorted_.push_back({nodes[i].id, static_cast<uint32_t>(i)});
  std::sort(sorted_.begin(), sorted_.end(),
            [](const Entry& a, const Entry& b) { return a.id != b.id ? a.id < b.id : a.place < b.place; });
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end(),
                            [](const Entry& a, const Entry& b) { return a.id == b.id; }),
                sorted_.end());
  sorted_.shrink_to_fit();
}

void NodePlaces::emplace(const Uuid& id, size_t place) {
  if (find(id)) return;
  added_.push_back({id, static_cast<uint32_t>(place)});
  // Merged once looking through them would cost about what a search of the sorted ones does.
  if (added_.size() < 64) return;
  const auto by_id = [](const Entry& a, const Entry& b) { return a.id < b.id; };
  std::sort(added_.begin(), added_.end(), by_id);
  const size_t was = sorted_.size();
  sorted_.insert(sorted_.end(), added_.begin(), added_.end());
  std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(was), sorted_.end(),
                     by_id);
  added_.clear();
}

std::optional<size_t> NodePlaces::find(const Uuid& id) const {
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                             [](const Entry& e, const Uuid& key) { return e.id < key; });
  if (at != sorted_.end() && at->id == id) return at->place;
  for (const Entry& e : added_)
    if (e.id == id) return e.place;
  return std::nullopt;
}

vova::Result<LiveSheet, DocError> open_document(yerl::YerlDoc doc) {
  doc.start_auto_commit();
  VOVA_TRY(loaded, load_sheet(doc));
  return open_document(std::move(doc), std::move(loaded));
}

vova::Result<LiveSheet, DocError> open_document(yerl::YerlDoc doc, LoadedSheet loaded) {
  doc.start_auto_commit();
  if (auto peer = doc.set_peer_id(random_peer()); !peer) return vova::err(from_yerl(peer.error()));
  auto undo = std::make_unique<yerl::UndoManager>(doc);
  undo->set_max_undo_steps(kMaxUndoEntries);
  undo->set_merge_interval(0);
  undo->add_exclude_origin_prefix(kBackground);
  LiveSheet live;
  live.sheet = std::move(loaded.sheet);
  live.keys = std::move(loaded.keys);
  live.doc = std::move(doc);
  live.undo = std::move(undo);
  live.sheet_stamp = live.nodes_stamp = fresh_stamp();
  live.written_nodes.emplace();
  return live;
}

vova::Result<LiveSheet, DocError> document_from_json(std::string_view json) {
  VOVA_TRY(file, SheetV1::from_json(json));
  VOVA_TRY(sheet, convert::sheet_from_file(file));
  return new_document(sheet);
}

vova::Result<LiveSheet, DocError> document_from_parts(std::span<const Bytes> parts) {
  // Snapshots go first: one loads into the empty document wholesale, updates then build on it.
  std::vector<const Bytes*> order;
  for (const Bytes& part : parts) order.push_back(&part);
  std::stable_partition(order.begin(), order.end(), [](const Bytes* part) {
    auto blob = yerl::parse_header_and_body(*part, false);
    return blob && blob->mode == yerl::EncodeMode::FastSnapshot;
  });
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  for (const Bytes* part : order) {
    if (auto done = doc.import(*part); !done) return vova::err(from_yerl(done.error()));
  }
  return open_document(std::move(doc));
}

namespace {

// Counts what a write recorded as the user's undo step; `before` is the recorded count before it.
void record_step(LiveSheet& live, uint64_t before) {
  const uint64_t after = live.undo->recorded_steps();
  if (after <= before) return;
  const auto n = static_cast<uint32_t>(after - before);
  if (live.undo_steps.empty() || live.fresh_step) {
    live.undo_steps.push_back(n);
  } else {
    live.undo_steps.back() += n;
  }
  live.fresh_step = false;
  live.redo_steps.clear();
  trim_to_engine(live);
}

// Everything of `from` but its nodes, and but its groups unless `groups`.
void take_details(CoreSheet& into, const CoreSheet& from, bool groups = true) {
  into.pins = from.pins;
  into.threads = from.threads;
  into.name = from.name;
  into.created = from.created;
  into.modified = from.modified;
  into.canvas_w = from.canvas_w;
  into.canvas_h = from.canvas_h;
  if (groups) into.group_parents = from.group_parents;
}

// Whether the nodes differ; when they do and `written` is given, the ids of the nodes of `now`
// that are new or differ from the old node of their id, and of the old ones gone, go into it.
bool note_written(std::vector<Uuid>* written, const std::vector<CoreNode>& was,
                  const std::vector<CoreNode>& now) {
  if (!written) return !(was == now);
  if (was.size() == now.size()) {
    bool paired = true;
    for (size_t i = 0; i < now.size() && paired; ++i) paired = was[i].id == now[i].id;
    if (paired) {
      const size_t before = written->size();
      for (size_t i = 0; i < now.size(); ++i)
        if (!(was[i] == now[i])) written->push_back(now[i].id);
      return written->size() != before;
    }
  }
  std::unordered_map<Uuid, const CoreNode*> old_by_id;
  old_by_id.reserve(was.size());
  for (const CoreNode& node : was) old_by_id.emplace(node.id, &node);
  for (const CoreNode& node : now) {
    auto old = old_by_id.find(node.id);
    if (old == old_by_id.end()) {
      written->push_back(node.id);
      continue;
    }
    if (!(*old->second == node)) written->push_back(node.id);
    old_by_id.erase(old);
  }
  for (const auto& [id, node] : old_by_id) written->push_back(id);
  return true;
}

// Keeps the ids of nodes written again and again from piling up.
void compact_written(LiveSheet& live) {
  if (!live.written_nodes || live.written_nodes->size() <= 2 * live.sheet.nodes.size() + 64) return;
  std::vector<Uuid>& written = *live.written_nodes;
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
}

// A write that failed part-way goes out as background on its own, and the cache is read back.
void settle_failed_write(LiveSheet& live) {
  live.written_nodes.reset();
  commit(live.doc, true);
  (void)read_back(live);
}

}  // namespace

vova::Result<void, DocError> write_sheet(LiveSheet& live, CoreSheet sheet, Step step) {
  if (sheet.id != live.sheet.id) return vova::err(other_sheet(sheet, live.sheet));
  ++live.writes;
  if (step == Step::New) live.fresh_step = true;
  // The recorded count keeps growing at the cap, where the stack's own count stands still.
  const uint64_t before = live.undo->recorded_steps();
  const CoreSheet old = std::exchange(live.sheet, std::move(sheet));
  live.sheet_stamp = fresh_stamp();
  const bool nodes_changed =
      note_written(live.written_nodes ? &*live.written_nodes : nullptr, old.nodes, live.sheet.nodes);
  if (nodes_changed) live.nodes_stamp = live.sheet_stamp;
  auto written = write_changes(live.doc, old, live.sheet, step == Step::Background, live.keys);
  if (!written) {
    settle_failed_write(live);
    return written;
  }
  record_step(live, before);
  compact_written(live);
  return {};
}

vova::Result<void, DocError> write_sheet_at(LiveSheet& live, const CoreSheet& sheet,
                                            std::span<const size_t> node_places, Step step) {
  if (sheet.id != live.sheet.id) return vova::err(other_sheet(sheet, live.sheet));
  ++live.writes;
  if (step == Step::New) live.fresh_step = true;
  const uint64_t before = live.undo->recorded_steps();
  const bool placed = live.places_stamp == live.sheet_stamp;
  live.sheet_stamp = fresh_stamp();
  // Every node keeps its id and place.
  if (placed) live.places_stamp = live.sheet_stamp;
  // As with a whole write, the nodes stamp stays when every node does.
  bool nodes_changed = false;
  for (size_t i : node_places) {
    if (live.sheet.nodes[i] == sheet.nodes[i]) continue;
    nodes_changed = true;
    if (live.written_nodes) live.written_nodes->push_back(sheet.nodes[i].id);
  }
  if (nodes_changed) live.nodes_stamp = live.sheet_stamp;
  auto written =
      write_changes_at(live.doc, live.sheet, sheet, node_places, step == Step::Background, live.keys);
  if (!written) {
    settle_failed_write(live);
    return written;
  }
  // The cache takes everything but the nodes, of which only the replaced ones differ.
  take_details(live.sheet, sheet);
  for (size_t i : node_places) live.sheet.nodes[i] = sheet.nodes[i];
  record_step(live, before);
  compact_written(live);
  return {};
}

vova::Result<bool, DocError> write_sheet_part(LiveSheet& live, const CoreSheet& part,
                                              std::span<const Uuid> removed, Step step,
                                              std::vector<size_t>* placed, bool keep_groups) {
  if (part.id != live.sheet.id) return vova::err(other_sheet(part, live.sheet));
  if (keep_groups && !part.group_parents.empty()) return false;
  std::vector<CoreNode>& nodes = live.sheet.nodes;
  // The old places of the ids the part names, from the table of every node kept since it was
  // last made.
  if (live.places_stamp != live.sheet_stamp) {
    live.places.assign(nodes);
    live.places_stamp = live.sheet_stamp;
  }
  auto old_place = [&](const Uuid& id) { return live.places.find(id).value_or(kNewPlace); };

  std::vector<bool> taken(nodes.size(), false);
  std::vector<size_t> places;
  std::vector<Uuid> came;
  places.reserve(part.nodes.size());
  for (const CoreNode& node : part.nodes) {
    const size_t place = old_place(node.id);
    if (place == kNewPlace) {
      came.push_back(node.id);
    } else if (!came.empty() || taken[place]) {
      return false;
    } else {
      taken[place] = true;
    }
    places.push_back(place);
  }
  std::sort(came.begin(), came.end());
  if (std::adjacent_find(came.begin(), came.end()) != came.end()) return false;
  auto is_node = [&](const Uuid& id) {
    return old_place(id) != kNewPlace || std::binary_search(came.begin(), came.end(), id);
  };
  std::vector<size_t> gone;
  for (const Uuid& id : removed) {
    const size_t place = old_place(id);
    if (std::binary_search(came.begin(), came.end(), id)) return false;
    if (place == kNewPlace) continue;  // gone already
    if (taken[place]) return false;
    taken[place] = true;
    gone.push_back(place);
  }
  // A pin or thread under a thing's id would be given another id by a whole read.
  for (const CorePin& pin : part.pins)
    if (is_node(pin.id)) return false;
  for (const CoreThread& thread : part.threads)
    if (is_node(thread.id)) return false;

  if (step == Step::New) live.fresh_step = true;
  ++live.writes;
  const uint64_t before = live.undo->recorded_steps();
  live.sheet_stamp = live.nodes_stamp = fresh_stamp();
  if (live.written_nodes) {
    for (const CoreNode& node : part.nodes) live.written_nodes->push_back(node.id);
    live.written_nodes->insert(live.written_nodes->end(), removed.begin(), removed.end());
  }
  // Kept groups are written as none on both sides, so nothing of them is compared or written; they
  // are back in the cache before anything else, a fault too, can read it.
  struct Aside {
    std::map<Uuid, Uuid>& in;
    std::map<Uuid, Uuid> groups;
    bool held;
    ~Aside() {
      if (held) in = std::move(groups);
    }
  };
  std::optional<vova::Result<void, DocError>> written;
  {
    Aside aside{live.sheet.group_parents, {}, keep_groups};
    if (keep_groups) aside.groups = std::exchange(live.sheet.group_parents, {});
    written = write_part(live.doc, live.sheet, part, places, gone, step == Step::Background, live.keys);
  }
  if (!*written) {
    settle_failed_write(live);
    return vova::err(std::move(*written).error());
  }
  for (size_t i = 0; i < part.nodes.size(); ++i)
    if (places[i] != kNewPlace) nodes[places[i]] = part.nodes[i];
  if (!gone.empty()) {
    std::vector<bool> going(nodes.size(), false);
    for (size_t place : gone) going[place] = true;
    size_t kept = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (!going[i]) {
        if (kept != i) nodes[kept] = std::move(nodes[i]);
        ++kept;
      }
    nodes.resize(kept);
  }
  for (size_t i = 0; i < part.nodes.size(); ++i)
    if (places[i] == kNewPlace) {
      if (gone.empty()) live.places.emplace(part.nodes[i].id, nodes.size());
      nodes.push_back(part.nodes[i]);
    }
  // What went moved the nodes above it: their places are found again when next asked for.
  if (gone.empty()) live.places_stamp = live.sheet_stamp;
  if (placed) {
    // Removals moved what stood above them down; what came stands at the end in the part's order.
    std::vector<size_t> below(gone);
    std::sort(below.begin(), below.end());
    size_t next = nodes.size() - static_cast<size_t>(std::count(places.begin(), places.end(), kNewPlace));
    placed->clear();
    for (size_t place : places)
      placed->push_back(place == kNewPlace ? next++
                                           : place - static_cast<size_t>(
                                                         std::lower_bound(below.begin(), below.end(), place) -
                                                         below.begin()));
  }
  take_details(live.sheet, part, !keep_groups);
  record_step(live, before);
  compact_written(live);
  return true;
}

vova::Result<void, DocError> write_checked(LiveSheet& live, const CoreSheet& base, const CoreSheet& sheet) {
  if (sheet.id != live.sheet.id) return vova::err(other_sheet(sheet, live.sheet));
  ++live.writes;
  live.written_nodes.reset();
  VOVA_TRY(fresh, load_sheet(live.doc));
  auto written = write_changes(live.doc, base, sheet, true, fresh.keys);
  if (!written) commit(live.doc, true);
  return written;
}

vova::Result<bool, DocError> undo(LiveSheet& live) { return step(live, false); }
vova::Result<bool, DocError> redo(LiveSheet& live) { return step(live, true); }

vova::Result<const CoreSheet*, DocError> read_back(LiveSheet& live) {
  VOVA_TRY(loaded, load_sheet(live.doc));
  live.sheet = std::move(loaded.sheet);
  live.keys = std::move(loaded.keys);
  live.sheet_stamp = live.nodes_stamp = fresh_stamp();
  live.written_nodes.emplace();
  return &live.sheet;
}

vova::Result<CoreSheet, DocError> read_sheet(const LiveSheet& live) {
  VOVA_TRY(loaded, load_sheet(live.doc));
  return std::move(loaded.sheet);
}

CoreSheet details_of(const CoreSheet& sheet) {
  CoreSheet details;
  take_details(details, sheet);
  details.id = sheet.id;
  return details;
}

bool reads_as_written(LiveSheet& live) {
  if (!live.written_nodes || !reads_as(live.doc, live.sheet, live.keys, *live.written_nodes)) return false;
  live.written_nodes->clear();
  return true;
}

vova::Result<CoreSheet, DocError> read_written(LiveSheet& live) {
  if (reads_as_written(live)) return live.sheet;
  return read_written_whole(live);
}

vova::Result<CoreSheet, DocError> read_written_whole(LiveSheet& live) {
  VOVA_TRY(loaded, load_sheet(live.doc));
  // A document seen to read as the cache, keys and all, is known to until the next write.
  if (loaded.sheet == live.sheet && loaded.keys == live.keys) {
    live.written_nodes.emplace();
  } else {
    live.written_nodes.reset();
  }
  return std::move(loaded.sheet);
}

vova::Result<std::string, DocError> current_json(const LiveSheet& live) {
  VOVA_TRY(sheet, read_sheet(live));
  return convert::sheet_for_file(sheet).to_json();
}

vova::Result<void, DocError> merge(LiveSheet& live, std::span<const uint8_t> bytes) {
  ++live.writes;
  live.written_nodes.reset();
  commit(live.doc, false);
  if (auto done = live.doc.import(bytes); !done) return vova::err(from_yerl(done.error()));
  return {};
}

Bytes version_bytes(const LiveSheet& live) { return yerl::encode_version_vector(live.doc.oplog_vv()); }

vova::Result<Bytes, DocError> changes_since(LiveSheet& live, std::span<const uint8_t> version) {
  yerl::ByteReader in(version);
  auto from = yerl::decode_version_vector(in);
  if (!from) return vova::err(from_yerl(yerl::YerlError::DecodeVersionVectorError{}));
  auto blob = live.doc.export_with_mode(yerl::ExportMode::updates(std::move(*from)));
  if (!blob) return vova::err(DocError::document(blob.error().to_string()));
  return std::move(*blob);
}

vova::Result<CoreSheet, DocError> read_sheet_at(LiveSheet& live, std::span<const uint8_t> version) {
  yerl::ByteReader in(version);
  auto upto = yerl::decode_version_vector(in);
  if (!upto) return vova::err(from_yerl(yerl::YerlError::DecodeVersionVectorError{}));
  std::vector<yerl::IdSpan> spans;
  for (const auto& [peer, end] : *upto)
    if (end > 0) spans.emplace_back(peer, 0, end);
  auto blob = live.doc.export_with_mode(yerl::ExportMode::updates_in_range(std::move(spans)));
  if (!blob) return vova::err(DocError::document(blob.error().to_string()));
  yerl::YerlDoc then;
  if (auto done = then.import(*blob); !done) return vova::err(from_yerl(done.error()));
  VOVA_TRY(loaded, load_sheet(then));
  return std::move(loaded.sheet);
}

vova::Result<Bytes, DocError> snapshot(LiveSheet& live) {
  auto blob = live.doc.export_with_mode(yerl::ExportMode::snapshot());
  if (!blob) return vova::err(DocError::document(blob.error().to_string()));
  return std::move(*blob);
}

}  // namespace core::doc
