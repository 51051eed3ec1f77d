// Pins stuck into things, and threads tied between pins.
#pragma once

#include <optional>
#include <string>

#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core {

struct PinV1 {
  Uuid id;
  Uuid thing;  // a picture's id or a stroke's key
  Spot at;     // where on the thing, as fractions of its box
  std::optional<Rgba> color;
  bool operator==(const PinV1&) const = default;
};

struct ThreadV1 {
  Uuid id;
  Uuid from;  // a pin
  Uuid to;    // a pin
  Rgba color;
  std::optional<std::string> label;
  std::optional<bool> arrow;  // true: points from `from` to `to`
  bool operator==(const ThreadV1&) const = default;
};

}  // namespace core
