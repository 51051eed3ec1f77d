// BibTeX and RIS text read into library items and link cards: the core parses, this side makes
// the items and cards the canvas places. Stateless; the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/canvasservices/PasteServices.h"
#include "service/citations.h"
#include "service/zotero.h"

namespace citations::BibTeXReader {

// At most this many cards come from one text; the count of all is kept for the hint.
inline constexpr size_t kMostCards = 200;

// The item of a reference the core read; none when its record does not read.
std::optional<service::ZoteroItem> itemFromReference(const service::ReadReference& reference);
// The cards of a BibTeX or RIS text with their links (the first 200), how many it gave and the
// format's label; none when the text is neither or gives no card.
std::optional<canvas::CitationReader::Read> cards(const std::string& text);
// The record JSON of the first entry of a BibTeX text, without its citation key; none when the
// text holds no entry or the first does not read.
std::optional<std::string> firstRecord(const std::string& text);

// The paste's readers: citation entries, and one link per reference of a reference list.
class Readers : public canvas::CitationReader {
 public:
  std::optional<Read> entries(const std::string& text) const override;
  std::vector<std::string> links(const std::string& text) const override;
};

}  // namespace citations::BibTeXReader
