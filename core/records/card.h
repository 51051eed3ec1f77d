// The link card of a placed thing: what it shows and where it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core {

// How deep a card's record may nest: inside sheet.json it lies four levels down (the sheet, its
// images, the image, the card), and the reader takes 127 levels in all.
inline constexpr size_t kRecordDepth = 123;

struct Card {
  std::string kind;  // free text, such as "page", "paper" or "pdf"
  std::string size;  // free text, such as "chip" or "card"
  std::string title;
  std::string site;
  std::optional<std::string> summary;
  std::optional<std::string> byline;
  std::optional<std::vector<std::string>> authors;  // an empty list is kept
  std::optional<std::string> detail;
  std::optional<Uuid> picture;
  std::optional<Uuid> icon;
  std::optional<Uuid> shot;
  std::optional<bool> loading;
  std::optional<int64_t> page;  // the PDF page the card was taken from
  std::optional<Frame> region;  // the part of that page
  std::optional<std::string> zotero;
  std::optional<int64_t> readwise;
  std::optional<std::string> note;
  std::optional<json::Value> record;  // kept as it is, unchecked
  std::optional<std::string> missing;
  bool operator==(const Card&) const = default;

  // Reads a card from JSON text (object or array form).
  static vova::Result<Card, json::Error> from_json(std::string_view text);
  // Reads a card from an in-memory value; the caller handles null itself.
  static vova::Result<Card, json::Error> from_value(const json::Value& value);
  // The card as an object value (keys sorted when printed).
  json::Value serialize() const;
  // Compact text, keys in declaration order.
  std::string to_json() const;
};

// The most grapheme clusters a card's title, or a picture's own, keeps when a sheet is read: a
// title as large as the file would otherwise be copied, laid out and sent whole wherever it shows.
inline constexpr size_t kLongestTitle = 2000;
// `title` cut to kLongestTitle as text for people is cut, ending in "…"; shorter, left alone.
void bound_title(std::string& title);

}  // namespace core
