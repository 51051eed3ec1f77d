// A sheet's known handwriting, kept in its folder's handwriting.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"
#include "core/uuid.h"

namespace core {

// Words read from some pen strokes of the sheet.
struct Writing {
  std::vector<Uuid> strokes;
  std::string words;
  bool operator==(const Writing&) const = default;
};

// The whole file.
struct Kept {
  std::vector<Writing> writings;
  bool operator==(const Kept&) const = default;

  static vova::Result<Kept, json::Error> from_json(std::string_view text);
  // Pretty text, each record's keys in declaration order.
  std::string to_json() const;
};

}  // namespace core
