// Reading a sheet back out of its engine document: forgiving about the things on it, strict about
// the sheet's own identity. A record that does not read is left out, pins, threads and tie ends
// that point at something left out are dropped or cut loose, and loops of group parents are broken.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/doc/fields.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"

namespace core::doc {

// One entry of "nodes", "pins" or "threads".
struct DocRecord {
  Uuid id;
  std::optional<OrderKey> key;  // from its "z", when that reads
  FieldTable fields;            // "z" among them
};

struct LoadedSheet {
  CoreSheet sheet;
  OrderKeys keys;  // of every record read with a key, also those a later step left out
};

// The field table of a map container: plain values as they stand, child texts by their whole text
// and child maps by their plain entries; children of other kinds are left out.
FieldTable map_fields(const yerl::MapHandler& map);

// The records of a root map in sheet order: keyless first, then by key, ties by id. Entries whose
// key is not a UUID or whose value is not a child map are left out. Every key read enters `keys`.
std::vector<DocRecord> read_records(const yerl::YerlDoc& doc, std::string_view root, OrderKeys& keys);

// The whole sheet and the order keys of its things. Fails only when the "sheet" map lacks a
// readable id ("no sheet id", or the id reader's message) or its dates and canvas size
// ("unreadable sheet details"). Never changes the document.
vova::Result<LoadedSheet, DocError> load_sheet(const yerl::YerlDoc& doc);

// Whether load_sheet would read `sheet` from the document, given that it did before the nodes with
// ids in `written` were written or removed, and that `keys` holds the order key of every node read
// with one. Reads those nodes, the nodes whose tie has a loose end, the details, groups, pins and
// threads; of the other nodes only the order is checked. False when in any doubt.
bool reads_as(const yerl::YerlDoc& doc, const CoreSheet& sheet, const OrderKeys& keys,
              std::span<const Uuid> written);

// Removes one parent link from each loop until none is left: always the link of the loop's
// smallest id.
void break_group_loops(std::map<Uuid, Uuid>& parents);

}  // namespace core::doc
