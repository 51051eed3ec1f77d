// What the paste asks of readers that other work brings: citation entries and source links in a
// text. The stand-in reads none; tests hand in their own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"

namespace canvas {

class CitationReader {
 public:
  struct Read {
    std::vector<std::pair<sheets::Card, std::optional<std::string>>> cards;  // with their links
    size_t entries = 0;                                                      // in the whole text
    std::string format;
  };
  virtual ~CitationReader() = default;
  // The text's entries when it is written in a citation format.
  virtual std::optional<Read> entries(const std::string& /*text*/) const { return std::nullopt; }
  // The links of sources (DOIs and the like) the text holds.
  virtual std::vector<std::string> links(const std::string& /*text*/) const { return {}; }
};

}  // namespace canvas
