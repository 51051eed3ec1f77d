// The PDFs put down as their files' tiles while they are read aside, and what was said of those
// the reader would not take: an agent's answer waits for the read and passes those words on.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/uuid.h"

namespace canvas {

class PdfReads {
 public:
  void begin(const core::Uuid& tile) { reading_.insert(tile); }
  // The read for `tile` is over; `refused` is what the user was told when the file stays a tile.
  void end(const core::Uuid& tile, std::optional<std::string> refused) {
    reading_.erase(tile);
    if (!refused) return;
    if (told_.size() >= kMostTold) told_.erase(told_.begin());
    told_.insert_or_assign(tile, std::move(*refused));
  }
  bool reading(const core::Uuid& tile) const { return reading_.count(tile) > 0; }
  // What the user was told of `tile`'s file, once.
  std::optional<std::string> takeTold(const core::Uuid& tile) {
    auto found = told_.find(tile);
    if (found == told_.end()) return std::nullopt;
    std::string words = std::move(found->second);
    told_.erase(found);
    return words;
  }

 private:
  static constexpr size_t kMostTold = 64;
  std::set<core::Uuid> reading_;            // tiles whose PDF is being read
  std::map<core::Uuid, std::string> told_;  // refusals no answer has taken yet
};

}  // namespace canvas
