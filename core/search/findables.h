// The searchable records of one sheet: its typed words, notes, areas, pictures, files, links and
// cards, and its recognised handwriting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/records/handwriting.h"
#include "core/search/index.h"

namespace core::search {

// A record tied to one thing on a sheet.
struct FindableThing {
  Uuid thing;  // a stroke's key, a picture's id, or a writing's first stroke
  Findable findable;
  std::optional<int64_t> page;  // the card's page
  std::optional<Rgba> paper;    // a sticky note's paper
  std::optional<Uuid> thumbnail;
  bool operator==(const FindableThing&) const = default;
};

// The records of the strokes, then of the pictures, each in drawing order.
std::vector<FindableThing> sheet_findables(const doc::CoreSheet& sheet);
// One handwriting record per writing with words and at least one stroke.
std::vector<FindableThing> handwriting_findables(const doc::CoreSheet& sheet,
                                                 const std::vector<Writing>& writings);

// The first free-standing four-digit year from 1800 to 2100 in the texts, in order.
std::optional<int32_t> year_in(const std::vector<std::string>& texts);

}  // namespace core::search
