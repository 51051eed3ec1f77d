// A thing placed on a sheet that is not a stroke: a picture, an attached file, a link or a card.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"
#include "core/records/card.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core {

struct ImageV1 {
  Uuid id;      // names the picture file: pictures/<id>.png or .jpg
  Frame frame;  // origin and size on the sheet
  std::optional<Uuid> group;
  std::optional<std::string> file;  // relative to the sheet folder's files/
  std::optional<std::string> link;
  std::optional<std::string> title;
  std::optional<Card> card;
  std::optional<double> z;           // drawing order; without it, above all that have one
  std::optional<std::string> words;  // found in the picture by text recognition
  bool operator==(const ImageV1&) const = default;

  // Reads a record from an in-memory value (object or array form).
  static vova::Result<ImageV1, json::Error> from_value(const json::Value& value);
  // The next of `values`, from `next` on, that reads as a record, skipping those that don't;
  // advances `next` past every value looked at. Empty when the list is used up.
  static std::optional<ImageV1> from_values(const json::Array& values, size_t& next);
  // The record as an object value.
  json::Value to_value() const;
};

}  // namespace core
