// Which pen strokes of a sheet form one piece of handwriting, which pieces still need reading, and
// the readings kept in the sheet folder's handwriting.json. A reading stays valid while its
// strokes still form exactly one piece.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/records/handwriting.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::writing {

// The box holding all points of one pen stroke, grown by its margin.
struct InkBox {
  Uuid key;
  Frame box;
  bool operator==(const InkBox&) const = default;
};

// Strokes that belong together: their keys in sheet order and the union of their boxes.
struct Piece {
  std::vector<Uuid> keys;
  Frame box;
  bool operator==(const Piece&) const = default;
};

// One box per stroke that can be handwriting (a plain gel pen or pencil line with a point, no
// fill and no tie, not drawn by the stencil), in sheet order. Coordinates that are not numbers are
// passed over.
std::vector<InkBox> ink_boxes(const doc::CoreSheet& sheet);

// The pieces of the sheet's handwriting in the order of their first stroke: strokes whose boxes
// lie within a gap of 0.6 of the smaller height (between 6 and 40 points) of each other, on both
// axes, join, and joining is transitive.
std::vector<Piece> stroke_groups(const doc::CoreSheet& sheet);

// The pieces with the key set of each (key_set of its keys), found again by their key set.
struct Grouping {
  std::vector<Piece> pieces;
  std::vector<std::vector<Uuid>> sets;
  std::vector<size_t> by_set;  // the pieces' indices in the order of their key sets

  // The index of the piece whose key set is `set`, if any.
  std::optional<size_t> find(const std::vector<Uuid>& set) const;
};
// stroke_groups of `sheet`, with the key sets. A save writes sheet.md, and the reading of its
// handwriting groups the same sheet as it starts and as it ends: the last grouping is kept and
// handed out again while the boxes are the same; a sheet that only gained strokes has just those
// joined, and pieces that kept their strokes keep their key sets.
std::shared_ptr<const Grouping> grouping(const doc::CoreSheet& sheet);

// The readings of a handwriting.json text; anything that does not read gives none.
std::vector<Writing> parse_known(std::string_view text);
// The readings of a text with the key set of each.
struct Known {
  std::vector<Writing> writings;
  std::vector<std::vector<Uuid>> sets;
};
// Those of `text`, shared: the last text's readings are kept and handed out again while the text
// asked about is the same. A save reads the file for its sheet.md, and the reading of its
// handwriting reads it again as it starts and as it ends.
std::shared_ptr<const Known> read_known(std::string_view text);
// The readings alone.
std::shared_ptr<const std::vector<Writing>> known_readings(std::string_view text);
// The file text of `writings`.
std::string to_json(const std::vector<Writing>& writings);

// The sorted keys, each once: two lists cover the same strokes when these are equal.
std::vector<Uuid> key_set(const std::vector<Uuid>& keys);

// The pieces of the sheet that no known writing covers, in piece order.
std::vector<Piece> pieces_to_read(const doc::CoreSheet& sheet, const std::vector<Writing>& known);

// The writings to keep: new readings first, then known ones, each only when it covers exactly one
// current piece and no writing kept before it covers the same one.
std::vector<Writing> merge_read(const doc::CoreSheet& sheet, const std::vector<Writing>& known,
                                const std::vector<Writing>& read);
// The same for a sheet grouped already.
std::vector<Writing> merge_read(const Grouping& pieces, const Known& known, const std::vector<Writing>& read);

}  // namespace core::writing
