/*
 * Maps blob modes to their names and export requests to the blob mode they are written in.
 */
#include "engine/encoding/export_mode.h"

namespace yerl {

std::string_view encode_mode_name(EncodeMode mode) {
  switch (mode) {
    case EncodeMode::OutdatedRle:
      return "OutdatedRle";
    case EncodeMode::OutdatedSnapshot:
      return "OutdatedSnapshot";
    case EncodeMode::FastSnapshot:
      return "FastSnapshot";
    case EncodeMode::FastUpdates:
      return "FastUpdates";
    case EncodeMode::Auto:
      return "Auto";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Auto";
}

EncodeMode ExportMode::blob_mode() const {
  if (std::holds_alternative<Updates>(v) || std::holds_alternative<UpdatesInRange>(v))
    return EncodeMode::FastUpdates;
  return EncodeMode::FastSnapshot;
}

}  // namespace yerl
