// A whole sheet as kept in its folder's sheet.json, and the head of one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/error.h"
#include "core/json/error.h"
#include "core/records/image.h"
#include "core/records/pin.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core {

struct SheetV1 {
  Uuid id;
  std::optional<std::string> name;
  std::string created;   // RFC 3339 text, kept verbatim
  std::string modified;  // RFC 3339 text, kept verbatim
  Extent canvas_size;
  std::vector<StrokeV1> strokes;
  std::vector<ImageV1> images;
  std::vector<Uuid> group_parents;  // group, parent, group, parent, ...; never paired here
  std::vector<PinV1> pins;
  std::vector<ThreadV1> threads;
  bool operator==(const SheetV1&) const = default;

  // Reads the complete text; a failure is DocError::Sheet carrying the reader's placed message.
  static vova::Result<SheetV1, DocError> from_json(std::string_view text);
  // The text as written to sheet.json: pretty, every object's keys sorted.
  std::string to_json() const;
  // The same text, or DocError::Sheet when it would hold a null where the reader wants a number
  // (a point or size that is not finite): such a file would never read again.
  vova::Result<std::string, DocError> to_readable_json() const;
  // The same text handed over in consecutive pieces, without holding it whole.
  void write_json(const std::function<void(std::string_view)>& piece) const;
};

// The head of a sheet, read without building the rest: the other keys are only checked for syntax.
struct Header {
  Uuid id;
  std::optional<std::string> name;
  std::string created;
  std::string modified;
  bool operator==(const Header&) const = default;

  static vova::Result<Header, json::Error> from_json(std::string_view text);
};

}  // namespace core
