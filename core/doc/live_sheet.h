// A sheet being edited: its engine document, the engine's undo manager, and the bookkeeping that
// turns engine undo entries into the user's undo steps. Every operation here runs under the
// caller's exclusive use of the live sheet (the lock of the object that holds it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/doc/sheet_model.h"
#include "core/doc/sheet_reader.h"
#include "core/doc/step.h"
#include "core/error.h"
#include "engine/doc/yerl_doc.h"
#include "engine/undo/undo_manager.h"

namespace core::doc {

// The engine's cap on its undo stack.
inline constexpr uint64_t kMaxUndoEntries = 100;

// Where each node of a sheet stands, by id: the first place of an id met twice. Sorted once
// for every node, with the few added since kept apart until there are enough to merge.
class NodePlaces {
 public:
  // The table of `nodes`.
  void assign(std::span<const CoreNode> nodes);
  // Adds `id` at `place` unless it is there.
  void emplace(const Uuid& id, size_t place);
  std::optional<size_t> find(const Uuid& id) const;
  size_t size() const { return sorted_.size() + added_.size(); }

 private:
  struct Entry {
    Uuid id;
    uint32_t place;
  };
  std::vector<Entry> sorted_;  // by id
  std::vector<Entry> added_;   // in no order, each not in `sorted_`
};

struct LiveSheet {
  std::vector<uint32_t> undo_steps;  // engine undo entries per user step, newest last
  std::vector<uint32_t> redo_steps;
  CoreSheet sheet;  // as last written or read back; the base of the next write
  // Renewed, unique in the process, whenever `sheet` is replaced or written (only the functions
  // below do either).
  uint64_t sheet_stamp = 0;
  // Renewed with it, but for a write that left every node as it was (a save that only dates the
  // sheet, say).
  uint64_t nodes_stamp = 0;
  yerl::YerlDoc doc;
  std::unique_ptr<yerl::UndoManager> undo;  // declared after the document, so it goes first
  OrderKeys keys;
  // The document reads as `sheet` but for the nodes with these ids, written (or removed) since it
  // was last seen to; none when that is not known (after a merge, say).
  std::optional<std::vector<Uuid>> written_nodes;
  bool fresh_step = true;  // the next write that records anything starts a step
  // Moves with every write, undo, redo and merge but a save's own: a save taken from the canvas
  // before the count last moved would write an older sheet over a newer one.
  uint64_t writes = 0;
  // Where each node of `sheet` stands (the first of an id twice) while `places_stamp` is its
  // stamp: a part of a few nodes is then placed without going over every node.
  NodePlaces places;
  std::optional<uint64_t> places_stamp;
};

using Bytes = std::vector<uint8_t>;

// Gives the document a fresh random peer and an undo manager, and reads its sheet.
vova::Result<LiveSheet, DocError> open_document(yerl::YerlDoc doc);
// The same for a document known to read as `loaded`.
vova::Result<LiveSheet, DocError> open_document(yerl::YerlDoc doc, LoadedSheet loaded);
// A new document built from sheet JSON.
vova::Result<LiveSheet, DocError> document_from_json(std::string_view json);
// A new document made of saved snapshots and updates, in any order.
vova::Result<LiveSheet, DocError> document_from_parts(std::span<const Bytes> parts);

// Writes `sheet` as the new version under `step`. Another sheet's id fails before anything
// changes. A write that fails part-way is committed as background and the sheet read back, so its
// half never joins a later commit; the step lists stay as they were.
vova::Result<void, DocError> write_sheet(LiveSheet& live, CoreSheet sheet, Step step);
// As write_sheet, for a sheet that is the cached one but for its details, groups, pins, threads
// and the nodes at `node_places`, which keep their ids: only these are compared, written and
// copied into the cache. The nodes stamp is renewed only when one of those nodes changed.
vova::Result<void, DocError> write_sheet_at(LiveSheet& live, const CoreSheet& sheet,
                                            std::span<const size_t> node_places, Step step);
// Writes only a part of the next version under `step`: `part` holds the sheet's details, groups,
// pins and threads, and of its nodes those that changed (keeping their ids) or came after all the
// others, in drawing order; the nodes with ids in `removed` go and every other node stays as the
// cache holds it. False, with nothing written, when that does not describe a version (a new node
// before a changed one, an id twice or taken by a pin or thread, a removed node in the part).
// Once written, `places`, when given, gets where each node of the part stands in the cache.
// With `keep_groups`, the part holds no groups (false otherwise) and the cache's stay as they are,
// so a sheet of many groups is not compared or copied for each part.
vova::Result<bool, DocError> write_sheet_part(LiveSheet& live, const CoreSheet& part,
                                              std::span<const Uuid> removed, Step step,
                                              std::vector<size_t>* places = nullptr,
                                              bool keep_groups = false);
// Writes the difference from `base` to `sheet` as background into a document that may have
// changed since it was opened; the cache, the keys and the step lists are not touched.
vova::Result<void, DocError> write_checked(LiveSheet& live, const CoreSheet& base, const CoreSheet& sheet);

// Step back or forward one user step; false when there is none. An engine failure loses the step.
vova::Result<bool, DocError> undo(LiveSheet& live);
vova::Result<bool, DocError> redo(LiveSheet& live);

// Reads the document into the cache; on failure the cache stays as it was.
vova::Result<const CoreSheet*, DocError> read_back(LiveSheet& live);
// The document's sheet now, leaving the cache alone.
vova::Result<CoreSheet, DocError> read_sheet(const LiveSheet& live);
// The same, taken from the cache when the document is known to read as it, which is checked by
// reading only what was written since; the cache is left alone.
vova::Result<CoreSheet, DocError> read_written(LiveSheet& live);
// Whether read_written would take the cache, seen as it sees it.
bool reads_as_written(LiveSheet& live);
// What read_written answers when that is false: the document read whole.
vova::Result<CoreSheet, DocError> read_written_whole(LiveSheet& live);
// Everything of `sheet` but its nodes.
CoreSheet details_of(const CoreSheet& sheet);
vova::Result<std::string, DocError> current_json(const LiveSheet& live);

// Imports changes made elsewhere; the cache, the keys and the step lists stay.
vova::Result<void, DocError> merge(LiveSheet& live, std::span<const uint8_t> bytes);
// The document's version vector: a LEB128 count, then peer and zigzag counter per entry.
Bytes version_bytes(const LiveSheet& live);
// The sheet the document read at `version` (as version_bytes gives it), from a document built of
// the changes up to there; the live document is left as it is.
vova::Result<CoreSheet, DocError> read_sheet_at(LiveSheet& live, std::span<const uint8_t> version);
// The updates that `version` lacks.
vova::Result<Bytes, DocError> changes_since(LiveSheet& live, std::span<const uint8_t> version);
vova::Result<Bytes, DocError> snapshot(LiveSheet& live);

}  // namespace core::doc
