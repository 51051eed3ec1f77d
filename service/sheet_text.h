// The interface's functions that look at a whole sheet as text: its sheet.md, its things as a flat
// list, and the two steps around the application's reading of handwriting. Each takes sheet JSON
// and fails only when that does not read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "core/uuid.h"
#include "core/writing/writings.h"
#include "service/frame.h"

namespace core::doc {
struct CoreSheet;
}

namespace service {

// The frames the application drew, by id text; entries whose key is no id are dropped.
std::map<core::Uuid, core::Frame> frames_by_id(const std::map<std::string, core::Frame>& boxes);

// The sheet.md text of a sheet.
Answer<std::string> sheet_markdown(std::string_view json, const std::map<std::string, core::Frame>& boxes,
                                   const std::optional<std::string>& folder, int32_t offset);
// The same of a sheet already read, as the store answers a save with it.
Answer<std::string> sheet_markdown(const core::doc::CoreSheet& sheet,
                                   const std::map<core::Uuid, core::Frame>& boxes,
                                   const std::optional<std::string>& folder, int32_t offset);

struct SheetThing {
  std::string id;  // upper-case UUID text
  std::string kind;
  core::Frame frame;
  std::optional<std::string> text;
  std::optional<std::string> title;
  std::optional<std::string> link;
  std::optional<std::string> path;   // below the sheet folder
  std::optional<std::string> group;  // upper-case UUID text
  std::string label;
  bool operator==(const SheetThing&) const = default;
};

// The sheet's things in reading order.
Answer<std::vector<SheetThing>> sheet_things(std::string_view json,
                                             const std::map<std::string, core::Frame>& boxes,
                                             const std::optional<std::string>& folder);

// Words the application read from some strokes: their keys as text and the words.
struct ReadWriting {
  std::vector<std::string> strokes;
  std::string words;
};

// A piece of handwriting still to read: its stroke keys as upper-case text and its box.
struct WritingPiece {
  std::vector<std::string> strokes;
  core::Frame frame;
  bool operator==(const WritingPiece&) const = default;
};

// The pieces of the sheet's handwriting that `known` (handwriting.json's text) has no reading of.
Answer<std::vector<WritingPiece>> handwriting_pieces(std::string_view json,
                                                     std::optional<std::string_view> known);

// The new handwriting.json text: the readings of `read` and `known` that still fit one piece each.
Answer<std::string> merge_handwriting(std::string_view json, std::optional<std::string_view> known,
                                      const std::vector<ReadWriting>& read);

// A sheet's handwriting grouped once, for both steps around one reading of it: the pieces `known`
// has no reading of, and all the pieces for the merge after the reading.
struct SheetHandwriting {
  std::vector<core::writing::Piece> to_read;
  std::shared_ptr<const core::writing::Grouping> pieces;
};
Answer<SheetHandwriting> sheet_handwriting(std::string_view json, std::optional<std::string_view> known);
SheetHandwriting sheet_handwriting(const core::doc::CoreSheet& sheet, std::optional<std::string_view> known);
// merge_handwriting of the sheet `sheet` was grouped from, the words read from strokes by their keys.
std::string merge_handwriting(const SheetHandwriting& sheet, std::optional<std::string_view> known,
                              const std::vector<core::Writing>& read);

}  // namespace service
