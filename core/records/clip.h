// Things copied from a sheet to be put down again, as carried on the pasteboard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/error.h"
#include "core/records/image.h"
#include "core/records/pin.h"
#include "core/records/stroke.h"
#include "core/uuid.h"

namespace core {

struct ClipV1 {
  std::vector<StrokeV1> strokes;
  std::vector<ImageV1> images;
  // Absent and empty lists differ: an absent list is left out, an empty one written as [].
  std::optional<std::vector<Uuid>> group_parents;
  std::optional<std::vector<PinV1>> pins;
  std::optional<std::vector<ThreadV1>> threads;
  bool operator==(const ClipV1&) const = default;

  static vova::Result<ClipV1, DocError> from_json(std::string_view text);
  // Compact text, every record's keys in declaration order.
  std::string to_json() const;
};

}  // namespace core
