// Reading the whole sheet JSON that the application hands over after every burst of changes.
// Such a text mostly repeats the one before it, so the last text is kept cut into its things, and
// the next one is read only where it differs: a thing whose text is unchanged is taken over as it
// was read before, without parsing or converting it again. What it answers is always what reading
// and converting the whole text answers; the cache only saves the work.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"
#include "core/records/sheet.h"

namespace core::doc {

class SheetJsonCache {
 public:
  // Reads sheet JSON into sheet(), as convert::sheet_from_file(SheetV1::from_json(json)) reads
  // it, failures included; a failure leaves what was held.
  vova::Result<void, DocError> read(std::string_view json);
  // The sheet of the last text that read.
  const CoreSheet& sheet() const { return sheet_; }
  // The file record that text read as, before conversion; none when the last read went through the
  // whole reader.
  const SheetV1* file() const { return valid_ ? &file_ : nullptr; }
  // Set when the last read kept every node in its place, replacing only the nodes at these places
  // (each keeping its id); the details, groups, pins and threads may differ too.
  const std::optional<std::vector<size_t>>& replaced_nodes() const { return replaced_; }

  // A kept thing's text: `body` then `tail`. One that only took another depth keeps the body of
  // the text it had, and its new depth member and closing brace are its tail.
  struct Text {
    std::string_view body;
    std::string_view tail;
    size_t size() const { return body.size() + tail.size(); }
  };

 private:
  // The four lists of things in a sheet's text, in this order.
  static constexpr size_t kLists = 4;
  struct Walk;

  // Reads `json` against what is kept; empty when the text is not cut the way this reads it.
  std::optional<vova::Result<void, DocError>> update(std::string_view json);
  // Drops the texts and what was read from them; the sheet stays until a read replaces it.
  void forget();
  // Copies the texts of the new things into storage of their own.
  void keep_texts(Walk& walk);
  void index_nodes();
  // Whether the nodes, each found by id, stand in the order the things' depths give them now.
  bool order_holds() const;
  // The same, for nodes standing in that order but for those of the things after the first
  // `strokes` strokes and `images` pictures, which came after them; none when the topmost of the
  // others is not the last of its list.
  std::optional<bool> order_holds_on_top(size_t strokes, size_t images) const;

  bool valid_ = false;
  std::deque<std::string> store_;                          // the texts the kept views point into
  size_t stored_ = 0;                                      // bytes in `store_`
  std::vector<std::pair<std::string, std::string>> head_;  // raw key and value of other members
  std::array<std::vector<Text>, kLists> items_;            // each thing's text, per list
  SheetV1 file_;                                           // as read from those texts
  CoreSheet sheet_;                                        // `file_` converted
  std::unordered_map<Uuid, size_t> node_at_;               // node id to its place
  bool ids_unique_ = false;                                // `node_at_` names every node
  std::optional<std::vector<size_t>> replaced_;            // see replaced_nodes()
};

}  // namespace core::doc
